/*
 * Turns records into VARIANT arrays and back, and moves VARIANTs to and from streams and hex text.
 * A record derived from CxtVAPacker lists its fields once, in Serialize(), and the packer runs
 * that one method to count, pack or unpack, with m_index as the shared position in the array
 * m_psa. PackToHexImage goes from record to array, to stream bytes, to hex; UnpackFromHexImage
 * takes the same steps in reverse. The field order in Serialize() is therefore the stored format,
 * and changing it makes older images unreadable or misread.
 */
#include <cstring>

#include "platform/com_ptr.h"

#include "platform/memory_stream.h"
#include "xtfdt_functions_hex.h"
#include "xtfdt_serialization.h"
#include "xtfdt_stream_form.h"

using xt::fdt::kSucceededText;

// Mode, index and array are set afresh for each run, so one record can be packed and unpacked
// repeatedly. When counting, psa is null and the final m_index is the element count.
bool CxtVAPacker::Run(Mode mode, SAFEARRAY* psa) {
    m_mode = mode;
    m_index = 0;
    m_psa = psa;
    return Serialize();
}

// Packs in two passes: the first only counts, the second fills an array of exactly that size.
// Serialize() must visit the same number of fields in both; a surplus one fails in Put because its
// index lies past the end.
bool CxtVAPacker::ToVariant(VARIANT* pVal) {
    if (!XT_ASSERT(pVal)) return false;
    if (!Run(kCount, nullptr)) return false;
    SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(m_index));
    if (!XT_ASSERT(psa)) return false;
    if (!Run(kPack, psa)) {
        SafeArrayDestroy(psa);
        return false;
    }
    // The caller's value is cleared only after packing has succeeded, so a record that fails to
    // pack leaves it alone. Once parray is set, pVal owns psa.
    const HRESULT hRes = VariantClear(pVal);
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) {
        SafeArrayDestroy(psa);
        return false;
    }
    pVal->vt = VT_ARRAY | VT_VARIANT;
    pVal->parray = psa;
    return true;
}

// The by-value VARIANT shares the caller's array, which is read but not freed here. When a field
// fails, the members read before it already hold their new values.
bool CxtVAPacker::FromVariant(VARIANT vVal) {
    if (!XT_ASSERT((VT_ARRAY | VT_VARIANT) == ((&vVal)->vt)) || !vVal.parray) return false;
    // Elements are addressed by one index: an array of more dimensions (from a peer) is refused.
    if (!XT_ASSERT(1 == vVal.parray->cDims)) return false;
    return Run(kUnpack, vVal.parray);
}

// Gives 0 instead of wrapping once the index has reached the end; with 10 elements and index 7 it
// gives 3. Serialize() uses it to bound a stored count before allocating for it.
ULONG CxtVAPacker::RemainingElements() const {
    if (!m_psa || m_psa->cDims != 1) return 0;
    const ULONG count = m_psa->rgsabound[0].cElements;
    return static_cast<ULONG>(m_index) < count ? count - static_cast<ULONG>(m_index) : 0;
}

// SafeArrayPutElement stores a copy, so the caller still owns and frees element.
bool CxtVAPacker::Put(VARIANT& element) {
    const HRESULT hRes = SafeArrayPutElement(m_psa, &m_index, &element);
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return false;
    ++m_index;
    return true;
}

// Passing VT_VARIANT as `required` switches the type check off; otherwise the tag must match
// exactly and nothing is converted. The index moves only on success.
bool CxtVAPacker::Get(VARTYPE required, CComVariant& element, const char* check) {
    const HRESULT hRes = SafeArrayGetElement(m_psa, &m_index, &element);
    if (!XT_CHECK(SUCCEEDED(hRes) && (required == VT_VARIANT || element.vt == required), check)) return false;
    ++m_index;
    return true;
}

bool CxtVAPacker::SerializeField(bool& member) {
    if (m_mode == kCount) return ++m_index, true;
    if (m_mode == kPack) {
        CComVariant element(member);
        return Put(element);
    }
    CComVariant element;
    if (!Get(VT_BOOL, element, "(((HRESULT)(hRes)) >= 0) && VT_BOOL == ((&vVal)->vt)")) return false;
    member = element.boolVal != VARIANT_FALSE;
    return true;
}

bool CxtVAPacker::SerializeField(BYTE& member) {
    if (m_mode == kCount) return ++m_index, true;
    if (m_mode == kPack) {
        CComVariant element(member);
        return Put(element);
    }
    CComVariant element;
    if (!Get(VT_UI1, element, "(((HRESULT)(hRes)) >= 0) && VT_UI1 == ((&vVal)->vt)")) return false;
    member = element.bVal;
    return true;
}

// Signedness counts when unpacking: a DWORD needs VT_UI4 and a LONG needs VT_I4, so changing a
// member between the two breaks the reading of stored records.
bool CxtVAPacker::SerializeField(DWORD& member) {
    if (m_mode == kCount) return ++m_index, true;
    if (m_mode == kPack) {
        CComVariant element(member);
        return Put(element);
    }
    CComVariant element;
    if (!Get(VT_UI4, element, "(((HRESULT)(hRes)) >= 0) && VT_UI4 == ((&vVal)->vt)")) return false;
    member = element.ulVal;
    return true;
}

bool CxtVAPacker::SerializeField(LONG& member) {
    if (m_mode == kCount) return ++m_index, true;
    if (m_mode == kPack) {
        CComVariant element(member);
        return Put(element);
    }
    CComVariant element;
    if (!Get(VT_I4, element, "(((HRESULT)(hRes)) >= 0) && VT_I4 == ((&vVal)->vt)")) return false;
    member = element.lVal;
    return true;
}

bool CxtVAPacker::SerializeField(CComBSTR& member) {
    if (m_mode == kCount) return ++m_index, true;
    if (m_mode == kPack) {
        CComVariant element;
        element.vt = VT_BSTR;
        element.bstrVal = xt::CopyBstr(member);  // embedded NULs included
        // A null member is legitimate and is stored as a null string; only a null copy of a
        // non-null string means that the allocation failed.
        if (member.m_str && !element.bstrVal) return false;
        return Put(element);
    }
    CComVariant element;
    if (!Get(VT_BSTR, element, "(((HRESULT)(hRes)) >= 0) && VT_BSTR == ((&vVal)->vt)")) return false;
    if (!element.bstrVal) {
        member.Empty();
        return true;
    }
    member = static_cast<LPCOLESTR>(element.bstrVal);  // up to the first NUL
    return true;
}

bool CxtVAPacker::SerializeField(VARIANT& member) {
    if (m_mode == kCount) return ++m_index, true;
    if (m_mode == kPack) return Put(member);
    CComVariant element;
    if (!Get(VT_VARIANT, element, kSucceededText)) return false;
    // VariantCopy frees what the member held before and makes a copy of its own, so the local
    // element can be released on return.
    return SUCCEEDED(VariantCopy(&member, &element));
}

// A nested record takes a single element here, however many fields it has: its ToVariant builds a
// separate array, with its own index, and that array becomes the element.
bool CxtVAPacker::SerializeField(CxtVAPacker& member) {
    if (m_mode == kCount) return ++m_index, true;
    CComVariant element;
    if (m_mode == kPack) {
        const bool b = member.ToVariant(&element);
        if (!XT_ASSERT(b)) return false;
        return Put(element);
    }
    if (!Get(VT_VARIANT, element, kSucceededText)) return false;
    const bool b = member.FromVariant(element);
    if (!XT_ASSERT(b)) {
        --m_index;  // a failing member leaves the index on its element
        return false;
    }
    return true;
}

namespace FDT {
// The same statements count, pack and unpack. With two communication entries and one layer the
// array has 5 + 2 + 2 + 1 = 10 elements. Each count comes before its entries, because unpacking
// must size the vector before the loop over it.
bool SxtFDT_FDT_BusCategory::Serialize() {
    if (!(SerializeField(m_bsText1) && SerializeField(m_bFlag1) && SerializeField(m_bsText2) &&
          SerializeField(m_bFlag2) && SerializeField(m_dwCommunicationTypeEntryCount)))
        return false;
    if (IsUnpacking()) {
        // Each entry is one element: a count the array cannot hold is refused before allocating.
        if (!XT_CHECK(m_dwCommunicationTypeEntryCount <= RemainingElements(), "0 != m_plCommunicationTypeEntryArray"))
            return false;
        m_plCommunicationTypeEntryArray.assign(m_dwCommunicationTypeEntryCount, 0);
    } else if (m_dwCommunicationTypeEntryCount != m_plCommunicationTypeEntryArray.size()) {
        // When counting or packing, the count member must agree with the vector; otherwise the
        // reader would take the wrong number of elements.
        return false;
    }
    for (LONG& entry : m_plCommunicationTypeEntryArray)
        if (!SerializeField(entry)) return false;
    if (!(SerializeField(m_bFlag3) && SerializeField(m_dwPhysicalLayerCount))) return false;
    if (IsUnpacking()) {
        if (!XT_CHECK(m_dwPhysicalLayerCount <= RemainingElements(), "0 != m_psPhysicalLayerArray")) return false;
        m_psPhysicalLayerArray.assign(m_dwPhysicalLayerCount, SxtFDT_FDT_PhysicalLayer());
    } else if (m_dwPhysicalLayerCount != m_psPhysicalLayerArray.size()) {
        return false;
    }
    for (SxtFDT_FDT_PhysicalLayer& layer : m_psPhysicalLayerArray)
        if (!SerializeField(layer)) return false;
    return true;
}
}  // namespace FDT

HRESULT WriteVariantToStream(IStream* pStream, VARIANT var) {
    if (!XT_ASSERT(0 != pStream)) return E_INVALIDARG;
    return xt::fdt::WriteStreamForm(pStream, var, true);
}

// The target is cleared up front because ReadStreamForm overwrites it without freeing; after a
// failed read it is therefore empty.
HRESULT ReadVariantFromStream(IStream* pStream, VARIANT* pVar) {
    if (!XT_ASSERT(0 != pStream)) return E_INVALIDARG;
    if (!pVar) return E_POINTER;
    if (const HRESULT hr = VariantClear(pVar); FAILED(hr)) return hr;
    return xt::fdt::ReadStreamForm(pStream, pVar, xt::fdt::kVariantStreamRules);
}

// The caller receives the only reference to the new stream and must release it. An empty array
// gives an empty stream, and ppStream is written only on success.
HRESULT VariantArrayToStream(VARIANT vArray, IStream** ppStream) {
    if (!XT_ASSERT(ppStream)) return E_POINTER;
    if (!XT_ASSERT((VT_ARRAY | VT_UI1) == vArray.vt) || !vArray.parray) return E_FAIL;
    if (!XT_ASSERT(1 == vArray.parray->cDims)) return E_FAIL;
    IStream* stream = nullptr;
    if (const HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, &stream); FAILED(hr)) return hr;
    const ULONG count = vArray.parray->rgsabound[0].cElements;
    if (count != 0) {
        ULONG written = 0;
        HRESULT hr = stream->Write(vArray.parray->pvData, count, &written);
        if (SUCCEEDED(hr) && written != count) hr = E_OUTOFMEMORY;
        // Writing leaves the position at the end; without this the caller's first read would find
        // nothing.
        if (SUCCEEDED(hr)) hr = stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
        if (FAILED(hr)) {
            stream->Release();
            return hr;
        }
    }
    *ppStream = stream;
    return S_OK;
}

HRESULT StreamToVariantArray(IStream* pStream, VARIANT* pvArray) {
    if (!XT_ASSERT(pStream)) return E_POINTER;
    if (!XT_ASSERT(pvArray)) return E_POINTER;
    STATSTG stat{};
    if (const HRESULT hr = pStream->Stat(&stat, STATFLAG_NONAME); FAILED(hr)) return hr;
    if (stat.cbSize.QuadPart == 0) {
        VariantClear(pvArray);
        pvArray->parray = SafeArrayCreateVector(VT_UI1, 0, 0);
        if (!pvArray->parray) return E_OUTOFMEMORY;
        // The tag is set only once the array exists, so a failed allocation leaves an empty
        // VARIANT.
        pvArray->vt = VT_ARRAY | VT_UI1;
        return S_OK;
    }
    // A stream with content must be one that MemoryStream::From recognises; otherwise the result
    // is E_FAIL.
    xt::MemoryStream* memory = xt::MemoryStream::From(pStream);
    if (!XT_CHECK(memory, "(((HRESULT)(hRes)) >= 0) && hGlobal")) return E_FAIL;
    const std::vector<BYTE> bytes = memory->Content();
    VariantClear(pvArray);
    return BytesToVariantArray(bytes.data(), static_cast<DWORD>(bytes.size()), pvArray);
}

HRESULT VariantToHexImage(const VARIANT& value, BSTR* pbsHex) {
    if (!XT_ASSERT(pbsHex)) return E_POINTER;
    IStream* stream = nullptr;
    if (const HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, &stream); FAILED(hr)) return hr;
    CComVariant bytes;
    HRESULT hr = WriteVariantToStream(stream, value);
    if (SUCCEEDED(hr)) hr = StreamToVariantArray(stream, &bytes);
    stream->Release();
    if (FAILED(hr)) return hr;
    return VariantArrayToHexBstr(&bytes, pbsHex);
}

HRESULT PackToHexImage(CxtVAPacker& record, BSTR* pbsHex) {
    if (!XT_ASSERT(pbsHex)) return E_POINTER;
    CComVariant packed;
    if (!record.ToVariant(&packed)) return E_FAIL;
    return VariantToHexImage(packed, pbsHex);
}

// Null bytes are accepted only with a zero count, and such an empty image then fails when its type
// tag is read.
HRESULT UnpackFromStreamImage(const BYTE* pBytes, DWORD dwCount, CxtVAPacker& record) {
    if (!pBytes && dwCount) return E_POINTER;
    CComPtr<IStream> stream;
    if (const HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, &stream); FAILED(hr)) return hr;
    if (dwCount) {
        ULONG written = 0;
        HRESULT hr = stream->Write(pBytes, dwCount, &written);
        if (SUCCEEDED(hr) && written != dwCount) hr = E_OUTOFMEMORY;
        if (SUCCEEDED(hr)) hr = stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
        if (FAILED(hr)) return hr;
    }
    CComVariant packed;
    HRESULT hr = ReadVariantFromStream(stream, &packed);
    if (FAILED(hr)) return hr;
    ULARGE_INTEGER position{};
    hr = stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_CUR, &position);
    if (FAILED(hr)) return hr;
    // The VARIANT must use up the whole image: if it ends at byte 6 of 10, the image is refused
    // before the record is touched.
    if (!XT_CHECK(position.QuadPart == dwCount, "the packed image ends with its VARIANT")) return E_FAIL;
    if (!XT_ASSERT((VT_ARRAY | VT_VARIANT) == packed.vt)) return E_FAIL;
    return record.FromVariant(packed) ? S_OK : E_FAIL;
}

HRESULT UnpackFromHexImage(BSTR bsHex, CxtVAPacker& record) {
    CComVariant bytes;
    const HRESULT hr = HexBstrToByteArray(&bytes, bsHex, TRUE);
    if (FAILED(hr)) return hr;
    if (!XT_ASSERT((VT_ARRAY | VT_UI1) == bytes.vt) || !bytes.parray) return E_FAIL;
    return UnpackFromStreamImage(static_cast<const BYTE*>(bytes.parray->pvData), bytes.parray->rgsabound[0].cElements,
                                 record);
}
