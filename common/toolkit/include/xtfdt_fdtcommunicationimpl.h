// The FDT communication a channel offers the child DTMs below it: IFdtCommunication (connect,
// disconnect, transaction, abort, supported protocols, sequences) and IFdtChannelSubTopology
// (scan, validation of added and removed children, the channel's child-tag list).
//
// Every request method checks its arguments, the channel's state and the request document, asks
// the channel class to turn the document into a request record and queues the record on the
// channel's request handler under a request id. It answers at once only whether the request was
// accepted; the answer reaches the child later, through FireRequestResponse or FireEventResponse,
// which the handler's threads call. A refused request leaves nothing behind: no connection
// record, no queued record, no entry in the connection table.
//
// The channel class T supplies:
//   static const GUID* const* ProtocolList();   its bus categories, ended by the nil GUID (or null)
//   the request-record factories below, a connection table (CxtFDT_ConnectionMgr, whose record
//   type ConnectionRecord each connect creates), the request handler (CxtFDT_MultiRequestHandler),
//   the XML handler's OnError and XMLSchemaList, and the channel-base members m_bCommunicationEnabled,
//   m_spDtm, m_spContainer, m_bsDtmSystemTag, m_lFrameVersionMode and _GetChannelPath
//   (CxtFDT_PrimeChannelImpl, joined to this part by CxtFDT_CommChannel121Impl).
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/categories.h"
#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"
#include "platform/codepage.h"
#include "platform/com_creation.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/cotaskmem.h"
#include "platform/guid_text.h"
#include "platform/msxml.h"
#include "xtfdt_channelinterfaces.h"
#include "xtfdt_channeltopology.h"
#include "xtfdt_connectionmgr.h"
#include "xtfdt_defines.h"
#include "xtfdt_dtminterfaces.h"
#include "xtfdt_fdt.h"
#include "xtfdt_fdt_channel.h"
#include "xtfdt_fdt_dtm.h"
#include "xtfdt_functions_text.h"
#include "xtfdt_requestinfo.h"
#include "xtfdt_tracelog.h"
#include "xtfdt_xmlfunctions.h"
#include "xtfdt_xmlhandlerimpl.h"

namespace xt::fdtcomm {
// The gateway protocol, which every channel accepts whatever its own list holds.
inline constexpr GUID kGatewayProtocol = MakeGuid("5198A23F-54CA-48FC-B33C-BA50AF7837C8");
// The FDT version a channel tells clients of the FDT 1.2.1 connect answer.
inline constexpr UINT kParentVersion[4] = {1, 2, 1, 0};
// Descriptions of FDT bus categories start with this; the category's name follows it.
inline constexpr char16_t kFieldbusPrefix[] = u"FDT FIELDBUS ";
inline constexpr std::size_t kFieldbusPrefixLength = 13;

// The parent-version document of the FDT 1.2.1 connect answer.
inline HRESULT ParentVersionDocument(BSTR* pbsDocument) {
    return FormatFdtBSTR(
        pbsDocument,
        u"<?xml version=\"1.0\"?><FDT xmlns=\"x-schema:FDTConnectResponseSchema.xml\" "
        u"xmlns:fdtvers=\"x-schema:DTMInformationSchema.xml\" xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\" "
        u"xmlns:fdtappid=\"x-schema:FDTApplicationIdSchema.xml\"><ParentVersion><fdtvers:FDTVersion major=\"%u\" "
        u"minor=\"%u\" release=\"%u\" build=\"%u\" /></ParentVersion></FDT>",
        kParentVersion[0], kParentVersion[1], kParentVersion[2], kParentVersion[3]);
}

// Whether a text parses as a UUID (36 characters, no braces) the way the RPC parser reads it: as
// 8-bit text, up to its first NUL.
inline bool ParseUuid(BSTR bsText, GUID* pUuid) {
    const std::string text = xt::Utf16ToAnsi(std::u16string_view(bsText ? bsText : u"", SysStringLen(bsText)));
    return UuidFromStringA(reinterpret_cast<RPC_CSTR>(const_cast<char*>(text.c_str())), pUuid) == RPC_S_OK;
}

// A BSTR for the trace: 8-bit text, "<NULL>" for none.
inline std::string TraceText(BSTR bsText) {
    if (!bsText) return "<NULL>";
    return xt::Utf16ToAnsi(std::u16string_view(bsText, SysStringLen(bsText)));
}

// Request documents go to the trace whole (flag 0x2000000).
inline void TraceRequestDocument(BSTR bsDocument) {
    if (TraceLog::IsEnabled(xt::trace::kLongTexts)) LogLongText(bsDocument);
}

// Whether two child tags are the same: characters equal; an empty tag matches nothing.
inline bool SameChildTag(BSTR bsTag1, BSTR bsTag2) {
    if (!XT_CHECK(SysStringLen(bsTag1) != 0, "bsTag1 != 0")) return false;
    if (!XT_CHECK(SysStringLen(bsTag2) != 0, "bsTag2 != 0")) return false;
    return std::u16string_view(bsTag1, SysStringLen(bsTag1)) == std::u16string_view(bsTag2, SysStringLen(bsTag2));
}
}  // namespace xt::fdtcomm

template <class T, const CLSID* pClsid>
class CxtFDT_FdtCommunicationImpl
    : public xt::ComClass<xt::Dual<IFdtCommunication>, xt::Dual<IFdtChannelSubTopology>>,
      public CxtFDTXMLHandlerImpl<T> {
public:
    CxtFDT_FdtCommunicationImpl() = default;
    ~CxtFDT_FdtCommunicationImpl() override = default;

    // The channel's requests run on threads that call into every part of the channel, so they
    // end here, while the channel is whole. A channel class with a FinalRelease of its own calls
    // this one from it.
    void FinalRelease() { Self()->StopRequestHandler(); }

    // ---- IFdtCommunication ----

    HRESULT Abort(BSTR fieldbusFrame) override {
        XT_TRACE_FUNCTION("CxtFDT_FdtCommunicationImpl::Abort()");
        if (!XT_ASSERT(0 != fieldbusFrame)) return S_FALSE;
        xt::fdtcomm::TraceRequestDocument(fieldbusFrame);
        if (!XT_CHECK(Self()->m_bCommunicationEnabled, "pT->m_bCommunicationEnabled")) return S_FALSE;
        CComPtr<IXMLDOMDocument2> spDoc;
        VARIANT_BOOL vbSuccess = VARIANT_FALSE;
        const HRESULT hRes = this->LoadXMLDocument(fieldbusFrame, &spDoc, &vbSuccess);
        if (!XT_CHECK(SUCCEEDED(hRes) && vbSuccess == VARIANT_TRUE,
                      "(((HRESULT)(hRes)) >= 0) && vbSuccess == ((VARIANT_BOOL)-1)"))
            return S_FALSE;
        CComBSTR bsCommRef;
        if (FAILED(ReadCommunicationReference(spDoc, bsCommRef))) return S_FALSE;
        if (!XT_ASSERT(0 != bsCommRef.Length())) return S_FALSE;
        CComPtr<typename T::ConnectionRecord> pConnection;
        Self()->RetrieveConnection(bsCommRef, &pConnection);
        if (!XT_ASSERT(0 != pConnection)) return S_FALSE;
        // Request threads test the mark before they answer the connection's requests.
        pConnection->m_uRequestState = reqABORT;
        auto* pRequest = new (std::nothrow) baseRequestInfo;
        if (!pRequest) return S_FALSE;
        pRequest->m_pConnection = pConnection.p;
        if (FAILED(Self()->ExecuteRequest(reqABORT, pRequest))) {
            delete pRequest;
            return S_FALSE;
        }
        return S_OK;
    }

    HRESULT ConnectRequest(IFdtCommunicationEvents* pCallback, BSTR invokeId, BSTR protocolId, BSTR fieldbusFrame,
                           VARIANT_BOOL* pvbSuccess) override {
        XT_TRACE_FUNCTION("CxtFDT_FdtCommunicationImpl::ConnectRequest()");
        if (!XT_ASSERT(0 != pvbSuccess)) return E_INVALIDARG;
        *pvbSuccess = VARIANT_FALSE;
        if (!XT_ASSERT(0 != invokeId) || !XT_ASSERT(0 != pCallback) || !XT_ASSERT(0 != protocolId) ||
            !XT_ASSERT(0 != fieldbusFrame))
            return S_FALSE;
        xt::fdtcomm::TraceRequestDocument(fieldbusFrame);
        if (!XT_CHECK(Self()->m_bCommunicationEnabled, "pT->m_bCommunicationEnabled")) return S_FALSE;
        GUID uuid;
        if (!XT_CHECK(xt::fdtcomm::ParseUuid(invokeId, &uuid),
                      "UuidFromStringA((_TUCHAR*)(TCHAR*)CW2A(invokeIdBSTR), &uuid) == 0L"))
            return S_FALSE;
        if (!XT_CHECK(xt::fdtcomm::ParseUuid(protocolId, &uuid),
                      "UuidFromStringA((_TUCHAR*)(TCHAR*)CW2A(protocolIdBSTR), &uuid) == 0L"))
            return S_FALSE;
        // The gateway protocol is every channel's; any other must be in the channel's list.
        if (uuid != xt::fdtcomm::kGatewayProtocol && !XT_CHECK(Self()->IsSupportedProtocol(&uuid), "pT->IsSupportedProtocol(&uuid)"))
            return S_FALSE;
        CComPtr<IXMLDOMDocument2> spDoc;
        if (!LoadRequestDocument(fieldbusFrame, spDoc)) return S_FALSE;
        if (FAILED(Self()->StartRequestHandler())) return E_FAIL;

        CComPtr<typename T::ConnectionRecord> spConnection(new (std::nothrow) typename T::ConnectionRecord);
        if (!spConnection) return S_FALSE;
        HRESULT hRes = spConnection->CreateConnectionID();
        if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) return S_FALSE;
        baseRequestInfo* pInfo = Self()->CreateConnectReqInfo(protocolId, invokeId, spConnection, spDoc);
        if (!XT_ASSERT(0 != pInfo)) {
            Self()->RemoveConnection(spConnection->m_bsConnRefUUID);  // normally not there yet
            return S_FALSE;
        }
        spConnection->m_spCallback = pCallback;
        CComPtr<IFdtCommunicationEvents2> spEvents2;
        pCallback->QueryInterface(IID_IFdtCommunicationEvents2, reinterpret_cast<void**>(&spEvents2));
        spConnection->m_bEvents2 = spEvents2 ? 1 : 0;
        spEvents2.Release();
        hRes = Self()->ExecuteRequest(reqCONNECT, pInfo);
        if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) {
            Self()->RemoveConnection(spConnection->m_bsConnRefUUID);
            delete pInfo;
            return S_FALSE;
        }
        *pvbSuccess = VARIANT_TRUE;
        return S_OK;
    }

protected:
    // A connect for a channel whose DTM may not be online yet: a DTM that has communication set
    // is first sent the DTM message dwGoOnlineMessage, which returns once the DTM is online or
    // has given up; the connect then runs as ConnectRequest above. The channel class's own
    // ConnectRequest calls this with the message its DTM goes online on.
    HRESULT ConnectRequestOnline(DWORD dwGoOnlineMessage, IFdtCommunicationEvents* pCallback, BSTR invokeId,
                                 BSTR protocolId, BSTR fieldbusFrame, VARIANT_BOOL* pvbSuccess) {
        if (pvbSuccess) *pvbSuccess = VARIANT_FALSE;
        // While every connection is being aborted no new one is taken.
        if (Self()->m_eChannelState.load() == chsABORTING) return S_FALSE;
        CComPtr<IDtm> spDtm;
        CComPtr<IxtFdtBaseDTM> spBaseDtm;
        if (Self()->GetDtm(&spDtm)) spDtm->QueryInterface(IID_IxtFdtBaseDTM, reinterpret_cast<void**>(&spBaseDtm));
        if (!XT_CHECK(spBaseDtm, "spBaseDtm")) return E_POINTER;
        if (!(Self()->m_bCommunicationEnabled.load() && Self()->m_eChannelState.load() == chsRUNNING)) {
            EDtmState eState = dsNOTHING;
            spBaseDtm->GetDTMState(&eState);
            if (eState == dsCOMMUNICATIONSET) {
                CComPtr<IxtFdtDtmEvents> spEvents;
                spBaseDtm->QueryInterface(IID_IxtFdtDtmEvents, reinterpret_cast<void**>(&spEvents));
                if (spEvents) spEvents->DtmMessage(CComVariant(static_cast<int>(dwGoOnlineMessage)), CComVariant());
            }
            LONG eChannel = Self()->m_eChannelState.load();
            if (eChannel != chsRUNNING) {
                spBaseDtm->GetDTMState(&eState);
                if (eState != dsONLINE) return S_FALSE;
                // A channel that aborted every connection takes none while its DTM is still online:
                // the DTM goes offline next (its link lost, or its communication released), and a
                // connection made meanwhile would be left open below a DTM gone offline. Its
                // communication enabled again, as the DTM goes online anew, opens it again.
                if (eChannel == chsABORTING || eChannel == chsABORTED) return S_FALSE;
                if (!Self()->m_eChannelState.compare_exchange_strong(eChannel, chsRUNNING) && eChannel != chsRUNNING)
                    return S_FALSE;
            }
        }
        return CxtFDT_FdtCommunicationImpl::ConnectRequest(pCallback, invokeId, protocolId, fieldbusFrame, pvbSuccess);
    }

public:
    HRESULT DisconnectRequest(BSTR invokeId, BSTR fieldbusFrame, VARIANT_BOOL* pvbSuccess) override {
        XT_TRACE_FUNCTION("CxtFDT_FdtCommunicationImpl::DisconnectRequest()");
        return ReferenceRequest(reqDISCONNECT, invokeId, fieldbusFrame, pvbSuccess);
    }

    HRESULT TransactionRequest(BSTR invokeId, BSTR fieldbusFrame, VARIANT_BOOL* pvbSuccess) override {
        XT_TRACE_FUNCTION("CxtFDT_FdtCommunicationImpl::TransactionRequest()");
        return ReferenceRequest(reqTRANSACTION, invokeId, fieldbusFrame, pvbSuccess);
    }

    HRESULT GetSupportedProtocols(BSTR* pbsResult) override {
        XT_TRACE_FUNCTION("CxtFDT_FdtCommunicationImpl::GetSupportedProtocols()");
        EDtmState eDtmState = dsNOTHING;
        if (GetDtmState(&eDtmState) != S_OK) return S_FALSE;
        if (eDtmState < dsCONFIGURED || eDtmState > dsONLINE) return S_FALSE;
        if (!XT_ASSERT(pbsResult != 0)) return E_POINTER;
        const GUID* const* pArray = T::ProtocolList();
        if (!XT_ASSERT(pArray != 0)) return S_FALSE;
        CComBSTR bsProtList;
        for (const GUID* const* ppProtocol = pArray; *ppProtocol && **ppProtocol != GUID_NULL; ++ppProtocol) {
            CComBSTR bsEntry;
            const HRESULT hRes = BusCategoryEntry(**ppProtocol, bsEntry);
            if (FAILED(hRes)) return hRes;
            const HRESULT hrAppend = bsProtList.Append(bsEntry);
            if (!XT_CHECK(SUCCEEDED(hrAppend), "bsProtList.Append(buffer)")) return hrAppend;
        }
        CComBSTR bsDocument;
        const HRESULT hRes = FormatFdtBSTR(&bsDocument,
                                           u"<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:DTMProtocolsSchema.xml\" \n\t "
                                           u"xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"\n>\n\t<fdt:BusCategories>\n\t\t%s"
                                           u"\n\t</fdt:BusCategories>\n</FDT>\n",
                                           bsProtList.m_str ? bsProtList.m_str : u"");
        if (FAILED(hRes)) return hRes;
        *pbsResult = bsDocument.Detach();
        return S_OK;
    }

    HRESULT SequenceBegin(BSTR request, VARIANT_BOOL* pvbResult) override {
        if (!request) return S_FALSE;
        if (!pvbResult) return E_POINTER;
        *pvbResult = VARIANT_FALSE;
        return CheckSequenceState(nullptr);
    }
    HRESULT SequenceStart(BSTR request, VARIANT_BOOL* pvbResult) override {
        if (!request) return S_FALSE;
        if (!pvbResult) return E_POINTER;
        return CheckSequenceState(pvbResult);
    }
    HRESULT SequenceEnd(BSTR request, VARIANT_BOOL* pvbResult) override {
        if (!request) return S_FALSE;
        if (!pvbResult) return E_POINTER;
        return CheckSequenceState(pvbResult);
    }

    // ---- the toolkit's own operations of the communication part ----

    virtual bool IsSupportedProtocol(const GUID* protocol) {
        const GUID* const* pArray = T::ProtocolList();
        if (!XT_ASSERT(pArray != 0) || !protocol) return false;
        for (const GUID* const* ppProtocol = pArray; *ppProtocol && **ppProtocol != GUID_NULL; ++ppProtocol) {
            RPC_STATUS status = RPC_S_OK;
            if (UuidCompare(*ppProtocol, protocol, &status) == 0) return true;
        }
        return false;
    }

    // Hands a carried-out request's answer to the client, on the thread that answers it.
    virtual HRESULT FireRequestResponse(UINT requestId, IFdtCommunicationEvents* pCallback, BSTR invokeId, BSTR response,
                                        LONG bEvents2) {
        if (TraceLog::IsEnabled(xt::trace::kStateAndActivity)) {
            LogFormat(xt::trace::kStateAndActivity, "Firing response \"%s\"\r\n", xt::fdtcomm::TraceText(response).c_str());
            LogFormat(xt::trace::kStateAndActivity, "Firing response for invoke ID \"%s\"\r\n",
                      xt::fdtcomm::TraceText(invokeId).c_str());
        }
        if (!XT_ASSERT(pCallback != 0 && response != 0)) return E_POINTER;
        HRESULT hRes = S_OK;
        const char* answered = nullptr;
        switch (requestId) {
            case reqCONNECT: {
                LogFormat(xt::trace::kStateAndActivity, "Firing connect response\r\n");
                CComPtr<IFdtCommunicationEvents2> spEvents2;
                if (Self()->m_lFrameVersionMode == vsFDT_1_2_1 && bEvents2 == 1)
                    pCallback->QueryInterface(IID_IFdtCommunicationEvents2, reinterpret_cast<void**>(&spEvents2));
                if (spEvents2) {
                    CComBSTR bsParentVersion;
                    hRes = xt::fdtcomm::ParentVersionDocument(&bsParentVersion);
                    if (FAILED(hRes)) return hRes;
                    return spEvents2->OnConnectResponse2(invokeId, bsParentVersion, response);
                }
                hRes = pCallback->OnConnectResponse(invokeId, response);
                answered = "OnConnectResponse";
                break;
            }
            case reqDISCONNECT:
                LogFormat(xt::trace::kStateAndActivity, "Firing disconnect response\r\n");
                hRes = pCallback->OnDisconnectResponse(invokeId, response);
                answered = "OnDisconnectResponse";
                break;
            case reqTRANSACTION:
                LogFormat(xt::trace::kStateAndActivity, "Firing transaction response\r\n");
                hRes = pCallback->OnTransactionResponse(invokeId, response);
                answered = "OnTransactionResponse";
                break;
            case reqABORT: return S_OK;  // an abort has no answer
            default:
                LogFormat(xt::trace::kStateAndActivity, "not firing unknown response (%u)\r\n", requestId);
                return E_FAIL;
        }
        if (TraceLog::IsEnabled(xt::trace::kStateAndActivity))
            LogFormat(xt::trace::kStateAndActivity, "%s returned 0x%08X for invoke ID \"%s\"\r\n", answered,
                      static_cast<unsigned>(hRes), xt::fdtcomm::TraceText(invokeId).c_str());
        return hRes;
    }

    // Hands a scan's result to the frame.
    virtual HRESULT FireEventResponse(UINT requestId, IDtmEvents* pEventSink, BSTR invokeId, BSTR response) {
        if (!XT_ASSERT(pEventSink != 0 && response != 0)) return E_POINTER;
        if (requestId != reqSCAN) return E_FAIL;
        return pEventSink->OnScanResponse(invokeId, response);
    }

    // The request records of the channel class. A connect record gets the connection record the
    // connect made; a disconnect or transaction record finds its connection from the document.
    // Null when the request cannot be made into a record.
    virtual baseRequestInfo* CreateConnectReqInfo(BSTR protocolId, BSTR invokeId, baseConnReferenceInfo* pConnection,
                                                  IXMLDOMDocument* pDoc) = 0;
    virtual baseRequestInfo* CreateDisconnectReqInfo(BSTR invokeId, IXMLDOMDocument* pDoc) = 0;
    virtual baseRequestInfo* CreateTransactReqInfo(BSTR invokeId, IXMLDOMDocument* pDoc) = 0;
    virtual baseRequestInfo* CreateScanReqInfo(BSTR invokeId) = 0;

    // Whether the child DTM requires a bus category the channel offers. *pSupported is only ever
    // set to true: the caller sets it to false first.
    virtual HRESULT ValidateProtocol(IUnknown* pDTM, bool* pSupported) {
        if (!XT_ASSERT(0 != pDTM) || !pSupported) return E_INVALIDARG;
        CComPtr<IDtmParameter> spDtmParameter;
        pDTM->QueryInterface(IID_IDtmParameter, reinterpret_cast<void**>(&spDtmParameter));
        if (!XT_ASSERT(spDtmParameter)) return E_FAIL;
        CComBSTR bsParDoc;
        HRESULT hRes = spDtmParameter->GetParameters(CComBSTR(u"FDT"), &bsParDoc);
        if (FAILED(hRes)) return hRes;
        if (!XT_ASSERT(0 < bsParDoc.Length())) return E_FAIL;
        CComPtr<IXMLDOMDocument2> spDoc;
        VARIANT_BOOL vbParsed = VARIANT_FALSE;
        hRes = this->LoadXMLDocument(bsParDoc, &spDoc, &vbParsed);
        if (FAILED(hRes)) return hRes;
        if (!vbParsed) return E_FAIL;
        if (!spDoc) return E_POINTER;
        CComPtr<IXMLDOMNodeList> spList;
        hRes = spDoc->selectNodes(CComBSTR(u"FDT/fdt:DtmDeviceType/fdt:BusCategories/*"), &spList);
        if (FAILED(hRes)) return hRes;
        if (!spList) return E_POINTER;
        for (;;) {
            CComPtr<IXMLDOMNode> spNode;
            hRes = spList->nextNode(&spNode);
            if (FAILED(hRes)) return hRes;
            if (hRes != S_OK) return S_OK;  // no node left
            if (!XT_ASSERT(spNode)) return E_FAIL;
            // A category the child only supports, not requires, does not bind it to this channel.
            CComPtr<IXMLDOMNode> spType;
            spNode->selectSingleNode(CComBSTR(u"fdt:CommunicationTypeEntry/@communicationType"), &spType);
            if (spType) {
                CComBSTR bsType;
                spType->get_text(&bsType);
                if (!(bsType == u"required")) continue;
            }
            CComPtr<IXMLDOMNode> spAttr2;
            spNode->selectSingleNode(CComBSTR(u"@busCategory"), &spAttr2);
            if (!XT_ASSERT(spAttr2)) return E_POINTER;
            CComVariant vData;
            hRes = spAttr2->get_nodeTypedValue(&vData);
            if (FAILED(hRes)) return hRes;
            if (!XT_ASSERT(vData.vt == VT_BSTR)) return E_FAIL;
            GUID uuid;
            const bool rpcStat = xt::fdtcomm::ParseUuid(vData.bstrVal, &uuid);
            if (!XT_CHECK(rpcStat, "rpcStat == 0L")) return E_FAIL;
            if (!Self()->IsSupportedProtocol(&uuid)) continue;
            hRes = Self()->DoAdditionalParameterCheckBeforeAdd(spDoc);
            if (FAILED(hRes)) return hRes;
            *pSupported = true;
            return S_OK;
        }
    }

    // A channel class's own check of a child's parameter document.
    virtual HRESULT DoAdditionalParameterCheckBeforeAdd(IXMLDOMDocument* /*childParameters*/) { return S_OK; }

    // ---- IFdtChannelSubTopology ----

    HRESULT ScanRequest(BSTR invokeId, VARIANT_BOOL* pvbSuccess) override {
        XT_TRACE_FUNCTION("CxtFDT_FdtCommunicationImpl::ScanRequest()");
        if (!XT_ASSERT(0 != pvbSuccess)) return E_INVALIDARG;
        *pvbSuccess = VARIANT_FALSE;
        if (!invokeId) return S_FALSE;
        EDtmState eDtmState = dsNOTHING;
        if (GetDtmState(&eDtmState) != S_OK) return S_FALSE;
        if (!XT_ASSERT(eDtmState == dsONLINE || eDtmState == dsCOMMUNICATIONSET || eDtmState == dsGOINGONLINE))
            return S_FALSE;
        GUID uuid;
        if (!xt::fdtcomm::ParseUuid(invokeId, &uuid)) return S_FALSE;
        if (FAILED(Self()->StartRequestHandler())) return S_FALSE;
        baseRequestInfo* pInfo = Self()->CreateScanReqInfo(invokeId);
        if (!pInfo) return S_FALSE;
        const HRESULT hRes = Self()->ExecuteRequest(reqSCAN, pInfo);
        if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) {
            delete pInfo;
            return S_FALSE;
        }
        *pvbSuccess = VARIANT_TRUE;
        return S_OK;
    }

    HRESULT ValidateAddChild(BSTR bsChildSystemTag, VARIANT_BOOL* pvbRes) override {
        XT_TRACE_FUNCTION("CxtFDT_FdtCommunicationImpl::ValidateAddChild()");
        if (!XT_ASSERT(0 != pvbRes)) return S_FALSE;
        *pvbRes = VARIANT_FALSE;
        if (!XT_ASSERT(0 != bsChildSystemTag)) return S_FALSE;
        EDtmState eDtmState = dsNOTHING;
        if (GetDtmState(&eDtmState, "spBaseDtm") != S_OK) return S_FALSE;
        if (eDtmState == dsRUNNING) return S_FALSE;  // the DTM is not configured yet
        if (!XT_ASSERT((eDtmState == dsRUNNING) || (eDtmState == dsCONFIGURED) || (eDtmState == dsCOMMUNICATIONSET) ||
                       (eDtmState == dsGOINGONLINE) || (eDtmState == dsGOINGOFFLINE) || (eDtmState == dsONLINE)))
            return S_FALSE;
        // The child is borrowed from the topology and handed back on every path.
        CDtmForSystemTag dfst(Self()->m_spContainer, bsChildSystemTag);
        if (!XT_CHECK(dfst.m_spDtm, "0 != (IDtm*)dfst")) return S_FALSE;
        bool bSupp = false;
        if (!XT_CHECK(SUCCEEDED(Self()->ValidateProtocol(dfst.m_spDtm, &bSupp)),
                      "(((HRESULT)(ValidateProtocol(dfst, bSupp))) >= 0)"))
            return S_FALSE;
        *pvbRes = bSupp ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

    HRESULT ValidateRemoveChild(BSTR bsChildSystemTag, VARIANT_BOOL* pvbSuccess) override {
        XT_TRACE_FUNCTION("CxtFDT_FdtCommunicationImpl::ValidateRemoveChild()");
        EDtmState eDtmState = dsNOTHING;
        if (GetDtmState(&eDtmState) != S_OK) return S_FALSE;
        if (!XT_ASSERT(eDtmState >= dsRUNNING && eDtmState <= dsONLINE)) return S_FALSE;
        if (!XT_ASSERT(pvbSuccess != 0)) return E_INVALIDARG;
        std::lock_guard<std::mutex> hold(m_childTagLock);
        const bool bFound = FindChildTagLocked(bsChildSystemTag) != m_ChildTags.end();
        *pvbSuccess = bFound ? VARIANT_TRUE : VARIANT_FALSE;
        return bFound ? S_OK : S_FALSE;
    }

    HRESULT OnAddChild(BSTR bsChildSystemTag) override {
        XT_TRACE_FUNCTION("CxtFDT_FdtCommunicationImpl::OnAddChild()");
        VARIANT_BOOL vbResult = VARIANT_FALSE;
        HRESULT hRes = Self()->ValidateAddChild(bsChildSystemTag, &vbResult);
        if (!XT_CHECK(SUCCEEDED(hRes) && vbResult == VARIANT_TRUE,
                      "(((HRESULT)(hRes)) >= 0) && vbResult == ((VARIANT_BOOL)-1)"))
            return S_FALSE;
        VARIANT_BOOL vbSuccess = VARIANT_FALSE;
        hRes = SetChildTag(bsChildSystemTag, &vbSuccess);
        if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) return S_FALSE;
        if (!XT_CHECK(VARIANT_FALSE != vbSuccess, "((VARIANT_BOOL)0) != vbSuccess")) return S_FALSE;
        return S_OK;
    }

    HRESULT OnRemoveChild(BSTR bsChildSystemTag) override {
        XT_TRACE_FUNCTION("CxtFDT_FdtCommunicationImpl::OnRemoveChild()");
        std::lock_guard<std::mutex> hold(m_childTagLock);
        const auto it = FindChildTagLocked(bsChildSystemTag);
        if (it == m_ChildTags.end()) return S_FALSE;
        m_ChildTags.erase(it);
        return S_OK;
    }

    // ---- the child-tag list ----

    // Appends a tag (duplicates too; an empty tag stays empty).
    HRESULT SetChildTag(BSTR bsTag, VARIANT_BOOL* pvbSuccess) {
        if (!XT_ASSERT(0 != pvbSuccess)) return E_FAIL;
        *pvbSuccess = VARIANT_FALSE;
        CComBSTR bsCopy(static_cast<int>(SysStringLen(bsTag)), bsTag ? bsTag : u"");
        if (!bsCopy) return E_OUTOFMEMORY;
        const HRESULT hRes = xt::channel::AppendLocked(m_childTagLock, m_ChildTags, std::move(bsCopy));
        if (FAILED(hRes)) return hRes;
        *pvbSuccess = VARIANT_TRUE;
        return S_OK;
    }

    // Appends the tags of the children the frame's topology lists below this channel; on the
    // request handler's main thread (the channel base's message). The list is not emptied first.
    HRESULT InitChildTags() {
        XT_TRACE_FUNCTION("CxtFDT_FdtCommunicationImpl::InitChildTags()");
        CComBSTR bsChannelPath;
        HRESULT hRes = Self()->_GetChannelPath(&bsChannelPath);
        if (FAILED(hRes)) return hRes;
        CComPtr<IFdtContainer> spContainer;
        hRes = Self()->GetContainerForCurrentThread(&spContainer);
        if (FAILED(hRes)) return hRes;
        CComPtr<IFdtTopology> spFdtTopology;
        spContainer->QueryInterface(IID_IFdtTopology, reinterpret_cast<void**>(&spFdtTopology));
        if (!XT_ASSERT(spFdtTopology)) return E_FAIL;
        CComBSTR bsNodes;
        hRes = spFdtTopology->GetChildNodes(Self()->m_bsDtmSystemTag, bsChannelPath, &bsNodes);
        if (FAILED(hRes)) return hRes;
        if (!bsNodes) return S_FALSE;  // nothing that could parse
        CComPtr<IXMLDOMDocument2> spDoc;
        VARIANT_BOOL vbParsed = VARIANT_FALSE;
        hRes = this->LoadXMLDocument(bsNodes, &spDoc, &vbParsed);
        if (FAILED(hRes)) return hRes;
        if (!vbParsed || !spDoc) return S_FALSE;
        CComPtr<IXMLDOMNodeList> spList;
        hRes = spDoc->selectNodes(CComBSTR(u"FDT/DtmChildList/DtmSystemTagList/*"), &spList);
        if (FAILED(hRes)) return hRes;
        if (!spList) return E_FAIL;
        for (;;) {
            CComPtr<IXMLDOMNode> spNode;
            hRes = spList->nextNode(&spNode);
            if (FAILED(hRes)) return hRes;
            if (hRes != S_OK || !spNode) return S_OK;
            CComPtr<IXMLDOMNode> spAttr;
            spNode->selectSingleNode(CComBSTR(u"@systemTag"), &spAttr);
            if (!XT_ASSERT(spAttr)) return E_FAIL;
            CComVariant vTemp;
            hRes = spAttr->get_nodeTypedValue(&vTemp);
            if (FAILED(hRes)) return hRes;
            if (!XT_ASSERT(VT_BSTR == vTemp.vt)) return E_FAIL;
            VARIANT_BOOL vbSuccess = VARIANT_FALSE;
            hRes = SetChildTag(vTemp.bstrVal, &vbSuccess);
            XT_CHECK(SUCCEEDED(hRes) && VARIANT_FALSE != vbSuccess,
                     "(((HRESULT)(hRes)) >= 0) && ((VARIANT_BOOL)0) != vbSuccess");
        }
    }

    // A copy of the child-tag list, in order.
    std::vector<CComBSTR> ChildTags() {
        std::lock_guard<std::mutex> hold(m_childTagLock);
        return m_ChildTags;
    }
    // Empties the child-tag list (before it is built again from the topology).
    void ClearChildTags() {
        std::vector<CComBSTR> gone;  // freed after the lock
        std::lock_guard<std::mutex> hold(m_childTagLock);
        gone.swap(m_ChildTags);
    }

private:
    T* Self() { return static_cast<T*>(this); }

    // The owning DTM's state; S_FALSE (asserted) when there is no DTM that tells it.
    HRESULT GetDtmState(EDtmState* pState, const char* missingText = "spBaseDtm.p != 0") {
        CComPtr<IxtFdtBaseDTM> spBaseDtm;
        if (Self()->m_spDtm)
            Self()->m_spDtm->QueryInterface(IID_IxtFdtBaseDTM, reinterpret_cast<void**>(&spBaseDtm));
        if (!XT_CHECK(spBaseDtm.p != 0, missingText)) return S_FALSE;
        return SUCCEEDED(spBaseDtm->GetDTMState(pState)) ? S_OK : S_FALSE;
    }

    bool LoadRequestDocument(BSTR bsDocument, CComPtr<IXMLDOMDocument2>& spDoc) {
        VARIANT_BOOL vbRes = VARIANT_FALSE;
        const HRESULT hRes = this->LoadXMLDocument(bsDocument, &spDoc, &vbRes);
        return XT_CHECK(SUCCEEDED(hRes) && VARIANT_FALSE != vbRes,
                        "(((HRESULT)(hRes)) >= 0) && (((VARIANT_BOOL)0) != vbRes)");
    }

    // Disconnect and transaction: the same checks, each with its own record and request id.
    HRESULT ReferenceRequest(UINT requestId, BSTR invokeId, BSTR fieldbusFrame, VARIANT_BOOL* pvbSuccess) {
        if (!XT_ASSERT(0 != pvbSuccess)) return E_INVALIDARG;
        *pvbSuccess = VARIANT_FALSE;
        if (!XT_ASSERT(0 != invokeId) || !XT_ASSERT(0 != fieldbusFrame)) return S_FALSE;
        if (requestId == reqTRANSACTION) xt::fdtcomm::TraceRequestDocument(fieldbusFrame);
        if (!XT_CHECK(Self()->m_bCommunicationEnabled, "pT->m_bCommunicationEnabled")) return S_FALSE;
        if (requestId == reqDISCONNECT) xt::fdtcomm::TraceRequestDocument(fieldbusFrame);
        GUID uuid;
        if (!XT_CHECK(xt::fdtcomm::ParseUuid(invokeId, &uuid), "!\"Invalid Argument : invokeId!\"")) return S_FALSE;
        CComPtr<IXMLDOMDocument2> spDoc;
        if (!LoadRequestDocument(fieldbusFrame, spDoc)) return S_FALSE;
        baseRequestInfo* pReq = requestId == reqDISCONNECT ? Self()->CreateDisconnectReqInfo(invokeId, spDoc)
                                                           : Self()->CreateTransactReqInfo(invokeId, spDoc);
        if (!XT_ASSERT(0 != pReq)) return S_FALSE;
        const HRESULT hRes = Self()->ExecuteRequest(requestId, pReq);
        if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) {
            delete pReq;  // refused: the record stayed with this method
            return S_FALSE;
        }
        *pvbSuccess = VARIANT_TRUE;
        return S_OK;
    }

    // The abort's communication reference, written without a prefix or in the HART namespace.
    static HRESULT ReadCommunicationReference(IXMLDOMDocument2* pDoc, CComBSTR& bsCommRef) {
        CComVariant vRef;
        HRESULT hRes = xml_GetParam(pDoc, CComBSTR(u"FDT/Abort/@communicationReference"), &vRef, VT_BSTR);
        if (SUCCEEDED(hRes) && vRef.vt == VT_BSTR && SysStringLen(vRef.bstrVal)) {
            bsCommRef.Attach(vRef.bstrVal);
            vRef.vt = VT_EMPTY;
            return S_OK;
        }
        vRef.Clear();
        hRes = pDoc->setProperty(
            CComBSTR(u"SelectionNamespaces"),
            CComVariant(u"xmlns:a=\"x-schema:FDTHARTCommunicationSchema.xml\" xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\""));
        if (FAILED(hRes)) return hRes;
        hRes = xml_GetParam(pDoc, CComBSTR(u"a:FDT/a:Abort/@communicationReference"), &vRef, VT_BSTR);
        if (FAILED(hRes)) return hRes;
        if (vRef.vt != VT_BSTR) return E_FAIL;
        bsCommRef.Attach(vRef.bstrVal);
        vRef.vt = VT_EMPTY;
        return S_OK;
    }

    // One fdt:BusCategory entry of the supported-protocols document.
    static HRESULT BusCategoryEntry(const GUID& protocol, CComBSTR& bsEntry) {
        LPOLESTR pszBraced = nullptr;
        HRESULT hRes = StringFromCLSID(protocol, &pszBraced);
        if (FAILED(hRes)) return hRes;
        const std::u16string braced(pszBraced);
        CoTaskMemFree(pszBraced);
        const CComBSTR bsGuid(static_cast<int>(braced.size() - 2), braced.c_str() + 1);
        CComPtr<ICatInformation> spCatInfo;
        hRes = CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_ALL, IID_ICatInformation,
                                reinterpret_cast<void**>(&spCatInfo));
        if (!XT_CHECK(SUCCEEDED(hRes) && spCatInfo, "spCatInfo.CoCreateInstance(CLSID_StdComponentCategoriesMgr)"))
            return FAILED(hRes) ? hRes : E_FAIL;
        CComBSTR bsAttribute(u" ");
        LPOLESTR pszDescription = nullptr;
        if (SUCCEEDED(spCatInfo->GetCategoryDesc(protocol, 0, &pszDescription)) && pszDescription) {
            std::u16string_view name(pszDescription);
            const std::size_t at = name.find(xt::fdtcomm::kFieldbusPrefix);
            if (at != std::u16string_view::npos && name.size() > xt::fdtcomm::kFieldbusPrefixLength)
                name.remove_prefix(at + xt::fdtcomm::kFieldbusPrefixLength);
            const CComBSTR bsName(static_cast<int>(name.size()), name.data());
            hRes = FormatFdtBSTR(&bsAttribute, u"busCategoryName=\"%s\" ", bsName.m_str ? bsName.m_str : u"");
            CoTaskMemFree(pszDescription);
            if (FAILED(hRes)) return hRes;
        }
        return FormatFdtBSTR(&bsEntry, u"<fdt:BusCategory busCategory =\"%s\" %s>%s</fdt:BusCategory>", bsGuid.m_str,
                             bsAttribute.m_str, u"<fdt:CommunicationTypeEntry communicationType=\"supported\" />");
    }

    // Sequences are not carried out: the methods only tell whether the DTM could communicate.
    // SequenceBegin passes no result flag (it was set already).
    HRESULT CheckSequenceState(VARIANT_BOOL* pvbResult) {
        EDtmState eDtmState = dsNOTHING;
        if (GetDtmState(&eDtmState) != S_OK) return S_FALSE;
        if (!XT_ASSERT(eDtmState == dsCOMMUNICATIONSET || eDtmState == dsGOINGONLINE || eDtmState == dsGOINGOFFLINE ||
                       eDtmState == dsONLINE))
            return S_FALSE;
        if (pvbResult) *pvbResult = VARIANT_FALSE;
        return S_OK;
    }

    typename std::vector<CComBSTR>::iterator FindChildTagLocked(BSTR bsTag) {
        for (auto it = m_ChildTags.begin(); it != m_ChildTags.end(); ++it)
            if (xt::fdtcomm::SameChildTag(it->m_str, bsTag)) return it;
        return m_ChildTags.end();
    }

    // The system tags of the child DTMs below the channel, in the order they came. Reached from
    // the frame's thread and the request handler's main thread, hence the lock.
    std::mutex m_childTagLock;
    std::vector<CComBSTR> m_ChildTags;
};
