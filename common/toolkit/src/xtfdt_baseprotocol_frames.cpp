// The protocol base's frames: values put into and taken out of a parameter's field, the frame of
// one address with the values of all parameters that share it, and the requests for the
// parameters of a parameter list, one per address.
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "platform/safearray.h"
#include "xtfdt_baseprotocolimpl.h"
#include "xtfdt_dtminterfaces.h"
#include "xtfdt_functions_device.h"
#include "xtfdt_functions_hex.h"
#include "xtfdt_paramattributes.h"
#include "xtfdt_tracelog.h"
#include "xtfdt_variant.h"

using xt::fdt::kSucceededText;

namespace {
constexpr ULONGLONG kBitsPerByte = 8;

// Rounds up: 12 bits give (12 + 7) / 8 = 2 bytes, 16 bits also 2, and 0 bits give 0.
ULONGLONG BytesForBits(ULONGLONG bits) { return (bits + kBitsPerByte - 1) / kBitsPerByte; }

// The bytes a field of the entry needs in a frame: ceil((position + length) / 8).
ULONGLONG FrameBytesFor(const SParEntry& entry, DWORD dwStart) {
    // Added in 64 bits, so a start and length near the DWORD limit do not wrap. Start 12 with
    // length 10 ends at bit 22 and needs 3 bytes.
    return BytesForBits(ULONGLONG{dwStart} + entry.m_dwBitLength);
}

// An array of one element type, filled and handed over to a VARIANT.
class VectorArray {
public:
    // Creation can fail without a sign here; Created must be asked before Put or HandTo.
    VectorArray(VARTYPE vt, ULONG count) : m_vt(vt), m_psa(SafeArrayCreateVector(vt, 0, count)) {}
    ~VectorArray() {
        if (m_psa) SafeArrayDestroy(m_psa);
    }
    // A copy would own the same SAFEARRAY and destroy it a second time.
    VectorArray(const VectorArray&) = delete;
    VectorArray& operator=(const VectorArray&) = delete;
    bool Created() const { return m_psa != nullptr; }
    // The array stores a copy, so the caller keeps its value. As SafeArrayPutElement demands,
    // pValue is the BSTR itself for VT_BSTR, but the address of the VARIANT for VT_VARIANT.
    HRESULT Put(LONG index, void* pValue) { return SafeArrayPutElement(m_psa, &index, pValue); }
    // Ownership passes to *pvOut, which must be an initialised VARIANT because its old content is
    // freed first. If that fails, the array stays here and the destructor frees it.
    HRESULT HandTo(VARIANT* pvOut) {
        if (const HRESULT hRes = VariantClear(pvOut); FAILED(hRes)) return hRes;
        pvOut->vt = VT_ARRAY | m_vt;
        // Leaves null behind, so the destructor does not destroy the array that the VARIANT now
        // owns.
        pvOut->parray = std::exchange(m_psa, nullptr);
        return S_OK;
    }

private:
    VARTYPE m_vt;
    SAFEARRAY* m_psa;
};
}  // namespace

// Reads use the same path as writes; the flag for current values is fixed to FALSE, as no value is
// fetched for a read.
HRESULT CxtFDT_BaseProtocolImpl::BuildReadRequests(VARIANT vListID, VARIANT vPassThrough, VARIANT* pvRequests,
                                                   VARIANT* pvData) {
    XT_TRACE_FUNCTION("CxtFDT_BaseProtocolImpl::BuildReadRequests()");
    const HRESULT hRes = BuildParameterListRequests(vListID, vPassThrough, false, FALSE, pvRequests, pvData);
    XT_CHECK(SUCCEEDED(hRes), kSucceededText);
    return hRes;
}

HRESULT CxtFDT_BaseProtocolImpl::BuildWriteRequests(VARIANT vListID, VARIANT vPassThrough, BOOL bUseCurrentValue,
                                                    VARIANT* pvRequests, VARIANT* pvData) {
    XT_TRACE_FUNCTION("CxtFDT_BaseProtocolImpl::BuildWriteRequests()");
    const HRESULT hRes = BuildParameterListRequests(vListID, vPassThrough, true, bUseCurrentValue, pvRequests, pvData);
    XT_CHECK(SUCCEEDED(hRes), kSucceededText);
    return hRes;
}

// Works in three steps: read the list's parameter ids, reduce them to one per address, then build
// a request for each id left. The two results run in parallel: element i of *pvData belongs to
// element i of *pvRequests. The address lists must have been filled by
// UpdateParameterAddressLists, since ids are looked up there.
HRESULT CxtFDT_BaseProtocolImpl::BuildParameterListRequests(VARIANT vListID, VARIANT vPassThrough, bool bWrite,
                                                            BOOL bUseCurrentValue, VARIANT* pvRequests,
                                                            VARIANT* pvData) {
    XT_TRACE_FUNCTION("CxtFDT_BaseProtocolImpl::BuildParameterListRequests()");
    if (!XT_ASSERT(0 != pvRequests && 0 != pvData)) return E_INVALIDARG;
    CComPtr<IxtFdtParameterHandler4> spPH = Handler();
    CComPtr<ParameterListInterface> spParList;
    if (spPH) spPH->QueryInterface(IID_ParameterListInterface, reinterpret_cast<void**>(&spParList));
    if (!XT_ASSERT(spParList)) return E_NOINTERFACE;
    CComVariant vParIDs;
    VARIANT_BOOL vbRes = VARIANT_FALSE;
    HRESULT hRes = spParList->GetParamIDs(vListID, &vParIDs, &vbRes);
    if (FAILED(hRes)) return hRes;
    if (!XT_ASSERT(((VARIANT_BOOL)0) != vbRes)) return E_FAIL;
    if (!XT_ASSERT((VT_ARRAY | VT_VARIANT) == ((&vParIDs)->vt))) return E_FAIL;
    if (!vParIDs.parray) return E_POINTER;
    // Starts as an empty range, so if the bounds cannot be read, the check below refuses the list.
    LONG lLBound = 0, lUBound = -1;
    SafeArrayGetLBound(vParIDs.parray, 1, &lLBound);
    SafeArrayGetUBound(vParIDs.parray, 1, &lUBound);
    if (!XT_ASSERT(lLBound <= lUBound)) return E_UNEXPECTED;

    std::vector<CComVariant> remaining;
    for (LONG i = lLBound; i <= lUBound; ++i) {
        CComVariant vParID;
        if (FAILED(hRes = SafeArrayGetElement(vParIDs.parray, &i, &vParID))) return hRes;
        remaining.push_back(vParID);
    }
    // One id per address, in list order: the first of the ids sharing an address stands for all.
    std::vector<CComVariant> kept;
    // With ids A, B, C where A and C share an address, the first pass keeps A and drops A and C,
    // the second keeps B, so two requests are built.
    while (!remaining.empty()) {
        // A copy, because the erase below removes the element it comes from.
        const CComVariant vParID = remaining.front();
        // Starts with the id itself, so an id without an entry is dropped too. Otherwise it would
        // stay at the front and the loop would not end.
        std::vector<CComVariant> dropped{vParID};
        SParEntry* pParEntry = FindParEntry(vParID);
        SAddrEntry* pAddrEntry = pParEntry ? FindAddrEntry(pParEntry->m_dwAddrEntryID) : nullptr;
        // An id without parameter or address entry is passed over; the other ids still get their
        // requests.
        if (XT_ASSERT(0 != pParEntry) && XT_ASSERT(0 != pAddrEntry)) {
            kept.push_back(vParID);
            dropped.insert(dropped.end(), pAddrEntry->m_vecParIDs.begin(), pAddrEntry->m_vecParIDs.end());
        }
        std::erase_if(remaining, [&](const CComVariant& v) {
            return std::any_of(dropped.begin(), dropped.end(), [&](const CComVariant& d) { return IsVariantEqual(d, v); });
        });
    }

    VectorArray requests(VT_BSTR, static_cast<ULONG>(kept.size()));
    if (!XT_CHECK(requests.Created(), "0 != psa")) return E_OUTOFMEMORY;
    VectorArray data(VT_VARIANT, static_cast<ULONG>(kept.size()));
    if (!XT_CHECK(data.Created(), "0 != psa2")) return E_OUTOFMEMORY;
    CComPtr<IxtFdtParameterInfo> spParInfo;
    spPH->QueryInterface(IID_IxtFdtParameterInfo, reinterpret_cast<void**>(&spParInfo));
    for (LONG index = 0; index < static_cast<LONG>(kept.size()); ++index) {
        CComVariant& vParID = kept[index];
        CComBSTR bsRequest;
        CComVariant vRequestData;
        vbRes = VARIANT_FALSE;
        // A read needs no value. A write takes the parameter's present value or the one in its
        // value cache, as bUseCurrentValue says; without IxtFdtParameterInfo the cache cannot be
        // read and the call fails.
        if (!bWrite) {
            hRes = BuildReadRequest(vParID, vPassThrough, bUseCurrentValue, &vbRes, &bsRequest, &vRequestData);
        } else {
            CComVariant vValue;
            if (bUseCurrentValue)
                hRes = spPH->GetParameterValue(vParID, &vValue);
            else
                hRes = spParInfo ? spParInfo->GetParameterAttribute(vParID, CComVariant(eMaskValueCache, VT_UI4), &vValue)
                                 : E_NOINTERFACE;
            if (SUCCEEDED(hRes))
                hRes = BuildWriteRequest(vParID, vValue, vPassThrough, bUseCurrentValue, &vbRes, &bsRequest,
                                         &vRequestData);
        }
        // One failing parameter ends the whole call. Nothing has been handed out yet, so the
        // caller's VARIANTs are unchanged and both arrays are freed on return.
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
        if (!XT_ASSERT(((VARIANT_BOOL)0) != vbRes)) return E_FAIL;
        if (FAILED(hRes = requests.Put(index, bsRequest.m_str))) return hRes;
        if (FAILED(hRes = data.Put(index, &vRequestData))) return hRes;
    }
    if (FAILED(hRes = requests.HandTo(pvRequests))) return hRes;
    return data.HandTo(pvData);
}

// Writes one value into its field and leaves the rest of the frame to the other parameters.
// BuildAddressData calls it once per parameter on the same frame. A field that reaches past
// dwLength is refused before a bit is changed.
HRESULT CxtFDT_BaseProtocolImpl::PutValueIntoFrame(VARIANT vValue, SParEntry* pParEntry, DWORD dwLength,
                                                   BYTE* pbyFrame, DWORD dwFlags) {
    if (!XT_ASSERT(0 != pParEntry)) return E_INVALIDARG;
    const ULONGLONG dwExpectedLength = FrameBytesFor(*pParEntry, pParEntry->m_dwBitPosition);
    if (!XT_ASSERT(dwExpectedLength <= dwLength)) return E_INVALIDARG;
    // A null frame is allowed only with length 0, which occurs when an empty vector's data() is
    // passed in.
    if (!XT_ASSERT(0 != pbyFrame || 0 == dwLength)) return E_INVALIDARG;
    CComBSTR bsHex;
    HRESULT hRes = ConvertValueToHexBstr(vValue, &bsHex, dwFlags);
    if (FAILED(hRes)) return hRes;
    if (bsHex.Length() == 0 || pParEntry->m_dwBitLength == 0) return S_OK;  // nothing to put
    // The value's bytes right-aligned in a buffer at least as long as the field; the field takes
    // the buffer's last bits, so a value shorter than the field is padded with zero bits.
    const DWORD dwValueBytes = bsHex.Length() / 2;
    const ULONGLONG fieldBytes = BytesForBits(pParEntry->m_dwBitLength);
    // For a 12-bit field, value 05 gives the buffer 00 05 and the copy starts at bit 16 - 12 = 4,
    // putting 005 into the field. A value longer than its field loses its leading bits: 12345678
    // in a 16-bit field starts at bit 32 - 16 = 16 and leaves 5678.
    const DWORD dwBufferBytes = static_cast<DWORD>(std::max<ULONGLONG>(dwValueBytes, fieldBytes));
    std::vector<BYTE> buffer(dwBufferBytes, 0);
    const int written = BSTRToBytes(bsHex, buffer.data() + (dwBufferBytes - dwValueBytes), dwValueBytes);
    if (!XT_ASSERT(written >= 0)) return E_INVALIDARG;
    hRes = CopyBits(pbyFrame, dwLength, pParEntry->m_dwBitPosition, pParEntry->m_dwBitLength, buffer.data(),
                    dwBufferBytes, dwBufferBytes * 8 - pParEntry->m_dwBitLength);
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    return S_OK;
}

// The way back from PutValueIntoFrame: the field's bits are copied to the end of a zeroed buffer,
// turned into hex text, and converted to the parameter's data type.
HRESULT CxtFDT_BaseProtocolImpl::GetValueFromFrame(SParEntry* pParEntry, DWORD dwLength, const BYTE* pbyFrame,
                                                   VARIANT* pvValue, DWORD dwFlags) {
    if (!XT_ASSERT(0 != pParEntry)) return E_INVALIDARG;
    if (!XT_ASSERT(0 != pvValue)) return E_INVALIDARG;
    const ULONGLONG dwExpectedLength = FrameBytesFor(*pParEntry, pParEntry->m_dwBitOffset);
    if (!XT_ASSERT(dwExpectedLength <= dwLength)) return E_INVALIDARG;
    if (!XT_ASSERT(0 != pbyFrame || 0 == dwLength)) return E_INVALIDARG;
    const DWORD dwFieldBytes = static_cast<DWORD>(BytesForBits(pParEntry->m_dwBitLength));
    std::vector<BYTE> buffer(dwFieldBytes, 0);
    HRESULT hRes = S_OK;
    // A field of length 0 has nothing to copy; its empty hex text still goes through the
    // conversion.
    if (dwFieldBytes > 0) {
        // The destination start right-aligns the field: 12 bits go into 2 bytes from bit 16 - 12 =
        // 4, and the 4 bits before them stay zero.
        hRes = CopyBits(buffer.data(), dwFieldBytes, dwFieldBytes * 8 - pParEntry->m_dwBitLength,
                        pParEntry->m_dwBitLength, pbyFrame, dwLength, pParEntry->m_dwBitOffset);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    }
    CComBSTR bsHex;
    // std::addressof gives the address of the CComBSTR object; its own & operator would give that
    // of the string pointer inside.
    hRes = ByteArrayToHexBstr(buffer.data(), dwFieldBytes, std::addressof(bsHex));
    if (FAILED(hRes)) return hRes;
    VARTYPE vt = VT_EMPTY;
    CComPtr<IxtFdtParameterInfo> spParInfo;
    if (CComPtr<IxtFdtParameterHandler4> spPH = Handler())
        spPH->QueryInterface(IID_IxtFdtParameterInfo, reinterpret_cast<void**>(&spParInfo));
    CComVariant vDataType;
    // If the data type cannot be read, vt stays VT_EMPTY and the conversion is called with that,
    // rather than failing here.
    if (spParInfo && SUCCEEDED(spParInfo->GetParameterAttribute(pParEntry->m_vParID,
                                                                CComVariant(eMaskDataType, VT_UI4), &vDataType)) &&
        SUCCEEDED(VariantChangeType(&vDataType, &vDataType, 0, VT_UI2)))
        vt = vDataType.uiVal;
    hRes = ConvertHexBstrToValue(bsHex, vt, pvValue, dwFlags);
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    return S_OK;
}

// Chooses the value one parameter contributes to a frame: the given value if it is for this
// parameter, then the value cache unless current values are asked for, then the current value. A
// given value of VT_EMPTY counts as none given.
HRESULT CxtFDT_BaseProtocolImpl::FrameValue(const VARIANT& vParID, const VARIANT& vGivenID,
                                            const VARIANT& vGivenValue, BOOL bUseCurrentValues, VARIANT* pvValue) {
    if (vGivenValue.vt != VT_EMPTY && IsVariantEqual(vParID, vGivenID)) return VariantCopy(pvValue, &vGivenValue);
    CComPtr<IxtFdtParameterHandler4> spPH = Handler();
    if (!spPH) return E_UNEXPECTED;
    if (!bUseCurrentValues) {
        CComPtr<IxtFdtParameterInfo> spParInfo;
        spPH->QueryInterface(IID_IxtFdtParameterInfo, reinterpret_cast<void**>(&spParInfo));
        CComVariant vCache;
        // A missing interface, a failed read or an empty cache is no error; each falls through to
        // the current value.
        if (spParInfo &&
            SUCCEEDED(spParInfo->GetParameterAttribute(vParID, CComVariant(eMaskValueCache, VT_UI4), &vCache)) &&
            vCache.vt != VT_EMPTY)
            return vCache.Detach(pvValue);
    }
    CComVariant vCurrent;
    const HRESULT hRes = spPH->GetParameterValue(vParID, &vCurrent);
    if (FAILED(hRes)) return hRes;
    return vCurrent.Detach(pvValue);
}

// Builds the complete frame of the address that vParID belongs to. vValue is used for that
// parameter alone; the others sharing the address supply their own values through FrameValue,
// since their bits would otherwise go out as zero.
HRESULT CxtFDT_BaseProtocolImpl::BuildAddressData(VARIANT vParID, VARIANT vValue, BOOL bUseCurrentValues,
                                                  BSTR* pbsData, DWORD dwFlags) {
    XT_TRACE_FUNCTION("CxtFDT_BaseProtocolImpl::BuildAddressData()");
    if (!XT_ASSERT(0 != pbsData)) return E_INVALIDARG;
    SParEntry* pParEntry = FindParEntry(vParID);
    SAddrEntry* pAddrEntry = pParEntry ? FindAddrEntry(pParEntry->m_dwAddrEntryID) : nullptr;
    if (!pParEntry || !pAddrEntry) {
        // The caller waits for the parameter's answer: it gets a failed one.
        if (CComPtr<IxtFdtParameterHandler4> spPH = Handler())
            spPH->OnDevParResponse(VARIANT_FALSE, vParID, vValue,
                                   CComBSTR(!pParEntry ? u"unknown parameter ID!" : u"unknown parameter address!"));
        return E_INVALIDARG;
    }
    // The frame reaches to the end of the furthest field: fields at bit 0 with 8 bits and at bit
    // 12 with 10 bits need 1 and 3 bytes, so the frame has 3.
    ULONGLONG frameBytes = 0;
    for (const CComVariant& vMember : pAddrEntry->m_vecParIDs)
        if (const SParEntry* pMember = FindParEntry(vMember))
            frameBytes = std::max(frameBytes, FrameBytesFor(*pMember, pMember->m_dwBitPosition));
    if (!XT_CHECK(frameBytes <= 0xFFFFFFFFull, "0 != pbyBuffer")) return E_OUTOFMEMORY;
    // Starts as all zeros, so gaps between fields and fields without a value are zero in the
    // result.
    std::vector<BYTE> frame(static_cast<std::size_t>(frameBytes), 0);
    const DWORD dwFrameBytes = static_cast<DWORD>(frameBytes);
    for (const CComVariant& vMember : pAddrEntry->m_vecParIDs) {
        SParEntry* pMember = FindParEntry(vMember);
        if (!pMember) continue;
        CComVariant vMemberValue;
        HRESULT hRes = FrameValue(vMember, vParID, vValue, bUseCurrentValues, &vMemberValue);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
        // A parameter with no value at all leaves its field zero and does not stop the frame.
        if (vMemberValue.vt == VT_EMPTY) continue;
        hRes = PutValueIntoFrame(vMemberValue, pMember, dwFrameBytes, frame.data(), dwFlags);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    }
    // *pbsData is written only after the hex text is complete; the caller then owns the string.
    CComBSTR bsData;
    const HRESULT hRes = ByteArrayToHexBstr(frame.data(), dwFrameBytes, std::addressof(bsData));
    if (FAILED(hRes)) return hRes;
    *pbsData = bsData.Detach();
    return S_OK;
}
