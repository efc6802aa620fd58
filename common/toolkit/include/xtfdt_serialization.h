// Records packed into VARIANT arrays (CxtVAPacker), lists of records, and VARIANTs in streams.
#pragma once

#include <utility>
#include <vector>

#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"
#include "platform/safearray.h"
#include "platform/stream.h"
#include "xtfdt_defines.h"

// A record derives from CxtVAPacker and lists its members once, in Serialize, through
// SerializeField; the same Serialize counts, packs and unpacks. Each member is one element of a
// one-dimensional VT_ARRAY | VT_VARIANT (lower bound 0), in call order; unpacking checks each
// element's type and converts nothing.
class CxtVAPacker {
public:
    CxtVAPacker() = default;
    CxtVAPacker(const CxtVAPacker&) : CxtVAPacker() {}
    CxtVAPacker& operator=(const CxtVAPacker&) { return *this; }
    virtual ~CxtVAPacker() = default;
    virtual bool Serialize() = 0;

    bool ToVariant(VARIANT* pVal);
    // Unpacks from a VT_ARRAY | VT_VARIANT the caller keeps; extra elements are ignored.
    bool FromVariant(VARIANT vVal);

protected:
    enum Mode : LONG { kCount = 0, kPack = 1, kUnpack = 2 };

    bool SerializeField(bool& member);
    bool SerializeField(BYTE& member);
    bool SerializeField(DWORD& member);
    bool SerializeField(LONG& member);  // int and long: VT_I4
    bool SerializeField(CComBSTR& member);
    bool SerializeField(VARIANT& member);
    bool SerializeField(CxtVAPacker& member);

    bool IsUnpacking() const { return m_mode == kUnpack; }
    // Elements left in the array being unpacked (for bounding counts read from it).
    ULONG RemainingElements() const;

private:
    bool Put(VARIANT& element);
    bool Get(VARTYPE required, CComVariant& element, const char* check);
    bool Run(Mode mode, SAFEARRAY* psa);

    LONG m_mode = kCount;
    LONG m_index = 0;
    SAFEARRAY* m_psa = nullptr;  // not owned
};

// Progress reported by a DTM message.
struct SProgressEvent : CxtVAPacker {
    CComBSTR m_bsTitle;
    LONG m_nPercent = 0;
    bool m_bShow = false;
    bool Serialize() override { return SerializeField(m_bsTitle) && SerializeField(m_nPercent) && SerializeField(m_bShow); }
};

namespace FDT {
struct SxtFDT_FDT_PhysicalLayer : CxtVAPacker {
    CComBSTR m_bsText1;
    bool m_bFlag = false;
    CComBSTR m_bsText2;
    bool Serialize() override { return SerializeField(m_bsText1) && SerializeField(m_bFlag) && SerializeField(m_bsText2); }
};

// The count members give the lengths of the two arrays; packing refuses a count that does not
// match its array, unpacking sizes the arrays from the counts it reads.
struct SxtFDT_FDT_BusCategory : CxtVAPacker {
    CComBSTR m_bsText1;
    bool m_bFlag1 = false;
    CComBSTR m_bsText2;
    bool m_bFlag2 = false;
    DWORD m_dwCommunicationTypeEntryCount = 0;
    std::vector<LONG> m_plCommunicationTypeEntryArray;
    bool m_bFlag3 = false;
    DWORD m_dwPhysicalLayerCount = 0;
    std::vector<SxtFDT_FDT_PhysicalLayer> m_psPhysicalLayerArray;
    bool Serialize() override;
};
}  // namespace FDT

// A list of records as an array of packed records.
template <class List>
HRESULT PackVector(List list, VARIANT* pvList) {
    if (!XT_ASSERT(pvList)) return E_POINTER;
    SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(list.size()));
    if (!XT_ASSERT(psa)) return E_OUTOFMEMORY;
    LONG index = 0;
    for (auto& record : list) {
        CComVariant packed;
        const bool bSuccess = record.ToVariant(&packed);
        if (!XT_ASSERT(bSuccess)) {
            SafeArrayDestroy(psa);
            return E_FAIL;
        }
        const HRESULT hRes = SafeArrayPutElement(psa, &index, &packed);
        if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) {
            SafeArrayDestroy(psa);
            return E_FAIL;
        }
        ++index;
    }
    if (const HRESULT hr = VariantClear(pvList); FAILED(hr)) {
        SafeArrayDestroy(psa);
        return hr;
    }
    pvList->vt = VT_ARRAY | VT_VARIANT;
    pvList->parray = psa;
    return S_OK;
}

template <class List>
HRESULT UnpackVector(List* pList, VARIANT vList) {
    if (!pList) return E_POINTER;
    pList->clear();
    if (vList.vt == VT_EMPTY) return S_OK;
    if (!XT_ASSERT((VT_ARRAY | VT_VARIANT) == ((&vList)->vt)) || !vList.parray) return E_INVALIDARG;
    // Elements are addressed by one index: an array of more dimensions is refused.
    if (!XT_ASSERT(1 == vList.parray->cDims)) return E_INVALIDARG;
    const ULONG count = vList.parray->rgsabound[0].cElements;
    for (LONG index = 0; static_cast<ULONG>(index) < count; ++index) {
        CComVariant vVal;
        const HRESULT hRes = SafeArrayGetElement(vList.parray, &index, &vVal);
        if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) return hRes;
        if (!XT_ASSERT((VT_ARRAY | VT_VARIANT) == ((&vVal)->vt))) return E_FAIL;
        typename List::value_type record;
        const bool bSuccess = record.FromVariant(vVal);
        if (!XT_ASSERT(bSuccess)) return E_FAIL;
        pList->push_back(std::move(record));
    }
    return S_OK;
}

// The VARIANT stream form (xtfdt_stream_form.h) at the stream's current position.
HRESULT WriteVariantToStream(IStream* pStream, VARIANT var);
// *pVar is cleared first and stays VT_EMPTY on failure.
HRESULT ReadVariantFromStream(IStream* pStream, VARIANT* pVar);
// A new memory stream at its start holding a byte array's bytes.
HRESULT VariantArrayToStream(VARIANT vArray, IStream** ppStream);
// The whole content of a memory stream as a byte array, whatever its position.
HRESULT StreamToVariantArray(IStream* pStream, VARIANT* pvArray);

// The byte image in which packed records cross deliverables: the VARIANT's stream form, and
// that as hex text (two upper-case digits per byte, no separators).
HRESULT VariantToHexImage(const VARIANT& value, BSTR* pbsHex);
// Packs a record and gives the hex text of its image; *pbsHex receives a new text.
HRESULT PackToHexImage(CxtVAPacker& record, BSTR* pbsHex);
// Reads a record back from its image. The image is outside input: it must hold exactly one
// packed VARIANT array (no bytes after it) whose elements the record accepts; anything else
// fails with an error and leaves the record as far as it was read, for the caller to discard.
HRESULT UnpackFromStreamImage(const BYTE* pBytes, DWORD dwCount, CxtVAPacker& record);
HRESULT UnpackFromHexImage(BSTR bsHex, CxtVAPacker& record);
