// Memory streams holding given bytes, the bytes a stream holds, and arrays of values, for
// golden-bytes tests.
#pragma once

#include <vector>

#include "platform/ccomvariant.h"
#include "platform/memory_stream.h"
#include "platform/safearray.h"

namespace xt::test {
// Owns one reference to a new memory stream.
class TestStream {
public:
    TestStream() { CreateStreamOnHGlobal(nullptr, TRUE, &stream_); }
    explicit TestStream(const std::vector<BYTE>& bytes) : TestStream() {
        ULONG written = 0;
        if (!bytes.empty()) stream_->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
        Seek(0);
    }
    ~TestStream() { stream_->Release(); }
    TestStream(const TestStream&) = delete;
    TestStream& operator=(const TestStream&) = delete;

    IStream* operator->() const { return stream_; }
    operator IStream*() const { return stream_; }
    std::vector<BYTE> Bytes() const { return MemoryStream::From(stream_)->Content(); }
    ULONGLONG Position() const {
        ULARGE_INTEGER at{};
        stream_->Seek(LARGE_INTEGER{0}, STREAM_SEEK_CUR, &at);
        return at.QuadPart;
    }
    void Seek(LONGLONG to) const { stream_->Seek(LARGE_INTEGER{to}, STREAM_SEEK_SET, nullptr); }

private:
    IStream* stream_ = nullptr;
};

// A one-dimensional array (lower bound 0) of `element` holding the items' values.
inline CComVariant MakeArray(VARTYPE element, std::vector<CComVariant> items) {
    CComVariant v;
    v.vt = VT_ARRAY | element;
    v.parray = SafeArrayCreateVector(element, 0, static_cast<ULONG>(items.size()));
    for (LONG i = 0; i < static_cast<LONG>(items.size()); ++i) {
        if (element == VT_VARIANT) SafeArrayPutElement(v.parray, &i, &items[i]);
        else if (element == VT_BSTR) SafeArrayPutElement(v.parray, &i, items[i].bstrVal);
        else SafeArrayPutElement(v.parray, &i, &items[i].llVal);
    }
    return v;
}

// A 2 x 2 VT_ARRAY | VT_VARIANT of texts: what a reader that addresses elements by one index
// must refuse rather than index.
inline CComVariant MakeSquareArray() {
    SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
    CComVariant v;
    v.vt = VT_ARRAY | VT_VARIANT;
    v.parray = SafeArrayCreate(VT_VARIANT, 2, bounds);
    CComVariant text(u"t");
    for (LONG i = 0; i < 2; ++i)
        for (LONG j = 0; j < 2; ++j) {
            LONG index[2] = {i, j};
            SafeArrayPutElement(v.parray, index, &text);
        }
    return v;
}

// Little-endian pieces of a golden byte sequence.
inline void Append(std::vector<BYTE>& out, std::initializer_list<BYTE> bytes) { out.insert(out.end(), bytes); }
inline void AppendU16(std::vector<BYTE>& out, unsigned v) { Append(out, {BYTE(v), BYTE(v >> 8)}); }
inline void AppendU32(std::vector<BYTE>& out, unsigned v) { Append(out, {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)}); }
// A string block of an ASCII text: count, UTF-16LE characters, terminator.
inline void AppendBlock(std::vector<BYTE>& out, const char* text) {
    std::size_t n = 0;
    while (text[n]) ++n;
    AppendU32(out, static_cast<unsigned>(n * 2 + 2));
    for (std::size_t i = 0; i < n; ++i) Append(out, {BYTE(text[i]), 0});
    Append(out, {0, 0});
}
}  // namespace xt::test
