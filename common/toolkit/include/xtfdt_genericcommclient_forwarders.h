// The generic communication client's forwarders: device reads and writes go to the connection
// that serves the parameter, generic service calls to the connection of their protocol, each
// with the caller's arguments unchanged. Included at the end of xtfdt_genericcommclientimpl.h.
#pragma once

#include "xtfdt_genericcommclientimpl.h"

// Passes each call on to a connection object in three steps: select the object, ask it for the
// interface the call needs, run the caller's lambda on that interface. ForParameter selects by
// parameter id and ForProtocol by protocol id, and the public methods differ only in the selector,
// the interface and the checks made beforehand. An error in selection or interface lookup returns
// before the lambda runs; otherwise the lambda's HRESULT goes back as it is. The selectors hand
// out new references, so the client's lock is not needed during the forwarded call.
template <class T, const CLSID* pClsid>
template <class I, class Call>
HRESULT CxtFDT_GenericCommClientImpl<T, pClsid>::ForParameter(VARIANT vParId, Call call, const char* missingPart) {
    CComPtr<IUnknown> spConnection;
    HRESULT hRes = GetConnectionForParameter(vParId, &spConnection);
    if (FAILED(hRes)) return hRes;
    // A selection may succeed and still yield no object; this keeps that case apart from an object
    // that lacks the interface.
    if (!spConnection) return E_POINTER;
    CComPtr<I> spPart = xt::commclient::Ask<I>(spConnection);
    if (!spPart) {
        if (missingPart) LogAssertion(__FILE__, __LINE__, missingPart);
        return E_NOINTERFACE;
    }
    // Both smart pointers live until the call returns, so the connection object survives even if
    // its entry leaves the list in the meantime.
    return call(spPart.p);
}

// Works as ForParameter does, but selects through FindConnection and tells a missing object from a
// missing interface only after the query.
template <class T, const CLSID* pClsid>
template <class I, class Call>
HRESULT CxtFDT_GenericCommClientImpl<T, pClsid>::ForProtocol(BSTR bsProtocolId, Call call, const char* missingPart) {
    CComPtr<IUnknown> spConnection;
    const HRESULT hRes = FindConnection(bsProtocolId, &spConnection);
    if (FAILED(hRes)) return hRes;
    // Ask takes a null pointer and answers null, so a selection without an object also ends in the
    // branch below, where spConnection decides between the two error codes.
    CComPtr<I> spPart = xt::commclient::Ask<I>(spConnection);
    if (!spPart) {
        if (missingPart) LogAssertion(__FILE__, __LINE__, missingPart);
        return spConnection ? E_NOINTERFACE : E_POINTER;
    }
    return call(spPart.p);
}

// Queues nothing itself: the result and *pvbSuccess come from the connection object. If no object
// or interface is found, *pvbSuccess is not written, so the HRESULT has to be looked at first.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_GenericCommClientImpl<T, pClsid>::SendReadRequest(VARIANT vParId, VARIANT_BOOL* pvbSuccess) {
    XT_TRACE_FUNCTION("CxtFDT_GenericCommClientImpl::SendReadRequest()");
    if (!XT_ASSERT(0 != pvbSuccess)) return E_INVALIDARG;
    // The lambda captures by reference, which holds because ForParameter runs it before returning
    // and does not store it.
    return ForParameter<IxtFdtCommunicationClient4>(
        vParId, [&](IxtFdtCommunicationClient4* p) { return p->SendReadRequest(vParId, pvbSuccess); });
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_GenericCommClientImpl<T, pClsid>::SendWriteRequest(VARIANT vParId, VARIANT vValue,
                                                                   VARIANT_BOOL* pvbSuccess) {
    XT_TRACE_FUNCTION("CxtFDT_GenericCommClientImpl::SendWriteRequest()");
    if (!XT_ASSERT(0 != pvbSuccess)) return E_INVALIDARG;
    return ForParameter<IxtFdtCommunicationClient4>(
        vParId, [&](IxtFdtCommunicationClient4* p) { return p->SendWriteRequest(vParId, vValue, pvbSuccess); });
}

// The blocking variants need IxtFdtSyncCommunicationClient, a different interface from the plain
// requests. A connection object without it gives E_NOINTERFACE here even if SendReadRequest works
// on the same object.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_GenericCommClientImpl<T, pClsid>::SendBlockingReadRequest(VARIANT vParId, VARIANT_BOOL* pvbSuccess) {
    XT_TRACE_FUNCTION("CxtFDT_GenericCommClientImpl::SendBlockingReadRequest()");
    if (!XT_ASSERT(0 != pvbSuccess)) return E_INVALIDARG;
    return ForParameter<IxtFdtSyncCommunicationClient>(
        vParId, [&](IxtFdtSyncCommunicationClient* p) { return p->SendBlockingReadRequest(vParId, pvbSuccess); });
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_GenericCommClientImpl<T, pClsid>::SendBlockingWriteRequest(VARIANT vParId, VARIANT vValue,
                                                                           VARIANT_BOOL* pvbSuccess) {
    XT_TRACE_FUNCTION("CxtFDT_GenericCommClientImpl::SendBlockingWriteRequest()");
    if (!XT_ASSERT(0 != pvbSuccess)) return E_INVALIDARG;
    return ForParameter<IxtFdtSyncCommunicationClient>(vParId, [&](IxtFdtSyncCommunicationClient* p) {
        return p->SendBlockingWriteRequest(vParId, vValue, pvbSuccess);
    });
}

// The result is preset to VARIANT_FALSE before anything can fail, so every return after the
// pointer check leaves a defined value in *pvbSuccess.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_GenericCommClientImpl<T, pClsid>::BlockingServiceCall(BSTR bsProtocolId, VARIANT vInput,
                                                                      VARIANT vArgument, VARIANT* pvOutput,
                                                                      VARIANT_BOOL* pvbSuccess) {
    XT_TRACE_FUNCTION("CxtFDT_GenericCommClientImpl::BlockingServiceCall()");
    if (!XT_ASSERT(0 != pvbSuccess)) return E_INVALIDARG;
    *pvbSuccess = VARIANT_FALSE;
    // S_FALSE passes SUCCEEDED, so a caller learns that nothing was sent only from *pvbSuccess or
    // by comparing with S_OK.
    if (!ExternalCommunication()) return S_FALSE;  // no parent to serve the call
    return ForProtocol<IxtFDTGenericCommService>(bsProtocolId, [&](IxtFDTGenericCommService* p) {
        return p->BlockingServiceCall(bsProtocolId, vInput, vArgument, pvOutput, pvbSuccess);
    });
}

// Same order as BlockingServiceCall: pointer check, preset result, parent check, then forwarding.
// The protocol id is used twice, to select the connection and as an argument of the forwarded
// call.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_GenericCommClientImpl<T, pClsid>::ServiceRequest(BSTR bsProtocolId, VARIANT vSinkId, BSTR bsService,
                                                                 VARIANT vInput, VARIANT vArgument,
                                                                 VARIANT_BOOL* pvbSuccess) {
    XT_TRACE_FUNCTION("CxtFDT_GenericCommClientImpl::ServiceRequest()");
    if (!XT_ASSERT(0 != pvbSuccess)) return E_INVALIDARG;
    *pvbSuccess = VARIANT_FALSE;
    if (!ExternalCommunication()) return S_FALSE;
    return ForProtocol<IxtFDTGenericCommService>(bsProtocolId, [&](IxtFDTGenericCommService* p) {
        return p->ServiceRequest(bsProtocolId, vSinkId, bsService, vInput, vArgument, pvbSuccess);
    });
}

// All three pointers are checked before the first write, so a rejected call changes none of the
// caller's variables. Unlike the service calls, this does not ask for a parent first.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_GenericCommClientImpl<T, pClsid>::AdviseEventSink(IUnknown* pUnkSink, VARIANT* pvSinkID,
                                                                  VARIANT_BOOL* pvbSuccess) {
    XT_TRACE_FUNCTION("CxtFDT_GenericCommClientImpl::AdviseEventSink()");
    if (!XT_ASSERT(0 != pUnkSink)) return E_INVALIDARG;
    if (!XT_ASSERT(0 != pvSinkID)) return E_INVALIDARG;
    if (!XT_ASSERT(0 != pvbSuccess)) return E_INVALIDARG;
    *pvbSuccess = VARIANT_FALSE;
    // The interface method has no protocol parameter, so the selection runs with a null id.
    return ForProtocol<IxtFDTGenericCommService>(nullptr, [&](IxtFDTGenericCommService* p) {
        return p->AdviseEventSink(pUnkSink, pvSinkID, pvbSuccess);
    });
}

// Selects with the same null id as AdviseEventSink, because the sink id has to reach the
// connection object that gave it out.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_GenericCommClientImpl<T, pClsid>::UnadviseEventSink(VARIANT vSinkId, VARIANT_BOOL* pvbSuccess) {
    XT_TRACE_FUNCTION("CxtFDT_GenericCommClientImpl::UnadviseEventSink()");
    if (!XT_ASSERT(0 != pvbSuccess)) return E_INVALIDARG;
    *pvbSuccess = VARIANT_FALSE;
    return ForProtocol<IxtFDTGenericCommService>(
        nullptr, [&](IxtFDTGenericCommService* p) { return p->UnadviseEventSink(vSinkId, pvbSuccess); });
}
