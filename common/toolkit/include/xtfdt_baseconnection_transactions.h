// The connection object's pending requests and answers: the pending list that joins an answer to
// its request, the result list through which an answer reaches the caller blocked on it, the
// transaction requests, the routing of a transaction answer by the kind of its request data, and
// the reading of an FDT communication error. Included at the end of xtfdt_baseconnectionimpl.h.
//
// A caller that blocks owns its event. Its wait ends on the event, or at its bound; then it takes
// its own request out of the pending list before it closes the event, so an answer that comes
// later is refused as unknown and wakes no one. An answer already being read when the caller
// gives up is dropped when it is delivered.
#pragma once

#include <algorithm>

#include "xtfdt_baseconnectionimpl.h"
#include "xtfdt_functions_guid.h"
#include "xtfdt_functions_text.h"

// ---- the pending list ----

template <class T, const CLSID* pClsid>
bool CxtFDT_BaseConnectionImpl<T, pClsid>::AppendInvokeItem(BSTR bsInvokeId, const VARIANT& vData,
                                                            HANDLE hInformEvent, bool bRefuseAborted) {
    SInvokeItem item;
    item.m_bsInvokeID = bsInvokeId;
    item.m_vData = vData;
    item.m_hInformEvent = hInformEvent;
    xt::CriticalSectionLock hold(&m_csPending);
    if (bRefuseAborted && m_bAborted.load()) return false;
    m_PendingList.push_back(std::move(item));
    return true;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseConnectionImpl<T, pClsid>::GetAndDeleteInvokeData(BSTR bsInvokeId, VARIANT* pvData,
                                                                      HANDLE* phInformEvent) {
    if (!XT_CHECK(0 != pvData, "0 != pvData")) return E_INVALIDARG;
    if (!XT_CHECK(0 != phInformEvent, "0 != phInformEvent")) return E_INVALIDARG;
    *phInformEvent = nullptr;
    xt::CriticalSectionLock hold(&m_csPending);
    for (auto it = m_PendingList.begin(); it != m_PendingList.end(); ++it) {
        if (!IsSameGuidText(it->m_bsInvokeID, bsInvokeId)) continue;
        it->m_vData.Detach(pvData);
        *phInformEvent = it->m_hInformEvent;
        m_PendingList.erase(it);
        return S_OK;
    }
    return E_FAIL;
}

// Items leave the list under the lock and are freed after it: request data may hold interfaces.
// An item's event stays its caller's.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseConnectionImpl<T, pClsid>::DeleteInvokeItem(BSTR bsInvokeId) {
    SInvokeItem gone;
    xt::CriticalSectionLock hold(&m_csPending);
    if (m_PendingList.empty()) {
        LogAssertion(__FILE__, __LINE__, "!\"DeleteInvokeItem(): No InvokeId in List!\"");
        return E_FAIL;
    }
    for (auto it = m_PendingList.begin(); it != m_PendingList.end(); ++it) {
        if (!IsSameGuidText(it->m_bsInvokeID, bsInvokeId)) continue;
        gone = std::move(*it);
        m_PendingList.erase(it);
        return S_OK;
    }
    LogAssertion(__FILE__, __LINE__, "!\"DeleteInvokeItem(): InvokeId not in List!\"");
    return E_FAIL;
}

template <class T, const CLSID* pClsid>
void CxtFDT_BaseConnectionImpl<T, pClsid>::DeleteInvokeItemByEvent(HANDLE hInformEvent) {
    std::vector<SInvokeItem> gone;
    xt::CriticalSectionLock hold(&m_csPending);
    for (auto it = m_PendingList.begin(); it != m_PendingList.end();) {
        if (it->m_hInformEvent != hInformEvent) {
            ++it;
            continue;
        }
        gone.push_back(std::move(*it));
        it = m_PendingList.erase(it);
    }
}

// ---- the result list ----

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseConnectionImpl<T, pClsid>::DeliverResult(BSTR bsInvokeId, HANDLE hInformEvent, VARIANT* pvResult,
                                                             HRESULT hrResult) {
    if (!hInformEvent) return S_OK;
    auto pData = std::unique_ptr<STransactionResult>(new (std::nothrow) STransactionResult);
    if (!XT_CHECK(0 != pData, "0 != pData")) return E_OUTOFMEMORY;
    if (pvResult) pData->m_vResult.Attach(pvResult);
    pData->m_bsInvokeID = bsInvokeId;
    pData->m_hRes = hrResult;
    xt::CriticalSectionLock hold(&m_csResults);
    const auto gaveUp = std::find_if(m_AbandonedResults.begin(), m_AbandonedResults.end(),
                                     [&](const CComBSTR& id) { return id.View() == pData->m_bsInvokeID.View(); });
    if (gaveUp != m_AbandonedResults.end()) {
        m_AbandonedResults.erase(gaveUp);  // its caller closed its event: nobody to wake
        return S_OK;
    }
    m_ResultList.push_back(std::move(pData));
    SetEvent(hInformEvent);  // under the lock: the woken caller finds its record
    return S_OK;
}

template <class T, const CLSID* pClsid>
bool CxtFDT_BaseConnectionImpl<T, pClsid>::AnswerArrivedAfterAll(BSTR bsInvokeId) {
    {
        SInvokeItem gone;
        xt::CriticalSectionLock hold(&m_csPending);
        const auto it = std::find_if(m_PendingList.begin(), m_PendingList.end(), [&](const SInvokeItem& item) {
            return item.m_bsInvokeID.View() == std::u16string_view(bsInvokeId, SysStringLen(bsInvokeId));
        });
        if (it != m_PendingList.end()) {
            gone = std::move(*it);
            m_PendingList.erase(it);
            return false;
        }
    }
    // An answer (or an abort) took the request while the wait ended.
    xt::CriticalSectionLock hold(&m_csResults);
    const CComBSTR bsId(bsInvokeId);
    for (const auto& pResult : m_ResultList)
        if (pResult->m_bsInvokeID.View() == bsId.View()) return true;
    m_AbandonedResults.push_back(bsId);
    return false;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseConnectionImpl<T, pClsid>::GetAndDeleteTransactResult(BSTR bsInvokeId, VARIANT* pvResponse) {
    if (!XT_CHECK(0 != pvResponse, "0 != pvResponse")) return E_INVALIDARG;
    const CComBSTR bsId(bsInvokeId);
    xt::CriticalSectionLock hold(&m_csResults);
    const auto it = std::find_if(m_ResultList.begin(), m_ResultList.end(),
                                 [&](const auto& pResult) { return pResult->m_bsInvokeID.View() == bsId.View(); });
    if (it == m_ResultList.end()) return E_FAIL;
    const HRESULT hRes = (*it)->m_hRes;
    if (!XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)((*it)->m_hRes)) >= 0)")) {
        m_ResultList.erase(it);  // reported once; nothing is left for nobody
        return hRes;
    }
    (*it)->m_vResult.Detach(pvResponse);
    m_ResultList.erase(it);
    return S_OK;
}

// ---- request data kinds ----

template <class T, const CLSID* pClsid>
bool CxtFDT_BaseConnectionImpl<T, pClsid>::IsGenericResponse(const VARIANT& vData) {
    return xt::connection::IsRequestDataOfKind(vData, GUID_GenericServiceData);
}

template <class T, const CLSID* pClsid>
bool CxtFDT_BaseConnectionImpl<T, pClsid>::IsConnectionSpecificResponse(const VARIANT& vData) {
    return xt::connection::IsRequestDataOfKind(vData, GUID_ConnectionSpecificData);
}

template <class T, const CLSID* pClsid>
bool CxtFDT_BaseConnectionImpl<T, pClsid>::IsDirectReadWriteResponse(const VARIANT& vData) {
    return xt::connection::IsRequestDataOfKind(vData, GUID_DirectReadWriteData);
}

// ---- transaction requests ----

template <class T, const CLSID* pClsid>
template <class Send, class Accepted>
bool CxtFDT_BaseConnectionImpl<T, pClsid>::SendRegistered(BSTR bsInvokeId, const VARIANT& vData, HANDLE hInformEvent,
                                                          Send send, Accepted accepted, const char* refusedText,
                                                          HRESULT* phRes) {
    // Registered first: the answer may come before the parent's call returns.
    AppendInvokeItem(bsInvokeId, vData, hInformEvent);
    *phRes = send();
    if (XT_CHECK(SUCCEEDED(*phRes) && accepted(), refusedText)) return true;
    DeleteInvokeItem(bsInvokeId);
    return false;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseConnectionImpl<T, pClsid>::StartTransactionRequest(VARIANT vData, BSTR bsTransactionDoc,
                                                                       VARIANT_BOOL* pvbSuccess) {
    XT_TRACE_FUNCTION("CxtFDT_BaseConnectionImpl::StartTransactionRequest()");
    if (!pvbSuccess) return E_INVALIDARG;
    *pvbSuccess = VARIANT_FALSE;
    CComPtr<IFdtCommunication> spParent = Parent();
    if (!XT_CHECK(spParent, "m_spExternalCommunication")) return E_UNEXPECTED;
    CComBSTR bsInvokeId;
    HRESULT hRes = CreateInvokeId(&bsInvokeId);
    if (FAILED(hRes)) return hRes;
    const bool bSent = SendRegistered(
        bsInvokeId, vData, nullptr, [&] { return spParent->TransactionRequest(bsInvokeId, bsTransactionDoc, pvbSuccess); },
        [&] { return ((VARIANT_BOOL)-1) == *pvbSuccess; },
        "(((HRESULT)(hRes)) >= 0) && ((VARIANT_BOOL)-1) == *pvbSuccess", &hRes);
    return bSent ? S_OK : E_FAIL;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseConnectionImpl<T, pClsid>::StartBlockingTransactionRequest(VARIANT vData, BSTR bsTransactionDoc,
                                                                               VARIANT_BOOL* pvbSuccess) {
    XT_TRACE_FUNCTION("CxtFDT_BaseConnectionImpl::StartBlockingTransactionRequest()");
    if (!pvbSuccess) return E_INVALIDARG;
    *pvbSuccess = VARIANT_FALSE;
    if (!XT_CHECK(Parent(), "m_spExternalCommunication")) return E_UNEXPECTED;
    CComBSTR bsInvokeId;
    HRESULT hRes = CreateInvokeId(&bsInvokeId);
    if (FAILED(hRes)) return hRes;
    HANDLE hEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    if (!hEvent) return E_FAIL;
    AppendInvokeItem(bsInvokeId, vData, hEvent);
    hRes = SendTransactionAndWait(bsInvokeId, bsTransactionDoc, hEvent, pvbSuccess);
    if (FAILED(hRes)) return hRes;
    // This call's own answer: its record, or none when an abort woke it.
    CComVariant vIgnored;
    return GetAndDeleteTransactResult(bsInvokeId, &vIgnored);
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseConnectionImpl<T, pClsid>::SendTransactionAndWait(BSTR bsInvokeId, BSTR bsTransactionDoc,
                                                                      HANDLE hInformEvent, VARIANT_BOOL* pvbSuccess) {
    XT_TRACE_FUNCTION("CxtFDT_BaseConnectionImpl::SendTransactionAndWait()");
    const auto giveUp = [&] {
        DeleteInvokeItem(bsInvokeId);
        CloseHandle(hInformEvent);
    };
    CComPtr<IFdtCommunication> spParent = Parent();
    if (!XT_CHECK(spParent, "m_spExternalCommunication")) {
        giveUp();
        return E_UNEXPECTED;
    }
    VARIANT_BOOL vbSent = VARIANT_FALSE;
    const HRESULT hRes = spParent->TransactionRequest(bsInvokeId, bsTransactionDoc, &vbSent);
    if (pvbSuccess) *pvbSuccess = vbSent;
    // A request the parent refused will never be answered.
    if (!XT_CHECK(SUCCEEDED(hRes) && vbSent != VARIANT_FALSE, "(((HRESULT)(hRes)) >= 0)&&\"TransactionRequest failed\"")) {
        giveUp();
        return E_FAIL;
    }
    const bool bAnswered =
        WaitWithMessageLoopTimeout(hInformEvent, m_dwTransactionTimeout) || AnswerArrivedAfterAll(bsInvokeId);
    CloseHandle(hInformEvent);
    return bAnswered ? S_OK : E_ABORT;
}

// ---- transaction answers ----

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseConnectionImpl<T, pClsid>::OnTransactionResponse(BSTR bsInvokeId, BSTR bsResponse) {
    XT_TRACE_FUNCTION("CxtFDT_BaseConnectionImpl::OnTransactionResponse()");
    if (SysStringLen(bsInvokeId) == 0) {
        // Carried by no request of this object: the owner's.
        CComPtr<IFdtCommunicationEvents> spCE = xt::connection::Ask<IFdtCommunicationEvents>(Callback());
        if (!XT_CHECK(spCE, "spCE")) return E_NOINTERFACE;
        return spCE->OnTransactionResponse(bsInvokeId, bsResponse);
    }
    CComVariant vData;
    HANDLE hEvent = nullptr;
    HRESULT hRes = GetAndDeleteInvokeData(bsInvokeId, &vData, &hEvent);
    if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) return hRes;
    if (IsGenericResponse(vData)) return GenericTransactionResponse(bsInvokeId, bsResponse, vData, hEvent);
    if (IsConnectionSpecificResponse(vData))
        return ConnectionSpecificTransactionResponse(bsInvokeId, bsResponse, vData, hEvent);
    if (IsDirectReadWriteResponse(vData)) return DirectTransactionResponse(bsInvokeId, bsResponse, vData, hEvent);

    // The protocol's own data. A blocked caller gets this answer's code on every way out.
    bool bIsError = false;
    CComBSTR bsErrorText;
    hRes = ExtractFdtCommunicationError(bsResponse, &bIsError, &bsErrorText);
    if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) {
        DeliverResult(bsInvokeId, hEvent, nullptr, hRes);
        return hRes;
    }
    if (!XT_CHECK(0 != m_pProtocol, "0 != m_pProtocol")) {
        DeliverResult(bsInvokeId, hEvent, nullptr, E_UNEXPECTED);
        return E_UNEXPECTED;
    }
    hRes = m_pProtocol->ProcessTransactionResponse(vData, bsResponse, CommReference(), 1, nullptr);
    if (hEvent) m_hrTransaction.store(hRes);
    DeliverResult(bsInvokeId, hEvent, nullptr, hRes);
    if (!XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(hRes)) >= 0)&&\"error on transaction response\"")) return hRes;
    return S_OK;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseConnectionImpl<T, pClsid>::ExtractFdtCommunicationError(BSTR bsDocument, bool* pbIsError,
                                                                            BSTR* pbsErrorStr) {
    if (!XT_CHECK(pbIsError != 0, "pbIsError != 0")) return E_INVALIDARG;
    if (!XT_CHECK(pbsErrorStr != 0, "pbsErrorStr != 0")) return E_INVALIDARG;
    *pbIsError = false;
    CComPtr<IXMLDOMDocument2> spDoc;
    VARIANT_BOOL vbLoadSuccess = VARIANT_FALSE;
    const HRESULT hRes = bsDocument ? this->LoadXMLDocument(bsDocument, &spDoc, &vbLoadSuccess) : E_INVALIDARG;
    if (!XT_CHECK(SUCCEEDED(hRes) && vbLoadSuccess == ((VARIANT_BOOL)-1),
                  "(((HRESULT)(hRes)) >= 0) && vbLoadSuccess == ((VARIANT_BOOL)-1)"))
        return FAILED(hRes) ? hRes : E_FAIL;
    CComPtr<IXMLDOMNode> spError;
    spDoc->selectSingleNode(CComBSTR(u"FDT/fdt:CommunicationError"), &spError);
    if (!spError) return S_OK;
    *pbIsError = true;
    return spError->get_xml(pbsErrorStr);
}
