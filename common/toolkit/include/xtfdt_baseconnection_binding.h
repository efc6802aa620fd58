// The connection object's life and binding: construction and destruction, InitConnection,
// the connection information, the parent, error reports to the owner and the conditional FDT
// 1.2.1 callback. Included at the end of xtfdt_baseconnectionimpl.h.
#pragma once

#include <cstdarg>
#include <string>

#include "platform/format.h"
#include "xtfdt_baseconnectionimpl.h"
#include "xtfdt_dtmmessages.h"
#include "xtfdt_functions_guid.h"

// Binds a connection object to its owner DTM and to the parent that carries its communication, and
// tears that binding down again. InitConnection has to succeed before the object is used: it
// prepares the schemas and the protocol object, then stores the owner's interfaces, the parent and
// a new id under m_stateLock. Other code reads that state through small accessors that return
// copies taken under the lock, so calls into the owner or parent run without it. Pending requests
// and results have critical sections of their own.
template <class T, const CLSID* pClsid>
CxtFDT_BaseConnectionImpl<T, pClsid>::CxtFDT_BaseConnectionImpl() {
    InitializeCriticalSection(&m_csResults);
    InitializeCriticalSection(&m_csPending);
    InitializeCriticalSection(&m_ServiceQueue.m_cs);
}

// Runs when nobody else can be using the object, so the lists cleared after their critical
// sections are deleted need no lock. The protocol object goes before the owner's interfaces are
// released.
template <class T, const CLSID* pClsid>
CxtFDT_BaseConnectionImpl<T, pClsid>::~CxtFDT_BaseConnectionImpl() {
    {
        std::lock_guard<std::mutex> hold(m_adviseLock);
        m_AdviseList.clear();  // each entry releases its sink
    }
    EnterCriticalSection(&m_csResults);
    m_ResultList.clear();
    m_AbandonedResults.clear();
    LeaveCriticalSection(&m_csResults);
    // Deleting null does nothing, so an object that never got a protocol object passes through
    // here as well.
    delete m_pProtocol;
    m_pProtocol = nullptr;
    DeleteCriticalSection(&m_csResults);
    DeleteCriticalSection(&m_csPending);
    m_ServiceQueue.m_Items.clear();
    DeleteCriticalSection(&m_ServiceQueue.m_cs);
    m_PendingList.clear();  // the events belong to their callers
    m_spPH.Release();
    m_spCallback.Release();
    m_spExternalCommunication.Release();
    m_bsID.Empty();
    m_bsCommRef.Empty();
    m_spDTM.Release();
}

template <class T, const CLSID* pClsid>
const char* const* CxtFDT_BaseConnectionImpl<T, pClsid>::XMLSchemaList() {
    // Static, so the returned pointer stays valid after the call and is shared by all callers, who
    // must not free it.
    static const char* const kSchemas[] = {"FDTDataTypesSchema.xml", "FDTApplicationIdSchema.xml",
                                           "DTMInformationSchema.xml", "FDTConnectResponseSchema.xml", ""};
    return kSchemas;
}

// ---- the binding ----

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseConnectionImpl<T, pClsid>::InitConnection(BSTR bsProtocolId, IUnknown* pUnkOwner,
                                                              IUnknown* pUnkExtComm, BSTR bsSchemaFolder,
                                                              BSTR* pbsID) {
    XT_TRACE_FUNCTION("CxtFDT_BaseConnectionImpl::InitConnection()");
    if (!XT_CHECK((0 != pUnkOwner) && (0 != pbsID), "(0 != pUnkOwner) && (0 != pbsID)")) return E_INVALIDARG;
    if (!XT_CHECK(0 != pUnkExtComm, "0 != pUnkExtComm")) return E_INVALIDARG;
    // Refuses a second binding while a parent is held. A first attempt that stored the parent but
    // lacked an owner interface also blocks a retry on the same object.
    if (!XT_CHECK(!Parent(), "!m_spExternalCommunication")) return E_UNEXPECTED;
    HRESULT hRes = this->InitializeSchemaCache(bsSchemaFolder);
    if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) return hRes;
    hRes = InitProtocol(bsProtocolId, pUnkOwner);
    if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) return hRes;
    CComBSTR bsID;
    hRes = CreateInvokeId(&bsID);
    if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) return hRes;

    // All four interfaces are obtained before m_stateLock is taken, so no foreign QueryInterface
    // runs under it.
    CComPtr<IxtFdtLinkAgentCallback> spCallback = xt::connection::Ask<IxtFdtLinkAgentCallback>(pUnkOwner);
    CComPtr<IxtFdtBaseDTM> spDTM = xt::connection::Ask<IxtFdtBaseDTM>(pUnkOwner);
    CComPtr<IxtFdtParameterHandler4> spPH = xt::connection::Ask<IxtFdtParameterHandler4>(pUnkOwner);
    CComPtr<IFdtCommunication> spParent = xt::connection::Ask<IFdtCommunication>(pUnkExtComm);
    // Noted now, judged after storing: an owner offering two of its three interfaces has both
    // kept, yet the call returns E_NOINTERFACE and pbsID stays unwritten.
    const bool bOwnerComplete = spCallback && spDTM && spPH;
    const bool bParent = spParent != nullptr;
    {
        // What was obtained stays; the owner releases an object whose binding failed.
        std::lock_guard<std::mutex> hold(m_stateLock);
        // The member gets its own copy; the local string is detached to the caller at the end, who
        // then owns it.
        m_bsID = bsID;
        m_spCallback = spCallback;
        m_spDTM = spDTM;
        m_spPH = spPH;
        m_spExternalCommunication = spParent;
    }
    if (!XT_CHECK(bOwnerComplete, "m_spCallback && m_spDTM && m_spPH")) return E_NOINTERFACE;
    if (!XT_CHECK(bParent, "m_spExternalCommunication")) return E_NOINTERFACE;
    *pbsID = bsID.Detach();
    return S_OK;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseConnectionImpl<T, pClsid>::GetConnectionInformation(BSTR* pbsID, BSTR* pbsProtocolID,
                                                                        VARIANT_BOOL* pvbOnline) {
    XT_TRACE_FUNCTION("CxtFDT_BaseConnectionImpl::GetConnectionInformation()");
    if (!XT_CHECK((0 != pbsID) && (0 != pvbOnline), "(0 != pbsID) && (0 != pvbOnline)")) return E_INVALIDARG;
    if (!XT_CHECK(0 != pbsProtocolID, "0 != pbsProtocolID")) return E_INVALIDARG;
    if (!m_pProtocol) return E_UNEXPECTED;
    CComBSTR bsProtocolID = m_pProtocol->ProtocolId();
    CComBSTR bsID;
    bool bOnline = false;
    {
        // Id and online state are read under one lock, so they belong to the same moment. Online
        // means only that a communication reference is held.
        std::lock_guard<std::mutex> hold(m_stateLock);
        bsID = m_bsID;
        bOnline = m_bsCommRef.Length() > 0;
    }
    *pbsID = bsID.Detach();
    *pbsProtocolID = bsProtocolID.Detach();
    *pvbOnline = bOnline ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// Replaces the parent, or just drops it when given null. The old one goes first, so a failed query
// leaves the object without a parent, and until the new one is stored Parent() returns null and
// new requests are refused. The communication reference is not touched.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseConnectionImpl<T, pClsid>::SetExternalCommunication(IUnknown* pExternalCommunication) {
    XT_TRACE_FUNCTION("CxtFDT_BaseConnectionImpl::SetExternalCommunication()");
    CComPtr<IFdtCommunication> spPrevious;
    {
        std::lock_guard<std::mutex> hold(m_stateLock);
        // Detach and Attach move the reference without releasing it, which keeps the final Release
        // out of the lock.
        spPrevious.Attach(m_spExternalCommunication.Detach());
    }
    spPrevious.Release();  // outside the lock: it may be the parent's last reference
    if (!pExternalCommunication) return S_OK;
    CComPtr<IFdtCommunication> spParent;
    const HRESULT hRes =
        pExternalCommunication->QueryInterface(IID_IFdtCommunication, reinterpret_cast<void**>(&spParent));
    // A failure code is passed on as it is; success with a null pointer becomes E_FAIL.
    if (!XT_CHECK(SUCCEEDED(hRes) && spParent, "(((HRESULT)(hRes)) >= 0) && m_spExternalCommunication"))
        return FAILED(hRes) ? hRes : E_FAIL;
    std::lock_guard<std::mutex> hold(m_stateLock);
    m_spExternalCommunication = spParent;
    return S_OK;
}

// Decides whether the newer events interface is offered: only when the owner DTM itself supports
// IDtm2. The owner is asked on each call, nothing is remembered.
template <class T, const CLSID* pClsid>
bool CxtFDT_BaseConnectionImpl<T, pClsid>::Offers(std::type_identity<IFdtCommunicationEvents2>) {
    CComPtr<IxtFdtBaseDTM> spDTM = Dtm();
    return xt::connection::Ask<IDtm2>(spDTM) != nullptr;  // the probe is released at once
}

// Formats the text printf-style and sends it to the owner as an error event; without an owner that
// takes such events the text is dropped.
template <class T, const CLSID* pClsid>
void CxtFDT_BaseConnectionImpl<T, pClsid>::OnError(const char* format, ...) {
    constexpr std::size_t kErrorTextChars = 4096;
    char buffer[kErrorTextChars];
    va_list args;
    va_start(args, format);
    xt::FormatA(buffer, sizeof buffer, format, args);
    va_end(args);
    // Dtm() has released m_stateLock by the time the event is sent, so the owner may call back
    // into this object.
    CComPtr<IxtFdtDtmEvents> spEvents = xt::connection::Ask<IxtFdtDtmEvents>(Dtm());
    if (!spEvents) return;
    spEvents->DtmMessage(CComVariant(static_cast<int>(DTMEVENT_ERROR)), CComVariant(buffer));
}

// ---- referenced copies of the binding ----

template <class T, const CLSID* pClsid>
CComPtr<IxtFdtBaseDTM> CxtFDT_BaseConnectionImpl<T, pClsid>::Dtm() {
    // m_stateLock is not recursive: calling this or a sibling accessor while holding it would
    // deadlock. The returned copy holds its own reference, so the DTM outlives the lock.
    std::lock_guard<std::mutex> hold(m_stateLock);
    return m_spDTM;
}

template <class T, const CLSID* pClsid>
CComPtr<IxtFdtLinkAgentCallback> CxtFDT_BaseConnectionImpl<T, pClsid>::Callback() {
    std::lock_guard<std::mutex> hold(m_stateLock);
    return m_spCallback;
}

// Null before the binding and after SetExternalCommunication(nullptr); callers must test it.
template <class T, const CLSID* pClsid>
CComPtr<IFdtCommunication> CxtFDT_BaseConnectionImpl<T, pClsid>::Parent() {
    std::lock_guard<std::mutex> hold(m_stateLock);
    return m_spExternalCommunication;
}

// Empty while offline. The value can be outdated as soon as it is returned, which is why the
// answer handlers compare m_bsCommRef again under the lock before changing it.
template <class T, const CLSID* pClsid>
CComBSTR CxtFDT_BaseConnectionImpl<T, pClsid>::CommReference() {
    std::lock_guard<std::mutex> hold(m_stateLock);
    return m_bsCommRef;
}

template <class T, const CLSID* pClsid>
CComBSTR CxtFDT_BaseConnectionImpl<T, pClsid>::ConnectionId() {
    std::lock_guard<std::mutex> hold(m_stateLock);
    return m_bsID;
}

// A snapshot: an id in it may already have been answered, or dropped by an abort, when the caller
// looks at it.
template <class T, const CLSID* pClsid>
std::vector<CComBSTR> CxtFDT_BaseConnectionImpl<T, pClsid>::PendingInvokeIds() {
    std::vector<CComBSTR> ids;
    xt::CriticalSectionLock hold(&m_csPending);
    for (const SInvokeItem& item : m_PendingList) ids.push_back(item.m_bsInvokeID);
    return ids;
}

// Counts m_ResultList only; abandoned results are kept in a separate list and not included.
template <class T, const CLSID* pClsid>
std::size_t CxtFDT_BaseConnectionImpl<T, pClsid>::ResultCount() {
    xt::CriticalSectionLock hold(&m_csResults);
    return m_ResultList.size();
}
