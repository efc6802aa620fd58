// The generic communication client's connection objects: creating and deleting them, marking
// them connected (the DTM state follows), the connection objects' callbacks, the choice of the
// connection that serves a request, and the connection management interface. Included at the
// end of xtfdt_genericcommclientimpl.h.
#pragma once

#include <algorithm>
#include <utility>

#include "xtfdt_genericcommclientimpl.h"

// Keeps the list of connection objects and lets the DTM state follow it. AddConnection creates an
// object through CreateConnectionEntry, which lists it as not connected. The object reports back
// through the COC_ methods: they call SetConnected to update the entry and the DTM state, and
// after a successful disconnect or an abort DeleteConnection takes the entry out. FindConnection
// picks the object for a request by protocol, the parameter and parameter list lookups end in it.
// The list is shared under m_clientLock, a non-recursive std::mutex, so calls that may come back
// into this class are made after it is released.
template <class T, const CLSID* pClsid>
CxtFDT_GenericCommClientImpl<T, pClsid>::~CxtFDT_GenericCommClientImpl() {
    m_ConnectionList.clear();
    m_ConnectionCLSIDs.clear();
    m_ProtocolList.clear();  // the DTM class owns the protocols
    m_spExternalCommunication.Release();
}

// ---- the list ----

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_GenericCommClientImpl<T, pClsid>::CreateConnectionEntry(const SConnectionCLSIDEntry& classEntry,
                                                                        SConnectionEntry* pNewEntry) {
    XT_TRACE_FUNCTION("CxtFDT_GenericCommClientImpl::CreateConnectionEntry()");
    // The entry is filled locally and listed only after InitConnection has succeeded. On an
    // earlier failure the smart pointers release the object and the list is unchanged.
    SConnectionEntry entry;
    entry.bsProtocolID = classEntry.bsProtocolID;
    CComPtr<IUnknown> spUnk;
    HRESULT hRes = CoCreateInstance(classEntry.clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&spUnk));
    if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) return hRes;
    if (!XT_ASSERT(spUnk)) return E_POINTER;
    CComPtr<IxtFDTLinkAgent> spLinkAgent = xt::commclient::Ask<IxtFDTLinkAgent>(spUnk);
    if (!XT_ASSERT(spLinkAgent)) return E_NOINTERFACE;
    const CComPtr<IFdtCommunication> spParent = ExternalCommunication();
    CComBSTR bsSchemaFolder = Self()->GetSchemaPath();
    CComBSTR bsID;
    // The object supplies its own id here, and the other methods later find the entry by that id.
    // Until the entry is listed, a callback carrying the id gets E_FAIL from SetConnected.
    hRes = spLinkAgent->InitConnection(entry.bsProtocolID, DtmUnknown(), spParent.p, bsSchemaFolder, &bsID);
    if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) return hRes;
    entry.spUnk = spUnk;
    entry.bsID = bsID;
    // Taken only for the listing. Creating and initialising the object run foreign code, which
    // could call back and block on this mutex.
    std::lock_guard<std::mutex> hold(m_clientLock);
    m_ConnectionList.push_back(entry);
    if (pNewEntry) {
        // The entry as listed: an abort on another thread may already have taken it out again.
        for (const SConnectionEntry& listed : m_ConnectionList)
            if (xt::commclient::SameConnection(listed.bsID, bsID)) *pNewEntry = listed;
    }
    return S_OK;
}

// Takes the entry out of the list first and lets go of the object afterwards. It does not look at
// bConnected, so callers must have dealt with an open connection before. An unknown id gives
// E_FAIL, which is also what a second call for the same id returns.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_GenericCommClientImpl<T, pClsid>::DeleteConnection(BSTR bsConnectionId) {
    XT_TRACE_FUNCTION("CxtFDT_GenericCommClientImpl::DeleteConnection()");
    CComPtr<IUnknown> spGone;
    {
        std::lock_guard<std::mutex> hold(m_clientLock);
        auto found = std::find_if(m_ConnectionList.begin(), m_ConnectionList.end(), [&](const SConnectionEntry& e) {
            return xt::commclient::SameConnection(e.bsID, bsConnectionId);
        });
        if (found == m_ConnectionList.end()) return E_FAIL;
        // Moving the pointer out keeps the reference alive past the erase. Otherwise erase could
        // drop the last reference and run the object's destructor under the lock.
        spGone = std::move(found->spUnk);
        m_ConnectionList.erase(found);
    }
    // The object lets go of the parent channel now: the channel may keep the finished connection
    // (and with it the object, through its callback) for a while, and the object must not keep
    // the channel and this DTM alive meanwhile. Outside the lock: the object's last release may
    // call back.
    if (CComPtr<IxtFdtCommunicationClient4> spClient = xt::commclient::Ask<IxtFdtCommunicationClient4>(spGone))
        spClient->SetExternalCommunication(nullptr);
    spGone.Release();
    return S_OK;
}

// Stores the flag in the entry, then derives the DTM state from all entries together. With two
// open connections, closing the first leaves the DTM online; closing the second moves it to
// dsCOMMUNICATIONSET. An unknown id gives E_FAIL and leaves the state untouched.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_GenericCommClientImpl<T, pClsid>::SetConnected(BSTR bsConnectionId, bool bConnected) {
    XT_TRACE_FUNCTION("CxtFDT_GenericCommClientImpl::SetConnected()");
    bool bAnyConnected = false;
    {
        std::lock_guard<std::mutex> hold(m_clientLock);
        auto found = std::find_if(m_ConnectionList.begin(), m_ConnectionList.end(), [&](const SConnectionEntry& e) {
            return xt::commclient::SameConnection(e.bsID, bsConnectionId);
        });
        if (found == m_ConnectionList.end()) return E_FAIL;
        found->bConnected = bConnected;
        // Computed under the same lock as the change, so the result includes the new flag and fits
        // one consistent list.
        bAnyConnected = std::any_of(m_ConnectionList.begin(), m_ConnectionList.end(),
                                    [](const SConnectionEntry& e) { return e.bConnected; });
    }
    EDtmState eDtmState = dsCOMMUNICATIONSET;
    // If the state can't be read, dsCOMMUNICATIONSET is assumed: a close then changes nothing, and
    // an open still switches the DTM to dsONLINE.
    if (FAILED(Self()->GetDTMState(&eDtmState))) eDtmState = dsCOMMUNICATIONSET;
    LogFormat(xt::trace::kStateAndActivity, "CxtFDT_GenericCommClientImpl::SetConnected() bConnected=%s DTMstate=%d\r\n",
              bConnected ? "true" : "false", static_cast<int>(eDtmState));
    // The DTM is online exactly while some connection is open.
    if (eDtmState == dsCOMMUNICATIONSET && !bConnected) return S_OK;
    // A further connection opening while the DTM is already online needs no state change.
    if (eDtmState == dsONLINE && bConnected && bAnyConnected) return S_OK;
    if (bAnyConnected) {
        // A DTM on its way offline is not pulled back to online because other connections are
        // still open; it reaches dsCOMMUNICATIONSET below when the last one closes.
        if (eDtmState != dsGOINGOFFLINE && eDtmState != dsONLINE) Self()->SetDTMState(dsONLINE);
    } else if (eDtmState == dsGOINGONLINE || eDtmState == dsGOINGOFFLINE || eDtmState == dsONLINE) {
        // Also reached from dsGOINGONLINE: when a connect attempt fails and no other connection is
        // open, the DTM falls back from the transition.
        Self()->SetDTMState(dsCOMMUNICATIONSET);
    }
    return S_OK;
}

// ---- the connection objects' callbacks ----

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_GenericCommClientImpl<T, pClsid>::COC_ConnectResponse(BSTR bsConnectionId, VARIANT_BOOL vbSuccess,
                                                                      VARIANT vData, BSTR bsErrorText) {
    XT_TRACE_FUNCTION("CxtFDT_GenericCommClientImpl::COC_ConnectResponse()");
    // The DTM state is updated before ConnectResponse runs, so that call already sees the result.
    // A failed connect stores false but leaves the entry listed.
    HRESULT hRes = SetConnected(bsConnectionId, vbSuccess != VARIANT_FALSE);
    if (FAILED(hRes)) return hRes;
    hRes = ConnectResponse(vData, vbSuccess, bsErrorText);
    if (FAILED(hRes)) return hRes;
    return S_OK;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_GenericCommClientImpl<T, pClsid>::COC_DisconnectResponse(BSTR bsConnectionId, VARIANT_BOOL vbSuccess,
                                                                         VARIANT vData, BSTR bsErrorText) {
    XT_TRACE_FUNCTION("CxtFDT_GenericCommClientImpl::COC_DisconnectResponse()");
    // A failed disconnect leaves the connection open.
    HRESULT hRes = SetConnected(bsConnectionId, vbSuccess == VARIANT_FALSE);
    if (FAILED(hRes)) return hRes;
    // Runs while the entry is still listed, so the connection can still be found by its id. If it
    // fails, the method returns before the deletion below.
    hRes = DisconnectResponse(vData, vbSuccess, bsErrorText);
    if (FAILED(hRes)) return hRes;
    if (vbSuccess != VARIANT_FALSE) {
        hRes = DeleteConnection(bsConnectionId);
        if (FAILED(hRes)) return hRes;
    }
    return S_OK;
}

// Unlike a disconnect, an abort takes the connection out unconditionally and before the client is
// told, so Abort() runs with the entry already gone from the list. A second abort for the same id
// fails in SetConnected and does not reach Abort() again.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_GenericCommClientImpl<T, pClsid>::COC_Abort(BSTR bsConnectionId) {
    XT_TRACE_FUNCTION("CxtFDT_GenericCommClientImpl::COC_Abort()");
    HRESULT hRes = SetConnected(bsConnectionId, false);
    if (FAILED(hRes)) return hRes;
    hRes = DeleteConnection(bsConnectionId);
    if (FAILED(hRes)) return hRes;
    // The flag is up only for the duration of Abort(). A failure of Abort() is checked but not
    // returned, so the flag is lowered in either case.
    m_bInAbort.store(true);
    hRes = Abort();
    XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText);
    m_bInAbort.store(false);
    return S_OK;
}

// ---- choosing the connection ----

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_GenericCommClientImpl<T, pClsid>::FindConnection(BSTR bsProtocolId, IUnknown** ppUnk) {
    if (!XT_ASSERT(0 != ppUnk)) return E_INVALIDARG;
    *ppUnk = nullptr;
    CComPtr<IUnknown> spUnk;
    {
        std::lock_guard<std::mutex> hold(m_clientLock);
        // The codes differ on purpose of use: E_UNEXPECTED means there is no connection at all,
        // E_FAIL below that none has the requested protocol.
        if (m_ConnectionList.empty()) return E_UNEXPECTED;
        auto found = m_ConnectionList.begin();
        // A null protocol id means no preference and takes the first entry in the list. With
        // several entries of one protocol, the earliest listed wins.
        if (bsProtocolId) {
            found = std::find_if(m_ConnectionList.begin(), m_ConnectionList.end(), [&](const SConnectionEntry& e) {
                return xt::commclient::SameProtocol(e.bsProtocolID, bsProtocolId);
            });
            if (found == m_ConnectionList.end()) return E_FAIL;
        }
        // The reference taken under the lock keeps the object alive if another thread deletes the
        // entry before QueryInterface runs.
        spUnk = found->spUnk;
    }
    if (!spUnk) return E_POINTER;
    return spUnk->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(ppUnk));
}

// Asks the DTM's parameter handler for the parameter's address, reads it as XML and tries the ids
// of its Protocol elements in document order. If the address names protocols A and B and only B
// has a connection, A's lookup fails and B's connection is returned. The caller owns the reference
// in ppUnk.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_GenericCommClientImpl<T, pClsid>::GetConnectionForParameter(VARIANT vParId, IUnknown** ppUnk) {
    XT_TRACE_FUNCTION("CxtFDT_GenericCommClientImpl::GetConnectionForParameter()");
    if (!XT_ASSERT(0 != ppUnk)) return E_INVALIDARG;
    *ppUnk = nullptr;
    if (Connections().empty()) return E_UNEXPECTED;
    CComPtr<IxtFdtParameterHandler4> spPH = xt::commclient::Ask<IxtFdtParameterHandler4>(DtmUnknown());
    if (!spPH) return E_NOINTERFACE;
    CComVariant vAddress;
    HRESULT hRes = spPH->GetParamAddress(vParId, &vAddress);
    if (FAILED(hRes)) return hRes;
    // Converting in place is allowed, and guarantees that bstrVal is the valid member to read
    // below.
    hRes = VariantChangeType(&vAddress, &vAddress, 0, VT_BSTR);
    if (FAILED(hRes)) return hRes;
    const CComBSTR bsAddressTemp(vAddress.bstrVal);
    // At least five characters, the first of them '<', are required before the text goes to the
    // XML parser.
    if (!XT_ASSERT(4 < bsAddressTemp.Length())) return E_FAIL;
    if (!XT_CHECK(u'<' == bsAddressTemp.m_str[0], "L'<' == bsAddressTemp.m_str[0]")) return E_FAIL;
    CComPtr<IXMLDOMNodeList> spNodes;
    hRes = xt::commclient::SelectInText(bsAddressTemp, u"AddressInformation/Protocol", spNodes);
    if (FAILED(hRes)) return hRes;
    LONG lLength = 0;
    spNodes->get_length(&lLength);
    if (!XT_ASSERT(0 < lLength)) return E_UNEXPECTED;
    for (LONG i = 0; i < lLength; ++i) {
        CComPtr<IXMLDOMNode> spNode;
        spNodes->get_item(i, &spNode);
        if (!spNode) return E_POINTER;
        CComBSTR bsProtocolId;
        hRes = GetXMLValue(&bsProtocolId, spNode, CComBSTR(u"@id"));
        if (FAILED(hRes)) return hRes;
        // A failed lookup leaves ppUnk null, so the next protocol can be tried with the same
        // pointer.
        if (SUCCEEDED(FindConnection(bsProtocolId, ppUnk))) return S_OK;
    }
    // No Protocol element names a protocol of an existing connection.
    return FindConnection(nullptr, ppUnk);
}

// The first parameter in the list with mode 1 decides for the whole list: with modes 0, 1, 1 the
// second parameter's connection is taken and the third is not examined. Without such a parameter
// the first listed connection serves.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_GenericCommClientImpl<T, pClsid>::GetConnectionForParameterList(VARIANT vListId, IUnknown** ppUnk) {
    XT_TRACE_FUNCTION("CxtFDT_GenericCommClientImpl::GetConnectionForParameterList()");
    if (!XT_ASSERT(0 != ppUnk)) return E_INVALIDARG;
    *ppUnk = nullptr;
    if (Connections().empty()) return E_UNEXPECTED;
    CComPtr<ParameterListInterface> spParList = xt::commclient::Ask<ParameterListInterface>(DtmUnknown());
    if (!spParList) return E_NOINTERFACE;
    CComVariant vParIds;
    VARIANT_BOOL vbSuccess = VARIANT_FALSE;
    HRESULT hRes = spParList->GetParamIDs(vListId, &vParIds, &vbSuccess);
    if (FAILED(hRes)) return hRes;
    if (vbSuccess == VARIANT_FALSE) return E_FAIL;
    // An empty variant is a valid answer and falls back to the first connection, whereas an array
    // without elements is refused below.
    if (vParIds.vt == VT_EMPTY) return FindConnection(nullptr, ppUnk);
    if (vParIds.vt != (VT_ARRAY | VT_VARIANT) || !vParIds.parray) return E_UNEXPECTED;
    CComPtr<IxtFdtParameterHandler4> spPH = xt::commclient::Ask<IxtFdtParameterHandler4>(DtmUnknown());
    if (!spPH) return E_NOINTERFACE;
    // The start values describe an empty range, so if the bounds can't be read the check below
    // returns E_UNEXPECTED.
    LONG lLower = 0, lUpper = -1;
    SafeArrayGetLBound(vParIds.parray, 1, &lLower);
    SafeArrayGetUBound(vParIds.parray, 1, &lUpper);
    if (lUpper < lLower) return E_UNEXPECTED;
    for (LONG i = lLower; i <= lUpper; ++i) {
        // Declared inside the loop so that each element is copied into an empty variant and freed
        // at the end of its pass.
        CComVariant vParId;
        if (FAILED(hRes = SafeArrayGetElement(vParIds.parray, &i, &vParId))) return hRes;
        CComVariant vMode;
        if (FAILED(hRes = spPH->GetParameterMode(vParId, &vMode))) return hRes;
        if (vMode.vt != VT_UI4) return E_UNEXPECTED;
        if (vMode.ulVal == 1) return GetConnectionForParameter(vParId, ppUnk);  // a device parameter decides
    }
    return FindConnection(nullptr, ppUnk);
}

// ---- IxtFdtConnectionManagement ----

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_GenericCommClientImpl<T, pClsid>::GetConnectionCount(LONG* plCount) {
    if (!XT_ASSERT(0 != plCount)) return E_INVALIDARG;
    // The count holds only for this moment. Another thread may add or remove entries before the
    // caller uses it as a bound for GetConnectionByIndex.
    std::lock_guard<std::mutex> hold(m_clientLock);
    *plCount = static_cast<LONG>(m_ConnectionList.size());
    return S_OK;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_GenericCommClientImpl<T, pClsid>::GetConnectionByIndex(LONG lIndex, IUnknown** ppUnkConnection) {
    if (!XT_ASSERT(0 <= lIndex)) return E_INVALIDARG;
    if (!XT_ASSERT(0 != ppUnkConnection)) return E_INVALIDARG;
    *ppUnkConnection = nullptr;
    CComPtr<IUnknown> spUnk;
    {
        std::lock_guard<std::mutex> hold(m_clientLock);
        // With two entries, indexes 0 and 1 are valid and 2 gives DISP_E_OVERFLOW. Indexes shift
        // down when an earlier entry is deleted; ids do not.
        if (static_cast<std::size_t>(lIndex) >= m_ConnectionList.size()) return DISP_E_OVERFLOW;
        spUnk = m_ConnectionList[lIndex].spUnk;
    }
    if (!spUnk) return E_POINTER;
    return spUnk->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(ppUnkConnection));
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_GenericCommClientImpl<T, pClsid>::GetConnectionById(BSTR bsId, IUnknown** ppUnkConnection) {
    if (!XT_ASSERT(0 != ppUnkConnection)) return E_INVALIDARG;
    *ppUnkConnection = nullptr;
    CComPtr<IUnknown> spUnk;
    {
        std::lock_guard<std::mutex> hold(m_clientLock);
        auto found = std::find_if(m_ConnectionList.begin(), m_ConnectionList.end(),
                                  [&](const SConnectionEntry& e) { return xt::commclient::SameConnection(e.bsID, bsId); });
        if (found == m_ConnectionList.end()) return E_FAIL;
        spUnk = found->spUnk;
    }
    if (!spUnk) return E_POINTER;
    return spUnk->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(ppUnkConnection));
}

// Collects the ids of the entries accepted by take into a zero-based array of string variants. The
// caller must pass an initialised variant, since its old content is cleared, and owns the array
// afterwards.
template <class T, const CLSID* pClsid>
template <class Take>
HRESULT CxtFDT_GenericCommClientImpl<T, pClsid>::ConnectionIds(VARIANT* pvArray, Take take) {
    std::vector<CComBSTR> ids;
    for (const SConnectionEntry& entry : Connections())
        if (take(entry)) ids.push_back(entry.bsID);
    // No match is not an error: the variant ends up VT_EMPTY with S_FALSE, which SUCCEEDED
    // accepts, so callers must check the type before using parray.
    if (ids.empty()) {
        const HRESULT hRes = VariantClear(pvArray);
        return FAILED(hRes) ? hRes : S_FALSE;
    }
    SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(ids.size()));
    if (!psa) return E_OUTOFMEMORY;
    for (LONG i = 0; i < static_cast<LONG>(ids.size()); ++i) {
        CComVariant vId(ids[i]);
        // SafeArrayPutElement stores a copy, so vId may free its own string. Until the array is
        // handed over, each error path has to destroy it.
        if (const HRESULT hRes = SafeArrayPutElement(psa, &i, &vId); FAILED(hRes)) {
            SafeArrayDestroy(psa);
            return hRes;
        }
    }
    // The old content goes only once the new array is complete, so a failure while building leaves
    // the caller's variant as it was.
    if (const HRESULT hRes = VariantClear(pvArray); FAILED(hRes)) {
        SafeArrayDestroy(psa);
        return hRes;
    }
    pvArray->vt = VT_ARRAY | VT_VARIANT;
    pvArray->parray = psa;
    return S_OK;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_GenericCommClientImpl<T, pClsid>::GetConnectionsByProtocol(BSTR bsProtocolId, VARIANT* pvArray) {
    if (!XT_ASSERT(0 != pvArray)) return E_INVALIDARG;
    return ConnectionIds(pvArray, [&](const SConnectionEntry& e) {
        return xt::commclient::SameProtocol(e.bsProtocolID, bsProtocolId);
    });
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_GenericCommClientImpl<T, pClsid>::GetConnectedConnections(VARIANT* pvArray) {
    if (!XT_ASSERT(0 != pvArray)) return E_INVALIDARG;
    return ConnectionIds(pvArray, [](const SConnectionEntry& e) { return e.bConnected; });
}

// Looks up the class registered for the protocol and creates one more connection of it; an
// existing connection of the same protocol does not prevent this. The returned id is a copy that
// the caller frees.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_GenericCommClientImpl<T, pClsid>::AddConnection(BSTR bsProtocolId, BSTR* pbsID) {
    XT_TRACE_FUNCTION("CxtFDT_GenericCommClientImpl::AddConnection()");
    if (!XT_ASSERT(0 != pbsID)) return E_INVALIDARG;
    // CreateConnectionEntry hands the parent channel to the new object, so one must be set first.
    if (!ExternalCommunication()) return E_POINTER;
    if (m_ConnectionCLSIDs.empty()) return E_UNEXPECTED;
    auto classEntry = std::find_if(m_ConnectionCLSIDs.begin(), m_ConnectionCLSIDs.end(),
                                   [&](const SConnectionCLSIDEntry& e) {
                                       return xt::commclient::SameProtocol(e.bsProtocolID, bsProtocolId);
                                   });
    if (classEntry == m_ConnectionCLSIDs.end()) return E_FAIL;
    SConnectionEntry created;
    const HRESULT hRes = CreateConnectionEntry(*classEntry, &created);
    if (FAILED(hRes)) return hRes;
    *pbsID = created.bsID.Copy();
    return S_OK;  // the new connection stays offline
}

// Deletes a closed connection at once, but only asks an open one to go offline. An unknown id
// gives E_INVALIDARG here, not the E_FAIL of DeleteConnection.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_GenericCommClientImpl<T, pClsid>::RemoveConnection(BSTR bsId) {
    XT_TRACE_FUNCTION("CxtFDT_GenericCommClientImpl::RemoveConnection()");
    SConnectionEntry entry;
    bool bFound = false;
    for (const SConnectionEntry& listed : Connections()) {
        if (xt::commclient::SameConnection(listed.bsID, bsId)) {
            // Copying the entry holds a reference to the object, so it stays valid during
            // GoOffline even if a callback deletes the list entry meanwhile.
            entry = listed;
            bFound = true;
            break;
        }
    }
    if (!bFound) return E_INVALIDARG;
    if (!entry.bConnected) return DeleteConnection(bsId);
    // An open connection leaves the list through its disconnect callback.
    CComPtr<IxtFdtCommClientOnlineState> spOnline = xt::commclient::Ask<IxtFdtCommClientOnlineState>(entry.spUnk);
    if (!spOnline) return E_NOINTERFACE;
    VARIANT_BOOL vbResult = VARIANT_FALSE;
    return spOnline->GoOffline(&vbResult);
}
