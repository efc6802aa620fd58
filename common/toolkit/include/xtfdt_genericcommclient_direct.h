// Three small services of the generic communication client for the DTM's other parts: direct
// parameter access through the connection serving the parameter (online only), subscription
// orders as generic service calls, and the ids a communication request for a parameter covers.
// Included at the end of xtfdt_genericcommclientimpl.h.
#pragma once

#include "xtfdt_functions_text.h"
#include "xtfdt_genericcommclientimpl.h"

// Passes requests from the DTM on to connection objects and answers which ids a parameter request
// covers. Direct reads and writes first require the DTM state dsONLINE, then go through
// ForParameter to the object's direct access interface. Subscribe and Unsubscribe differ only in
// the order text and share SubscriptionOrder, which picks the connection by protocol and makes a
// blocking service call. GetContainedParamsInformation gets the ids as text from
// GetContainedParams and has them turned into an array.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_GenericCommClientImpl<T, pClsid>::DirectReadDeviceParameter(VARIANT vParId, VARIANT* pvValue) {
    XT_TRACE_FUNCTION("CxtFDT_GenericCommClientImpl::DirectReadDeviceParameter()");
    if (!XT_ASSERT(0 != pvValue)) return E_INVALIDARG;
    EDtmState eDtmState = dsNOTHING;
    // A state that can't be read counts as dsNOTHING, so the access is refused with E_FAIL.
    if (FAILED(Self()->GetDTMState(&eDtmState))) eDtmState = dsNOTHING;
    if (!XT_ASSERT(dsONLINE == eDtmState)) return E_FAIL;
    return ForParameter<IxtFdtDirectParameterAccess>(
        vParId, [&](IxtFdtDirectParameterAccess* p) { return p->DirectReadDeviceParameter(vParId, pvValue); }, "spDPA");
}

// Has the same online condition as the read: in any other state E_FAIL is returned and the
// connection object is not called.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_GenericCommClientImpl<T, pClsid>::DirectWriteDeviceParameter(VARIANT vParId, VARIANT vValue) {
    XT_TRACE_FUNCTION("CxtFDT_GenericCommClientImpl::DirectWriteDeviceParameter()");
    EDtmState eDtmState = dsNOTHING;
    if (FAILED(Self()->GetDTMState(&eDtmState))) eDtmState = dsNOTHING;
    if (!XT_ASSERT(dsONLINE == eDtmState)) return E_FAIL;
    return ForParameter<IxtFdtDirectParameterAccess>(
        vParId, [&](IxtFdtDirectParameterAccess* p) { return p->DirectWriteDeviceParameter(vParId, vValue); }, "spDPA");
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_GenericCommClientImpl<T, pClsid>::Subscribe(BSTR bsProtocolId, VARIANT vData) {
    XT_TRACE_FUNCTION("CxtFDT_GenericCommClientImpl::Subscribe()");
    return SubscriptionOrder(bsProtocolId, u"subscribe", vData);
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_GenericCommClientImpl<T, pClsid>::Unsubscribe(BSTR bsProtocolId, VARIANT vData) {
    XT_TRACE_FUNCTION("CxtFDT_GenericCommClientImpl::Unsubscribe()");
    return SubscriptionOrder(bsProtocolId, u"unsubscribe", vData);
}

// The service call's success flag decides, not its code.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_GenericCommClientImpl<T, pClsid>::SubscriptionOrder(BSTR bsProtocolId, LPCOLESTR order, VARIANT vData) {
    CComPtr<IUnknown> spConnection;
    // A null protocol id selects the first listed connection, and the same null is then passed on
    // to the service call.
    const HRESULT hRes = FindConnection(bsProtocolId, &spConnection);
    if (FAILED(hRes)) return hRes;
    CComPtr<IxtFDTGenericCommService> spGenComm = xt::commclient::Ask<IxtFDTGenericCommService>(spConnection);
    if (!XT_ASSERT(spGenComm)) return E_NOINTERFACE;
    CComVariant vOutput;
    // Starts as false, so a call that fails without setting the flag ends as E_FAIL. The output
    // data is dropped.
    VARIANT_BOOL vbSuccess = VARIANT_FALSE;
    spGenComm->BlockingServiceCall(bsProtocolId, CComVariant(order), vData, &vOutput, &vbSuccess);
    return vbSuccess != VARIANT_FALSE ? S_OK : E_FAIL;
}

// The parameter id must arrive as VT_UI4, as ulVal is read without conversion. A vKind of 1
// becomes the flag for GetContainedParams, which ignores it, so both kinds give the same ids.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_GenericCommClientImpl<T, pClsid>::GetContainedParamsInformation(VARIANT vKind, VARIANT vArgument,
                                                                                VARIANT* pvInfo) {
    XT_TRACE_FUNCTION("CxtFDT_GenericCommClientImpl::GetContainedParamsInformation()");
    if (!XT_ASSERT(VT_UI4 == ((&vArgument)->vt))) return E_INVALIDARG;
    if (!XT_ASSERT(pvInfo)) return E_INVALIDARG;
    CComBSTR bsParameters;
    const HRESULT hRes = GetContainedParams(vArgument.ulVal, vKind.lVal == 1, &bsParameters);
    if (FAILED(hRes)) return hRes;
    return xt::commclient::ContainedParamIdsToArray(bsParameters, pvInfo);
}

// Each id covers itself alone: no request of this toolkit reads several parameters at once.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_GenericCommClientImpl<T, pClsid>::GetContainedParams(DWORD dwParID, bool, BSTR* pbsParameters) {
    if (!XT_ASSERT(0 != pbsParameters)) return E_INVALIDARG;
    // Writes the id as eight upper-case hexadecimal digits with leading zeros: 26 becomes
    // 0000001A. ContainedParamIdsToArray is given this text, so the two must agree on the format.
    return FormatFdtBSTR(pbsParameters, u"%08X", dwParID);
}
