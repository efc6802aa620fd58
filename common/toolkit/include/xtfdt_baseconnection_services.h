// The connection object's remaining request paths: the answer of a generic service call, the
// asynchronous generic service with its advised sinks and request queue, the protocol-built read
// and write requests, direct parameter access, the blocking protocol transactions, the packing of
// request data under the record kinds and the answers of those kinds. Several paths start with a
// protocol operation that a protocol may not offer (E_NOTIMPL); they end there. Included at the
// end of xtfdt_baseconnectionimpl.h.
#pragma once

#include <algorithm>

#include "xtfdt_baseconnectionimpl.h"
#include "xtfdt_functions_guid.h"
#include "xtfdt_variant.h"

// ---- the generic service ----

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseConnectionImpl<T, pClsid>::GenericTransactionResponse(BSTR bsInvokeId, BSTR bsResponse,
                                                                          VARIANT vData, HANDLE hInformEvent) {
    // The event handle tells the two kinds of answer apart. With one, a caller is blocked and the
    // result goes to it through DeliverResult; without one, the answer belongs to the request at
    // the head of the service queue and goes to that request's advised sink.
    XT_TRACE_FUNCTION("CxtFDT_BaseConnectionImpl::GenericTransactionResponse()");
    // One reading of the reference serves both the length test and the processing below, so the
    // two cannot see different values.
    const CComBSTR bsCommRef = CommReference();
    // A blocked caller hears at once that its answer cannot be read.
    if (!XT_CHECK(0 < bsCommRef.Length(), "0 < m_bsCommRef.Length()")) {
        DeliverResult(bsInvokeId, hInformEvent, nullptr, E_UNEXPECTED);
        return E_UNEXPECTED;
    }
    if (!m_pProtocol) {
        DeliverResult(bsInvokeId, hInformEvent, nullptr, E_POINTER);
        return E_POINTER;
    }
    if (hInformEvent) {
        // Starts as a failure so that request data that cannot be unpacked still reaches the
        // blocked caller, as E_FAIL with an empty result, instead of leaving it without an answer.
        HRESULT hrResult = E_FAIL;
        CComVariant vResult;
        SGenericBlockingInfo sInfo;
        const bool b = sInfo.FromVariant(vData);
        if (XT_ASSERT(b)) {
            hrResult = m_pProtocol->ProcessGenericTransactionResponse(sInfo.m_vRequest, bsResponse, bsCommRef, &vResult);
            XT_CHECK(SUCCEEDED(hrResult), xt::fdt::kSucceededText);
        }
        // Processing errors travel to the caller as hrResult; what this method returns is the
        // outcome of the delivery.
        return DeliverResult(bsInvokeId, hInformEvent, &vResult, hrResult);
    }

    // The data of a queued request holds the kind text alone, so nothing in it says which request
    // is being answered. The match rests on order: m_bIsWorking lets one request out at a time,
    // and the answer is taken to be for the queue's front.
    SGenericInfo sGenInfo;
    if (!XT_CHECK(sGenInfo.FromVariant(vData), "sGenInfo.FromVariant(vData)")) return E_UNEXPECTED;
    std::unique_ptr<STransactionInfo> pHead;
    {
        xt::CriticalSectionLock hold(&m_ServiceQueue.m_cs);
        XT_CHECK(m_ServiceQueue.m_bIsWorking, "m_bIsWorking");
        if (!m_ServiceQueue.m_Items.empty()) {
            // The request leaves the queue under the lock, but its sink is called after the lock
            // is released. m_bIsWorking stays true meanwhile, so a sink that calls ServiceRequest
            // from its callback just adds to the queue, and SendNextServiceRequest returns without
            // sending.
            pHead = std::move(m_ServiceQueue.m_Items.front());
            m_ServiceQueue.m_Items.pop_front();
        }
    }
    if (pHead) {
        SAdviseEntry entry;
        // The sink is looked up now, not when the request was queued, because it may have been
        // unadvised in between. The entry is a copy with its own reference, so the sink stays
        // alive during the callback even if it is unadvised on another thread.
        const bool bAdvised = GetAdviseEntry(pHead->m_vSinkID, &entry);
        // A request whose sink has gone is answered to nobody, and not sent again.
        if (!pHead->ProcessResponse(m_pProtocol, bsResponse, bsCommRef, bAdvised ? &entry : nullptr))
            LogFormat(0, "GenericTransactionResponse(): the service request's sink is no longer advised\r\n");
    }
    {
        // Cleared after the sink has been served. If it were cleared before, the next request
        // could go out and its answer could be processed while this one is still being handed
        // over.
        xt::CriticalSectionLock hold(&m_ServiceQueue.m_cs);
        m_ServiceQueue.m_bIsWorking = false;
    }
    // Needed to keep the queue moving: requests added while this one was with the parent were not
    // sent by their own ServiceRequest calls.
    SendNextServiceRequest();
    return S_OK;
}

// Builds a request with the protocol, queues it and tries to send it. The first argument is not
// used. Refusals such as no parent, no communication reference, an unknown sink or a protocol that
// declines come back as S_FALSE with *pvbSuccess false; a missing protocol is E_POINTER.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseConnectionImpl<T, pClsid>::ServiceRequest(BSTR, VARIANT vSinkId, BSTR bsRequestId, VARIANT vInput,
                                                              VARIANT vContext, VARIANT_BOOL* pvbSuccess) {
    XT_TRACE_FUNCTION("CxtFDT_BaseConnectionImpl::ServiceRequest()");
    if (!pvbSuccess) return E_INVALIDARG;
    *pvbSuccess = VARIANT_FALSE;
    if (!XT_CHECK(Parent(), "m_spExternalCommunication")) return S_FALSE;
    const CComBSTR bsCommRef = CommReference();
    if (!XT_CHECK(0 < bsCommRef.Length(), "0 < m_bsCommRef.Length()")) return S_FALSE;
    SAdviseEntry entry;
    // The entry serves as an early test that somebody is there to receive the answer. The request
    // keeps the sink's id, not this entry, and GenericTransactionResponse looks the sink up again.
    if (!XT_CHECK(GetAdviseEntry(vSinkId, &entry), "0 != GetAdviseEntry(vSinkId)")) return S_FALSE;
    if (!XT_CHECK(0 != m_pProtocol, "0 != pProtocol")) return E_POINTER;
    auto pRequest = std::make_unique<STransactionInfoServiceRequest>();
    pRequest->m_bsRequestID = bsRequestId;
    pRequest->m_vSinkID = vSinkId;
    // The document is what SendNextServiceRequest later sends to the parent; the packed data stays
    // with the queued request for reading the answer.
    const HRESULT hRes = m_pProtocol->BuildServiceRequest(vInput, vContext, bsCommRef, pvbSuccess,
                                                          &pRequest->m_bsTransactionDoc, &pRequest->m_vPackedData);
    // Both signs are needed: a protocol may return a success code and still refuse through
    // *pvbSuccess, and such a request must not enter the queue.
    if (!XT_CHECK(SUCCEEDED(hRes) && ((VARIANT_BOOL)0) != *pvbSuccess,
                  "(((HRESULT)(hRes)) >= 0) && ((VARIANT_BOOL)0) != *pvbSuccess")) {
        *pvbSuccess = VARIANT_FALSE;
        return S_FALSE;
    }
    pRequest->m_vContext = vContext;
    {
        // The block ends before SendNextServiceRequest is called, so m_cs is not held by this
        // method while the request goes to the parent.
        xt::CriticalSectionLock hold(&m_ServiceQueue.m_cs);
        m_ServiceQueue.m_Items.push_back(std::move(pRequest));
    }
    // The result is not looked at, because false is also the normal outcome when another request
    // is still with the parent. Success from this method therefore means that the request was
    // queued, not that it was sent or answered.
    SendNextServiceRequest();
    *pvbSuccess = VARIANT_TRUE;
    return S_OK;
}

// Sends the queue's head unless a request is with the parent. A head that cannot be sent is
// dropped, so one bad request does not hold up the ones behind it.
template <class T, const CLSID* pClsid>
bool CxtFDT_BaseConnectionImpl<T, pClsid>::SendNextServiceRequest() {
    // Each turn tries one head. With A, B and C queued and no document for A, the first turn drops
    // A and clears the flag, the second sends B and returns true, and C waits until the answer to
    // B calls this method again.
    for (;;) {
        CComBSTR bsTransDoc;
        bool bHasDoc = false;
        {
            xt::CriticalSectionLock hold(&m_ServiceQueue.m_cs);
            // False covers two cases: nothing left to send, or a request already with the parent,
            // whose answer will restart the queue.
            if (m_ServiceQueue.m_Items.empty() || m_ServiceQueue.m_bIsWorking) return false;
            // Set under the same lock as the test above. Otherwise two threads could both find the
            // queue idle and send the same head twice.
            m_ServiceQueue.m_bIsWorking = true;
            // The head is read but stays in the queue; GenericTransactionResponse removes it when
            // the answer comes.
            bHasDoc = m_ServiceQueue.m_Items.front()->GetTransactionDoc(&bsTransDoc);
        }
        SGenericInfo sGenInfo;
        CComVariant vData;
        // The kind text packed here is what later leads the answer back to the generic service's
        // handler. Without a document the packing is not tried.
        bool bSuccess = XT_CHECK(bHasDoc, "bSuccess") && XT_CHECK(sGenInfo.ToVariant(&vData), "bSuccess");
        if (bSuccess) {
            VARIANT_BOOL vbRes = VARIANT_FALSE;
            // Called with m_cs released, so that other threads can go on queueing requests while
            // the parent is busy with this one.
            const HRESULT hRes = StartTransactionRequest(vData, bsTransDoc, &vbRes);
            bSuccess = XT_CHECK((SUCCEEDED(hRes) && (vbRes != ((VARIANT_BOOL)0))),
                                "((((HRESULT)(hRes)) >= 0) && (vbRes != ((VARIANT_BOOL)0))) && \"error on transaction request\"");
        }
        if (bSuccess) return true;
        // This lock lasts to the end of the loop body, so dropping the head and clearing the flag
        // are one step for other threads, and it is released before the next turn takes it again.
        xt::CriticalSectionLock hold(&m_ServiceQueue.m_cs);
        if (!m_ServiceQueue.m_Items.empty()) m_ServiceQueue.m_Items.pop_front();
        m_ServiceQueue.m_bIsWorking = false;
    }
}

// Registers a sink under a newly made id, which the caller needs for ServiceRequest and
// UnadviseEventSink. Advising the same sink twice gives two entries with different ids, each to be
// unadvised on its own.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseConnectionImpl<T, pClsid>::AdviseEventSink(IUnknown* pUnkSink, VARIANT* pvSinkID,
                                                               VARIANT_BOOL* pvbSuccess) {
    XT_TRACE_FUNCTION("CxtFDT_BaseConnectionImpl::AdviseEventSink()");
    if (!XT_CHECK(0 != pUnkSink, "0 != pUnkSink")) return E_INVALIDARG;
    if (!XT_CHECK(0 != pvSinkID, "0 != pvSinkID")) return E_INVALIDARG;
    if (!XT_CHECK(0 != pvbSuccess, "0 != pvbSuccess")) return E_INVALIDARG;
    *pvbSuccess = VARIANT_FALSE;
    CComBSTR bsId;
    if (FAILED(CreateInvokeId(&bsId))) return S_FALSE;
    auto pEntry = std::make_unique<SAdviseEntry>();
    // A sink that does not offer the events interface gives a null pointer here and is refused
    // with S_FALSE before anything is stored.
    pEntry->m_spCallBack = xt::connection::Ask<IxtFDTGenericCommServiceEvents>(pUnkSink);
    if (!XT_CHECK(pEntry->m_spCallBack, "pEntry->m_spCallBack")) return S_FALSE;
    pEntry->m_vSinkID = CComVariant(bsId);
    // Copied out before the entry joins the list: if the copy fails, no entry is left behind whose
    // id the caller does not know. VariantCopy clears its destination first, so *pvSinkID must
    // come in as an initialised VARIANT.
    const HRESULT hRes = VariantCopy(pvSinkID, &pEntry->m_vSinkID);
    if (FAILED(hRes)) return hRes;
    {
        std::lock_guard<std::mutex> hold(m_adviseLock);
        m_AdviseList.push_back(std::move(pEntry));
    }
    *pvbSuccess = VARIANT_TRUE;
    return S_OK;
}

// Removes the entry with the given id. An unknown id, or one already unadvised, gives S_FALSE.
// Requests still queued for the sink are not removed; their answers find no entry later.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseConnectionImpl<T, pClsid>::UnadviseEventSink(VARIANT vSinkId, VARIANT_BOOL* pvbSuccess) {
    XT_TRACE_FUNCTION("CxtFDT_BaseConnectionImpl::UnadviseEventSink()");
    if (!pvbSuccess) return E_INVALIDARG;
    *pvbSuccess = VARIANT_FALSE;
    // Declared outside the locked block so that the entry outlives it. Dropping the last reference
    // can run the sink's own code, and if that called back into a method that takes m_adviseLock,
    // the thread would block itself, since std::mutex is not recursive.
    std::unique_ptr<SAdviseEntry> pGone;
    {
        std::lock_guard<std::mutex> hold(m_adviseLock);
        const auto it = std::find_if(m_AdviseList.begin(), m_AdviseList.end(),
                                     [&](const auto& pEntry) { return IsVariantEqual(pEntry->m_vSinkID, vSinkId); });
        if (it == m_AdviseList.end()) return S_FALSE;
        pGone = std::move(*it);
        m_AdviseList.erase(it);
    }
    pGone.reset();  // releases the sink outside the lock
    *pvbSuccess = VARIANT_TRUE;
    return S_OK;
}

// Copies the entry out instead of returning a pointer into the list, which another thread could
// invalidate by unadvising. The copied CComPtr holds its own reference. When nothing matches,
// *pEntry is left as it was.
template <class T, const CLSID* pClsid>
bool CxtFDT_BaseConnectionImpl<T, pClsid>::GetAdviseEntry(const VARIANT& vSinkId, SAdviseEntry* pEntry) {
    std::lock_guard<std::mutex> hold(m_adviseLock);
    for (const auto& pAdvised : m_AdviseList) {
        if (!IsVariantEqual(pAdvised->m_vSinkID, vSinkId)) continue;
        pEntry->m_vSinkID = pAdvised->m_vSinkID;
        pEntry->m_spCallBack = pAdvised->m_spCallBack;
        return true;
    }
    return false;
}

// ---- reads and writes the protocol builds ----

// The read (no value) or write of one parameter: the protocol's request, sent asynchronously or
// waited for. S_FALSE when the protocol or the parent says no.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseConnectionImpl<T, pClsid>::ProtocolParameterRequest(VARIANT vParId, const VARIANT* pvValue,
                                                                        bool bBlocking, VARIANT_BOOL* pvbSuccess) {
    if (!pvbSuccess) return E_INVALIDARG;
    if (!m_pProtocol) return E_UNEXPECTED;
    *pvbSuccess = VARIANT_FALSE;
    CComBSTR bsDoc;
    CComVariant vData;
    const CComVariant vCommRef(CommReference());
    // A null pvValue selects the read. The protocol sets *pvbSuccess and fills both the document
    // to send and the data needed to read the answer.
    HRESULT hRes = pvValue ? m_pProtocol->BuildWriteRequest(vParId, *pvValue, vCommRef, FALSE, pvbSuccess, &bsDoc, &vData)
                           : m_pProtocol->BuildReadRequest(vParId, vCommRef, FALSE, pvbSuccess, &bsDoc, &vData);
    // A protocol without this operation ends here, and its E_NOTIMPL goes to the caller unchanged.
    if (FAILED(hRes)) return hRes;
    // A protocol that returns S_OK with VARIANT_FALSE has declined: the caller gets S_FALSE and
    // nothing is sent.
    if (!*pvbSuccess) return S_FALSE;
    // From here *pvbSuccess is written a second time and speaks for the sending, no longer for the
    // building of the request.
    hRes = bBlocking ? StartBlockingTransactionRequest(vData, bsDoc, pvbSuccess)
                     : StartTransactionRequest(vData, bsDoc, pvbSuccess);
    if (FAILED(hRes)) return hRes;
    return *pvbSuccess ? S_OK : S_FALSE;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseConnectionImpl<T, pClsid>::SendReadRequest(VARIANT vParId, VARIANT_BOOL* pvbSuccess) {
    XT_TRACE_FUNCTION("CxtFDT_BaseConnectionImpl::SendReadRequest()");
    return ProtocolParameterRequest(vParId, nullptr, false, pvbSuccess);
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseConnectionImpl<T, pClsid>::SendWriteRequest(VARIANT vParId, VARIANT vValue,
                                                                VARIANT_BOOL* pvbSuccess) {
    XT_TRACE_FUNCTION("CxtFDT_BaseConnectionImpl::SendWriteRequest()");
    // The address of the argument is non-null even when the variant is VT_EMPTY, so writing an
    // empty value is still a write and does not turn into a read.
    return ProtocolParameterRequest(vParId, &vValue, false, pvbSuccess);
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseConnectionImpl<T, pClsid>::SendBlockingReadRequest(VARIANT vParId, VARIANT_BOOL* pvbSuccess) {
    XT_TRACE_FUNCTION("CxtFDT_BaseConnectionImpl::SendBlockingReadRequest()");
    // True selects StartBlockingTransactionRequest; the request itself is built exactly as in
    // SendReadRequest.
    return ProtocolParameterRequest(vParId, nullptr, true, pvbSuccess);
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseConnectionImpl<T, pClsid>::SendBlockingWriteRequest(VARIANT vParId, VARIANT vValue,
                                                                        VARIANT_BOOL* pvbSuccess) {
    XT_TRACE_FUNCTION("CxtFDT_BaseConnectionImpl::SendBlockingWriteRequest()");
    return ProtocolParameterRequest(vParId, &vValue, true, pvbSuccess);
}

// ---- direct parameter access ----

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseConnectionImpl<T, pClsid>::DirectReadDeviceParameter(VARIANT vParId, VARIANT* pvValue) {
    XT_TRACE_FUNCTION("CxtFDT_BaseConnectionImpl::DirectReadDeviceParameter()");
    if (!XT_CHECK(0 != pvValue, "0 != pvValue")) return E_INVALIDARG;
    // The local pointer keeps the parent referenced while the protocol works with it, even if the
    // connection lets go of its parent in the meantime.
    CComPtr<IFdtCommunication> spParent = Parent();
    if (!m_pProtocol || !spParent) return E_UNEXPECTED;
    CComVariant vRequest;
    const HRESULT hRes = m_pProtocol->DirectReadDeviceParameter(vParId, spParent, &vRequest);
    // The protocol's error is returned as it is, so one that does not offer direct reading shows
    // up as its own code, such as E_NOTIMPL.
    if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) return hRes;
    return PerformBlockingDirectTransaction(vRequest, pvValue);
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseConnectionImpl<T, pClsid>::DirectWriteDeviceParameter(VARIANT vParId, VARIANT vValue) {
    XT_TRACE_FUNCTION("CxtFDT_BaseConnectionImpl::DirectWriteDeviceParameter()");
    CComPtr<IFdtCommunication> spParent = Parent();
    if (!m_pProtocol || !spParent) return E_UNEXPECTED;
    CComVariant vRequest;
    const HRESULT hRes = m_pProtocol->DirectWriteDeviceParameter(vParId, vValue, spParent, &vRequest);
    if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) return hRes;
    // A write has no value to hand back, but PerformBlockingDirectTransaction refuses a null
    // response pointer with E_INVALIDARG, so it is given a variant that is then thrown away.
    CComVariant vScratch;
    return PerformBlockingDirectTransaction(vRequest, &vScratch);
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseConnectionImpl<T, pClsid>::PerformBlockingDirectTransaction(VARIANT, VARIANT* pvResponse) {
    if (!pvResponse) return E_INVALIDARG;
    if (!m_pProtocol || !Parent()) return E_UNEXPECTED;
    LogAssertion(__FILE__, __LINE__, "!\"is this function needed?\"");
    return E_NOTIMPL;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseConnectionImpl<T, pClsid>::PerformTransactions(VARIANT vTransDocs, VARIANT vTransData, VARIANT*,
                                                                   VARIANT*) {
    if (!XT_CHECK((VT_ARRAY | VT_BSTR) == vTransDocs.vt, "(VT_ARRAY | VT_BSTR) == ((&vTransDocs)->vt)")) return E_FAIL;
    if (!XT_CHECK((VT_ARRAY | VT_VARIANT) == vTransData.vt, "(VT_ARRAY | VT_VARIANT) == ((&vTransData)->vt)"))
        return E_FAIL;
    LogAssertion(__FILE__, __LINE__, "!\"is this function needed?\"");
    return E_NOTIMPL;
}

// ---- connection-specific transactions ----

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseConnectionImpl<T, pClsid>::PerformBlockingConnectionSpecificTransaction(VARIANT vRequest,
                                                                                           VARIANT* pvResponse) {
    XT_TRACE_FUNCTION("CxtFDT_BaseConnectionImpl::PerformBlockingConnectionSpecificTransaction()");
    if (!pvResponse) return E_INVALIDARG;
    if (!m_pProtocol || !Parent()) return E_UNEXPECTED;
    CComBSTR bsInvokeId;
    HRESULT hRes = CreateInvokeId(&bsInvokeId);
    if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) return hRes;
    CComVariant vPacked;
    // The packed form goes into the invoke item, so that ConnectionSpecificTransactionResponse can
    // recognise the kind and recover vRequest. The protocol below builds its document from the
    // unpacked vRequest.
    hRes = PackConnectionSpecificRequestData(&vPacked, vRequest);
    if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) return hRes;
    // Manual-reset and unsignalled at first: once set, it stays set, so an answer that arrives
    // before the wait begins is not missed.
    HANDLE hEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    if (!XT_ASSERT(0 != hEvent)) return E_FAIL;
    // Stored before anything is sent, because the answer may arrive while the send is still under
    // way and must find its item by then.
    AppendInvokeItem(bsInvokeId, vPacked, hEvent);
    CComBSTR bsDoc;
    hRes = m_pProtocol->BuildTransactRequest(vRequest, CommReference(), &bsDoc);
    if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) {
        // The item holds the event handle without owning it, so it is removed before the handle is
        // closed; otherwise it would be left pointing at a closed handle.
        DeleteInvokeItem(bsInvokeId);
        CloseHandle(hEvent);
        return hRes;
    }
    VARIANT_BOOL vbSuccess = VARIANT_FALSE;
    hRes = SendTransactionAndWait(bsInvokeId, bsDoc, hEvent, &vbSuccess);
    if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) return hRes;
    hRes = GetAndDeleteTransactResult(bsInvokeId, pvResponse);
    if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) return hRes;
    return S_OK;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseConnectionImpl<T, pClsid>::PackConnectionSpecificRequestData(VARIANT* pvPacked, VARIANT vRequest) {
    // The kind text decides which unpacking method accepts the data later: what is packed here is
    // refused by UnpackDirectRequestData with E_INVALIDARG, and the other way round.
    return xt::connection::PackKindRequestData(GUID_ConnectionSpecificData, pvPacked, vRequest);
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseConnectionImpl<T, pClsid>::PackDirectRequestData(VARIANT* pvPacked, VARIANT vRequest) {
    return xt::connection::PackKindRequestData(GUID_DirectReadWriteData, pvPacked, vRequest);
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseConnectionImpl<T, pClsid>::UnpackConnectionSpecificRequestData(VARIANT vData,
                                                                                  VARIANT* pvRequestData) {
    if (!XT_CHECK(0 != pvRequestData, "0 != pvRequestData")) return E_INVALIDARG;
    // Gives back the element after the kind text. For data packed from a request R, the array is
    // kind, R, VT_EMPTY, and R is returned.
    return xt::connection::UnpackKindRequestData(GUID_ConnectionSpecificData, vData, pvRequestData);
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseConnectionImpl<T, pClsid>::UnpackDirectRequestData(VARIANT vData, VARIANT* pvRequestData) {
    if (!XT_CHECK(0 != pvRequestData, "0 != pvRequestData")) return E_INVALIDARG;
    return xt::connection::UnpackKindRequestData(GUID_DirectReadWriteData, vData, pvRequestData);
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseConnectionImpl<T, pClsid>::ConnectionSpecificTransactionResponse(BSTR bsInvokeId, BSTR bsResponse,
                                                                                    VARIANT vData,
                                                                                    HANDLE hInformEvent) {
    XT_TRACE_FUNCTION("CxtFDT_BaseConnectionImpl::ConnectionSpecificTransactionResponse()");
    // Every early exit below goes through this, so the blocked caller is given the error and does
    // not wait for a result that will not come.
    const auto fail = [&](HRESULT hr) {
        DeliverResult(bsInvokeId, hInformEvent, nullptr, hr);
        return hr;
    };
    if (CommReference().Length() == 0) return fail(E_UNEXPECTED);
    if (!m_pProtocol) return fail(E_POINTER);
    CComVariant vRequest;
    HRESULT hRes = UnpackConnectionSpecificRequestData(vData, &vRequest);
    if (FAILED(hRes)) return fail(hRes);
    CComPtr<IXMLDOMDocument2> spDoc;
    VARIANT_BOOL vbRes = VARIANT_FALSE;
    // A null response is not given to the parser. Its E_INVALIDARG just fails the check below, so
    // the caller sees E_FAIL, the same as for text that does not parse.
    hRes = bsResponse ? this->LoadXMLDocument(bsResponse, &spDoc, &vbRes) : E_INVALIDARG;
    // The loader reports in two ways, and a success code with a false flag still means that no
    // usable document was loaded.
    if (!XT_CHECK(SUCCEEDED(hRes) && (((VARIANT_BOOL)0) != vbRes),
                  "(((HRESULT)(hRes)) >= 0) && (((VARIANT_BOOL)0) != vbRes)"))
        return fail(E_FAIL);
    CComVariant vResult;
    // Works on the parsed document, together with the request recovered from the invoke data. An
    // error is not returned early but delivered along with vResult.
    const HRESULT hrResult = ProcessConnectionSpecificResponse(vRequest, spDoc, &vResult);
    return DeliverResult(bsInvokeId, hInformEvent, &vResult, hrResult);
}

// Runs the same steps as ConnectionSpecificTransactionResponse, but for data under the direct read
// and write kind, and the protocol interprets the answer instead of the connection object.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseConnectionImpl<T, pClsid>::DirectTransactionResponse(BSTR bsInvokeId, BSTR bsResponse, VARIANT vData,
                                                                        HANDLE hInformEvent) {
    XT_TRACE_FUNCTION("CxtFDT_BaseConnectionImpl::DirectTransactionResponse()");
    const auto fail = [&](HRESULT hr) {
        DeliverResult(bsInvokeId, hInformEvent, nullptr, hr);
        return hr;
    };
    // Kept in a local because it is needed again below, where the protocol must get the same
    // reference that was tested here.
    const CComBSTR bsCommRef = CommReference();
    if (bsCommRef.Length() == 0) return fail(E_UNEXPECTED);
    if (!m_pProtocol) return fail(E_POINTER);
    CComVariant vRequest;
    HRESULT hRes = UnpackDirectRequestData(vData, &vRequest);
    if (FAILED(hRes)) return fail(hRes);
    CComPtr<IXMLDOMDocument2> spDoc;
    VARIANT_BOOL vbRes = VARIANT_FALSE;
    // Parsed as a test of the answer: spDoc is not used afterwards, and the protocol is given the
    // response text itself. Text that does not load is turned away before the protocol sees it.
    hRes = bsResponse ? this->LoadXMLDocument(bsResponse, &spDoc, &vbRes) : E_INVALIDARG;
    if (!XT_CHECK(SUCCEEDED(hRes) && (((VARIANT_BOOL)0) != vbRes),
                  "(((HRESULT)(hRes)) >= 0) && (((VARIANT_BOOL)0) != vbRes)"))
        return fail(E_FAIL);
    CComVariant vResult;
    const HRESULT hrResult = m_pProtocol->ProcessTransactionResponse(vRequest, bsResponse, bsCommRef, 0, &vResult);
    return DeliverResult(bsInvokeId, hInformEvent, &vResult, hrResult);
}
