// The VARIANT stream form as stored data sets and other components hand it over, read by its
// three readers: ReadVariantFromStream, CFdtVariant::ReadFromStream and ReadStringBlock.
// - ReadVariantFromStream: on failure the VARIANT is VT_EMPTY (whatever it held before); on
//   success the value writes back to a form that reads again to the same form (a fixed point),
//   and to exactly the bytes read when the value holds only raw-byte and text types (its other
//   types are stored as text and may be written in another spelling: hex digits upper case,
//   numbers in their shortest form).
// - CFdtVariant::ReadFromStream: on failure the value is VT_EMPTY; on success the same fixed point.
// - ReadStringBlock: on failure the stream is back where the block began; on success it stands
//   after the block (4 + N bytes) and the text writes back to the same bytes.
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "stream_form_bytes.h"
#include "stream_test_support.h"
#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"
#include "xtfdt_serialization.h"
#include "xtfdt_stream_form.h"
#include "xtfdt_variant.h"

using Stream = xt::test::TestStream;
using xt::fuzz::Written;

namespace {
// Types whose stream form is their bytes as they are: fixed-size values, texts and arrays of them.
bool WrittenAsRead(const VARIANT& v) {
    const VARTYPE base = v.vt & VT_TYPEMASK;
    if (v.vt == (VT_ARRAY | VT_UI1)) return false;  // hex text, read in either case
    if (v.vt & VT_ARRAY) {
        if (base == VT_VARIANT) {
            const ULONG count = v.parray->rgsabound[0].cElements;
            for (ULONG i = 0; i < count; ++i)
                if (!WrittenAsRead(static_cast<const VARIANT*>(v.parray->pvData)[i])) return false;
            return true;
        }
        return base == VT_BSTR || GetVarTypeByteSize(base) != 0;
    }
    return v.vt == VT_BSTR || GetVarTypeByteSize(v.vt) != 0;
}

void CheckVariantStream(const std::uint8_t* data, std::size_t size) {
    Stream in(std::vector<BYTE>(data, data + size));
    CComVariant value(u"held before");
    const HRESULT hr = ReadVariantFromStream(in, &value);
    if (FAILED(hr) || hr == S_FALSE) {
        FUZZ_CHECK(value.vt == VT_EMPTY, "a failed read leaves VT_EMPTY");
        return;
    }
    const std::vector<BYTE> form = Written(value);
    if (WrittenAsRead(value)) {
        FUZZ_CHECK(form.size() == in.Position() && std::equal(form.begin(), form.end(), data),
                   "raw-byte and text values write back to the bytes read");
    }
    Stream again(form);
    CComVariant reread;
    FUZZ_CHECK(ReadVariantFromStream(again, &reread) == S_OK, "the written form reads again");
    FUZZ_CHECK(again.Position() == form.size(), "the written form is read whole");
    FUZZ_CHECK(Written(reread) == form, "the written form is a fixed point");
}

void CheckFdtVariant(const std::uint8_t* data, std::size_t size) {
    Stream in(std::vector<BYTE>(data, data + size));
    CFdtVariant value(DWORD{42});
    const HRESULT hr = value.ReadFromStream(in);
    if (FAILED(hr)) {
        FUZZ_CHECK(value.vt == VT_EMPTY, "a failed read leaves VT_EMPTY");
        return;
    }
    Stream out;
    FUZZ_CHECK(SUCCEEDED(value.WriteToStream(out)), "a value read writes back");
    const std::vector<BYTE> form = out.Bytes();
    Stream again(form);
    CFdtVariant reread;
    FUZZ_CHECK(SUCCEEDED(reread.ReadFromStream(again)), "the written form reads again");
    Stream second;
    FUZZ_CHECK(SUCCEEDED(reread.WriteToStream(second)), "the value read again writes back");
    FUZZ_CHECK(second.Bytes() == form, "the written form is a fixed point");
}

void CheckStringBlock(const std::uint8_t* data, std::size_t size) {
    Stream in(std::vector<BYTE>(data, data + size));
    CComBSTR text;
    if (FAILED(xt::fdt::ReadStringBlock(in, &text.m_str))) {
        FUZZ_CHECK(in.Position() == 0, "a failed block leaves the stream where it began");
        FUZZ_CHECK(!text.m_str, "a failed block gives no text");
        return;
    }
    Stream out;
    FUZZ_CHECK(SUCCEEDED(xt::fdt::WriteStringBlock(out, text)), "a block read writes back");
    const std::vector<BYTE> form = out.Bytes();
    FUZZ_CHECK(form.size() == in.Position() && std::equal(form.begin(), form.end(), data),
               "a block writes back to the bytes read");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CheckVariantStream(data, size);
    CheckFdtVariant(data, size);
    CheckStringBlock(data, size);
    return 0;
}
