// The generic communication client going online and offline: connection objects reused or
// created for the parent's bus categories and asked to connect; all of them asked to disconnect.
// Included at the end of xtfdt_genericcommclientimpl.h.
#pragma once

#include "xtfdt_genericcommclientimpl.h"

// Takes the DTM online by getting one connection object to connect, and offline by asking each
// listed object to disconnect. GoOnline checks the parent, the DTM state and the class list, then
// passes the parent's protocol document to ConnectToParent, which tries listed objects before it
// creates new ones and stops at the first that connects. Both directions require that the DTM is
// already in the matching transition state, dsGOINGONLINE or dsGOINGOFFLINE. The walks run over
// copies of the connection list, since callbacks may change the list while an object is being
// called.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_GenericCommClientImpl<T, pClsid>::GoOnline(VARIANT_BOOL* pvbSuccess) {
    XT_TRACE_FUNCTION("CxtFDT_GenericCommClientImpl::GoOnline()");
    CComPtr<IFdtCommunication> spParent = ExternalCommunication();
    if (!spParent) return E_POINTER;
    EDtmState eDtmState = dsNOTHING;
    const HRESULT hRes = Self()->GetDTMState(&eDtmState);
    if (!XT_CHECK(SUCCEEDED(hRes) && dsGOINGONLINE == eDtmState,
                  "(((HRESULT)(hRes)) >= 0) && (dsGOINGONLINE == eDtmState)"))
        return E_FAIL;
    if (m_ConnectionCLSIDs.empty()) return E_UNEXPECTED;
    CComBSTR bsSupportedProtocols;
    if (const HRESULT hr = spParent->GetSupportedProtocols(&bsSupportedProtocols); FAILED(hr)) return hr;
    return ConnectToParent(bsSupportedProtocols, pvbSuccess);
}

// Folds a missing interface, a failed call and a refusal into false, so a caller's loop can simply
// go on to the next object. *pvbSuccess is written only on success, which keeps the caller's
// preset value through failed attempts.
template <class T, const CLSID* pClsid>
bool CxtFDT_GenericCommClientImpl<T, pClsid>::TryGoOnline(IUnknown* pConnection, VARIANT_BOOL* pvbSuccess) {
    CComPtr<IxtFdtCommClientOnlineState> spOnline = xt::commclient::Ask<IxtFdtCommClientOnlineState>(pConnection);
    if (!spOnline) return false;
    VARIANT_BOOL vbSuccess = VARIANT_FALSE;
    if (FAILED(spOnline->GoOnline(&vbSuccess)) || vbSuccess == VARIANT_FALSE) return false;
    *pvbSuccess = VARIANT_TRUE;
    return true;
}

// The two results have separate meanings: a failed HRESULT says that no usable object could be
// made, while S_OK with *pbOnline false says that the object exists but did not connect.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_GenericCommClientImpl<T, pClsid>::CreateAndGoOnline(const SConnectionCLSIDEntry& classEntry,
                                                                    VARIANT_BOOL* pvbSuccess, bool* pbOnline) {
    *pbOnline = false;
    SConnectionEntry created;
    const HRESULT hRes = CreateConnectionEntry(classEntry, &created);
    if (FAILED(hRes)) return hRes;
    if (!created.spUnk) return E_POINTER;
    // Checked separately because TryGoOnline would report the missing interface as an ordinary
    // refusal, and the search would go on.
    if (!xt::commclient::Ask<IxtFdtCommClientOnlineState>(created.spUnk)) return E_NOINTERFACE;
    *pbOnline = TryGoOnline(created.spUnk, pvbSuccess);
    return S_OK;
}

// Order of preference: the parent's categories as listed, then the classes in their own order,
// then existing objects before a new one. With parent categories A, B and classes for B, A, the
// class for A is tried first.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_GenericCommClientImpl<T, pClsid>::ConnectToParent(BSTR bsSupportedProtocols, VARIANT_BOOL* pvbSuccess) {
    XT_TRACE_FUNCTION("CxtFDT_GenericCommClientImpl::ConnectToParent()");
    if (!XT_ASSERT(0 != pvbSuccess)) return E_INVALIDARG;
    *pvbSuccess = VARIANT_FALSE;
    CComPtr<IXMLDOMNodeList> spCategories;
    HRESULT hRes = xt::commclient::SelectInText(bsSupportedProtocols, xt::commclient::kBusCategoriesPath, spCategories);
    if (FAILED(hRes)) return hRes;
    // Starting from zero means that a failed get_length leads to no attempts and to the E_FAIL at
    // the end.
    LONG lCount = 0;
    spCategories->get_length(&lCount);

    // One bus category and one connection class: the class serves the parent whatever the ids.
    if (lCount == 1 && m_ConnectionCLSIDs.size() == 1) {
        // Connections() returns a copy made under the lock and the loop keeps that copy alive.
        // Holding the lock here would block a callback that needs it while the object connects.
        for (const SConnectionEntry& entry : Connections())
            if (TryGoOnline(entry.spUnk, pvbSuccess)) return S_OK;
        bool bOnline = false;
        hRes = CreateAndGoOnline(m_ConnectionCLSIDs.front(), pvbSuccess, &bOnline);
        // Only a creation error ends the search here; an object that was created but did not
        // connect lets control go on to the comparison by id below.
        if (FAILED(hRes)) return hRes;
        if (bOnline) return S_OK;
    }

    for (LONG i = 0; i < lCount; ++i) {
        CComPtr<IXMLDOMNode> spCategory;
        spCategories->get_item(i, &spCategory);
        // A missing node is passed over, but a node whose attribute cannot be read ends the whole
        // attempt with that error.
        if (!spCategory) continue;
        CComBSTR bsBusCategory;
        hRes = GetXMLValue(&bsBusCategory, spCategory, CComBSTR(xt::commclient::kBusCategoryAttribute));
        if (FAILED(hRes)) return hRes;
        for (const SConnectionCLSIDEntry& classEntry : m_ConnectionCLSIDs) {
            if (!xt::commclient::SameProtocol(classEntry.bsProtocolID, bsBusCategory)) continue;
            // The entry's own protocol id is compared too, so an object made for another bus
            // category is not reused for this one.
            for (const SConnectionEntry& entry : Connections())
                if (xt::commclient::SameProtocol(entry.bsProtocolID, bsBusCategory) &&
                    TryGoOnline(entry.spUnk, pvbSuccess))
                    return S_OK;
            bool bOnline = false;
            hRes = CreateAndGoOnline(classEntry, pvbSuccess, &bOnline);
            if (FAILED(hRes)) return hRes;
            if (bOnline) return S_OK;
        }
    }
    LogAssertion(__FILE__, __LINE__, "!\"failed to go online!\"");
    return E_FAIL;
}

// Stops at the first object that fails or refuses; objects before it have already been asked to
// disconnect, and *pvbResult stays VARIANT_FALSE.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_GenericCommClientImpl<T, pClsid>::GoOffline(VARIANT_BOOL* pvbResult) {
    XT_TRACE_FUNCTION("CxtFDT_GenericCommClientImpl::GoOffline()");
    if (!XT_ASSERT(0 != pvbResult)) return E_INVALIDARG;
    *pvbResult = VARIANT_FALSE;
    EDtmState eDtmState = dsNOTHING;
    HRESULT hRes = Self()->GetDTMState(&eDtmState);
    if (FAILED(hRes)) return hRes;
    if (!XT_ASSERT(dsGOINGOFFLINE == eDtmState)) return E_FAIL;
    // A copy with its own references: each disconnect callback takes its entry out of the list.
    const std::vector<SConnectionEntry> connections = Connections();
    for (const SConnectionEntry& entry : connections) {
        CComPtr<IxtFdtCommClientOnlineState> spOnline = xt::commclient::Ask<IxtFdtCommClientOnlineState>(entry.spUnk);
        if (!spOnline) continue;
        VARIANT_BOOL vbRes = VARIANT_FALSE;
        hRes = spOnline->GoOffline(&vbRes);
        if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) return hRes;
        // The call can succeed and still report a refusal in vbRes, which is passed on as S_FALSE.
        if (!XT_ASSERT(((VARIANT_BOOL)0) != vbRes)) return S_FALSE;
    }
    // Looks at the live list, not at the copy. Entries still present are only logged and do not
    // change the result.
    if (!Connections().empty()) LogAssertion(__FILE__, __LINE__, "0 == m_ConnectionList.size()");
    *pvbResult = VARIANT_TRUE;
    return S_OK;
}
