// The DTM base's single device data access: the frame asks for the device items and reads or
// writes single items of the device, each under an invoke id of its own. A request is checked on
// the caller's thread and queued to the DTM thread; its handler runs there later and answers
// through the frame's data-access events. Every request the frame was told S_OK for is answered
// once: an item that fails gets the invalid-value error and the others go on, and a request that
// cannot run at all (user level, not online, unreadable document) is answered with the error for
// each item its document names, so the frame never waits for an invoke id that does not come
// back. Included at the end of xtfdt_basedtmimpl.h.
#pragma once

#include "xtfdt_basedtmimpl.h"
#include "xtfdt_dtminstancedata.h"
#include "xtfdt_dtmlifecycle.h"
#include "xtfdt_dtmthreadrecords.h"
#include "xtfdt_dtmuserlevel.h"
#include "xtfdt_fdt_frame.h"
#include "xtfdt_itemlists.h"

namespace xt::itemlist {
// The states in which the device can be reached, at once or after going online.
inline bool DeviceReachable(EDtmState s) { return xt::dtm::InStates(s, {dsCOMMUNICATIONSET, dsGOINGONLINE, dsONLINE}); }
// This text goes with the checks that call DeviceReachable and must name the same states. Nothing
// ties the two together, so a state added to the function has to be added here as well.
inline constexpr const char* kDeviceReachableText =
    "dsCOMMUNICATIONSET == eDtmState || dsONLINE == eDtmState || dsGOINGONLINE == eDtmState";
}  // namespace xt::itemlist

// ---- IDtmSingleDeviceDataAccess ----

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::CancelRequest(BSTR bsInvokeId, VARIANT_BOOL* pbResult) {
    XT_TRACE_FUNCTION("CxtFDT_BaseDTMImpl::CancelRequest()");
    if (!XT_ASSERT(pbResult != 0)) return E_POINTER;
    // A null BSTR has length 0 too, so a missing id and an empty one both end here with S_FALSE,
    // with nothing queued and *pbResult left as the caller passed it.
    if (!XT_ASSERT(SysStringLen(bsInvokeId) > 0)) return S_FALSE;
    if (!XT_CHECK(m_dwUserLevel > xt::dtm::FUR_OBSERVER, "m_dwUserLevel > FUR_OBSERVER")) return S_FALSE;
    if (!XT_CHECK(xt::itemlist::DeviceReachable(m_eDtmState.load()), xt::itemlist::kDeviceReachableText))
        return S_FALSE;
    // The variant holds its own copy of the id, so the event does not depend on the caller's
    // string. The VARIANT_TRUE set below reports that the cancel event was queued, not that the
    // request has been stopped.
    const HRESULT hRes = SendThreadEvent(ETM_DEVDATA_CANCEL, CComVariant(bsInvokeId));
    if (FAILED(hRes)) {
        LogAssertion(__FILE__, __LINE__, "SendThreadEvent(ETM_DEVDATA_CANCEL, CComVariant(bsInvokeId))");
        return hRes;
    }
    *pbResult = VARIANT_TRUE;
    return S_OK;
}

// Accepts dsCONFIGURED in addition to the reachable states, because HandleItemListRequest answers
// without the online wait that reads and writes go through in PrepareItemRequest.
template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::ItemListRequest(BSTR bsInvokeId) {
    XT_TRACE_FUNCTION("CxtFDT_BaseDTMImpl::ItemListRequest()");
    if (!XT_ASSERT(SysStringLen(bsInvokeId) > 0)) return S_FALSE;
    if (!XT_CHECK(m_dwUserLevel > xt::dtm::FUR_OBSERVER, "m_dwUserLevel > FUR_OBSERVER")) return S_FALSE;
    // The state is loaded once, so both halves of the condition below judge the same value even if
    // another thread changes the state in between.
    const EDtmState eDtmState = m_eDtmState.load();
    if (!XT_CHECK(eDtmState == dsCONFIGURED || xt::itemlist::DeviceReachable(eDtmState),
                  "dsCONFIGURED == eDtmState || dsCOMMUNICATIONSET == eDtmState || dsONLINE == eDtmState || "
                  "dsGOINGONLINE == eDtmState"))
        return S_FALSE;
    const HRESULT hRes = SendThreadEvent(ETM_DEVDATA_LIST, CComVariant(bsInvokeId));
    if (FAILED(hRes)) {
        LogAssertion(__FILE__, __LINE__, "SendThreadEvent(ETM_DEVDATA_LIST, CComVariant(bsInvokeId))");
        return hRes;
    }
    return S_OK;
}

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::ReadRequest(BSTR bsInvokeId, BSTR bsItemSelectionList) {
    XT_TRACE_FUNCTION("CxtFDT_BaseDTMImpl::ReadRequest()");
    if (!XT_CHECK(SysStringLen(bsInvokeId) > 0, "SysStringLen(bsInvokeIdBSTR) > 0")) return S_FALSE;
    // An empty selection is refused here with S_FALSE and nothing is queued, so no read response
    // follows for this invoke id.
    if (!XT_CHECK(SysStringLen(bsItemSelectionList) > 0, "SysStringLen(bsItemSelectionListBSTR) > 0")) return S_FALSE;
    return PostItemRequest(ETM_DEVDATA_READ, bsInvokeId, bsItemSelectionList);
}

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::WriteRequest(BSTR bsInvokeId, BSTR bsItemList) {
    XT_TRACE_FUNCTION("CxtFDT_BaseDTMImpl::WriteRequest()");
    if (!XT_CHECK(SysStringLen(bsInvokeId) > 0, "SysStringLen(bsInvokeIdBSTR) > 0")) return S_FALSE;
    // An empty item list is posted too; its handler answers it with an empty list.
    return PostItemRequest(ETM_DEVDATA_WRITE, bsInvokeId, bsItemList);
}

// Common tail of ReadRequest and WriteRequest. It makes the checks that need no look into the
// document, then queues the request. S_OK means queued; the outcome reaches the frame later
// through OnReadResponse or OnWriteResponse. PrepareItemRequest checks level and state again,
// since both may have changed by the time the event is handled.
template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::PostItemRequest(DWORD dwEvent, BSTR bsInvokeId, BSTR bsDocument) {
    if (!XT_CHECK(m_dwUserLevel > xt::dtm::FUR_OBSERVER, "m_dwUserLevel > FUR_OBSERVER")) return S_FALSE;
    if (!XT_CHECK(xt::itemlist::DeviceReachable(m_eDtmState.load()), xt::itemlist::kDeviceReachableText))
        return S_FALSE;
    // A thread event carries a single variant, so the invoke id and the document are packed into
    // one with ToVariant. PrepareItemRequest unpacks them with FromVariant, so a change to the
    // packing must be made on both sides.
    SxtFDT_InstanceDataRequest sRequest;
    sRequest.m_bsInvokeId = bsInvokeId;
    sRequest.m_bsRequestDocument = bsDocument;
    CComVariant vData;
    if (!XT_ASSERT(sRequest.ToVariant(&vData))) return E_FAIL;
    const HRESULT hRes = SendThreadEvent(dwEvent, vData);
    vData.Clear();
    if (FAILED(hRes)) {
        LogAssertion(__FILE__, __LINE__,
                     dwEvent == ETM_DEVDATA_READ ? "SendThreadEvent(ETM_DEVDATA_READ, vData)"
                                                 : "SendThreadEvent(ETM_DEVDATA_WRITE, vData)");
        return hRes;
    }
    return S_OK;
}

// ---- IxtSdaHandler: on the DTM thread ----

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::AnswerDataAccess(
    HRESULT (FrameDataAccessEventsInterface::*answer)(BSTR, BSTR), BSTR bsInvokeId, BSTR bsDocument) {
    // The caller chooses the response event through a pointer to member, so the lookup of the
    // frame's event interface exists once for the item list, read and write answers.
    CComPtr<FrameDataAccessEventsInterface> spEvents;
    if (CComPtr<IFdtContainer> spContainer = GetFrameContainer())
        spContainer->QueryInterface(IID_FrameDataAccessEventsInterface, reinterpret_cast<void**>(&spEvents));
    // A frame that is gone or does not offer the events interface counts as success: there is
    // nobody to answer, and the handler has nothing to repeat.
    if (!spEvents) return S_OK;
    // The pointer to member is applied to the raw interface pointer because CComPtr has no ->*
    // operator of its own.
    return (spEvents.p->*answer)(bsInvokeId, bsDocument);
}

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::HandleItemListRequest(BSTR bsInvokeId) {
    // The handler's own copy of the id stays valid until the answer has been sent, whatever
    // becomes of the event data during the building of the list.
    const CComBSTR bsInvoke(bsInvokeId);
    CComBSTR bsList;
    // A list that cannot be built is answered as an empty one.
    if (FAILED(BuildItemInfoList(xt::itemlist::kDeviceItem, &bsList.m_str))) {
        // The assignment frees whatever a failed build left in bsList. Head and tail joined
        // directly make a list document without items, so the frame still gets an answer under its
        // invoke id.
        bsList = xt::itemlist::kItemInfoListHead;
        bsList.Append(xt::itemlist::kItemInfoListTail);
    }
    return AnswerDataAccess(&FrameDataAccessEventsInterface::OnItemListResponse, bsInvoke, bsList);
}

// Answers a request that cannot be run, without touching the device. The document is parsed again
// just for its ids: a read of items 5 and 7 while the DTM cannot go online gives two entries, both
// kBad with kInvalidValueError. If the document is empty or does not load, the loop is skipped and
// a list without entries is sent.
template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::RefuseItemRequest(const SxtFDT_InstanceDataRequest& sRequest,
                                                                       bool bWrite) {
    CComBSTR bsList(u"");
    CComPtr<IXMLDOMNodeList> spItems;
    if (sRequest.m_bsRequestDocument.Length() != 0 &&
        LoadItemRequest(sRequest.m_bsRequestDocument, bWrite ? u"//DtmItem" : u"//DtmItemSelection", spItems) == S_OK) {
        // The Release in the loop header also runs on continue. nextNode writes through the
        // address of spItem, so a pointer still held there would trip CComPtr's assertion or leak
        // its node.
        for (CComPtr<IXMLDOMNode> spItem; spItems->nextNode(&spItem) == S_OK && spItem; spItem.Release()) {
            DWORD dwId = 0;
            bool bNumber = false;
            // An entry is written under the item's id, so an item whose id cannot be read has
            // nothing to be answered under and is left out.
            if (!xt::itemlist::ItemIdOf(spItem, &dwId, &bNumber)) continue;
            const CComBSTR bsTime = xt::itemlist::NowStamp();
            if (FAILED(xt::itemlist::AppendItemEntry(bsList, dwId, bsTime, xt::itemlist::kBad,
                                                     xt::itemlist::kInvalidValueError)))
                break;
        }
    }
    // S_FALSE comes back if the answer was sent, which lets the caller of the handler tell a
    // refused request from one that was carried out (S_OK).
    return SendItemList(sRequest.m_bsInvokeId, bsList, bWrite, S_FALSE);
}

// Wraps the collected entries into one document and sends it as the write or the read response.
// hrDone is the result handed back when sending succeeds; a failure while joining or sending takes
// its place.
template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::SendItemList(BSTR bsInvokeId, const CComBSTR& bsEntries,
                                                                  bool bWrite, HRESULT hrDone) {
    CComBSTR bsDocument;
    HRESULT hRes = xt::itemlist::JoinItemList(bsEntries, &bsDocument.m_str);
    if (FAILED(hRes)) return hRes;
    hRes = AnswerDataAccess(bWrite ? &FrameDataAccessEventsInterface::OnWriteResponse
                                   : &FrameDataAccessEventsInterface::OnReadResponse,
                            bsInvokeId, bsDocument);
    return FAILED(hRes) ? hRes : hrDone;
}

// Reads one parameter in two steps: the blocking read goes to the device, then the value is
// fetched through the eMaskValueCache attribute. bsValue is set to the error text first, so each
// early return leaves something that can go straight into the item's entry. HandleWriteRequest
// uses the method too, to read back what it wrote.
template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::ReadDeviceItem(DWORD dwId, CComBSTR& bsValue) {
    bsValue = xt::itemlist::kInvalidValueError;
    const CComVariant vParID(dwId, VT_UI4);
    VARIANT_BOOL vbSuccess = VARIANT_FALSE;
    const HRESULT hRes = this->BlockingReadDeviceParameter(vParID, &vbSuccess);
    // Both results count: the call may succeed as such and still report through vbSuccess that the
    // parameter was not read.
    if (!XT_ASSERT((((HRESULT)(hRes)) >= 0)) || !XT_ASSERT(((VARIANT_BOOL)0) != vbSuccess)) return S_FALSE;
    CComVariant vFdtValue;
    if (FAILED(this->GetParameterAttribute(vParID, CComVariant(static_cast<LONG>(eMaskValueCache)), &vFdtValue))) {
        LogAssertion(__FILE__, __LINE__, "pT->GetParameterAttribute(vParID, CFdtVariant(eMaskValueCache), &vFdtValue)");
        return S_FALSE;
    }
    bsValue = xt::itemlist::ValuePart(vFdtValue);
    return S_OK;
}

// Does what reads and writes share before their item loops. S_OK means the device is online and
// spItems holds the requested items. S_FALSE sends the handler to RefuseItemRequest, which needs
// psRequest; that is why the request is unpacked before any check that can return S_FALSE. A
// failure code ends the handler without an answer.
template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::PrepareItemRequest(const VARIANT& vData, bool bWrite,
                                                                        SxtFDT_InstanceDataRequest* psRequest,
                                                                        CComPtr<IXMLDOMNodeList>& spItems) {
    // Without its invoke id a request cannot be answered at all.
    if (!XT_ASSERT(psRequest->FromVariant(vData))) return E_INVALIDARG;
    // An empty write document, which WriteRequest lets through, ends here. RefuseItemRequest then
    // skips the parsing and sends a write response without entries.
    if (!XT_CHECK(psRequest->m_bsRequestDocument.Length() > 0, "SysStringLen(sRequest.m_bsRequestDocument) > 0"))
        return S_FALSE;
    if (bWrite ? !XT_CHECK(m_dwUserLevel > xt::dtm::FUR_OBSERVER, "m_dwUserLevel > FUR_OBSERVER")
               : !XT_CHECK(m_dwUserLevel >= xt::dtm::FUR_OBSERVER, "m_dwUserLevel >= FUR_OBSERVER"))
        return S_FALSE;
    EDtmState eDtmState = dsNOTHING;
    GetDTMState(&eDtmState);
    if (!XT_CHECK(xt::itemlist::DeviceReachable(eDtmState), xt::itemlist::kDeviceReachableText)) return S_FALSE;
    bool bOnline = false;
    // The states accepted above include dsCOMMUNICATIONSET and dsGOINGONLINE, in which the device
    // is not yet online, so the wait is still needed. It can also end normally without getting
    // online, hence the separate test of bOnline.
    if (WaitUntilOnline(&bOnline) != S_OK || !bOnline) return S_FALSE;
    // The query matches whole element names, so //DtmItem does not pick up DtmItemSelection
    // elements; each direction finds just its own kind of item.
    return LoadItemRequest(psRequest->m_bsRequestDocument, bWrite ? u"//DtmItem" : u"//DtmItemSelection", spItems);
}

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::HandleReadRequest(VARIANT vData) {
    XT_TRACE_FUNCTION("CxtFDT_BaseDTMImpl::HandleReadRequest()");
    SxtFDT_InstanceDataRequest sRequest;
    CComPtr<IXMLDOMNodeList> spSelList;
    HRESULT hRes = PrepareItemRequest(vData, false, &sRequest, spSelList);
    if (FAILED(hRes)) return hRes;
    if (hRes != S_OK) return RefuseItemRequest(sRequest, false);
    CComBSTR bsList(u"");
    for (CComPtr<IXMLDOMNode> spItem; spSelList->nextNode(&spItem) == S_OK && spItem; spItem.Release()) {
        DWORD dwId = 0;
        bool bNumber = false;
        // An item without a numeric id gets no entry. The continue still passes through the
        // Release in the loop header.
        if (!xt::itemlist::ItemIdOf(spItem, &dwId, &bNumber) || !XT_ASSERT(bNumber)) continue;
        // An id that names no parameter keeps the defaults: readable, and its device read fails.
        ParInfo sParInfo;
        this->ParCollGetItemById(dwId, &sParInfo);
        const bool bReadable = (sParInfo.m_dwStatus & PS_DEVICEREAD) != 0;
        const CComBSTR bsTime = xt::itemlist::NowStamp();
        // The flag is taken from the copy of the parameter made before the device read, so a
        // status that changes during that read does not alter the quality reported in this entry.
        const bool bInvalid = bReadable && (sParInfo.m_dwStatus & PS_INVALID);
        CComBSTR bsValue(xt::itemlist::kInvalidValueError);
        if (bReadable) ReadDeviceItem(dwId, bsValue);
        // A failed append ends the loop, but the entries collected so far are still sent, so the
        // frame gets its response.
        if (FAILED(hRes = xt::itemlist::AppendItemEntry(bsList, dwId, bsTime,
                                                        bInvalid ? xt::itemlist::kBad : xt::itemlist::kGood, bsValue)))
            break;
    }
    return SendItemList(sRequest.m_bsInvokeId, bsList, false, S_OK);
}

// Each item runs through the same steps: look up the parameter, parse the new value, validate it,
// write it to the device and read it back. An item that fails validation or writing keeps the
// error text as its value, and the loop goes on with the next one.
template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::HandleWriteRequest(VARIANT vData) {
    XT_TRACE_FUNCTION("CxtFDT_BaseDTMImpl::HandleWriteRequest()");
    SxtFDT_InstanceDataRequest sRequest;
    CComPtr<IXMLDOMNodeList> spItems;
    HRESULT hRes = PrepareItemRequest(vData, true, &sRequest, spItems);
    if (FAILED(hRes)) return hRes;
    if (hRes != S_OK) return RefuseItemRequest(sRequest, true);
    CComPtr<IxtFdtParameterValidation> spValidation = OwnPart<IxtFdtParameterValidation>();
    CComBSTR bsList(u"");
    for (CComPtr<IXMLDOMNode> spItem; spItems->nextNode(&spItem) == S_OK && spItem; spItem.Release()) {
        DWORD dwId = 0;
        bool bNumber = false;
        if (!xt::itemlist::ItemIdOf(spItem, &dwId, &bNumber) || !XT_ASSERT(bNumber)) continue;
        ParInfo sParInfo;
        this->ParCollGetItemById(dwId, &sParInfo);
        // The device-write bit alone does not make an item: a parameter the DTM holds would be
        // stored in the data set without its lock and still be answered as failed.
        bool bWritable = sParInfo.m_dwMode == PARMODE_DEVICE && (sParInfo.m_dwStatus & PS_DEVICEWRITE) != 0;
        CComPtr<IXMLDOMNode> spVariant;
        if (spItem->selectSingleNode(CComBSTR(u"./fdt:Variant"), &spVariant) != S_OK || !spVariant) continue;
        CFdtVariant vValue;
        if (vValue.readXML(spVariant) != S_OK) continue;
        const CComVariant vParID(sParInfo.m_dwParID, VT_UI4);
        LONG lResult = 0;
        // Validation can only veto. Without the validation part, or if the call itself fails, the
        // write goes ahead; a result with the PS_INVALID bit set clears bWritable, so the item is
        // answered with the error value and the device is not written.
        if (spValidation && SUCCEEDED(spValidation->ValidateValue(vParID, vValue, &lResult)) &&
            !XT_ASSERT(((lResult & PS_INVALID) != PS_INVALID)))
            bWritable = false;
        const CComBSTR bsTime = xt::itemlist::NowStamp();
        CComBSTR bsValue(xt::itemlist::kInvalidValueError);
        if (bWritable) {
            VARIANT_BOOL vbSuccess = VARIANT_FALSE;
            const HRESULT hWrite = this->BlockingWriteDeviceParameter(CComVariant(dwId, VT_UI4), vValue, &vbSuccess);
            // The answer carries what the device holds after the write, not what was sent: if a
            // device turns a written 12 into 10, the entry says 10. If the read-back fails, the
            // entry carries the error text although the write succeeded.
            if (XT_ASSERT((((HRESULT)(hWrite)) >= 0)) && XT_ASSERT(((VARIANT_BOOL)0) != vbSuccess))
                ReadDeviceItem(dwId, bsValue);
        }
        // A write answer reports "bad" for every item, whatever became of it.
        if (FAILED(hRes = xt::itemlist::AppendItemEntry(bsList, dwId, bsTime, xt::itemlist::kBad, bsValue))) break;
    }
    return SendItemList(sRequest.m_bsInvokeId, bsList, true, S_OK);
}
