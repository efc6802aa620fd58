// The FDT interface through which the frame connects a user interface it created to its DTM
// (Init) and lets it go (PrepareToRelease). T is the user-interface class on
// CxtFDT_IDtmActiveXImplEx; both run on its home thread.
#pragma once

#include "platform/messagebox.h"
#include "xtfdt_baseactiveximpl.h"

namespace xt::actx {
// What Init asks the DTM's function list with: every function, whatever the phase.
inline constexpr const char16_t* kOperationPhaseDocument =
    u"<?xml version=\"1.0\" ?><FDT xmlns=\"x-schema:FDTOperationPhaseSchema.xml\"\t\toperationPhase=\"notSupported\"/>";
// Room for the formatted path with its terminator. The longest path used here, the
// StandardFunction one, needs 31 characters before the number, at most 11 for a LONG and one
// bracket: 43 in all.
inline constexpr std::size_t kFunctionPathChars = 200;

// A path formatted with the function id.
inline CComBSTR FunctionPath(const char* szFormat, LONG lFunctionId) {
    // With "//Function[@functionId=%ld]" and id 12 the result is //Function[@functionId=12].
    char path[kFunctionPathChars];
    xt::FormatA(path, sizeof(path), szFormat, lFunctionId);
    return CComBSTR(path);
}
}  // namespace xt::actx

// Holds no data of its own: what Init learns is stored in members of T, and PrepareToRelease works
// from the same members. T must derive from this class, as Self() casts to it unchecked.
template <class T, const CLSID* pClsid>
class CxtFDT_IDtmActiveXControlImpl : public xt::DispatchImpl<IDtmActiveXControl> {
public:
    // The lambda takes the arguments by reference, so RunAtHome has to finish it before returning.
    HRESULT Init(BSTR bsInvokeId, BSTR bsFunctionCall, IUnknown* pDtm, VARIANT_BOOL* pvbResult) override {
        return Self()->RunAtHome([&] { return InitAtHome(bsInvokeId, bsFunctionCall, pDtm, pvbResult); });
    }
    HRESULT PrepareToRelease(VARIANT_BOOL* pvbResult) override {
        return Self()->RunAtHome([&] { return PrepareToReleaseAtHome(pvbResult); });
    }

private:
    T* Self() { return static_cast<T*>(this); }

    // Refusals mostly come back as S_FALSE, which SUCCEEDED accepts, so a caller has to test for
    // S_OK or read *pvbResult. The flag turns true only at the very end, after every step has
    // worked.
    HRESULT InitAtHome(BSTR bsInvokeId, BSTR bsFunctionCall, IUnknown* pDtm, VARIANT_BOOL* pvbResult);
    HRESULT PrepareToReleaseAtHome(VARIANT_BOOL* pvbResult);
    // Steps 4 and 5 of Init and the unregistration: with the DTM's management interface, or the
    // older container registration.
    HRESULT Register(bool* pbManaged);
    // Needs m_spUnkBusiness and m_bsInvokeID as they were at registration, so it has to run before
    // either is cleared.
    HRESULT Unregister();
    // Steps 7 to 10: the function's application id, name and operation phase.
    HRESULT ReadFunction();
};

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_IDtmActiveXControlImpl<T, pClsid>::InitAtHome(BSTR bsInvokeId, BSTR bsFunctionCall, IUnknown* pDtm,
                                                             VARIANT_BOOL* pvbResult) {
    XT_TRACE_FUNCTION("CxtFDT_IDtmActiveXControlImpl::Init()");
    T& ui = *Self();
    if (!XT_CHECK(0 != pvbResult, "0 != pvbResult")) return E_POINTER;
    *pvbResult = VARIANT_FALSE;
    if (!XT_CHECK(0 != pDtm, "0 != pDtm")) return S_FALSE;
    if (!XT_CHECK(0 != bsFunctionCall, "0 != bsFunctionCall")) return S_FALSE;
    if (!XT_CHECK(0 != bsInvokeId, "0 != bsInvokeId")) return S_FALSE;
    // A non-empty invoke id marks the object as initialised. A second Init is refused here, before
    // it can overwrite the first one's state.
    if (!XT_CHECK(ui.m_bsInvokeID.Length() == 0, "m_bsInvokeID.Length() == 0")) return S_FALSE;
    ui.m_bsInvokeID = bsInvokeId;
    // Catches an invoke id that is not null but has no characters; it could not serve as the mark.
    if (!XT_CHECK(ui.m_bsInvokeID.Length() != 0, "m_bsInvokeID.Length() != 0")) {
        ui.m_bsInvokeID.Empty();
        return S_FALSE;
    }
    pDtm->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(&ui.m_spUnkBusiness));
    if (!XT_CHECK(ui.m_spUnkBusiness, "m_spUnkBusiness")) {
        ui.m_bsInvokeID.Empty();
        return S_FALSE;
    }
    pDtm->QueryInterface(IDtm::iid, reinterpret_cast<void**>(&ui.m_spDtm));
    // Only reported, not a reason to stop here. Without IDtm, ReadFunction has no function list to
    // ask for and Init ends there with E_FAIL.
    XT_CHECK(ui.m_spDtm, "m_spDtm");
    ui.m_bsFunctionCall = bsFunctionCall;

    // Remembers which registration was used, because only a DTM with the management interface is
    // sent the lock message at the end.
    bool bManaged = false;
    if (FAILED(Register(&bManaged))) {
        // Nothing is registered: the object may be initialised again.
        ui.m_bsInvokeID.Empty();
        ui.m_bsFunctionCall.Empty();
        ui.m_spUnkBusiness.Release();
        ui.m_spDtm.Release();
        return S_FALSE;
    }
    LONG lFunctionId = 0;
    if (FAILED(ui.GetFunctionId(ui.m_bsFunctionCall, &lFunctionId))) {
        // Comes before the members are cleared, since it finds the DTM through m_spUnkBusiness and
        // names this object by m_bsInvokeID.
        Unregister();
        ui.m_bsInvokeID.Empty();
        ui.m_bsFunctionCall.Empty();
        ui.m_spUnkBusiness.Release();
        ui.m_spDtm.Release();
        return S_FALSE;
    }
    // Zero stands for no known application id. ReadFunction replaces it only when the function
    // list gives one.
    ui.m_dwApplicationId = 0;
    ui.m_lFunctionId = lFunctionId;
    HRESULT hRes = ReadFunction();
    if (hRes != S_OK) return hRes;

    // Uses the id exactly as ReadFunction left it; the fallback by name that follows changes the
    // stored id but not this type.
    DWORD dwType = xt::actx::DialogTypeOf(ui.m_dwApplicationId, ui.m_dwDialogType);
    if (ui.m_dwApplicationId == 0 && ui.m_bsFunctionName == CComBSTR(u"MainOperation"))
        ui.m_dwApplicationId = APPID_MAIN_OPERATION;
    ui.SetDialogType(dwType);

    VARIANT_BOOL vbActiveXInitialized = VARIANT_FALSE;
    hRes = ui.ActiveX_Initialize(pDtm, &vbActiveXInitialized);
    // Both the HRESULT and the flag must report success: S_OK with a false flag still counts as a
    // failure.
    if (!XT_CHECK(SUCCEEDED(hRes) && vbActiveXInitialized, "((VARIANT_BOOL)0) != vbActiveXInitialized")) return S_FALSE;
    if (bManaged) {
        // The DTM counts this user interface as one user of its data-set lock; the invoke id lets
        // it give that lock back when this one leaves.
        CComPtr<IxtFdtDtmEvents> spDtmEvents;
        ui.m_spUnkBusiness->QueryInterface(IxtFdtDtmEvents::iid, reinterpret_cast<void**>(&spDtmEvents));
        if (!XT_CHECK(spDtmEvents != 0, "spDtmEvents != 0")) return S_FALSE;
        // Sent only after ActiveX_Initialize has succeeded, so a user interface that fails to
        // start never asks for the lock.
        hRes = spDtmEvents->DtmMessage(CComVariant(static_cast<int>(DTMEVENT_LOCK_DATASET)), CComVariant(ui.m_bsInvokeID));
        if (!XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(hRes)) >= 0)")) return S_FALSE;
    }
    *pvbResult = VARIANT_TRUE;
    return S_OK;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_IDtmActiveXControlImpl<T, pClsid>::Register(bool* pbManaged) {
    T& ui = *Self();
    // The DTM is given the controlling unknown, so it holds the COM identity of the whole object
    // rather than one of its interfaces.
    IUnknown* pSelf = ui.ControllingUnknown();
    CComPtr<IxtFdtActiveXManagement> spManagement;
    ui.m_spUnkBusiness->QueryInterface(IxtFdtActiveXManagement::iid, reinterpret_cast<void**>(&spManagement));
    if (spManagement) {
        *pbManaged = true;
        // Every failure becomes E_FAIL, while success codes such as S_FALSE become S_OK, so Init
        // needs only one FAILED test.
        const HRESULT hRes = spManagement->RegisterActiveX(ui.m_bsInvokeID, pSelf, 0);
        return XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(hRes)) >= 0)") ? S_OK : E_FAIL;
    }
    // Only a log entry; registration goes on through the container interface.
    LogAssertion(__FILE__, __LINE__, "The method IxtFdtActiveXContainer::SetActiveX is depreciated");
    CComPtr<IxtFdtActiveXContainer> spAxCtr;
    ui.m_spUnkBusiness->QueryInterface(IxtFdtActiveXContainer::iid, reinterpret_cast<void**>(&spAxCtr));
    if (!XT_CHECK(spAxCtr, "spAxCtr")) return E_FAIL;
    return SUCCEEDED(spAxCtr->SetActiveX(ui.m_bsInvokeID, pSelf)) ? S_OK : E_FAIL;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_IDtmActiveXControlImpl<T, pClsid>::Unregister() {
    T& ui = *Self();
    // Queries the DTM again in the same order as Register, so the object leaves by the way it came
    // in.
    if (!ui.m_spUnkBusiness) return E_FAIL;
    CComPtr<IxtFdtActiveXManagement> spManagement;
    ui.m_spUnkBusiness->QueryInterface(IxtFdtActiveXManagement::iid, reinterpret_cast<void**>(&spManagement));
    // A refusal by the DTM gives S_FALSE, which is not a FAILED code. PrepareToRelease therefore
    // compares with S_OK.
    if (spManagement) return SUCCEEDED(spManagement->UnregisterActiveX(ui.m_bsInvokeID)) ? S_OK : S_FALSE;
    CComPtr<IxtFdtActiveXContainer> spActXCtr;
    ui.m_spUnkBusiness->QueryInterface(IxtFdtActiveXContainer::iid, reinterpret_cast<void**>(&spActXCtr));
    if (!XT_CHECK(spActXCtr, "spActXCtr")) return E_FAIL;
    // The container way has no separate call for leaving: the same invoke id is set again with a
    // null object.
    return spActXCtr->SetActiveX(ui.m_bsInvokeID, nullptr);
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_IDtmActiveXControlImpl<T, pClsid>::ReadFunction() {
    // Takes the application id and name from the DTM's function list, and the operation phase from
    // the call document given to Init. An unreadable list gives E_FAIL and an unreadable call
    // document S_FALSE; Init stops on both.
    T& ui = *Self();
    CComBSTR bsFunctions;
    VARIANT_BOOL vbSuccess = VARIANT_FALSE;
    CComPtr<IXMLDOMDocument2> spFunctions;
    HRESULT hRes = ui.m_spDtm ? ui.m_spDtm->GetFunctions(CComBSTR(xt::actx::kOperationPhaseDocument), &bsFunctions)
                              : E_NOINTERFACE;
    if (SUCCEEDED(hRes) && bsFunctions) hRes = ui.LoadXMLDocument(bsFunctions, &spFunctions, &vbSuccess);
    // Also catches a successful GetFunctions that returned no text: the load is then skipped and
    // vbSuccess is still false.
    if (!XT_CHECK(SUCCEEDED(hRes) && vbSuccess && spFunctions, "vbSuccess")) return E_FAIL;

    CComPtr<IXMLDOMNode> spNode;
    // Standard functions are searched first, other functions only when none has the id. Finding
    // neither is no error and leaves the application id at zero.
    spFunctions->selectSingleNode(xt::actx::FunctionPath("//StandardFunction[@functionId=%ld]", ui.m_lFunctionId),
                                  &spNode);
    if (!spNode)
        spFunctions->selectSingleNode(xt::actx::FunctionPath("//Function[@functionId=%ld]", ui.m_lFunctionId), &spNode);
    if (spNode) {
        CComBSTR bsApplicationId;
        bool bPresent = false;
        hRes = GetOptXMLValue(&bsApplicationId, &bPresent, spNode, CComBSTR(u"appId:ApplicationId/@applicationId"));
        if (FAILED(hRes)) return S_FALSE;
        if (bPresent) {
            const std::string text = xt::Utf16ToAnsi(std::u16string_view(bsApplicationId.m_str ? bsApplicationId.m_str : u"",
                                                                          bsApplicationId.Length()));
            ui.m_dwApplicationId = xt::actx::ApplicationIdOf(text.c_str());
            // An id text that ApplicationIdOf does not know is reported, but reading goes on with
            // zero.
            XT_CHECK(ui.m_dwApplicationId != 0, "false");
        }
    }
    CComPtr<IXMLDOMNode> spNamed;
    // The name is taken from the first element of whatever kind that carries the id, so it can be
    // found where the two searches above matched nothing.
    spFunctions->selectSingleNode(xt::actx::FunctionPath("//*[@functionId=%ld]", ui.m_lFunctionId), &spNamed);
    if (spNamed) {
        bool bPresent = false;
        if (FAILED(GetOptXMLValue(&ui.m_bsFunctionName, &bPresent, spNamed, CComBSTR(u"@fdt:name")))) return S_FALSE;
    }

    CComPtr<IXMLDOMDocument2> spCall;
    // The first load left this true; without the reset it could vouch for a second load that never
    // set it.
    vbSuccess = VARIANT_FALSE;
    hRes = ui.LoadXMLDocument(ui.m_bsFunctionCall, &spCall, &vbSuccess);
    if (!XT_CHECK(SUCCEEDED(hRes) && vbSuccess && spCall, "spXMLDoc")) return S_FALSE;
    CComBSTR bsPhase;
    bool bPresent = false;
    // A call document without the phase attribute is accepted and leaves the phase at zero.
    ui.m_dwOperationPhase = 0;
    if (SUCCEEDED(GetOptXMLValue(&bsPhase, &bPresent, spCall, CComBSTR(u"*/FDTFunctionCall/@ops:operationPhase"))) &&
        bPresent) {
        const std::string text =
            xt::Utf16ToAnsi(std::u16string_view(bsPhase.m_str ? bsPhase.m_str : u"", bsPhase.Length()));
        xt::actx::OperationPhaseOf(text.c_str(), &ui.m_dwOperationPhase);
    }
    return S_OK;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_IDtmActiveXControlImpl<T, pClsid>::PrepareToReleaseAtHome(VARIANT_BOOL* pvbResult) {
    XT_TRACE_FUNCTION("CxtFDT_IDtmActiveXControlImpl::PrepareToRelease()");
    T& ui = *Self();
    if (!XT_CHECK(pvbResult != 0, "pvbResult != 0")) return E_POINTER;
    *pvbResult = VARIANT_FALSE;
    // The question is asked only from state dsCOMMUNICATIONSET upwards and only if something was
    // written or stored. If both flags are set, the write to the device decides and the upload
    // question is shown.
    if (ui.m_dwDTMState >= dsCOMMUNICATIONSET && (ui.m_bWrittenToDevice || ui.m_bStoredToDataSet)) {
        const bool bUpload = ui.m_bWrittenToDevice;
        CComBSTR bsText, bsCaption;
        ui.TranslateMessage(bUpload ? XTMSG_UPLOAD_QUESTION : XTMSG_DOWNLOAD_QUESTION, &bsText);
        ui.TranslateMessage(bUpload ? XTMSG_UPLOAD_CAPTION : XTMSG_DOWNLOAD_CAPTION, &bsCaption);
        const std::string text = xt::Utf16ToAnsi(std::u16string_view(bsText.m_str ? bsText.m_str : u"", bsText.Length()));
        const std::string caption =
            xt::Utf16ToAnsi(std::u16string_view(bsCaption.m_str ? bsCaption.m_str : u"", bsCaption.Length()));
        switch (ui.UserMessageBox(text.c_str(), caption.c_str(), kCloseQuestionStyle)) {
            // Nothing has been changed yet at this point, so the frame can call PrepareToRelease
            // again later.
            case IDCANCEL: return S_FALSE;  // the user keeps the user interface open
            case IDYES:
                // The answer to this message is not examined: closing goes on whether or not the
                // DTM accepts the request.
                ui.SendDtmMessage(bUpload ? DTMEVENT_UPLOAD_REQUEST : DTMEVENT_DOWNLOAD_REQUEST, CComVariant(CComBSTR(u"")));
                break;
            default: break;
        }
    }
    ui.SetAxStatus(AXSTATUS_RELEASING);
    VARIANT_BOOL vbActiveXReleased = VARIANT_FALSE;
    // Runs while the object is still registered, so the DTM can still find it by its invoke id
    // during the release. If the release fails, the registration stays.
    const HRESULT hRes = ui.ActiveX_Release(&vbActiveXReleased);
    if (!XT_CHECK(SUCCEEDED(hRes) && vbActiveXReleased, "((VARIANT_BOOL)0) != vbActiveXReleased")) return S_FALSE;
    if (Unregister() != S_OK) return S_FALSE;
    *pvbResult = VARIANT_TRUE;
    return S_OK;
}
