// The composite part of a user interface: its dialog window and dialog procedure, the status
// bars its dialog hosts (panes, feature switches, translation), the dialog type as the status bar
// shows it, and the layer of the DTM's messages between a user-interface class and the base.
//
// T supplies (besides the base's needs) where it has them:
//   static const int* StatusBarIds();   zero-ended dialog ids of its status bars (none by default)
#pragma once

#include "platform/dialog.h"
#include "platform/inplace.h"
#include "platform/window.h"
#include "xtfdt_baseactiveximpl.h"
#include "xtfdt_colortable.h"

namespace xt::actx {
inline constexpr int kNoStatusBars[] = {0};
}  // namespace xt::actx

template <class T, const CLSID* pClsid>
class CxtFDT_BaseActiveXImplEx {
public:
    CxtFDT_BaseActiveXImplEx() = default;
    virtual ~CxtFDT_BaseActiveXImplEx() = default;
    CxtFDT_BaseActiveXImplEx(const CxtFDT_BaseActiveXImplEx&) = delete;
    CxtFDT_BaseActiveXImplEx& operator=(const CxtFDT_BaseActiveXImplEx&) = delete;

    // ---- the composite part's own operations, in their order ----
    // Enables or disables the class's Apply button (none: nothing to do).
    virtual HRESULT EnableApplyButton(BOOL bEnable);
    virtual HRESULT SetDialogType(DWORD dwType);
    // Hands the DTM's translation to every status bar.
    virtual HRESULT TranslateStatusBar(VARIANT vLanguage);
    virtual HRESULT SetInstanceDataSetOnStatusBar(LONG lPane, LONG lValue);

    static const int* StatusBarIds() { return xt::actx::kNoStatusBars; }

    // The dialog window; null before it was created and after it was destroyed.
    HWND DialogWindow() const { return m_hWnd; }
    // The control a dialog item hosts, with a reference; E_FAIL when it hosts none.
    HRESULT GetHostedControl(int nControlId, IUnknown** ppUnk);
    // The window of a dialog item; null when there is none.
    HWND DialogItem(int nControlId);

    // Binds the display controls, disables the Apply button and shows the dialog type.
    HRESULT InitializeControls();
    // Status-bar pane 2 from the cyclically read rows and the DTM state.
    HRESULT UpdateDataSetStatusPane();

    // A change notification of a bound control: the base validates the row, then Apply is
    // enabled unless the change came from filling or showing values.
    LRESULT CompositeOnChangeParam(WORD wCode, WORD wId, HWND hWndCtl, BOOL& bHandled);

    // The dialog's messages: the close message acts for this object; 0 for every other message,
    // which the dialog manager handles.
    BOOL DialogProc(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);

    UINT m_nApplyButtonId = 0;

    // Apply, OK and Cancel, the keyboard, the dialog's message map and the ambient back colour
    // (xtfdt_baseactivexdialog.h).
    // Stores every changed row (into the data set or to the device) and disables Apply.
    HRESULT Apply();
    // Button handlers a user-interface class binds to its buttons; each answers 0.
    LRESULT OnOk(WORD wCode, WORD wId, HWND hWndCtl, BOOL& bHandled);
    LRESULT OnApply(WORD wCode, WORD wId, HWND hWndCtl, BOOL& bHandled);
    LRESULT OnCancel(WORD wCode, WORD wId, HWND hWndCtl, BOOL& bHandled);
    // The frame loop's keyboard and mouse message before it is dispatched: TRUE when the dialog
    // took it.
    BOOL PreTranslateAccelerator(MSG* pMsg, HRESULT& hRet);
    HRESULT SetBackgroundColorFromAmbient();
    HRESULT OnAmbientPropertyChange(DISPID dispid);
    // WM_COMMAND before the change and focus entries: the kill-focus codes.
    LRESULT OnCommand(WORD wCode, WORD wId, HWND hWndCtl, BOOL& bHandled);
    // The dialog's message map: the toolkit's entries, then the composite control's colours. A
    // user-interface class with entries of its own declares ProcessWindowMessage with the same
    // parameters, tries its entries and passes the rest on to this one.
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);
    xt::actx::GdiHandle<HBRUSH> m_hBackgroundBrush;

protected:
    // The composite layer of the DTM's messages and states, on the home thread.
    HRESULT CompositeActiveXMessage(VARIANT vMessageId, VARIANT vData);
    HRESULT CompositeSetDTMState(EDtmState eState);
    // Creates the dialog window as a child of hWndParent.
    HWND CreateDialogWindow(HWND hWndParent, const RECT& rect, LPARAM dwInitParam);
    void DestroyDialogWindow();

    HWND m_hWnd = nullptr;

private:
    T* Self() { return static_cast<T*>(this); }
    using Base = CxtFDT_BaseActiveXImpl<T, pClsid>;
    // Each status bar's display interface, in the class's order.
    std::vector<CComPtr<DisplayControlInterface>> StatusBars();
    static INT_PTR StaticDialogProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
};

template <class T, const CLSID* pClsid>
std::vector<CComPtr<DisplayControlInterface>> CxtFDT_BaseActiveXImplEx<T, pClsid>::StatusBars() {
    std::vector<CComPtr<DisplayControlInterface>> bars;
    for (const int* pId = T::StatusBarIds(); pId && *pId; ++pId) {
        CComPtr<IUnknown> spHosted;
        CComPtr<DisplayControlInterface> spBar;
        if (SUCCEEDED(Self()->GetHostedControl(*pId, &spHosted)) && spHosted &&
            SUCCEEDED(spHosted->QueryInterface(DisplayControlInterface::iid, reinterpret_cast<void**>(&spBar))))
            bars.push_back(spBar);
    }
    return bars;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImplEx<T, pClsid>::SetInstanceDataSetOnStatusBar(LONG lPane, LONG lValue) {
    HRESULT hResult = S_OK;
    for (auto& spBar : StatusBars()) {
        const HRESULT hRes = spBar->SetPaneValue(lPane, lValue);
        if (!XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(hRes)) >= 0)")) hResult = hRes;
    }
    return hResult;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImplEx<T, pClsid>::SetDialogType(DWORD dwType) {
    T& ui = *Self();
    ui.m_dwDialogType = dwType;
    SetInstanceDataSetOnStatusBar(PANE_STORE_MODE, (dwType & DLGTYPE_STORE_ON_KILLFOCUS) ? 1 : 2);
    return SetInstanceDataSetOnStatusBar(PANE_DIALOG, xt::actx::DialogPaneValue(dwType, ui.m_bDisplaysEnabled));
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImplEx<T, pClsid>::TranslateStatusBar(VARIANT) {
    CComPtr<IxtFdtTranslation> spTranslation;
    Self()->GetTransPtrFunc(IxtFdtTranslation::iid, reinterpret_cast<void**>(&spTranslation));
    HRESULT hResult = S_OK;
    for (auto& spBar : StatusBars()) {
        const HRESULT hRes = spBar->SetTranslation(spTranslation);
        if (!XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(hRes)) >= 0)")) hResult = hRes;
    }
    return hResult;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImplEx<T, pClsid>::InitializeControls() {
    // A failed binding is traced by the base; the dialog still gets its Apply button and type.
    Self()->BindDisplayControls();
    EnableApplyButton(FALSE);
    return Self()->SetDialogType(Self()->m_dwDialogType);
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImplEx<T, pClsid>::UpdateDataSetStatusPane() {
    T& ui = *Self();
    CComVariant vNewList;
    ui.GetActiveXInformation(CComVariant(static_cast<DWORD>(ACTINFO_DYNPARAMS), VT_UI4), &vNewList);
    if (!XT_CHECK((VT_ARRAY | VT_VARIANT) == vNewList.vt, "(VT_ARRAY|VT_VARIANT) == ((&vNewList)->vt)"))
        return E_UNEXPECTED;
    std::vector<SParamUpdateInfo> records;
    const HRESULT hRes = UnpackVector(&records, vNewList);
    if (FAILED(hRes)) return hRes;
    return SetInstanceDataSetOnStatusBar(PANE_CYCLIC, ui.m_dwDTMState == dsONLINE && !records.empty() ? 1 : 2);
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImplEx<T, pClsid>::CompositeSetDTMState(EDtmState eState) {
    const HRESULT hRes = Self()->Base::BaseSetDTMState(eState);
    if (FAILED(hRes)) return hRes;
    SetInstanceDataSetOnStatusBar(PANE_DTM_STATE, xt::actx::DtmStatePaneValue(eState));
    UpdateDataSetStatusPane();
    return S_OK;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImplEx<T, pClsid>::CompositeActiveXMessage(VARIANT vMessageId, VARIANT vData) {
    T& ui = *Self();
    DWORD dwId = 0;
    HRESULT hRes = xt::actx::ToUI4(vMessageId, &dwId);
    if (FAILED(hRes)) return hRes;
    switch (dwId) {
        case XTFDT_MSG_SET_LANGUAGE:
            // The status bar follows the language even while the base drops messages.
            ui.Base::BaseActiveXMessage(vMessageId, vData);
            return TranslateStatusBar(vData);
        case AXMSG_DATASET_LOCK:
            ui.Base::BaseActiveXMessage(vMessageId, vData);
            if (!XT_CHECK(VT_BOOL == vData.vt, "VT_BOOL == ((&vData)->vt)")) return E_INVALIDARG;
            return SetDialogType(ui.m_dwDialogType);
        case AXMSG_USER_LEVEL: {
            DWORD dwLevel = 0;
            if (FAILED(hRes = xt::actx::ToUI4(vData, &dwLevel))) return hRes;
            ui.m_bObserver = dwLevel == 1;
            // The displays follow the user level: an observer's are read-only, a higher level's
            // are enabled where the data-set lock and the DTM state let them be.
            ui.EnableParamDisplays(ui.m_bObserver ? FALSE : TRUE);
            if (ui.m_dwUIFlags & UIFLAG_USERLEVEL_PANE)
                return SetInstanceDataSetOnStatusBar(PANE_USER_LEVEL, static_cast<LONG>(dwLevel));
            return S_OK;
        }
        case AXMSG_DATASET_STATE:
            if (!XT_CHECK(VT_UI2 == vData.vt, "VT_UI2 == ((&vData)->vt)")) return E_INVALIDARG;
            if (vData.uiVal > 3) return S_OK;  // no such data-set state
            return SetInstanceDataSetOnStatusBar(PANE_DATASET_STATE, vData.uiVal);
        case AXMSG_STATUSBAR_BOOL:
            if (!XT_CHECK(VT_BOOL == vData.vt, "VT_BOOL == ((&vData)->vt)")) return E_INVALIDARG;
            return SetInstanceDataSetOnStatusBar(PANE_BOOL, vData.boolVal != VARIANT_FALSE ? 1 : 2);
        case AXMSG_STATUSBAR_VALUE:
            if (!XT_CHECK(VT_UI2 == vData.vt, "VT_UI2 == ((&vData)->vt)")) return E_INVALIDARG;
            if (ui.m_dwUIFlags & UIFLAG_VALUE_PANE) return SetInstanceDataSetOnStatusBar(PANE_VALUE, vData.uiVal);
            return S_OK;
        default: return ui.Base::BaseActiveXMessage(vMessageId, vData);
    }
}

// ---- the dialog window ----

template <class T, const CLSID* pClsid>
BOOL CxtFDT_BaseActiveXImplEx<T, pClsid>::DialogProc(UINT uMsg, WPARAM, LPARAM, LRESULT& lResult) {
    if (uMsg != WM_XTFDT_SENDCLOSE) return FALSE;
    // The close message acts for this dialog's object, whatever its parameters say; the object
    // stays alive while the DTM has the frame close it.
    CComPtr<IUnknown> spHold(Self()->ControllingUnknown());
    Self()->FireSendCloseActiveX();
    lResult = TRUE;
    return TRUE;
}

template <class T, const CLSID* pClsid>
INT_PTR CxtFDT_BaseActiveXImplEx<T, pClsid>::StaticDialogProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (uMsg == WM_INITDIALOG) {
        // The init parameter is the object that creates the dialog, handed over by its own call.
        SetWindowLongPtrA(hWnd, DWLP_USER, lParam);
        return TRUE;
    }
    auto* self = reinterpret_cast<CxtFDT_BaseActiveXImplEx*>(GetWindowLongPtrA(hWnd, DWLP_USER));
    if (!self) return FALSE;
    if (uMsg == WM_DESTROY) {
        if (self->m_hWnd == hWnd) self->m_hWnd = nullptr;  // also when its parent goes first
        return FALSE;
    }
    // A handler may wait, pumping, while the frame lets go of the user interface (it closes it):
    // the object stays until the handler has returned.
    xt::KeepAlive<IUnknown> hold(self->Self()->ControllingUnknown());
    LRESULT lResult = 0;
    if (!self->DialogProc(uMsg, wParam, lParam, lResult) &&
        !self->Self()->ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult))
        return FALSE;
    // A colour message is answered with its brush itself.
    if (uMsg >= WM_CTLCOLORMSGBOX && uMsg <= WM_CTLCOLORSTATIC) return static_cast<INT_PTR>(lResult);
    SetWindowLongPtrA(hWnd, DWLP_MSGRESULT, lResult);
    return TRUE;
}

// The dialog from the class's template as a child of the frame's window at the rectangle, shown
// without activation; the status bars then learn the class's features.
template <class T, const CLSID* pClsid>
HWND CxtFDT_BaseActiveXImplEx<T, pClsid>::CreateDialogWindow(HWND hWndParent, const RECT& rect, LPARAM) {
    if (m_hWnd) return m_hWnd;
    const xt::ui::DialogTemplate* pTemplate = T::GetDialogTemplate();
    if (!XT_CHECK(pTemplate, "pTemplate")) return nullptr;
    HWND hWnd = xt::ui::CreateDialogFromTemplate(nullptr, *pTemplate, hWndParent, &StaticDialogProc,
                                                 reinterpret_cast<LPARAM>(this));
    if (!XT_CHECK(hWnd, "m_hWnd")) return nullptr;
    m_hWnd = hWnd;
    MoveWindow(m_hWnd, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, FALSE);
    SetBackgroundColorFromAmbient();
    ShowWindow(m_hWnd, SW_SHOWNOACTIVATE);
    const DWORD dwFlags = Self()->m_dwUIFlags;
    for (auto& spBar : StatusBars()) {
        XT_CHECK(SUCCEEDED(spBar->EnableValuePane(static_cast<WORD>(dwFlags & UIFLAG_VALUE_PANE))), "EnableValuePane");
        XT_CHECK(SUCCEEDED(spBar->EnableUserLevelPane(static_cast<WORD>(dwFlags & UIFLAG_USERLEVEL_PANE))),
                 "EnableUserLevelPane");
        XT_CHECK(SUCCEEDED(spBar->EnableThirdFeature(static_cast<WORD>(dwFlags & UIFLAG_THIRD_FEATURE))),
                 "EnableThirdFeature");
    }
    return m_hWnd;
}

template <class T, const CLSID* pClsid>
void CxtFDT_BaseActiveXImplEx<T, pClsid>::DestroyDialogWindow() {
    if (HWND hWnd = std::exchange(m_hWnd, nullptr)) {
        // Taken down from the object's destructor too: what the window's end sends reaches no
        // handler of a half-destroyed object.
        SetWindowLongPtrA(hWnd, DWLP_USER, 0);
        DestroyWindow(hWnd);
    }
}

template <class T, const CLSID* pClsid>
HWND CxtFDT_BaseActiveXImplEx<T, pClsid>::DialogItem(int nControlId) {
    return m_hWnd ? GetDlgItem(m_hWnd, nControlId) : nullptr;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImplEx<T, pClsid>::GetHostedControl(int nControlId, IUnknown** ppUnk) {
    if (!ppUnk) return E_POINTER;
    *ppUnk = nullptr;
    HWND hItem = DialogItem(nControlId);
    return hItem ? xt::ui::GetHostedControl(hItem, ppUnk) : E_FAIL;
}

template <class T, const CLSID* pClsid>
int CxtFDT_BaseActiveXImpl<T, pClsid>::GetControlType(HWND hWnd) {
    if (!hWnd) return 0;
    char szClass[100] = {};
    const int ret = GetClassNameA(hWnd, szClass, sizeof(szClass));
    if (!XT_CHECK(ret > 0, "ret >0")) return 0;
    return xt::actx::ControlTypeOfClass(szClass);
}

#include "xtfdt_baseactivexdialog.h"
#include "xtfdt_baseactivexexedit.h"
