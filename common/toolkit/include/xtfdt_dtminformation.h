// What a frame learns of a DTM and asks it to do, as the DTM base answers (included at the end
// of xtfdt_basedtmimpl.h): the function list and function invocation, private dialogs, the FDT
// 1.2.1 environment step and GUI label, the DTM information document with the translation's
// languages, the toolkit messages' texts and the document classification names.
#pragma once

#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"
#include "platform/format.h"
#include "xtfdt_activexinterfaces.h"
#include "xtfdt_basedtmimpl.h"
#include "xtfdt_functions_text.h"
#include "xtfdt_xmlfunctions.h"

namespace xt::dtm {
// The English text of a toolkit message; null for an id the table does not have.
const char* BaseDtmMessageText(DWORD dwId);
// Inserts the external documents, icons and bitmaps the DTM lists for each device type of a DTM
// information document into the device type's entry. A list the DTM cannot give is left out.
HRESULT InsertExternalDocuments(IXMLDOMDocument* pDoc, IxtFdtExtDocument* pExtDocument);

// The function list document; the list of the function container goes where %s stands.
inline constexpr const char16_t* kFunctionsDocument =
    u"<?xml version=\"1.0\"?> <FDT xmlns          =\"x-schema:DTMFunctionsSchema.xml\" \t xmlns:fdt      "
    u"=\"x-schema:FDTDataTypesSchema.xml\" \t xmlns:appId =\"x-schema:FDTApplicationIdSchema.xml\"> \t<Functions "
    u"\t\tlabel    =\"Functions\" \t\tfdt:name =\"\" \t\thelp     =\"\" \t> \t\t%s \t</Functions> </FDT>";
// The DOM helpers take this URI for each fdt: element they make. It has to stay equal to the one
// the documents bind to the fdt prefix, as kFunctionsDocument does; otherwise the new elements
// would belong to another namespace than their neighbours.
inline constexpr const char16_t* kFdtDataTypesNamespace = u"x-schema:FDTDataTypesSchema.xml";
// The DTM information document templates of FDT 1.2 and FDT 1.2.1 frames (RT_HTML resources).
inline constexpr WORD kInformationResource = 2010;
// GetInformation picks this template when Environment2 has stored vsFDT_1_2_1, and the one above
// for any other stored version.
inline constexpr WORD kInformationResource121 = 2011;
// The audit-trail event of a function the frame invokes.
inline constexpr const char* kFunctionInvokedEvent = "Function started";
// The parameter that holds the frame's GUI label of the DTM.
inline constexpr int PAR_ID_SystemLabel = 2;
}  // namespace xt::dtm

// ---- IDtm ----

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::GetFunctions(BSTR bsOperationState, BSTR* pbsResult) {
    // Answers in three steps whose order matters: the operation phase is read from the frame's
    // document, CheckOperationPhase takes it over, and only then is the container asked for its
    // list, which depends on that phase. Apart from a null result pointer, a refusal before the
    // final formatting is S_FALSE.
    TraceScope scope("CxtFDT_BaseDTMImpl::GetFunctions()");
    if (!XT_CHECK(0 != pbsResult, "pbsResult")) return E_INVALIDARG;
    *pbsResult = nullptr;
    const EDtmState eDtmState = m_eDtmState.load();
    if (!XT_CHECK(eDtmState >= dsRUNNING && eDtmState <= dsONLINE,
                  "(dsRUNNING <= eDtmState) && (dsONLINE >= eDtmState)")) {
        *pbsResult = SysAllocString(u"");
        // In the wrong state the frame gets an empty string; the refusals further down leave
        // *pbsResult null. A caller has to cope with both.
        return S_FALSE;
    }
    if (!XT_CHECK(0 != bsOperationState, "bsOperationState")) return S_FALSE;
    CComPtr<IXMLDOMDocument2> spDoc;
    VARIANT_BOOL vbValid = VARIANT_FALSE;
    HRESULT hRes = this->LoadXMLDocument(bsOperationState, &spDoc, &vbValid);
    // A document that does not parse can show up in vbValid alone, with a successful HRESULT, so
    // the result, the flag and the pointer are all tested.
    if (!XT_CHECK(SUCCEEDED(hRes) && vbValid && spDoc, "(((HRESULT)(hRes)) >= 0) && vbValid")) return S_FALSE;
    CComVariant vOperationPhase;
    hRes = xml_GetParam(spDoc, CComBSTR(u"FDT/@operationPhase"), &vOperationPhase, VT_BSTR);
    if (FAILED(hRes)) return S_FALSE;
    hRes = Self()->CheckOperationPhase(vOperationPhase);
    if (!XT_CHECK(SUCCEEDED(hRes), "CheckOperationPhase(vOpPhase)")) return S_FALSE;
    // The container lists the functions of the phase just stored; a DTM without one has none.
    CComBSTR bsList;
    // A missing container leaves bsList null, and the document below then gets a single blank in
    // place of the functions.
    if (CComPtr<IxtFdtActiveXContainer> spFunctions = OwnPart<IxtFdtActiveXContainer>()) {
        hRes = spFunctions->GetActiveXFunctionList(&bsList);
        if (!XT_CHECK(SUCCEEDED(hRes), "spActXCont->GetActiveXFunctionList(&bsFunctionList)")) return S_FALSE;
    }
    // The document text is itself the format string, and its one %s takes the list. Another
    // percent sign put into kFunctionsDocument would be read as a conversion too.
    return FormatFdtBSTR(pbsResult, xt::dtm::kFunctionsDocument, bsList ? bsList.m_str : u" ");
}

// Runs the function the frame names by ID, before this call returns. Two answers must be kept
// apart: *pvbResult tells that the request was accepted and the function was run, while its
// success or failure goes out through OnInvokedFunctionFinished. That event therefore reaches the
// frame while it is still waiting for this call.
template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::InvokeFunctionRequest(BSTR bsInvokeId, BSTR bsFunctionCall,
                                                                          VARIANT_BOOL* pvbResult) {
    TraceScope scope("CxtFDT_BaseDTMImpl::InvokeFunctionRequest()");
    if (!XT_CHECK(0 != pvbResult, "pvbResult")) return E_POINTER;
    *pvbResult = VARIANT_FALSE;
    const EDtmState eDtmState = m_eDtmState.load();
    if (!XT_CHECK(eDtmState >= dsCONFIGURED && eDtmState <= dsONLINE,
                  "(dsCONFIGURED <= eDtmState) && (dsONLINE >= eDtmState)"))
        return S_FALSE;
    // Level 1 and below are refused; level 2 is the first that may start a function.
    if (!XT_CHECK(m_dwUserLevel > 1, "m_dwUserLevel > FUR_OBSERVER")) return S_FALSE;
    if (!XT_CHECK(0 != bsFunctionCall, "bsFunctionCall")) return S_FALSE;
    CComPtr<IXMLDOMDocument2> spDoc;
    VARIANT_BOOL vbValid = VARIANT_FALSE;
    HRESULT hRes = this->LoadXMLDocument(bsFunctionCall, &spDoc, &vbValid);
    if (!XT_CHECK(SUCCEEDED(hRes) && vbValid && spDoc, "(((HRESULT)(hRes)) >= 0) && vbValid")) return S_FALSE;
    CComVariant vFunctionId;
    // The leading * accepts any root element, but FDTFunctionCall must be its direct child. The ID
    // is requested as VT_I4, which is what makes reading lVal below valid.
    hRes = xml_GetParam(spDoc, CComBSTR(u"*/FDTFunctionCall/@func:functionId"), &vFunctionId, VT_I4);
    if (FAILED(hRes)) return S_FALSE;
    SxtFDT_FunctionInfo<T>* pFunctionInfo = nullptr;
    hRes = Self()->GetFunctionInfoFromId(vFunctionId.lVal, &pFunctionInfo);
    // An entry can exist without a method behind it; calling a null member pointer would be
    // undefined, so such an entry is refused like an unknown ID.
    if (!XT_CHECK(SUCCEEDED(hRes) && pFunctionInfo && pFunctionInfo->m_pFunct,
                  "(((HRESULT)(hRes)) >= 0) && pFunctionInfo && pFunctionInfo->m_pFunct"))
        return S_FALSE;
    CComBSTR bsName;
    // The name serves only the event; without one the event goes out with a null name and the
    // function still runs.
    if (pFunctionInfo->m_strName) Self()->GetString(pFunctionInfo->m_strName, &bsName);
    // Sent ahead of the call, so the start is reported even if the function then fails.
    SendFunctionEvent(bsName, CComBSTR(xt::dtm::kFunctionInvokedEvent));
    const HRESULT hrFunction = (Self()->*(pFunctionInfo->m_pFunct))();
    // SUCCEEDED also covers S_FALSE, so a function that answers S_FALSE is reported to the frame
    // as successful.
    const VARIANT_BOOL vbSuccess = SUCCEEDED(hrFunction) ? VARIANT_TRUE : VARIANT_FALSE;
    // The function's outcome reaches the frame only here.
    if (CComPtr<IDtmEvents> spEventSink = CurrentFrameSinks().spEventSink) {
        hRes = spEventSink->OnInvokedFunctionFinished(bsInvokeId, vbSuccess);
        XT_CHECK(SUCCEEDED(hRes), "m_spEventSink->OnInvokedFunctionFinished(bsInvokeId, vbSuccess)");
    } else {
        // With no event sink the outcome is only logged, and the request still counts as accepted.
        LogFormat(xt::trace::kStateAndActivity,
                  "CxtFDT_BaseDTMImpl::InvokeFunctionRequest() - no frame to tell that the function finished\r\n");
    }
    *pvbResult = VARIANT_TRUE;
    return S_OK;
}

// Keeps the frame's permission for private dialogs and passes it on to the receivers of Broadcast.
// Outside the states from dsCONFIGURED to dsONLINE nothing is stored or sent.
template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::PrivateDialogEnabled(VARIANT_BOOL vbEnabled,
                                                                         VARIANT_BOOL* pvbResult) {
    TraceScope scope("CxtFDT_BaseDTMImpl::PrivateDialogEnabled()");
    // Its sibling methods refuse a null result pointer too.
    if (!XT_CHECK(0 != pvbResult, "pvbResult")) return E_POINTER;
    *pvbResult = VARIANT_FALSE;
    const EDtmState eDtmState = m_eDtmState.load();
    if (!XT_CHECK(eDtmState >= dsCONFIGURED && eDtmState <= dsONLINE,
                  "(dsCONFIGURED <= eDtmState) && (dsONLINE >= eDtmState)"))
        return S_FALSE;
    // Stored before the broadcast, so a receiver that reads the flag while handling the message
    // finds the new value. Any nonzero input becomes TRUE here, whereas the message carries the
    // number as given: VARIANT_TRUE is stored as 1 and sent as -1.
    m_bPrivateDialogEnabled.store(vbEnabled != 0 ? TRUE : FALSE);
    Broadcast(CComVariant(static_cast<int>(AXMSG_PRIVATE_DIALOGS)), CComVariant(static_cast<SHORT>(vbEnabled)));
    *pvbResult = VARIANT_TRUE;
    return S_OK;
}

// ---- IDtm2 ----

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::Environment2(BSTR bsSystemTag, IFdtContainer* pContainer,
                                                                 BSTR bsFrameInfo, VARIANT_BOOL* pvbResult) {
    // Takes the frame's container and version in a fixed order: EnvPart1, the version from the
    // frame information, EnvPart2, and last the additional event sink of a 1.2.1 frame. *pvbResult
    // turns true only when the whole sequence has passed. Null arguments are E_INVALIDARG, later
    // refusals S_FALSE.
    TraceScope scope("CxtFDT_BaseDTMImpl::Environment2()");
    if (!XT_CHECK(0 != pvbResult, "pvbResult")) return E_INVALIDARG;
    *pvbResult = VARIANT_FALSE;
    if (!XT_CHECK(0 != bsSystemTag, "bsSystemTag") || !XT_CHECK(0 != bsFrameInfo, "bsFrameInfo") ||
        !XT_CHECK(0 != pContainer, "pContainer"))
        return E_INVALIDARG;
    HRESULT hRes = EnvPart1(bsSystemTag, pContainer);
    if (!XT_CHECK(SUCCEEDED(hRes), "EnvPart1(bsSystemTag, pContainer)")) return S_FALSE;
    // Null was refused above; this catches strings that are present but empty. EnvPart1 has
    // already run by then.
    if (!XT_CHECK(SysStringLen(bsSystemTag) > 0 && SysStringLen(bsFrameInfo) > 0,
                  "SysStringLen(bsSystemTag) > 0 && SysStringLen(bsFrameInfo) > 0"))
        return S_FALSE;
    CComPtr<IXMLDOMDocument2> spDoc;
    VARIANT_BOOL vbValid = VARIANT_FALSE;
    hRes = this->LoadXMLDocument(bsFrameInfo, &spDoc, &vbValid);
    if (!XT_CHECK(SUCCEEDED(hRes) && vbValid && spDoc, "(((HRESULT)(hRes)) >= 0) && vbValid")) return S_FALSE;
    // The start value -1 is no accepted version number, so a number that is never filled in fails
    // the version test below. That is why a failed read only needs a log entry: major 1 and minor
    // 2 with the release left at -1 is refused.
    LONG lMajor = -1, lMinor = -1, lRelease = -1;
    const std::pair<const char16_t*, LONG*> numbers[] = {
        {u"FDT/FrameVersion/fdtvers:FDTVersion/@major", &lMajor},
        {u"FDT/FrameVersion/fdtvers:FDTVersion/@minor", &lMinor},
        {u"FDT/FrameVersion/fdtvers:FDTVersion/@release", &lRelease}};
    for (const auto& [path, number] : numbers)
        if (FAILED(GetXMLValue(number, spDoc, CComBSTR(path))))
            LogFormat(xt::trace::kStateAndActivity, "CxtFDT_BaseDTMImpl::Environment2() - no %S\r\n", path);
    // Only 1.2.0 and 1.2.1 pass; 1.3.0 fails on the minor number and 1.2.2 on the release.
    if (lMajor != 1 || lMinor != 2 || (lRelease != 0 && lRelease != 1)) {
        LogAssertion(__FILE__, __LINE__, "!\"Frame provides unsupported FDT version!\"");
        return S_FALSE;
    }
    if (lRelease == 1) {
        // The version is stored before the channels hear of it and before EnvPart2 runs, so code
        // reached from either already sees the new one. GetInformation reads it as well, to choose
        // its template.
        m_vsFdtFrameVersion.store(vsFDT_1_2_1);
        if (CComPtr<IxtFdtChannelContainer4> spChannels = OwnPart<IxtFdtChannelContainer4>())
            spChannels->Broadcast(CComVariant(static_cast<int>(XTFDT_MSG_FRAME_VERSION)), CComVariant(1));
    } else {
        m_vsFdtFrameVersion.store(vsFDT_1_2);
    }
    hRes = EnvPart2(pContainer);
    if (!XT_CHECK(SUCCEEDED(hRes), "EnvPart2(pContainer)")) return S_FALSE;
    if (lRelease == 1) {
        // The frame is queried before m_frameLock is taken: a call into foreign code under the
        // lock could come back into the DTM and block on the same mutex.
        CComPtr<IDtmEvents2> spEvents2;
        pContainer->QueryInterface(IID_IDtmEvents2, reinterpret_cast<void**>(&spEvents2));
        // A 1.2.1 frame without IDtmEvents2 is still accepted; the sink then becomes null, so
        // users of m_spEvent2Sink have to test it.
        if (!spEvents2)
            LogFormat(xt::trace::kStateAndActivity,
                      "CxtFDT_BaseDTMImpl::Environment2() - the frame offers no IDtmEvents2\r\n");
        std::lock_guard<std::mutex> hold(m_frameLock);
        m_spEvent2Sink = spEvents2;
    }
    *pvbResult = VARIANT_TRUE;
    return S_OK;
}

// Reads the label from the frame's document and stores it in the parameter PAR_ID_SystemLabel. The
// parameter handler is fetched first, since without it there is nowhere to put the label and
// parsing would be wasted.
template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::SetSystemGuiLabel(BSTR bsSystemGuiLabel, VARIANT_BOOL* pbResult) {
    TraceScope scope("CxtFDT_BaseDTMImpl::SetSystemGuiLabel()");
    if (!XT_CHECK(0 != bsSystemGuiLabel, "bsSystemGuiLabel") || !XT_CHECK(0 != pbResult, "pbResult"))
        return E_INVALIDARG;
    *pbResult = VARIANT_FALSE;
    CComPtr<IxtFdtParameterHandler4> spParameters = OwnPart<IxtFdtParameterHandler4>();
    if (!XT_CHECK(spParameters, "spParHandler")) return S_FALSE;
    CComPtr<IXMLDOMDocument2> spDoc;
    VARIANT_BOOL vbValid = VARIANT_FALSE;
    HRESULT hRes = this->LoadXMLDocument(bsSystemGuiLabel, &spDoc, &vbValid);
    if (!XT_CHECK(SUCCEEDED(hRes) && vbValid && spDoc, "(((HRESULT)(hRes)) >= 0) && vbValid")) return S_FALSE;
    CComBSTR bsLabel;
    bool bPresent = false;
    // The double slash finds SystemGuiLabel at any depth. bPresent, not the length of bsLabel,
    // decides whether the parameter is set.
    hRes = GetOptXMLValue(&bsLabel, &bPresent, spDoc, CComBSTR(u"//SystemGuiLabel/@fdt:systemGuiLabel"));
    if (FAILED(hRes)) return S_FALSE;
    if (bPresent)
        hRes = spParameters->SetParameterValue(CComVariant(xt::dtm::PAR_ID_SystemLabel), CComVariant(bsLabel));
    // Stricter than FAILED: S_FALSE from the parameter handler also counts as a refusal. When the
    // attribute is absent, hRes is still the answer of GetOptXMLValue.
    if (hRes != S_OK) return S_FALSE;
    *pbResult = VARIANT_TRUE;
    return S_OK;
}

// ---- IDtmInformation ----

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::GetInformation(BSTR* pbsResult) {
    // Builds the answer in layers: the template for the frame's version, for a 1.2.1 frame the
    // external documents, then the translation's languages. The last two layers are optional, and
    // if one cannot be applied to the text, the document goes on as it stood before.
    TraceScope scope("CxtFDT_BaseDTMImpl::GetInformation()");
    const EDtmState eDtmState = m_eDtmState.load();
    if (!XT_CHECK(eDtmState >= dsNEWENABLED && eDtmState <= dsONLINE,
                  "(dsNEWENABLED <= eDtmState) && (dsONLINE >= eDtmState)"))
        return S_FALSE;
    if (!XT_CHECK(0 != pbsResult, "pbsResult")) return E_INVALIDARG;
    *pbsResult = nullptr;
    const bool bFrame121 = m_vsFdtFrameVersion.load() == vsFDT_1_2_1;
    CComBSTR bsInformation;
    HRESULT hRes = LoadHtmlResource(bFrame121 ? xt::dtm::kInformationResource121 : xt::dtm::kInformationResource,
                                    &bsInformation, xt::ThisModule());
    if (FAILED(hRes)) return E_FAIL;
    if (bFrame121) {
        // Only the 1.2.1 template is extended; a 1.2 frame gets its document without external
        // documents even if the DTM has some.
        if (CComPtr<IxtFdtExtDocument> spExtDocument = OwnPart<IxtFdtExtDocument>()) {
            CComPtr<IXMLDOMDocument2> spDoc;
            VARIANT_BOOL vbValid = VARIANT_FALSE;
            hRes = this->LoadXMLDocument(bsInformation, &spDoc, &vbValid);
            if (FAILED(hRes)) return hRes;
            if (vbValid && spDoc) {
                // The insertion happens inside the macro's argument, so XT_ASSERT has to evaluate
                // that argument in each build. A failure does not end the method.
                XT_ASSERT(SUCCEEDED(xt::dtm::InsertExternalDocuments(spDoc, spExtDocument)));
                CComBSTR bsXml;
                // The text is exchanged only for a non-empty one; otherwise the template stays in
                // use.
                if (SUCCEEDED(spDoc->get_xml(&bsXml)) && bsXml.Length() > 0) bsInformation = bsXml;
            }
        }
    }
    CComBSTR bsResult;
    hRes = VerifySupportedLanguages(bsInformation, &bsResult);
    if (!XT_CHECK(SUCCEEDED(hRes) && bsResult, "VerifySupportedLanguages(bsDtmInfo, pbsResult)")) {
        // The frame still gets the document, with the languages it was written with.
        bsResult = bsInformation;
    }
    *pbsResult = bsResult.Detach();
    return S_OK;
}

// ---- services of the base ----

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::VerifySupportedLanguages(BSTR bsDtmInfoDoc,
                                                                             BSTR* pbsDtmInfoDoc) {
    // Replaces the fdt:SupportedLanguages element of the information document by one built from
    // the translation's list. If there is nothing to put in, the caller gets a copy of its
    // document and S_OK. An error leaves the result null, and GetInformation then falls back to
    // the document it passed in.
    TraceScope scope("CxtFDT_BaseDTMImpl::VerifySupportedLanguages");
    if (!XT_CHECK(0 != pbsDtmInfoDoc, "pbsDtmInfoDoc")) return E_POINTER;
    *pbsDtmInfoDoc = nullptr;
    LONG nLanguages = 0;
    CComPtr<IxtFdtTranslation> spTranslation = OwnPart<IxtFdtTranslation>();
    // No translation, a failed count and a count of zero are treated alike: the languages written
    // in the document stay.
    if (!spTranslation || FAILED(spTranslation->GetSupportedLanguageCount(&nLanguages)) || nLanguages <= 0) {
        *pbsDtmInfoDoc = xt::CopyBstr(bsDtmInfoDoc);
        return S_OK;
    }
    CComPtr<IXMLDOMDocument2> spDoc;
    VARIANT_BOOL vbValid = VARIANT_FALSE;
    HRESULT hRes = this->LoadXMLDocument(bsDtmInfoDoc, &spDoc, &vbValid);
    if (FAILED(hRes)) return hRes;
    if (!vbValid || !spDoc) {
        *pbsDtmInfoDoc = xt::CopyBstr(bsDtmInfoDoc);
        return S_OK;
    }
    const CComBSTR bsNamespace(xt::dtm::kFdtDataTypesNamespace);
    CComPtr<IXMLDOMNode> spLanguages;
    // The new element is filled while it hangs nowhere in the document and swapped in at the end,
    // once the list is complete.
    hRes = spDoc->createNode(CComVariant(static_cast<int>(NODE_ELEMENT)), CComBSTR(u"fdt:SupportedLanguages"),
                             bsNamespace, &spLanguages);
    if (FAILED(hRes)) return hRes;
    if (!XT_CHECK(spLanguages, "spSupportedLanguages")) return E_FAIL;
    for (LONG i = 0; i < nLanguages; ++i) {
        DWORD lcid = 0;
        hRes = spTranslation->GetSupportedLanguageByIndex(i, &lcid);
        // One unreadable language gives up the whole exchange, so the frame is not told a
        // shortened list.
        if (FAILED(hRes)) return hRes;
        CComPtr<IXMLDOMNode> spLanguage;
        hRes = xml_AddElement(spDoc, spLanguages, CComBSTR(u"fdt:LanguageId"), bsNamespace, &spLanguage);
        if (FAILED(hRes)) return hRes;
        if (!XT_CHECK(spLanguage, "spLanguageId")) return E_FAIL;
        // The locale ID goes in as a number, for example 1033 for US English.
        hRes = xml_AddAttribute(spDoc, spLanguage, CComBSTR(u"languageId"), CComVariant(lcid));
        if (FAILED(hRes)) return hRes;
    }
    CComPtr<IXMLDOMNode> spDeviceType;
    // selectSingleNode answers the first match, so the list is exchanged in the first
    // fdt:DtmDeviceType. Without a match it returns S_FALSE and a null node, which FAILED does not
    // catch; hence the pointer test after it.
    hRes = spDoc->selectSingleNode(CComBSTR(u"FDT/DtmInfo/DtmDeviceTypes/fdt:DtmDeviceType"), &spDeviceType);
    if (FAILED(hRes)) return hRes;
    if (!XT_CHECK(spDeviceType, "spDtmDeviceType")) return E_FAIL;
    CComPtr<IXMLDOMNode> spOldLanguages;
    hRes = spDeviceType->selectSingleNode(CComBSTR(u"fdt:SupportedLanguages"), &spOldLanguages);
    if (FAILED(hRes)) return hRes;
    if (!XT_CHECK(spOldLanguages, "spOldSupportedLanguages")) return E_FAIL;
    CComPtr<IXMLDOMNode> spReplaced;
    // replaceChild puts the new element exactly where the old one stood, so the order of the
    // siblings is kept. Appending it instead would move it to the end of the device type.
    hRes = spDeviceType->replaceChild(spLanguages, spOldLanguages, &spReplaced);
    if (FAILED(hRes)) return hRes;
    return spDoc->get_xml(pbsDtmInfoDoc);
}

// Looks for the message in the translation first and falls back to the built-in English text. An
// ID that neither knows gives S_OK with a null *pbsMessage, so callers have to test the pointer. A
// returned string belongs to the caller.
template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::TranslateBaseDtmMessage(DWORD dwId, BSTR* pbsMessage) {
    TraceScope scope("CxtFDT_BaseDTMImpl::TranslateBaseDtmMessage()");
    if (!XT_CHECK(0 != pbsMessage, "pbsMessage")) return E_POINTER;
    *pbsMessage = nullptr;
    if (CComPtr<IxtFdtTranslation> spTranslation = OwnPart<IxtFdtTranslation>()) {
        // The ID becomes part of the selection path: for 12 it ends in Message[@id="12"]. It is a
        // number, so it cannot break the quoting.
        const CComBSTR bsPath(
            xt::StringFormatW(u"localization/ToolkitMessages/Message[@id=\"%d\"]", static_cast<int>(dwId)).c_str());
        BSTR bsText = nullptr;
        VARIANT_BOOL vbTranslated = VARIANT_FALSE;
        // Both the plain S_OK and the flag are needed; only then does the string pass to the
        // caller.
        if (spTranslation->TranslateString(bsPath, &bsText, &vbTranslated) == S_OK && vbTranslated) {
            *pbsMessage = bsText;
            return S_OK;
        }
        // A string handed back without a translation still belongs to this method. SysFreeString
        // accepts null, so the case of no string needs no test.
        SysFreeString(bsText);
    }
    if (const char* text = xt::dtm::BaseDtmMessageText(dwId)) *pbsMessage = CComBSTR(text).Detach();
    return S_OK;
}

// Returns a newly allocated BSTR, which the caller has to free.
template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
BSTR CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::GetDocumentClassificationName(int nClassification) {
    return SysAllocString(xt::dtm::DocumentClassificationText(nClassification));
}
