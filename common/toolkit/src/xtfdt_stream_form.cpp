/*
 * Stores a VARIANT as a two-byte type tag followed by a body whose form depends on the tag, and
 * reads it back. WriteStreamForm and ReadStreamForm enter at depth 0 into WriteValue and
 * ReadValue, which hand arrays to WriteArray and ReadArray; these call back for nested elements
 * with the depth raised by one. The reading branches mirror the writing ones, so a change to one
 * side needs the same change on the other. Strings, byte arrays (as hex) and types without a fixed
 * size share one length-prefixed string block.
 */
#include <cstring>
#include <vector>

#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"
#include "platform/persist.h"
#include "platform/safearray.h"
#include "xtfdt_defines.h"
#include "xtfdt_functions_hex.h"
#include "xtfdt_stream_form.h"
#include "xtfdt_variant.h"

namespace xt::fdt {
namespace {
// A stream may report success for a partial write, so the written size is compared as well.
HRESULT WriteAll(IStream* s, const void* data, ULONG size) {
    ULONG written = 0;
    const HRESULT hr = s->Write(data, size, &written);
    if (FAILED(hr)) return hr;
    return written == size ? S_OK : STG_E_MEDIUMFULL;
}

// Exactly `size` bytes, or E_FAIL for a stream that ends first.
HRESULT ReadExact(IStream* s, void* data, ULONG size) {
    ULONG read = 0;
    const HRESULT hr = s->Read(data, size, &read);
    if (FAILED(hr)) return hr;
    // A read that reaches the end can still report success, so only the byte count shows that the
    // data is incomplete.
    return read == size ? S_OK : E_FAIL;
}

HRESULT Position(IStream* s, ULONGLONG& position) {
    ULARGE_INTEGER at{};
    const HRESULT hr = s->Seek(LARGE_INTEGER{0}, STREAM_SEEK_CUR, &at);
    position = at.QuadPart;
    return hr;
}

// The seek's result is dropped, so callers that rewind after a failure still return their original
// error.
void MoveTo(IStream* s, ULONGLONG position) {
    s->Seek(LARGE_INTEGER{static_cast<LONGLONG>(position)}, STREAM_SEEK_SET, nullptr);
}

// Bytes from the current position to the end.
HRESULT Remaining(IStream* s, ULONGLONG& remaining) {
    ULONGLONG position = 0;
    if (const HRESULT hr = Position(s, position); FAILED(hr)) return hr;
    STATSTG stat{};
    if (const HRESULT hr = s->Stat(&stat, STATFLAG_NONAME); FAILED(hr)) return hr;
    // A position beyond the end counts as nothing left; a plain unsigned subtraction would wrap to
    // a huge number.
    remaining = stat.cbSize.QuadPart > position ? stat.cbSize.QuadPart - position : 0;
    return S_OK;
}

// A template because IPersistStream and IPersistStreamInit are not derived from one another,
// though both offer GetClassID and Save. The class id goes ahead of the object's data.
template <class Persist>
HRESULT SaveObject(Persist* object, IStream* s) {
    CLSID clsid{};
    if (const HRESULT hr = object->GetClassID(&clsid); FAILED(hr)) return hr;
    if (const HRESULT hr = WriteClassStm(s, clsid); FAILED(hr)) return hr;
    return object->Save(s, TRUE);
}

// For a null object OleSaveToStream writes the nil class id, the one form ReadObject accepts.
// Otherwise IPersistStream is tried first and IPersistStreamInit second; an object with neither
// fails.
HRESULT WriteObject(IStream* s, IUnknown* object) {
    if (!object) return OleSaveToStream(nullptr, s);
    IPersistStream* stream = nullptr;
    HRESULT hr = object->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&stream));
    if (SUCCEEDED(hr)) {
        hr = SaveObject(stream, s);
        stream->Release();
        return hr;
    }
    IPersistStreamInit* init = nullptr;
    hr = object->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&init));
    if (!XT_CHECK(SUCCEEDED(hr), kSucceededText)) return hr;
    hr = SaveObject(init, s);
    init->Release();
    return hr;
}

// A stored object: only "no object" (the nil class id) is accepted. Any other class id would
// make the reader create and run whatever class the stored bytes name.
HRESULT ReadObject(IStream* s) {
    CLSID clsid{};
    if (FAILED(ReadExact(s, &clsid, sizeof(clsid)))) return E_FAIL;
    if (!XT_CHECK(clsid == CLSID{}, "CLSID_NULL == clsid")) return E_FAIL;
    return S_OK;
}

// Values that are not strings are stored as their text. The original tag is already in the stream,
// and ReadValue uses it to convert the text back.
HRESULT WriteText(IStream* s, const VARIANT& value) {
    if (value.vt == VT_BSTR) return WriteStringBlock(s, value.bstrVal);
    CComVariant text;
    const HRESULT hRes = VariantChangeType(&text, &value, VARIANT_NOVALUEPROP, VT_BSTR);
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    return WriteStringBlock(s, text.bstrVal);
}

HRESULT WriteValue(IStream* s, const VARIANT& value, bool arrays, int depth);

// Writes the element count and then the elements; the tag is already out. Fixed-size elements go
// as one raw block, strings as string blocks, and VARIANTs and objects as complete values with a
// tag each.
HRESULT WriteArray(IStream* s, const VARIANT& value, int depth) {
    SAFEARRAY* psa = value.parray;
    if (!XT_ASSERT(0 != psa)) return E_UNEXPECTED;
    if (!XT_ASSERT(1 == psa->cDims)) return E_INVALIDARG;
    const VARTYPE base = value.vt & VT_TYPEMASK;
    // Refuses flags other than VT_ARRAY, such as VT_BYREF, since parray would then not be the
    // array itself.
    if ((value.vt & ~(VT_ARRAY | VT_TYPEMASK)) != 0) return E_INVALIDARG;
    if (depth >= kMaxNestedArrays) return E_FAIL;  // nothing deeper could be read back
    const DWORD count = psa->rgsabound[0].cElements;
    if (FAILED(WriteAll(s, &count, sizeof(count)))) return E_FAIL;
    if (const DWORD size = GetVarTypeByteSize(base); size != 0) {
        // Multiplied in 64 bits because the stream takes a 32-bit size: 0x40000000 elements of 4
        // bytes make 0x100000000, which would be cut to 0.
        const ULONGLONG bytes = static_cast<ULONGLONG>(count) * size;
        if (bytes > 0xFFFFFFFFu) return E_INVALIDARG;
        const HRESULT hr = WriteAll(s, psa->pvData, static_cast<ULONG>(bytes));
        XT_CHECK(SUCCEEDED(hr), kSucceededText);
        return hr;
    }
    for (DWORD i = 0; i < count; ++i) {
        // Stays in force for an element type that none of the branches below handles.
        HRESULT hr = E_INVALIDARG;
        if (base == VT_BSTR) {
            hr = WriteStringBlock(s, static_cast<BSTR*>(psa->pvData)[i]);
            XT_CHECK(SUCCEEDED(hr), "bsTemp.WriteToStream(pStream)");
        } else if (base == VT_VARIANT) {
            hr = WriteValue(s, static_cast<VARIANT*>(psa->pvData)[i], true, depth + 1);
        } else if (base == VT_DISPATCH || base == VT_UNKNOWN) {
            // A plain VARIANT that only borrows the pointer: it is not cleared, so the array keeps
            // its reference.
            VARIANT element;
            VariantInit(&element);
            element.vt = base;
            element.punkVal = static_cast<IUnknown**>(psa->pvData)[i];
            hr = WriteValue(s, element, true, depth + 1);
        }
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT WriteValue(IStream* s, const VARIANT& value, bool arrays, int depth) {
    if (const HRESULT hr = WriteAll(s, &value.vt, sizeof(VARTYPE)); FAILED(hr)) return hr;
    // Must come before the general array branch: byte arrays are stored as hex text even when
    // `arrays` is set, and so do not count towards the nesting limit.
    if (value.vt == (VT_ARRAY | VT_UI1)) {
        CComBSTR text;
        if (const HRESULT hr = VariantArrayToHexBstr(&value, &text.m_str); FAILED(hr)) return hr;
        return WriteStringBlock(s, text);
    }
    if ((value.vt & VT_ARRAY) && arrays) return WriteArray(s, value, depth);
    if (value.vt == VT_UNKNOWN || value.vt == VT_DISPATCH) return WriteObject(s, value.punkVal);
    if (const DWORD size = GetVarTypeByteSize(value.vt); size != 0) {
        // The members of the VARIANT's union share one address, so llVal serves as the start of a
        // value of any size up to its own. A VT_I4 of 5 is stored, on a little-endian machine, as
        // 03 00 05 00 00 00.
        return WriteAll(s, &value.llVal, size);
    }
    return WriteText(s, value);
}

HRESULT ReadArray(IStream* s, VARTYPE tag, VARIANT& out, const StreamReadRules& rules, int depth);

// `out` must come in empty, because some branches overwrite it without freeing. S_FALSE means an
// empty byte array that the rules turn into an empty VARIANT, so callers must test with FAILED or
// SUCCEEDED and not compare with S_OK.
HRESULT ReadValue(IStream* s, VARIANT& out, const StreamReadRules& rules, int depth) {
    ULONGLONG tagAt = 0;
    Position(s, tagAt);
    VARTYPE tag = 0;
    if (const HRESULT hr = ReadExact(s, &tag, sizeof(tag)); FAILED(hr)) return hr;

    if (tag == (VT_ARRAY | VT_UI1)) {
        CComBSTR text;
        if (const HRESULT hr = ReadStringBlock(s, &text.m_str); FAILED(hr)) return hr;
        if (text.Length() == 0 && rules.emptyBytesAsEmpty) return S_FALSE;
        return HexBstrToByteArray(&out, text, TRUE);
    }
    if ((tag & VT_ARRAY) && rules.arrays) return ReadArray(s, tag, out, rules, depth);
    if (tag == VT_UNKNOWN || tag == VT_DISPATCH) {
        if (const HRESULT hr = ReadObject(s); FAILED(hr)) return hr;
        out.vt = tag;  // a null object
        return S_OK;
    }
    if (const DWORD size = GetVarTypeByteSize(tag); size != 0) {
        VARIANT value;
        VariantInit(&value);
        if (const HRESULT hr = ReadExact(s, &value.llVal, size); FAILED(hr)) return hr;
        value.vt = tag;  // set only once the body is there
        out = value;
        return S_OK;
    }
    CComVariant text;
    text.vt = VT_BSTR;
    if (const HRESULT hr = ReadStringBlock(s, &text.bstrVal); FAILED(hr)) {
        // ReadStringBlock has already gone back to its own start; this also steps back over the
        // tag. With the tag at 10, the block starts at 12 and the stream ends up at 10.
        if (rules.rewindTagOnTextFailure) MoveTo(s, tagAt);
        return hr;
    }
    if (tag != VT_BSTR) {
        // Undoes WriteText's conversion; text that does not convert to the tagged type fails the
        // read.
        if (const HRESULT hr = VariantChangeType(&text, &text, 0, tag); FAILED(hr)) return hr;
    }
    return text.Detach(&out);
}

// VARIANT elements are gathered as they are read and the array is made at the end: a count is
// checked only against the bytes left, and nested arrays each reserving a whole VARIANT per two
// bytes left before reading anything would let a small stream claim many times its size.
HRESULT ReadVariantElements(IStream* s, DWORD count, VARIANT& out, const StreamReadRules& rules, int depth) {
    std::vector<CComVariant> elements;
    for (DWORD i = 0; i < count; ++i) {
        CComVariant element;
        if (const HRESULT hr = ReadValue(s, element, rules, depth + 1); FAILED(hr)) return hr;
        elements.push_back(std::move(element));
    }
    SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 0, count);
    if (!XT_ASSERT(psa)) return E_OUTOFMEMORY;
    // Detach moves each value into the array, so the vector no longer frees it. On an earlier
    // failure the vector releases what was read so far.
    for (DWORD i = 0; i < count; ++i) elements[i].Detach(&static_cast<VARIANT*>(psa->pvData)[i]);
    out.vt = VT_ARRAY | VT_VARIANT;
    out.parray = psa;
    return S_OK;
}

// Checks run from cheap to costly: flags, element type and depth first, then the count against the
// stream, and only then the allocation.
HRESULT ReadArray(IStream* s, VARTYPE tag, VARIANT& out, const StreamReadRules& rules, int depth) {
    const VARTYPE base = tag & VT_TYPEMASK;
    if ((tag & ~(VT_ARRAY | VT_TYPEMASK)) != 0) return E_INVALIDARG;
    const DWORD size = GetVarTypeByteSize(base);
    const bool elements = base == VT_BSTR || base == VT_VARIANT || base == VT_DISPATCH || base == VT_UNKNOWN;
    if (size == 0 && !elements) return E_INVALIDARG;
    if (depth >= kMaxNestedArrays) return E_FAIL;
    DWORD count = 0;
    if (FAILED(ReadExact(s, &count, sizeof(count)))) return E_FAIL;
    // Each element takes at least this many bytes of the stream: a count the stream cannot hold
    // is malformed, and nothing is allocated for it.
    const ULONGLONG least = size != 0 ? size : (base == VT_BSTR ? sizeof(DWORD) : sizeof(VARTYPE));
    ULONGLONG remaining = 0;
    if (const HRESULT hr = Remaining(s, remaining); FAILED(hr)) return hr;
    // The product is taken in 64 bits so that a large count cannot wrap past the check. A count of
    // 1000 four-byte elements needs 4000 bytes, so with 100 left it is refused.
    if (static_cast<ULONGLONG>(count) * least > remaining) return E_FAIL;
    if (base == VT_VARIANT) return ReadVariantElements(s, count, out, rules, depth);
    SAFEARRAY* psa = SafeArrayCreateVector(base, 0, count);
    if (!XT_ASSERT(psa)) return E_OUTOFMEMORY;
    HRESULT hr = S_OK;
    if (size != 0) {
        hr = ReadExact(s, psa->pvData, count * size);
    } else {
        for (DWORD i = 0; i < count && SUCCEEDED(hr); ++i) {
            if (base == VT_BSTR) {
                hr = ReadStringBlock(s, &static_cast<BSTR*>(psa->pvData)[i]);
            } else {
                CComVariant element;
                hr = ReadValue(s, element, rules, depth + 1);
                // Each object element repeats its tag, which must equal the array's element type,
                // because the array stores bare pointers without a type of their own.
                if (!XT_CHECK(SUCCEEDED(hr) && element.vt == base,
                              base == VT_DISPATCH ? "(((HRESULT)(hRes)) >= 0) && vVal.vt == VT_DISPATCH"
                                                  : "(((HRESULT)(hRes)) >= 0) && vVal.vt == VT_UNKNOWN")) {
                    hr = E_INVALIDARG;
                    break;
                }
                static_cast<IUnknown**>(psa->pvData)[i] = element.punkVal;
                element.vt = VT_EMPTY;  // the array holds the reference now
            }
            hr = FAILED(hr) ? hr : S_OK;  // an element's S_FALSE (an empty byte array) is no failure
        }
    }
    if (FAILED(hr)) {
        // Slots not yet read are still null, so destroying the array frees just the elements
        // already stored.
        SafeArrayDestroy(psa);
        return hr;
    }
    out.vt = tag;
    out.parray = psa;
    return S_OK;
}
}  // namespace

HRESULT WriteStringBlock(IStream* pStream, BSTR text) {
    // The count is in bytes and includes the NUL: "AB" gives 6, an empty string 2 and a null one
    // 0, which keeps null and empty apart. Taking the stored length also preserves embedded NULs.
    const DWORD count = text ? SysStringByteLen(text) + sizeof(OLECHAR) : 0;
    if (const HRESULT hr = WriteAll(pStream, &count, sizeof(count)); FAILED(hr)) return hr;
    if (count == 0) return S_OK;
    return WriteAll(pStream, text, count);  // the text and its terminating NUL
}

// On failure the stream is moved back to where the block began and pText is left unwritten. On
// success the caller owns the string.
HRESULT ReadStringBlock(IStream* pStream, BSTR* pText) {
    ULONGLONG start = 0;
    Position(pStream, start);
    const auto fail = [&](HRESULT hr) {
        MoveTo(pStream, start);
        return hr;
    };
    DWORD count = 0;
    if (FAILED(ReadExact(pStream, &count, sizeof(count)))) return fail(E_FAIL);
    if (count == 0) {
        *pText = nullptr;
        return S_OK;
    }
    // One byte cannot hold the terminator, and subtracting its size below would wrap around.
    if (count == 1) return fail(E_FAIL);
    if (count > kStringBlockMaxBytes) return fail(E_ACCESSDENIED);
    ULONGLONG remaining = 0;
    // The count is held against the bytes left before allocating, so a short stream cannot cause a
    // large allocation.
    if (FAILED(Remaining(pStream, remaining)) || count > remaining) return fail(E_FAIL);
    // The allocation adds its own terminator, so only the text is asked for: a count of 6 gives 4
    // bytes, or two characters.
    BSTR text = SysAllocStringByteLen(nullptr, count - sizeof(OLECHAR));
    if (!text) return fail(E_OUTOFMEMORY);
    OLECHAR terminator = 1;
    if (FAILED(ReadExact(pStream, text, count - sizeof(OLECHAR))) ||
        FAILED(ReadExact(pStream, &terminator, sizeof(terminator))) || terminator != 0) {
        SysFreeString(text);
        return fail(E_FAIL);
    }
    *pText = text;
    return S_OK;
}

HRESULT WriteStreamForm(IStream* pStream, const VARIANT& value, bool arrays) {
    return WriteValue(pStream, value, arrays, 0);
}

// Reads into a local value, so a failure leaves the caller's VARIANT unchanged. On success it is
// overwritten without being freed, so the caller must clear it first.
HRESULT ReadStreamForm(IStream* pStream, VARIANT* pValue, const StreamReadRules& rules) {
    VARIANT value;
    VariantInit(&value);
    const HRESULT hr = ReadValue(pStream, value, rules, 0);
    if (FAILED(hr)) return hr;
    *pValue = value;
    // Returned as it came, so that S_FALSE for an empty byte array reaches the caller.
    return hr;
}
}  // namespace xt::fdt
