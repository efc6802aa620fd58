// The children below a sub-topology channel: the child list, kept in line with the frame's
// topology, added and removed children, the owning DTM's child-changed counter, and the device
// lists with which the frame has the channel give its children bus addresses. Included at the end
// of xtfdt_commchannel121impl.h.
#pragma once

#include "xtfdt_childdtmaddress.h"
#include "xtfdt_commchannel121impl.h"

namespace xt::channel {
// A node's "@systemTag": S_OK and the text; S_FALSE when the node has none or it is no text.
inline HRESULT ChildSystemTag(IXMLDOMNode* pNode, CComBSTR& bsTag) {
    // The path has no leading slash, so XPath looks for the attribute on pNode itself and the call
    // works for a node anywhere in the document.
    CComPtr<IXMLDOMNode> spAttr;
    pNode->selectSingleNode(CComBSTR(u"@systemTag"), &spAttr);
    if (!spAttr) return S_FALSE;
    CComVariant vTag;
    const HRESULT hRes = spAttr->get_nodeTypedValue(&vTag);
    if (FAILED(hRes)) return hRes;
    if (vTag.vt != VT_BSTR) return S_FALSE;
    // Attach takes over the variant's string without copying it. The variant must then be set to
    // VT_EMPTY, or its destructor would free the string that bsTag now owns.
    bsTag.Attach(vTag.bstrVal);
    vTag.vt = VT_EMPTY;
    return S_OK;
}

// Compares by stored length, not up to the first zero character, and is case-sensitive.
// SysStringLen gives 0 for null, so a null and an empty text are the same.
inline bool SameText(BSTR a, BSTR b) {
    return std::u16string_view(a ? a : u"", SysStringLen(a)) == std::u16string_view(b ? b : u"", SysStringLen(b));
}

// The borrowed child's parameter document interface; null when it has none.
inline CComPtr<IDtmParameter> ParametersOf(const CDtmForSystemTag& dfst) {
    CComPtr<IDtmParameter> spParameters;
    if (dfst.m_spDtm) dfst.m_spDtm->QueryInterface(IID_IDtmParameter, reinterpret_cast<void**>(&spParameters));
    return spParameters;
}
}  // namespace xt::channel

// Takes no lock itself: the caller holds m_childListLock, and may use the returned pointer only
// while still holding it, because an add or remove can move or destroy the entry.
template <class T, const CLSID* pClsid>
SxtFdtChildInfo* CxtFDT_CommChannel121Impl<T, pClsid>::FindChildLocked(BSTR bsSystemTag) {
    for (SxtFdtChildInfo& child : m_ChildList)
        if (xt::channel::SameText(child.m_bsSystemTag, bsSystemTag)) return &child;
    return nullptr;
}

// Reads the child's parameter document, changes tag and address in it, hands it back, and only
// then updates the list entry, so the entry does not run ahead of what the child accepted. A null
// bsTag leaves the tag alone in both places. Of the failures, only a refused SetParameters is
// reported to the user, with nRefusedResId.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_CommChannel121Impl<T, pClsid>::WriteChildInfo(BSTR bsSystemTag, LONG nAddress, BSTR bsTag,
                                                             int nRefusedResId) {
    {
        // The lock covers just this lookup. It is released before the calls into the child DTM,
        // which could take long or come back into the channel and need the same lock.
        std::lock_guard<std::mutex> hold(m_childListLock);
        if (!XT_CHECK(FindChildLocked(bsSystemTag), "0 != pDI")) return E_POINTER;
    }
    CDtmForSystemTag dfst(ContainerOfThisThread(), bsSystemTag);
    CComPtr<IDtmParameter> spPar = xt::channel::ParametersOf(dfst);
    if (!XT_CHECK(spPar, "spPar")) return E_NOINTERFACE;
    // The document is written back under the path it was read with.
    CComBSTR bsPath(u"/FDT");
    // A failed call and an empty answer are treated alike, and the second path is then tried.
    // bsPath keeps whichever path answered, because SetParameters below needs the same one.
    CComBSTR bsParameters;
    HRESULT hRes = spPar->GetParameters(bsPath, &bsParameters);
    if (FAILED(hRes) || bsParameters.Length() == 0) {
        bsPath = u"FDT";
        bsParameters.Empty();
        hRes = spPar->GetParameters(bsPath, &bsParameters);
        if (!XT_CHECK(SUCCEEDED(hRes), "spPar->GetParameters(CComBSTR(\"FDT\"), &bsParameter)")) return hRes;
    }
    // The second attempt may succeed and still deliver no text, which leaves nothing to parse.
    if (!bsParameters) return E_FAIL;
    CComPtr<IXMLDOMDocument2> spDoc;
    VARIANT_BOOL vbRes = VARIANT_FALSE;
    hRes = Self()->LoadXMLDocument(bsParameters, &spDoc, &vbRes);
    if (FAILED(hRes)) return hRes;
    if (!XT_CHECK(vbRes && spDoc, "(((VARIANT_BOOL)0) != vbRes) && spDoc")) return E_FAIL;
    if (bsTag && FAILED(hRes = xt::channel::WriteChildTag(spDoc, bsTag))) return hRes;
    if (FAILED(hRes = xt::channel::WriteChildAddress(spDoc, nAddress))) return hRes;
    CComBSTR bsDocument;
    if (FAILED(hRes = spDoc->get_xml(&bsDocument.m_str))) return hRes;
    VARIANT_BOOL vbSet = VARIANT_FALSE;
    hRes = spPar->SetParameters(bsPath, bsDocument, &vbSet);
    // A child can refuse in two ways, by a failure code or by success with vbSet false. Both end
    // here, before the list entry is touched.
    if (FAILED(hRes) || !vbSet) {
        CComBSTR bsId(u"IDS_ErrorSetParametersFailed");
        Self()->ReportError(nRefusedResId, &bsId.m_str);
        return E_FAIL;
    }
    {
        // The entry is looked up again, since the lock was free during the calls to the child and
        // nothing found earlier can be relied on.
        std::lock_guard<std::mutex> hold(m_childListLock);
        // The entry may have gone meanwhile; the child has its new data all the same.
        if (SxtFdtChildInfo* pChild = FindChildLocked(bsSystemTag)) {
            pChild->m_lAddress = nAddress;
            if (bsTag) pChild->m_bsTag = CComBSTR(static_cast<int>(SysStringLen(bsTag)), bsTag);
        }
    }
    Self()->SendChildChangedEvent();
    Self()->SetStorageState(1);
    return S_OK;
}

// Works on two lists, m_ChildList and the inherited child tags. Each is compared with the topology
// on its own, cleared when it differs, and refilled in the last loop; a list that matches is left
// as it is. An answer that is null or does not parse gives S_FALSE and leaves both lists
// unchanged.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_CommChannel121Impl<T, pClsid>::DoUpdateChildList() {
    XT_TRACE_FUNCTION("CxtFDT_CommChannel121Impl::DoUpdateChildList()");
    CComBSTR bsChannelPath;
    HRESULT hRes = this->_GetChannelPath(&bsChannelPath);
    if (FAILED(hRes)) return hRes;
    CComPtr<IFdtContainer> spContainer;
    hRes = Self()->GetContainerForCurrentThread(&spContainer);
    if (FAILED(hRes)) return hRes;
    CComPtr<IFdtTopology> spFdtTopology;
    spContainer->QueryInterface(IID_IFdtTopology, reinterpret_cast<void**>(&spFdtTopology));
    if (!XT_CHECK(spFdtTopology, "spFdtTopology")) return E_FAIL;
    CComBSTR bsNodes;
    hRes = spFdtTopology->GetChildNodes(this->m_bsDtmSystemTag, bsChannelPath, &bsNodes);
    if (FAILED(hRes)) return hRes;
    if (!bsNodes) return S_FALSE;  // nothing that could parse
    CComPtr<IXMLDOMDocument2> spDoc;
    VARIANT_BOOL vbParsed = VARIANT_FALSE;
    hRes = Self()->LoadXMLDocument(bsNodes, &spDoc, &vbParsed);
    if (FAILED(hRes)) return hRes;
    if (!vbParsed || !spDoc) return S_FALSE;
    CComPtr<IXMLDOMNodeList> spList;
    hRes = spDoc->selectNodes(CComBSTR(u"FDT/DtmChildList/DtmSystemTagList/*"), &spList);
    if (FAILED(hRes)) return hRes;
    if (!XT_CHECK(spList, "spList")) return E_FAIL;
    LONG lCount = 0;
    hRes = spList->get_length(&lCount);
    if (FAILED(hRes)) return hRes;

    bool bTagsChanged = false;
    {
        // m_bChildListChanged can already be true on entry, which forces a rebuild whatever the
        // sizes are. It is only ever raised here, not lowered.
        std::lock_guard<std::mutex> hold(m_childListLock);
        if (static_cast<std::size_t>(lCount) != m_ChildList.size()) m_bChildListChanged = true;
    }
    if (m_bChildListChanged) ClearChildList();
    if (static_cast<std::size_t>(lCount) != this->ChildTags().size()) {
        this->ClearChildTags();
        bTagsChanged = true;
    }
    // Same sizes: a child the lists do not hold marks them too.
    for (LONG i = 0; i < lCount && !(m_bChildListChanged && bTagsChanged); ++i) {
        // With equal sizes only membership is compared. If the list holds A and B and the topology
        // names A and C, A is found, C is not, and the list is cleared and marked. If the topology
        // names B and A, nothing is marked and the old order stays.
        CComPtr<IXMLDOMNode> spNode;
        hRes = spList->get_item(i, &spNode);
        if (FAILED(hRes)) return hRes;
        if (!spNode) continue;
        CComBSTR bsTag;
        hRes = xt::channel::ChildSystemTag(spNode, bsTag);
        if (FAILED(hRes)) return hRes;
        // A node without a usable system tag is passed over in this comparison, whereas the
        // rebuild below stops with E_FAIL on one.
        if (hRes != S_OK) continue;
        if (!m_bChildListChanged && !ChildListHolds(bsTag)) {
            ClearChildList();
            m_bChildListChanged = true;
        }
        if (!bTagsChanged) {
            bool bHeld = false;
            for (const CComBSTR& bsChildTag : this->ChildTags()) bHeld = bHeld || xt::channel::SameText(bsChildTag, bsTag);
            if (!bHeld) {
                this->ClearChildTags();
                bTagsChanged = true;
            }
        }
    }
    // Marked lists are built again whole, in topology order.
    if ((m_bChildListChanged || bTagsChanged) && lCount >= 1) {
        // With no children in the topology this loop is skipped, and the lists simply stay empty
        // after the clearing above.
        for (LONG i = 0; i < lCount; ++i) {
            CComPtr<IXMLDOMNode> spNode;
            hRes = spList->get_item(i, &spNode);
            if (FAILED(hRes)) return hRes;
            if (!XT_CHECK(spNode, "spNode")) return E_FAIL;
            CComPtr<IXMLDOMNode> spAttr;
            spNode->selectSingleNode(CComBSTR(u"@systemTag"), &spAttr);
            if (!XT_CHECK(spAttr, "spAttr")) return E_FAIL;
            CComVariant v;
            hRes = spAttr->get_nodeTypedValue(&v);
            if (FAILED(hRes)) return hRes;
            if (!XT_CHECK(VT_BSTR == v.vt, "VT_BSTR == ((&v)->vt)")) return E_FAIL;
            if (m_bChildListChanged) {
                hRes = AddChildToList(v.bstrVal);
                if (FAILED(hRes)) return hRes;
            }
            if (bTagsChanged) {
                VARIANT_BOOL vbSuccess = VARIANT_FALSE;
                hRes = this->SetChildTag(v.bstrVal, &vbSuccess);
                if (FAILED(hRes)) return hRes;
            }
        }
    }
    // Reached only when every step succeeded. A rebuild of m_ChildList that breaks off halfway
    // leaves the flag set, so the next call clears the partial list and starts over.
    m_bChildListChanged = false;
    return S_OK;
}

// Adds one to the parameter's current value, for example 41 becomes 42, so that each change yields
// a new value. Only a missing parameter handler is returned as an error; a counter that cannot be
// read, converted or written still gives S_OK.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_CommChannel121Impl<T, pClsid>::SendChildChangedEvent() {
    XT_TRACE_FUNCTION("CxtFDT_CommChannel121Impl::SendChildChangedEvent()");
    CComPtr<IDtm> spDtm;
    CComPtr<IxtFdtParameterHandler4> spPH;
    if (SUCCEEDED(Self()->GetDtmByCurrentThread(&spDtm)) && spDtm)
        spDtm->QueryInterface(IID_IxtFdtParameterHandler4, reinterpret_cast<void**>(&spPH));
    if (!XT_CHECK(spPH, "spPH")) return E_NOINTERFACE;
    const CComVariant vParID(static_cast<int>(T::ChildChangedParId()));
    CComVariant vValue;
    HRESULT hRes = spPH->GetParameterValue(vParID, &vValue);
    if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) return S_OK;
    CComVariant vCounter;
    if (FAILED(VariantChangeType(&vCounter, &vValue, 0, VT_UI4))) return S_OK;  // left alone
    // The sum is unsigned 32-bit, so after 4294967295 the counter goes on at 0.
    hRes = spPH->SetParameterValue(vParID, CComVariant(vCounter.ulVal + 1u, VT_UI4));
    XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText);
    return S_OK;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_CommChannel121Impl<T, pClsid>::AddChildToList(BSTR bsSystemTag) {
    SxtFdtChildInfo info;
    // The entry gets its own copy of the tag, taken by length, because the caller keeps ownership
    // of bsSystemTag.
    info.m_bsSystemTag = CComBSTR(static_cast<int>(SysStringLen(bsSystemTag)), bsSystemTag);
    if (!info.m_bsSystemTag) return E_OUTOFMEMORY;
    // Outside the lock: the channel class asks the child DTM.
    Self()->GetInfoFromDTM(info.m_bsSystemTag, &info.m_bsTag, &info.m_lAddress, &info.m_bsName);
    // The result of GetInfoFromDTM is not looked at, so a child that cannot give its details is
    // still listed under its system tag.
    return xt::channel::AppendLocked(m_childListLock, m_ChildList, std::move(info));
}

// Takes m_childListLock itself. The mutex is not recursive, so a caller already holding it must
// use FindChildLocked instead.
template <class T, const CLSID* pClsid>
bool CxtFDT_CommChannel121Impl<T, pClsid>::ChildListHolds(BSTR bsSystemTag) {
    std::lock_guard<std::mutex> hold(m_childListLock);
    for (const SxtFdtChildInfo& child : m_ChildList)
        if (xt::channel::SameText(child.m_bsSystemTag, bsSystemTag)) return true;
    return false;
}

// Searches upwards and returns the first address that no entry holds, or -1 when the whole range
// is taken. With a lowest address of 0 and children at 0, 1 and 3, the answer is 2. An address
// counts as taken once an entry's m_lAddress holds it.
template <class T, const CLSID* pClsid>
LONG CxtFDT_CommChannel121Impl<T, pClsid>::NextFreeAddress() {
    std::lock_guard<std::mutex> hold(m_childListLock);
    for (LONG lAddress = xt::channel::kLowestBusAddress; lAddress <= xt::channel::kHighestBusAddress; ++lAddress) {
        bool bHeld = false;
        for (const SxtFdtChildInfo& child : m_ChildList) bHeld = bHeld || child.m_lAddress == lAddress;
        if (!bHeld) return lAddress;
    }
    return -1;
}

// Every failure becomes S_FALSE, which SUCCEEDED would accept, so callers must compare the result
// with S_OK before they use the state.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_CommChannel121Impl<T, pClsid>::OwnerState(EDtmState* peState) {
    CComPtr<IxtFdtBaseDTM> spBaseDtm;
    if (this->m_spDtm) this->m_spDtm->QueryInterface(IID_IxtFdtBaseDTM, reinterpret_cast<void**>(&spBaseDtm));
    if (!XT_CHECK(spBaseDtm, "spBaseDtm")) return S_FALSE;
    return SUCCEEDED(spBaseDtm->GetDTMState(peState)) ? S_OK : S_FALSE;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_CommChannel121Impl<T, pClsid>::OnAddChild(BSTR bsChildSystemTag) {
    XT_TRACE_FUNCTION("CxtFDT_CommChannel121Impl::OnAddChild()");
    EDtmState eDtmState = dsNOTHING;
    if (OwnerState(&eDtmState) != S_OK) return S_FALSE;
    if (eDtmState == dsRUNNING) return S_FALSE;  // the DTM is not configured yet
    const HRESULT hRes = Communication::OnAddChild(bsChildSystemTag);
    if (!XT_CHECK(SUCCEEDED(hRes), "TFdtCommunicationImpl::OnAddChild(bsSysTag)")) return hRes;
    // The base class has accepted the child by now, so a failure to list it does not undo the add,
    // and the counter still moves.
    AddChildToList(bsChildSystemTag);
    Self()->SendChildChangedEvent();
    return S_OK;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_CommChannel121Impl<T, pClsid>::OnRemoveChild(BSTR bsChildSystemTag) {
    XT_TRACE_FUNCTION("CxtFDT_CommChannel121Impl::OnRemoveChild()");
    const HRESULT hRes = Communication::OnRemoveChild(bsChildSystemTag);
    if (!XT_CHECK(SUCCEEDED(hRes), "TFdtCommunicationImpl::OnRemoveChild(bsSysTag)")) return hRes;
    {
        // Locals are destroyed in reverse order: declared before the lock guard, the removed entry
        // outlives it and its strings are freed with the mutex released.
        SxtFdtChildInfo gone;  // freed after the lock
        std::lock_guard<std::mutex> hold(m_childListLock);
        for (auto it = m_ChildList.begin(); it != m_ChildList.end(); ++it) {
            if (!xt::channel::SameText(it->m_bsSystemTag, bsChildSystemTag)) continue;
            gone = std::move(*it);
            m_ChildList.erase(it);
            // The erase invalidates the iterator, so the loop has to end here. A child that was
            // not listed is no error, and the counter moves in that case too.
            break;
        }
    }
    Self()->SendChildChangedEvent();
    return S_OK;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_CommChannel121Impl<T, pClsid>::SetDeviceList(BSTR dtmDeviceList, BSTR* result) {
    XT_TRACE_FUNCTION("CxtFDT_CommChannel121Impl::SetDeviceList()");
    if (!XT_CHECK(0 != result, "0 != result")) return E_INVALIDARG;
    *result = nullptr;
    if (!XT_CHECK(0 != dtmDeviceList, "0 != dtmDeviceList")) return S_FALSE;
    EDtmState eDtmState = dsNOTHING;
    if (OwnerState(&eDtmState) != S_OK) return S_FALSE;
    // This is a range test and depends on the numeric order of the EDtmState values: any state
    // numbered between the two is accepted.
    if (!XT_CHECK(eDtmState >= dsRUNNING && eDtmState <= dsONLINE, xt::channel::kRunningToOnlineText)) return S_FALSE;
    CComPtr<IXMLDOMDocument2> spDoc;
    VARIANT_BOOL vbParsed = VARIANT_FALSE;
    HRESULT hRes = xml_LoadDocument(dtmDeviceList, &spDoc, &vbParsed);
    if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) return hRes;
    // A text that is no document is refused, not taken for a list without devices.
    if (!XT_CHECK(VARIANT_FALSE != vbParsed && spDoc, "((VARIANT_BOOL)0) != vbParsed")) return E_FAIL;
    SxtFdtDeviceList sList;
    hRes = sList.Init(spDoc);
    if (!XT_CHECK(SUCCEEDED(hRes), "sList.Init(spDoc)")) return hRes;
    // m_lShowUI has a meaning only when m_bValidShowUI is set; otherwise both modes are off and
    // the addresses given in the list are used.
    const bool bOpenUserInterface = sList.m_bValidShowUI && sList.m_lShowUI == eOpenUserInterface;
    const bool bSetNextValidAddress = sList.m_bValidShowUI && sList.m_lShowUI == eSetNextValidAddress;
    for (const std::unique_ptr<SxtFdtDevice>& spDev : sList.m_vDevices) {
        // The return value is not needed, because the outcome is left in the device's
        // m_lErrorInfo. One failing device does not keep the next from being tried.
        SetDeviceAddress(spDev.get(), bOpenUserInterface, bSetNextValidAddress);
        // The list keeps the first error: with results ok, failed, ok it ends with the second
        // device's error, and later failures do not replace it.
        if (sList.m_lErrorInfo == eDeviceListOk && spDev->m_lErrorInfo != eDeviceListOk)
            sList.m_lErrorInfo = spDev->m_lErrorInfo;
    }
    sList.m_bValidErrorInfo = true;
    if (sList.m_vDevices.empty()) return S_OK;  // nothing to write back
    return sList.Export(result);
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_CommChannel121Impl<T, pClsid>::SetDeviceAddress(SxtFdtDevice* pDev, bool, bool bSetNextValidAddress) {
    if (!XT_CHECK(0 != pDev, "0 != pDev")) return E_INVALIDARG;
    pDev->m_bValidErrorInfo = true;
    // Failure is entered first and replaced only on success, so each early return below leaves the
    // device marked as failed.
    pDev->m_lErrorInfo = eDeviceListFailedToSet;
    if (bSetNextValidAddress) {
        // The list is searched afresh for each device, so a device sees the address given to the
        // one before it once that child's entry holds it.
        const LONG nNewAddr = NextFreeAddress();
        if (!XT_CHECK(nNewAddr >= 0, "nNewAddr <= 63")) return E_FAIL;
        const HRESULT hRes = Self()->SetDeviceDtmInfo(pDev->m_bsSystemTag, nNewAddr);
        if (!XT_CHECK(SUCCEEDED(hRes), "SetDeviceDtmInfo(pDev->m_bsSystemTag, nNewAddr)")) return hRes;
        pDev->m_lErrorInfo = eDeviceListOk;
        return S_OK;
    }
    // The addresses are alternatives, tried in their given order until one is accepted. A refused
    // address leads on to the next, but one outside the range, such as 64, ends the search at once
    // and later ones are not tried.
    for (const std::unique_ptr<SxtFdtBusAddress>& spAddress : pDev->m_vAddresses) {
        const LONG l = xt::channel::BusAddressNumber(spAddress->m_bsAddress);
        if (!XT_CHECK(xt::channel::kLowestBusAddress <= l && xt::channel::kHighestBusAddress >= l,
                      "(0 <= l) && (63 >= l)"))
            return E_UNEXPECTED;
        if (SUCCEEDED(Self()->SetDeviceDtmInfo(pDev->m_bsSystemTag, l))) {
            pDev->m_lErrorInfo = eDeviceListOk;
            return S_OK;
        }
    }
    // Reached when the device lists no address or each one was refused.
    return E_FAIL;
}
