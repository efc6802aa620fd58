// The generic communication client's protocols: the parent's interface, the choice of the
// current protocol, the bus information and semantic information of the DTM's documents, the
// protocol information kinds, and the end of the protocols at release. Included at the end of
// xtfdt_genericcommclientimpl.h.
#pragma once

#include "xtfdt_genericcommclientimpl.h"

// Connects the parent's interface with the protocol objects: it stores or drops the parent, picks
// the current protocol, and uses the protocols to read and write the bus data of a parameter
// document. A protocol is chosen in SetExternalCommunication or, if none matched then, when
// SetProtocolParameters brings a document; both go through SelectProtocol. Once chosen it stays
// current, even while the parent is released, until TerminateProtocols runs with the DTM prepared
// to release. Protocols belong to the DTM class and are held as plain pointers, so they must
// outlive these calls. The lock covers only the reading and changing of members, not calls into
// other objects.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_GenericCommClientImpl<T, pClsid>::SetExternalCommunication(IUnknown* pExternalCommunication) {
    XT_TRACE_FUNCTION("CxtFDT_GenericCommClientImpl::SetExternalCommunication()");
    CComPtr<IFdtCommunication> spPrevious;
    {
        std::lock_guard<std::mutex> hold(m_clientLock);
        // Detach and Attach move the reference without counting, so the old parent's Release
        // happens after the lock is left. From here until a new parent is stored,
        // ExternalCommunication() answers null.
        spPrevious.Attach(m_spExternalCommunication.Detach());
    }
    spPrevious.Release();
    if (!pExternalCommunication) {
        // Runs while the connection objects are still listed and bound, before they are taken out
        // below.
        TerminateProtocols();
        // Communication released: the connection objects (a connect that failed leaves its object
        // in the list) let go of the parent and of this DTM, which they would otherwise keep alive
        // in a cycle through the list. Released outside the lock: a last release may call back.
        std::vector<SConnectionEntry> released;
        {
            // The swap empties the member list in one step, so other threads see either all
            // entries or none.
            std::lock_guard<std::mutex> hold(m_clientLock);
            released.swap(m_ConnectionList);
        }
        for (SConnectionEntry& entry : released)
            if (CComPtr<IxtFdtCommunicationClient4> spClient = xt::commclient::Ask<IxtFdtCommunicationClient4>(entry.spUnk))
                spClient->SetExternalCommunication(nullptr);
        released.clear();
        return S_OK;
    }
    CComPtr<IFdtCommunication> spParent;
    const HRESULT hRes =
        pExternalCommunication->QueryInterface(IID_IFdtCommunication, reinterpret_cast<void**>(&spParent));
    // The previous parent is already gone at this point, so a failed query leaves the client
    // without one.
    if (!XT_CHECK(SUCCEEDED(hRes) && spParent, "(((HRESULT)(hRes)) >= 0) && m_spExternalCommunication"))
        return FAILED(hRes) ? hRes : E_FAIL;
    {
        std::lock_guard<std::mutex> hold(m_clientLock);
        m_spExternalCommunication = spParent;
    }
    // Has to follow the store above, because SelectProtocol reads the parent's categories through
    // ExternalCommunication(). Its result is not returned: the parent stays set without a matching
    // protocol, and a later document can still choose one.
    if (!CurrentProtocol()) SelectProtocol(nullptr);
    return S_OK;
}

// Three rules in turn: a single protocol is taken as it is, a document decides if exactly one
// protocol accepts it, and otherwise the parent's bus categories decide. It does not replace a
// protocol that is already current.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_GenericCommClientImpl<T, pClsid>::SelectProtocol(IUnknown* pDocUnk) {
    XT_TRACE_FUNCTION("CxtFDT_GenericCommClientImpl::SelectProtocol()");
    if (!XT_CHECK(!CurrentProtocol(), "0 == m_pCurrentProtocol")) return E_UNEXPECTED;
    const std::vector<CxtFDT_BaseProtocolImpl*> protocols = Protocols();
    if (protocols.size() == 1) {
        // The only protocol serves whatever the parent offers.
        if (!XT_CHECK(protocols.front(), "0 != m_pCurrentProtocol")) return E_POINTER;
        MakeCurrent(protocols.front());
        protocols.front()->Init(DtmUnknown());
        return S_OK;
    }
    // Each protocol is tried with the real document, so the trial is also the first time it
    // receives these parameters. Init comes before it, as before the other protocol calls here.
    if (pDocUnk) {
        std::vector<CxtFDT_BaseProtocolImpl*> candidates;
        for (CxtFDT_BaseProtocolImpl* pProtocol : protocols) {
            if (!pProtocol) continue;
            pProtocol->Init(DtmUnknown());
            VARIANT_BOOL vbAccepted = VARIANT_FALSE;
            if (SUCCEEDED(pProtocol->SetProtocolParameters(&vbAccepted, pDocUnk)) && vbAccepted != VARIANT_FALSE)
                candidates.push_back(pProtocol);
        }
        // No acceptance or several are both undecided. If two of three protocols accept, neither
        // becomes current here and the parent's categories are asked instead.
        if (candidates.size() == 1) {
            MakeCurrent(candidates.front());
            return S_OK;
        }
    }
    if (protocols.empty()) {
        LogAssertion(__FILE__, __LINE__, "!\"no protocol available!\"");
        return E_UNEXPECTED;
    }
    CComPtr<IFdtCommunication> spParent = ExternalCommunication();
    // Only this last rule needs the parent; the two above work without one.
    if (!spParent) return E_POINTER;
    CComBSTR bsSupportedProtocols;
    HRESULT hRes = spParent->GetSupportedProtocols(&bsSupportedProtocols);
    if (FAILED(hRes)) return hRes;
    CComPtr<IXMLDOMNodeList> spCategories;
    hRes = xt::commclient::SelectInText(bsSupportedProtocols, xt::commclient::kBusCategoriesPath, spCategories);
    if (FAILED(hRes)) return hRes;
    LONG lCount = 0;
    spCategories->get_length(&lCount);
    const CComBSTR bsAttribute(xt::commclient::kBusCategoryAttribute);
    // The parent's order wins over the protocol list's order: with categories B, A and protocols
    // A, B, the protocol for B becomes current.
    for (LONG i = 0; i < lCount; ++i) {
        CComPtr<IXMLDOMNode> spCategory;
        spCategories->get_item(i, &spCategory);
        CComBSTR bsBusCategory;
        // A category without the attribute matches nothing.
        if (!spCategory || !xml_ParamExists(spCategory, bsAttribute) ||
            FAILED(GetXMLValue(&bsBusCategory, spCategory, bsAttribute)))
            continue;
        for (CxtFDT_BaseProtocolImpl* pProtocol : protocols) {
            if (pProtocol && xt::commclient::SameProtocol(pProtocol->ProtocolId(), bsBusCategory)) {
                MakeCurrent(pProtocol);
                pProtocol->Init(DtmUnknown());
                return S_OK;
            }
        }
    }
    LogAssertion(__FILE__, __LINE__, "!\"no suitable protocol found!\"");
    return E_FAIL;
}

// Newer frames get one element for each protocol with content, marked with its bus category. Other
// frames get a single element without a category, so just one protocol can be written. The
// returned BSTR belongs to the caller.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_GenericCommClientImpl<T, pClsid>::GetProtocolParameters(BSTR* pbsProtocolInfo, VARIANT_BOOL* pvbSuccess) {
    XT_TRACE_FUNCTION("CxtFDT_GenericCommClientImpl::GetProtocolParameters()");
    if (!XT_ASSERT(0 != pvbSuccess)) return E_INVALIDARG;
    if (!XT_ASSERT(0 != pbsProtocolInfo)) return E_INVALIDARG;
    CxtFDT_BaseProtocolImpl* pCurrent = nullptr;
    std::vector<CxtFDT_BaseProtocolImpl*> protocols;
    {
        std::lock_guard<std::mutex> hold(m_clientLock);
        // A DTM class may have set only the current protocol. Adding it to the list lets the loop
        // over all protocols find it; the two snapshots are taken under the same lock and
        // therefore agree.
        if (m_ProtocolList.empty() && m_pCurrentProtocol) m_ProtocolList.push_back(m_pCurrentProtocol);
        pCurrent = m_pCurrentProtocol;
        protocols = m_ProtocolList;
    }
    if (Self()->GetFdtFrameVersion() == vsFDT_1_2_1) {
        // One BusInformation element per protocol that has something to say.
        CComBSTR bsInformation;
        for (CxtFDT_BaseProtocolImpl* pProtocol : protocols) {
            if (!pProtocol) continue;
            pProtocol->Init(DtmUnknown());
            VARIANT_BOOL vbRes = VARIANT_FALSE;
            CComBSTR bsText;
            const HRESULT hRes = pProtocol->GetProtocolParameters(&vbRes, &bsText);
            // A protocol that fails or reports no success is left out, and the others are still
            // written.
            if (!XT_CHECK(SUCCEEDED(hRes) && vbRes != VARIANT_FALSE,
                          "(((HRESULT)(hRes)) >= 0) && (((VARIANT_BOOL)0) != vbRes)"))
                continue;
            // Texts of no or one character count as empty. With lengths 40, 1 and 0 from three
            // protocols, the result holds one element.
            if (bsText.Length() <= 1) continue;
            for (const CComBSTR& piece : {CComBSTR(xt::commclient::kBusInformation121Start), pProtocol->ProtocolId(),
                                          CComBSTR(xt::commclient::kBusInformation121Middle), bsText,
                                          CComBSTR(xt::commclient::kBusInformationEnd)}) {
                // On failure the text built so far is freed with bsInformation, and the caller's
                // pointer is not touched.
                if (const HRESULT hr = bsInformation.AppendBSTR(piece); FAILED(hr)) return hr;
            }
        }
        *pbsProtocolInfo = bsInformation.Detach();
        *pvbSuccess = VARIANT_TRUE;
        return S_OK;
    }
    CxtFDT_BaseProtocolImpl* pProtocol = pCurrent;
    if (!pProtocol) {
        // Having no protocol counts as success, but *pbsProtocolInfo is not written.
        if (protocols.empty()) {
            *pvbSuccess = VARIANT_TRUE;
            return S_OK;
        }
        // Making it current would block a later choice, since SelectProtocol refuses to run once a
        // protocol is current.
        pProtocol = protocols.front();  // not made current
        if (!pProtocol) return E_POINTER;
        pProtocol->Init(DtmUnknown());
    }
    *pvbSuccess = VARIANT_FALSE;
    CComBSTR bsText;
    const HRESULT hRes = pProtocol->GetProtocolParameters(pvbSuccess, &bsText);
    if (FAILED(hRes)) return hRes;
    if (!XT_ASSERT(((VARIANT_BOOL)0) != *pvbSuccess)) return S_FALSE;
    CComBSTR bsInformation(xt::commclient::kBusInformation120Start);
    bsInformation.AppendBSTR(bsText);
    if (const HRESULT hr = bsInformation.Append(xt::commclient::kBusInformationEnd); FAILED(hr)) return hr;
    *pbsProtocolInfo = bsInformation.Detach();
    return S_OK;
}

// Chooses a protocol on first use and then hands it the document. If none can be chosen, the call
// still reports success and the document is applied to no current protocol.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_GenericCommClientImpl<T, pClsid>::SetProtocolParameters(IUnknown* pXmlDocUnk, VARIANT_BOOL* pvbSuccess) {
    XT_TRACE_FUNCTION("CxtFDT_GenericCommClientImpl::SetProtocolParameters()");
    if (!XT_ASSERT(0 != pvbSuccess)) return E_INVALIDARG;
    if (!XT_ASSERT(0 != pXmlDocUnk)) return E_INVALIDARG;
    if (!CurrentProtocol()) {
        if (!XT_ASSERT(0 < Protocols().size())) return E_UNEXPECTED;
        // The result is not needed: the following CurrentProtocol() call shows whether a choice
        // was made.
        SelectProtocol(pXmlDocUnk);
        if (!CurrentProtocol()) {
            *pvbSuccess = VARIANT_TRUE;
            return S_OK;
        }
    }
    *pvbSuccess = VARIANT_FALSE;
    // A protocol chosen by the document has already received it during the trial in SelectProtocol
    // and receives it again here; one chosen by the single-protocol rule sees it here for the
    // first time.
    const HRESULT hRes = CurrentProtocol()->SetProtocolParameters(pvbSuccess, pXmlDocUnk);
    if (FAILED(hRes)) return hRes;
    if (!XT_ASSERT(((VARIANT_BOOL)0) != *pvbSuccess)) return S_FALSE;
    return S_OK;
}

// Reads the parameter's mode, loads its address as an XML document and joins what the protocols
// derive from it. Frames of another version get S_FALSE, with *pbsSemanticId not written.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_GenericCommClientImpl<T, pClsid>::GetSemanticInfo(VARIANT vParId, BSTR* pbsSemanticId) {
    XT_TRACE_FUNCTION("CxtFDT_GenericCommClientImpl::GetSemanticInfo()");
    if (!XT_ASSERT(0 != pbsSemanticId)) return E_INVALIDARG;
    if (Self()->GetFdtFrameVersion() != vsFDT_1_2_1) return S_FALSE;
    CComBSTR bsResult(u"");
    CComPtr<IxtFdtParameterHandler4> spPH = xt::commclient::Ask<IxtFdtParameterHandler4>(DtmUnknown());
    CComVariant vMode;
    if (spPH) {
        const HRESULT hRes = spPH->GetParameterMode(vParId, &vMode);
        if (FAILED(hRes)) return hRes;
        if (vMode.vt != VT_UI4) return E_UNEXPECTED;
    }
    // The handler is tested first because without one vMode was not filled in, and its value must
    // not be read.
    if (!spPH || vMode.ulVal != 1) {  // only device parameters have semantic ids
        *pbsSemanticId = bsResult.Detach();
        return S_OK;
    }
    CComVariant vAddress;
    HRESULT hRes = spPH->GetParamAddress(vParId, &vAddress);
    if (FAILED(hRes)) return hRes;
    if (vAddress.vt != VT_BSTR) return E_UNEXPECTED;
    CComPtr<IXMLDOMDocument2> spDoc;
    VARIANT_BOOL vbLoadSuccess = VARIANT_FALSE;
    hRes = xml_LoadDocument(vAddress.bstrVal, &spDoc, &vbLoadSuccess);
    if (FAILED(hRes)) return hRes;
    // Loading reports in two ways: the HRESULT can succeed while the flag says that the text was
    // not loaded.
    if (!XT_ASSERT(((VARIANT_BOOL)0) != vbLoadSuccess)) return E_FAIL;
    if (!spDoc) return E_POINTER;
    for (CxtFDT_BaseProtocolImpl* pProtocol : Protocols()) {
        if (!pProtocol) continue;
        pProtocol->Init(DtmUnknown());
        CComBSTR bsText;
        hRes = pProtocol->SemanticInfo(spDoc, vParId, &bsText);
        // A failing protocol is reported but does not end the loop, so the ids of the others are
        // still returned.
        XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText);
        if (hRes == S_OK && bsText.Length() > 1) {
            if (const HRESULT hr = bsResult.AppendBSTR(bsText); FAILED(hr)) return hr;
        }
    }
    *pbsSemanticId = bsResult.Detach();
    return S_OK;
}

// Kinds 1 and 2 are answered by the client itself, the rest by the current protocol. Without a
// current protocol the answer is S_OK and *pvInfo stays as it was.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_GenericCommClientImpl<T, pClsid>::GetCommClientInfo(VARIANT vKind, VARIANT vArgument, VARIANT* pvInfo) {
    XT_TRACE_FUNCTION("CxtFDT_GenericCommClientImpl::GetCommClientInfo()");
    if (!XT_ASSERT(0 != pvInfo)) return E_INVALIDARG;
    // The kind's 32-bit value, whatever type the VARIANT says it has.
    const LONG lKind = vKind.lVal;
    if (lKind == 1 || lKind == 2) {
        const HRESULT hRes = GetContainedParamsInformation(vKind, vArgument, pvInfo);
        // Turns other success codes such as S_FALSE into S_OK, while failures pass unchanged.
        return FAILED(hRes) ? hRes : S_OK;
    }
    if (CxtFDT_BaseProtocolImpl* pProtocol = CurrentProtocol()) return pProtocol->GetCommClientInfo(vKind, vArgument, pvInfo);
    return S_OK;
}

// Kinds 1 and 2 have no special path here, unlike in GetCommClientInfo. Without a current protocol
// the value is dropped and S_OK returned.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_GenericCommClientImpl<T, pClsid>::SetCommClientInfo(VARIANT vKind, VARIANT vArgument, VARIANT vInfo) {
    XT_TRACE_FUNCTION("CxtFDT_GenericCommClientImpl::SetCommClientInfo()");
    if (CxtFDT_BaseProtocolImpl* pProtocol = CurrentProtocol()) return pProtocol->SetCommClientInfo(vKind, vArgument, vInfo);
    return S_OK;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_GenericCommClientImpl<T, pClsid>::TerminateProtocols() {
    XT_TRACE_FUNCTION("CxtFDT_GenericCommClientImpl::TerminateProtocols()");
    // Releasing communication alone keeps the protocol for the next SetCommunication.
    if (!Self()->IsPreparedToRelease()) return S_OK;
    std::vector<CxtFDT_BaseProtocolImpl*> protocols;
    {
        std::lock_guard<std::mutex> hold(m_clientLock);
        // Cleared before any Terminate call, so a thread that asks afterwards no longer gets a
        // protocol that is being ended. The list itself stays, as the DTM class owns the objects.
        m_pCurrentProtocol = nullptr;
        protocols = m_ProtocolList;
    }
    for (CxtFDT_BaseProtocolImpl* pProtocol : protocols)
        if (pProtocol) pProtocol->Terminate();
    return S_OK;
}

// Falls back to the first listed protocol when none is current, without making it current.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_GenericCommClientImpl<T, pClsid>::UpdateProtocolAddressLists() {
    XT_TRACE_FUNCTION("CxtFDT_GenericCommClientImpl::UpdateProtocolAddressLists()");
    CxtFDT_BaseProtocolImpl* pProtocol = CurrentProtocol();
    if (!pProtocol) {
        const std::vector<CxtFDT_BaseProtocolImpl*> protocols = Protocols();
        if (!protocols.empty()) pProtocol = protocols.front();
    }
    // Covers both an empty list and a null first entry.
    if (!pProtocol) return E_FAIL;
    pProtocol->UpdateParameterAddressLists();
    return S_OK;
}
