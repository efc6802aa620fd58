// The DTM base's parameter documents and online parameter requests: the parameter document the
// frame reads (tag, device type, channel references, protocol part, exported variables), a
// parameter document the frame applies under the data-set lock with one save request, and the
// frame's upload, download and cancel requests, which first bring a DTM that has communication
// online. Every wait pumps and ends as soon as its event is set. Included at the end of
// xtfdt_basedtmimpl.h.
#pragma once

#include "xtfdt_basedtmimpl.h"
#include "xtfdt_commclientinterfaces.h"
#include "xtfdt_dtmlifecycle.h"
#include "xtfdt_dtmparametersetting.h"
#include "xtfdt_dtmuserlevel.h"
#include "xtfdt_functions_enum.h"
#include "xtfdt_xmlfunctions.h"

namespace xt::dtm {
// The parameter document; its placeholders: storage state, data-set state, device type, tag,
// channel references, protocol information.
inline constexpr const char16_t* kParameterDocument =
    u"<?xml version=\"1.0\"?> <FDT xmlns\t\t\t\t=\"x-schema:DTMParameterSchema.xml\" \txmlns:fdt\t\t\t="
    u"\"x-schema:FDTDataTypesSchema.xml\" \tfdt:storageState\t=\"%s\" \tfdt:dataSetState\t=\"%s\"> \t%s "
    u"\t<DtmDevice fdt:tag=\"%s\"> \t%s\t%s\t</DtmDevice> </FDT> ";
// The ExportedVariables element is created in this namespace because it is the document's default
// one. An element made in another namespace would be written with its own xmlns and would no
// longer belong to the parameter schema.
inline constexpr const char16_t* kParameterNamespace = u"x-schema:DTMParameterSchema.xml";

// An empty text stands as a single space in the document.
inline void SpaceIfEmpty(CComBSTR& text) {
    // A null BSTR has length 0 too, so after this call the text's pointer can go to a %s
    // placeholder without a null test.
    if (text.Length() == 0) text = u" ";
}
}  // namespace xt::dtm

// ---- IDtmParameter ----

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::GetParameters(BSTR, BSTR* pbsResult) {
    XT_TRACE_FUNCTION("CxtFDT_BaseDTMImpl::GetParameters()");
    if (!XT_ASSERT(pbsResult)) return E_INVALIDARG;
    // In a state outside these five the frame gets S_FALSE and *pbsResult is left untouched.
    if (!XT_ASSERT(xt::dtm::InStates(m_eDtmState.load(),
                                     {dsCONFIGURED, dsCOMMUNICATIONSET, dsGOINGONLINE, dsGOINGOFFLINE, dsONLINE})))
        return S_FALSE;

    // The channel references (and a module DTM's module references, which join the protocol part).
    CComBSTR bsChannels, bsModules;
    // Starts as success so that a DTM offering neither interface below passes the common check and
    // gets a single space for its channel part.
    HRESULT hRes = S_OK;
    if (CComPtr<ChannelModulesInterface> spModules = OwnPart<ChannelModulesInterface>())
        hRes = spModules->PrepareXmlChannelModuleRefs(&bsChannels.m_str, &bsModules.m_str);
    else if (CComPtr<IxtFdtChannelContainer4> spChannels = OwnPart<IxtFdtChannelContainer4>())
        hRes = spChannels->PrepareXmlChannelRefs(&bsChannels.m_str);
    if (FAILED(hRes)) return hRes;
    xt::dtm::SpaceIfEmpty(bsChannels);

    CComBSTR bsProtocol;
    if (CComPtr<IxtFdtCommClientParameterProtocol> spProtocol = OwnPart<IxtFdtCommClientParameterProtocol>()) {
        VARIANT_BOOL vbSuccess = VARIANT_FALSE;
        hRes = spProtocol->GetProtocolParameters(&bsProtocol.m_str, &vbSuccess);
        if (FAILED(hRes)) return hRes;
        // A missing protocol part is logged but does not end the read; the document then carries a
        // space in its place.
        if (!vbSuccess) LogFormat(xt::trace::kStateAndActivity, "GetProtocolParameters gave no protocol part\r\n");
    }
    xt::dtm::SpaceIfEmpty(bsProtocol);
    // The module references are appended after the space rule has run, so without a protocol part
    // the last placeholder receives a space followed by the references.
    if (bsModules.Length() != 0) bsProtocol.AppendBSTR(bsModules);

    CComVariant vTag;
    hRes = this->GetParameterValue(CComVariant(static_cast<LONG>(xt::dtm::eTagID)), &vTag);
    if (FAILED(hRes)) return hRes;
    // bstrVal below is a union member, which may be read as a string just when the type is
    // VT_BSTR.
    if (vTag.vt != VT_BSTR) return E_INVALIDARG;
    CComBSTR bsTag;
    // The tag lands inside a quoted attribute, where a raw quote or ampersand would make the
    // document ill-formed, so it is converted first. The channel and protocol parts are markup
    // themselves and go in as they are.
    hRes = Text2XML(vTag.bstrVal, &bsTag.m_str);
    if (FAILED(hRes)) return hRes;
    xt::dtm::SpaceIfEmpty(bsTag);

    LONG lStorageState = 0;
    DWORD dwDataSetState = 0;
    CComBSTR bsStorageState, bsDataSetState;
    if (FAILED(hRes = this->GetStorageState(&lStorageState))) return hRes;
    if (FAILED(hRes = this->GetDataSetState(&dwDataSetState))) return hRes;
    // Both states are read as plain numbers; the casts give each its enum type, which
    // ConvertXMLValueToString needs to choose the matching texts.
    hRes = ConvertXMLValueToString(static_cast<FDT::StorageState>(lStorageState), &bsStorageState.m_str);
    if (FAILED(hRes)) return hRes;
    hRes = ConvertXMLValueToString(static_cast<FDT::DataSetState>(dwDataSetState), &bsDataSetState.m_str);
    if (FAILED(hRes)) return hRes;

    CComBSTR bsText;
    // The arguments must keep the order of the six placeholders, since nothing ties them together
    // but position. A device type that was not set goes in as an empty text.
    hRes = FormatFdtBSTR(&bsText.m_str, xt::dtm::kParameterDocument, bsStorageState.m_str, bsDataSetState.m_str,
                         m_bsDeviceType.m_str ? m_bsDeviceType.m_str : u"", bsTag.m_str, bsChannels.m_str,
                         bsProtocol.m_str);
    if (FAILED(hRes)) return hRes;

    CComPtr<IXMLDOMDocument2> spDoc;
    VARIANT_BOOL vbValid = VARIANT_FALSE;
    hRes = this->LoadXMLDocument(bsText, &spDoc, &vbValid);
    if (FAILED(hRes)) return hRes;
    // Text that does not load as a valid document is still returned with S_OK, just without
    // exported variables. Detach hands the string to the caller, who frees it.
    if (!vbValid || !spDoc) {
        *pbsResult = bsText.Detach();
        return S_OK;
    }
    // The variables are added through the DOM under
    // FDT/DtmDevice/ExportedVariables/fdt:DtmVariables, the same path from which
    // DoParameterSetting reads them back, so the two must change together.
    CComPtr<IXMLDOMNode> spExported, spList;
    hRes = xml_AddElement(spDoc, CComBSTR(u"FDT/DtmDevice"), CComBSTR(u"ExportedVariables"),
                          CComBSTR(xt::dtm::kParameterNamespace), &spExported);
    if (FAILED(hRes)) return hRes;
    if (!XT_ASSERT(spExported)) return E_FAIL;
    hRes = xml_AddElement(spDoc, spExported, CComBSTR(u"fdt:DtmVariables"), CComBSTR(xt::dtm::kFdtDataTypesNamespace),
                          &spList);
    if (FAILED(hRes)) return hRes;
    hRes = xml_AddAttribute(spDoc, spList, CComBSTR(u"name"), CComVariant(u"ExportedVariables"));
    if (FAILED(hRes)) return hRes;

    LONG lCount = 0;
    if (FAILED(hRes = this->ParCollCount(&lCount))) return hRes;
    LONG lExported = 0;
    for (LONG i = 0; i < lCount; ++i) {
        ParInfo sParInfo;
        if (FAILED(this->ParCollItem(i, &sParInfo))) continue;
        // A parameter needs a non-zero export kind and PS_DEVICEREAD. Item flags 0x6 give kind 2
        // (0x6 & 0x3) and pass the first test; 0x4 gives 0 and is skipped.
        if (xt::dtm::ExportKind(sParInfo) == 0 || !(sParInfo.m_dwStatus & PS_DEVICEREAD)) continue;
        // A variable that cannot be added is left out without failing the read, and it does not
        // count as exported.
        if (SUCCEEDED(Self()->AddExportedVariable(spDoc, spList, sParInfo))) ++lExported;
    }
    // With nothing exported the text from before the DOM additions is returned, so the frame does
    // not see an empty variable list.
    if (lExported == 0) {
        *pbsResult = bsText.Detach();
        return S_OK;
    }
    return spDoc->get_xml(pbsResult);
}

// Applies a frame's document: state, user level and XML are checked before the lock is taken, so
// these refusals have nothing to undo. *pvbResult becomes TRUE just when the whole setting
// succeeded.
template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::SetParameters(BSTR, BSTR bsParameters, VARIANT_BOOL* pvbResult) {
    XT_TRACE_FUNCTION("CxtFDT_BaseDTMImpl::SetParameters()");
    if (!XT_ASSERT(pvbResult)) return E_INVALIDARG;
    *pvbResult = VARIANT_FALSE;
    if (!XT_ASSERT(xt::dtm::InStates(m_eDtmState.load(),
                                     {dsCONFIGURED, dsCOMMUNICATIONSET, dsGOINGONLINE, dsGOINGOFFLINE, dsONLINE})))
        return S_FALSE;
    if (!XT_CHECK(m_dwUserLevel > xt::dtm::FUR_OBSERVER, "m_dwUserLevel > FUR_OBSERVER")) return S_FALSE;
    CComPtr<IXMLDOMDocument2> spDoc;
    VARIANT_BOOL vbValid = VARIANT_FALSE;
    if (FAILED(this->LoadXMLDocument(bsParameters, &spDoc, &vbValid)) || !vbValid || !spDoc) return S_FALSE;

    // A lock that could not even be asked for counted no user: there is none to give back.
    if (FAILED(this->LockDataSet(true))) return S_FALSE;
    bool bLocked = false;
    {
        // The mutex is held just long enough to copy the flag and is released before the calls
        // below.
        std::lock_guard<std::mutex> hold(m_dataSetLock);
        bLocked = m_bDataSetLocked;  // another party's lock is not ours to change the data set under
    }
    if (!bLocked) {
        // LockDataSet succeeded and so counted a user even though the lock was not obtained; that
        // count is given back here.
        this->UnlockDataSet();
        return S_FALSE;
    }
    // The whole document's changes lead to one save request.
    Self()->SetDelaySaveRequest(TRUE);
    const HRESULT hRes = Self()->DoParameterSetting(spDoc);
    // The state is set after a failure as well: DoParameterSetting writes the tag and the protocol
    // part before it checks the variables, so a refused document may already have changed data.
    this->SetDataSetState(DSS_VALIDMODIFIED);
    Self()->SetDelaySaveRequest(FALSE);
    this->UnlockDataSet();
    // The result is looked at after the delay is ended and the lock given back, so failure and
    // success share the same cleanup.
    if (FAILED(hRes)) {
        CComBSTR bsMessage;
        Self()->TranslateBaseDtmMessage(2001, &bsMessage.m_str);
        // The message is passed as an argument and not as the format, so a percent sign in a
        // translation is harmless.
        OnError("%S", bsMessage.m_str ? bsMessage.m_str : u"");
        return S_FALSE;
    }
    *pvbResult = VARIANT_TRUE;
    return S_OK;
}

// ---- IDtmOnlineParameter ----

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::CancelAction(BSTR bsInvokeId, VARIANT_BOOL* pvbResult) {
    XT_TRACE_FUNCTION("CxtFDT_BaseDTMImpl::CancelAction()");
    if (!XT_ASSERT(pvbResult)) return E_POINTER;
    *pvbResult = VARIANT_FALSE;
    if (!XT_CHECK(m_dwUserLevel > xt::dtm::FUR_OBSERVER, "m_dwUserLevel > FUR_OBSERVER")) return S_FALSE;
    if (!XT_ASSERT(xt::dtm::InStates(m_eDtmState.load(), {dsCOMMUNICATIONSET, dsGOINGONLINE, dsONLINE})))
        return S_FALSE;
    // Whether a transfer of that id runs is the DTM thread's to decide.
    const HRESULT hRes = SendThreadEvent(ETM_CANCELUPDOWNLOAD, CComVariant(bsInvokeId));
    // Success means the event was sent. The TRUE below therefore does not tell the frame that a
    // transfer was stopped.
    if (FAILED(hRes)) return hRes;
    *pvbResult = VARIANT_TRUE;
    return S_OK;
}

// 1010 is the message reported when the DTM does not get online for a download; UploadRequest
// passes 1009.
template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::DownloadRequest(BSTR bsInvokeId, BSTR bsParameterPath,
                                                                     VARIANT_BOOL* pvbResult) {
    XT_TRACE_FUNCTION("CxtFDT_BaseDTMImpl::DownloadRequest()");
    return TransferRequest(ETM_DOWNLOAD, 1010, bsInvokeId, bsParameterPath, pvbResult);
}

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::UploadRequest(BSTR bsInvokeId, BSTR bsParameterPath,
                                                                   VARIANT_BOOL* pvbResult) {
    XT_TRACE_FUNCTION("CxtFDT_DtmOnlineParameterImpl::UploadRequest()");
    return TransferRequest(ETM_UPLOAD, 1009, bsInvokeId, bsParameterPath, pvbResult);
}

// ---- the online wait and the transfer request ----

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::WaitUntilOnline(bool* pbOnline) {
    *pbOnline = false;
    // Should GetDTMState leave the variable alone, dsNOTHING fails the state test below and the
    // request is refused.
    EDtmState eState = dsNOTHING;
    GetDTMState(&eState);
    if (eState == dsCOMMUNICATIONSET && FAILED(GoOnlineAndWait())) return S_FALSE;
    // eState still holds the value read before going online, which is why dsCOMMUNICATIONSET is
    // accepted here. A DTM that is merely configured or is going offline is turned away.
    if (!xt::dtm::InStates(eState, {dsCOMMUNICATIONSET, dsGOINGONLINE, dsONLINE})) return S_FALSE;
    // Its outcome is read from the state below.
    WaitForOnlineReady();
    GetDTMState(&eState);
    *pbOnline = eState == dsONLINE;
    // S_OK with *pbOnline false means the wait ended without a connection, and TransferRequest
    // then reports a message. S_FALSE means the DTM could not start going online, and the request
    // is refused without one.
    return S_OK;
}

// Shared path of upload and download: bring the DTM online, then hand the request over. It returns
// without waiting for the transfer.
template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::TransferRequest(DWORD dwEvent, DWORD dwNotOnlineMessage,
                                                                     BSTR bsInvokeId, BSTR bsParameterPath,
                                                                     VARIANT_BOOL* pvbResult) {
    // The strings are copied first because the wait below pumps messages, and the request must
    // still have its own id and path afterwards.
    const CComBSTR bsInvoke(bsInvokeId), bsPath(bsParameterPath);
    if (!XT_ASSERT(pvbResult)) return E_POINTER;
    *pvbResult = VARIANT_FALSE;
    if (!XT_CHECK(m_dwUserLevel > xt::dtm::FUR_OBSERVER, "m_dwUserLevel > FUR_OBSERVER")) return S_FALSE;
    bool bOnline = false;
    if (WaitUntilOnline(&bOnline) != S_OK) return S_FALSE;
    if (!bOnline) {
        CComBSTR bsMessage;
        Self()->TranslateBaseDtmMessage(dwNotOnlineMessage, &bsMessage.m_str);
        OnError("%S", bsMessage.m_str ? bsMessage.m_str : u"");
        return S_FALSE;
    }
    // TRUE afterwards means the request was handed over. The outcome of the transfer reaches the
    // frame separately, through OnUploadFinished or OnDownloadFinished with the same invoke id.
    if (FAILED(SendOnlineParamInfo(dwEvent, bsInvoke.m_str ? bsInvoke.m_str : u"", bsPath.m_str ? bsPath.m_str : u"")))
        return S_FALSE;
    *pvbResult = VARIANT_TRUE;
    return S_OK;
}
