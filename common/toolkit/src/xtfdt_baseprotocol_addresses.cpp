// The protocol base's address lists: which of the owner's parameters have an address for the
// protocol, which of them share one, and where each sits in the frame of its address.
#include <cstdlib>

#include "platform/variant_convert.h"
#include "xtfdt_baseprotocolimpl.h"
#include "xtfdt_paramattributes.h"
#include "xtfdt_tracelog.h"
#include "xtfdt_variant.h"
#include "xtfdt_xmlfunctions.h"

using xt::fdt::kSucceededText;

namespace {
constexpr DWORD kBitsPerByte = 8;

// A size from a type-information document; a size past 32 bits is refused rather than wrapped.
bool FitsDword(ULONGLONG value) { return value <= 0xFFFFFFFFull; }

CComBSTR NodeName(IXMLDOMNode* pNode) {
    CComBSTR bsName;
    pNode->get_nodeName(&bsName);
    return bsName;
}
}  // namespace

// Compares by VARIANT value in a linear search. The pointer is borrowed: entries are held by
// unique_ptr, so it survives growth of the vector but not the clearing in
// UpdateParameterAddressLists.
SParEntry* CxtFDT_BaseProtocolImpl::FindParEntry(const VARIANT& vParID) {
    for (const auto& entry : m_vecParEntries)
        if (IsVariantEqual(entry->m_vParID, vParID)) return entry.get();
    return nullptr;
}

// Ids are given out from 1 upward, so 0 finds nothing.
SAddrEntry* CxtFDT_BaseProtocolImpl::FindAddrEntry(DWORD dwID) {
    for (const auto& entry : m_vecAddrEntries)
        if (entry->m_dwID == dwID) return entry.get();
    return nullptr;
}

// Rebuilds both lists from scratch by asking the owner for every parameter in index order. Entry
// pointers obtained earlier are invalid afterwards. An error on the way returns at once, with the
// lists holding what was added so far.
HRESULT CxtFDT_BaseProtocolImpl::UpdateParameterAddressLists() {
    XT_TRACE_FUNCTION("CxtFDT_BaseProtocolImpl::UpdateParameterAddressLists()");
    CComPtr<IxtFdtParameterInfo> spParInfo;
    if (CComPtr<IxtFdtParameterHandler4> spPH = Handler())
        spPH->QueryInterface(IID_IxtFdtParameterInfo, reinterpret_cast<void**>(&spParInfo));
    if (!XT_CHECK(spParInfo, "spParInfo")) return E_NOINTERFACE;
    m_vecAddrEntries.clear();
    m_vecParEntries.clear();
    CComVariant vCount;
    HRESULT hRes = spParInfo->GetParameterCount(&vCount);
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    // Brings the count to VT_UI4 whatever integer type the owner delivered, since the loop reads
    // ulVal.
    hRes = VariantChangeType(&vCount, &vCount, 0, VT_UI4);
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    const CComBSTR bsProtocolID = ProtocolId();
    for (DWORD dwIndex = 0; dwIndex < vCount.ulVal; ++dwIndex) {
        CComVariant vParID;
        hRes = spParInfo->GetParameterIdByIndex(CComVariant(dwIndex, VT_UI4), &vParID);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
        CComVariant vAddress;
        if (FAILED(GetProtocolAddress(bsProtocolID, vParID, &vAddress))) continue;  // no address for this protocol
        hRes = AddParameterAddress(vParID, vAddress);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    }
    return S_OK;
}

// Links a parameter and its address in both directions: the address entry lists the parameter ids,
// the parameter entry holds the address id. Parameters whose addresses give an equal key share one
// address entry. If parameters 1 and 3 have the same key and 2 another, address 1 lists parameters
// 1 and 3, and address 2 lists parameter 2.
HRESULT CxtFDT_BaseProtocolImpl::AddParameterAddress(VARIANT vParID, VARIANT vAddress) {
    XT_TRACE_FUNCTION("CxtFDT_BaseProtocolImpl::AddParameterAddress()");
    SParEntry* pParamEntry = FindParEntry(vParID);
    if (!pParamEntry) {
        auto entry = std::make_unique<SParEntry>();
        if (!XT_ASSERT(0 != entry.get())) return E_OUTOFMEMORY;
        HRESULT hRes = entry->m_vParID.Copy(&vParID);
        if (FAILED(hRes)) return hRes;
        // The raw pointer is taken before the move; the object stays where it is when its
        // unique_ptr goes into the vector.
        pParamEntry = entry.get();
        m_vecParEntries.push_back(std::move(entry));
    }
    CComVariant vKey;
    // Addresses are compared by this key and not by their own text, so the protocol's
    // GetAddressKey decides which parameters share a frame.
    HRESULT hRes = GetAddressKey(vAddress, &vKey);
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    SAddrEntry* pAddressEntry = nullptr;
    for (const auto& entry : m_vecAddrEntries) {
        if (IsVariantEqual(entry->m_vKey, vKey)) {
            pAddressEntry = entry.get();
            break;
        }
    }
    if (!pAddressEntry) {
        auto entry = std::make_unique<SAddrEntry>();
        if (!XT_ASSERT(0 != entry.get())) return E_OUTOFMEMORY;
        // Unique because entries are only appended and then cleared together: the first gets 1,
        // the second 2.
        entry->m_dwID = static_cast<DWORD>(m_vecAddrEntries.size()) + 1;
        if (FAILED(hRes = entry->m_vAddress.Copy(&vAddress)) || FAILED(hRes = entry->m_vKey.Copy(&vKey))) return hRes;
        pAddressEntry = entry.get();
        m_vecAddrEntries.push_back(std::move(entry));
    }
    pAddressEntry->m_vecParIDs.emplace_back(vParID);
    // Must be set before UpdateParameterPosition, which finds the address entry through this id.
    pParamEntry->m_dwAddrEntryID = pAddressEntry->m_dwID;
    hRes = UpdateParameterPosition(pParamEntry, vAddress);
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    return S_OK;
}

// Finds where the parameter's bits lie in the frame of its address. Each of offset and length is
// taken from the first source that has it: the address document, then the type information, then,
// for the length alone, the data type. An offset found nowhere is 0. The entry is changed only at
// the very end, so a failure leaves its old position.
HRESULT CxtFDT_BaseProtocolImpl::UpdateParameterPosition(SParEntry* pParEntry, VARIANT vAddress) {
    XT_TRACE_FUNCTION("CxtFDT_BaseProtocolImpl::UpdateParameterPosition()");
    SAddrEntry* pAddressEntry = pParEntry ? FindAddrEntry(pParEntry->m_dwAddrEntryID) : nullptr;
    if (!XT_ASSERT(0 != pAddressEntry)) return E_INVALIDARG;
    CComPtr<IxtFdtParameterInfo> spPInfo;
    if (CComPtr<IxtFdtParameterHandler4> spPH = Handler())
        spPH->QueryInterface(IID_IxtFdtParameterInfo, reinterpret_cast<void**>(&spPInfo));
    if (!XT_ASSERT(spPInfo)) return E_NOINTERFACE;
    CComVariant vTypeInfo;
    HRESULT hRes = spPInfo->GetParameterAttribute(pParEntry->m_vParID, CComVariant(eMaskUserVariant, VT_UI4), &vTypeInfo);
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;

    DWORD dwOffset = 0, dwLength = 0;
    bool bOffsetKnown = false, bLengthKnown = false;
    // Only a text address can carry a PduPosition; for other types both values stay unknown and
    // come from the sources below.
    if (vAddress.vt == VT_BSTR) {
        CComPtr<IXMLDOMDocument2> spAddressDoc;
        VARIANT_BOOL vbLoaded = VARIANT_FALSE;
        hRes = xml_LoadDocument(vAddress.bstrVal, &spAddressDoc, &vbLoaded);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
        hRes = GetOptXMLValue(&dwOffset, &bOffsetKnown, spAddressDoc, CComBSTR(u"//PduPosition/@bitOffset"));
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
        hRes = GetOptXMLValue(&dwLength, &bLengthKnown, spAddressDoc, CComBSTR(u"//PduPosition/@wBitLength"));
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    }
    // Entered when at least one value is missing; a value the address did give is kept. An address
    // with bitOffset 16 but no length keeps 16 and takes only the length from below.
    if (!(bOffsetKnown && bLengthKnown)) {
        if (vTypeInfo.vt == VT_BSTR && SysStringLen(vTypeInfo.bstrVal) > 15) {
            CComPtr<IXMLDOMDocument2> spXmlDoc;
            VARIANT_BOOL vbLoaded = VARIANT_FALSE;
            hRes = xml_LoadDocument(vTypeInfo.bstrVal, &spXmlDoc, &vbLoaded);
            if (!XT_CHECK(SUCCEEDED(hRes) && spXmlDoc && vbLoaded != VARIANT_FALSE, "spXmlDoc")) return E_POINTER;
            CComPtr<IXMLDOMNode> spRootNode;
            spXmlDoc->selectSingleNode(CComBSTR(u"TypeInformation"), &spRootNode);
            if (!XT_ASSERT(spRootNode)) return E_POINTER;
            CComPtr<IXMLDOMNode> spNode;
            // The first of these found, in this order, describes the whole parameter. The test is
            // for S_OK because selectSingleNode reports no match as S_FALSE, which SUCCEEDED would
            // let through.
            for (const char16_t* name : {u"Struct", u"Array", u"Simple"}) {
                if (spRootNode->selectSingleNode(CComBSTR(name), &spNode) == S_OK && spNode) break;
                spNode.Release();
            }
            if (!XT_ASSERT(spNode)) return E_POINTER;
            if (!bOffsetKnown) {
                bool bPresent = false;
                hRes = GetOptXMLValue(&dwOffset, &bPresent, spNode, CComBSTR(u"@bitPosition"));
                if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
                if (!bPresent) dwOffset = 0;
            }
            if (!bLengthKnown) {
                hRes = GetNodeSize(spNode, &dwLength);
                if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
            }
        } else if (!bLengthKnown) {
            // The data type gives bytes; the frame operations count bits.
            DWORD dwBytes = 0;
            hRes = GetDataTypeLength(pParEntry->m_vParID, &dwBytes);
            if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
            // The product is formed in 64 bits first: 536870911 bytes give 4294967288 bits and
            // fit, one byte more gives 2^32 and is refused.
            if (!XT_CHECK(FitsDword(ULONGLONG{dwBytes} * kBitsPerByte), "dwDataTypeLength * 8 fits")) return E_UNEXPECTED;
            dwLength = dwBytes * kBitsPerByte;
        }
    }
    pParEntry->m_dwBitLength = dwLength;
    pParEntry->m_dwBitOffset = dwOffset;
    // Both fields get the same value here, but they are read separately: PutValueIntoFrame writes
    // at m_dwBitPosition, GetValueFromFrame reads at m_dwBitOffset.
    pParEntry->m_dwBitPosition = dwOffset;
    return S_OK;
}

// Size in bits, found by recursion along the last child: a Struct or Array ends where its last
// child ends, so the children must be in order of bitPosition. A node of any other name is a leaf
// and must have a bitLength. *pdwSize is written only on success.
HRESULT CxtFDT_BaseProtocolImpl::GetNodeSize(IXMLDOMNode* pNode, DWORD* pdwSize) {
    const CComBSTR bsName = NodeName(pNode);
    const bool bStruct = bsName == u"Struct";
    const bool bArray = bsName == u"Array";
    if (!bStruct && !bArray) {
        const HRESULT hRes = GetXMLValue(pdwSize, pNode, CComBSTR(u"@bitLength"));
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
        return S_OK;
    }
    CComPtr<IXMLDOMNodeList> spNodeList;
    pNode->get_childNodes(&spNodeList);
    if (!XT_ASSERT(spNodeList)) return E_POINTER;
    LONG lSize = 0;
    spNodeList->get_length(&lSize);
    if (!XT_ASSERT(0 < lSize)) return E_UNEXPECTED;
    CComPtr<IXMLDOMNode> spLast;
    HRESULT hRes = spNodeList->get_item(lSize - 1, &spLast);
    if (FAILED(hRes) || !spLast) return E_POINTER;
    DWORD dwPosition = 0;
    // A single child is taken to start at 0, and its bitPosition is not read.
    if (lSize > 1) {
        hRes = GetXMLValue(&dwPosition, spLast, CComBSTR(u"@bitPosition"));
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    }
    DWORD dwLastSize = 0;
    hRes = GetNodeSize(spLast, &dwLastSize);
    if (FAILED(hRes)) return hRes;
    // A Struct counts once; an Array repeats its content elementCount times, or once when the
    // attribute is absent.
    DWORD dwCount = 1;
    if (bArray) {
        bool bPresent = false;
        hRes = GetOptXMLValue(&dwCount, &bPresent, pNode, CComBSTR(u"@elementCount"));
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
        if (!bPresent) dwCount = 1;
    }
    // A Struct whose last child is at bit 8 and 16 bits long gives (8 + 16) * 1 = 24. An Array of
    // 4 elements with a single 12-bit child gives (0 + 12) * 4 = 48.
    const ULONGLONG size = (ULONGLONG{dwPosition} + dwLastSize) * dwCount;
    if (!XT_CHECK(FitsDword(size), "node size fits 32 bits")) return E_UNEXPECTED;
    *pdwSize = static_cast<DWORD>(size);
    return S_OK;
}

// Length in bytes; UpdateParameterPosition turns it into bits. For texts and byte arrays it comes
// from the parameter's limits, for the other supported types it is fixed.
HRESULT CxtFDT_BaseProtocolImpl::GetDataTypeLength(const VARIANT& vParID, DWORD* pdwDataTypeLength) {
    CComPtr<IxtFdtParameterHandler4> spPH = Handler();
    if (!spPH) return E_UNEXPECTED;
    if (!XT_ASSERT(0 != pdwDataTypeLength)) return E_INVALIDARG;
    VARTYPE vt = VT_EMPTY;
    CComVariant vMin, vMax;
    HRESULT hRes = spPH->GetParameterInfo(vParID, nullptr, nullptr, &vt, &vMin, &vMax, nullptr, nullptr);
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    // These are lengths in the frame, not in memory: VT_BOOL counts 1 byte although a VARIANT_BOOL
    // has 2, and VT_DATE counts 6 although a DATE is an 8-byte double.
    switch (vt) {
        case VT_I2:
        case VT_UI2: *pdwDataTypeLength = 2; return S_OK;
        case VT_I4:
        case VT_R4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
        case VT_HRESULT: *pdwDataTypeLength = 4; return S_OK;
        case VT_R8:
        case VT_DECIMAL:
        case VT_I8:
        case VT_UI8: *pdwDataTypeLength = 8; return S_OK;
        case VT_DATE: *pdwDataTypeLength = 6; return S_OK;
        case VT_BOOL:
        case VT_I1:
        case VT_UI1: *pdwDataTypeLength = 1; return S_OK;
        default: break;
    }
    if (vt == VT_BSTR || vt == (VT_ARRAY | VT_UI1)) {
        // The limits of texts and byte arrays are their lengths.
        if (FAILED(hRes = VariantChangeType(&vMin, &vMin, 0, VT_I4))) return hRes;
        if (FAILED(hRes = VariantChangeType(&vMax, &vMax, 0, VT_I4))) return hRes;
        // The difference is taken in 64 bits because two LONG limits can lie further apart than a
        // LONG can hold.
        if (vt == VT_BSTR) {
            *pdwDataTypeLength = static_cast<DWORD>(std::llabs(LONGLONG{vMax.lVal} - vMin.lVal));
            return S_OK;
        }
        // A byte array needs a fixed length, so both limits must agree: 8 and 8 give 8 bytes, 4
        // and 8 are refused.
        if (!XT_ASSERT(((&vMin)->lVal) == ((&vMax)->lVal))) return E_UNEXPECTED;
        if (!XT_ASSERT(0 <= vMin.lVal)) return E_UNEXPECTED;
        *pdwDataTypeLength = static_cast<DWORD>(vMin.lVal);
        return S_OK;
    }
    LogAssertion(__FILE__, __LINE__, "!\"unsupported data type!\"");
    return E_FAIL;
}
