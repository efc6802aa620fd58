// A user-interface class of the tests' own with a dialog of parameter controls, for the frame to
// host on the test module DTM: edits, a read-only field, a list box, owner-drawn check box and
// radio button, OK, Cancel and Apply. Its buttons are bound as a user-interface class binds
// them (its own message entries before the toolkit's); it records the stores and writes Apply
// asks of it and answers them as a test scripts, and its SelectInvalidParam focuses the first
// invalid row's control with its text selected and refuses, as the real one does.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/com_creation.h"
#include "prog_id.h"
#include "test_ui_object.h"
#include "xtfdt_idtmactiveximplex.h"

namespace xt::test {

inline constexpr CLSID CLSID_DialogTestUi = MakeGuid("9C2E4B71-5A3D-4F86-B0C9-1E7D3A6F2B58");

struct IDialogTestUi : IDispatch {
    static constexpr IID iid = MakeGuid("1B7F3C92-6E4A-4D05-8C1B-7A2F9E3D4C60");

protected:
    ~IDialogTestUi() = default;
};

// A control the dialog hosts by class id: it counts the ambient back-colour changes its host
// tells it and keeps the colour it read through its site.
inline constexpr CLSID CLSID_AmbientRecorder = MakeGuid("5D8A2F14-9B3C-4E67-A1D0-3C7B9E4F6A21");

class CAmbientRecorder : public xt::ComClass<IXtInPlaceControl> {
public:
    static std::atomic<int>& Changes() {
        static std::atomic<int> changes{0};
        return changes;
    }
    static std::atomic<LONG>& Colour() {
        static std::atomic<LONG> colour{0};
        return colour;
    }
    HRESULT GetNaturalExtent(LONG* w, LONG* h) override {
        *w = *h = 0;
        return S_OK;
    }
    HRESULT Activate(IXtInPlaceSite* site, HWND, const RECT*) override {
        site_ = site;
        return S_OK;
    }
    HRESULT SetObjectRect(const RECT*) override { return S_OK; }
    HRESULT GetControlWindow(HWND* w) override {
        *w = nullptr;
        return E_UNEXPECTED;
    }
    HRESULT TranslateAccelerator(MSG*) override { return S_FALSE; }
    HRESULT OnAmbientPropertyChange(DISPID id) override {
        CComVariant colour;
        if (id == DISPID_AMBIENT_BACKCOLOR && site_ && SUCCEEDED(site_->GetAmbientProperty(id, &colour))) {
            Colour() = colour.lVal;
            ++Changes();
        }
        return S_OK;
    }
    HRESULT Deactivate() override {
        site_.Release();
        return S_OK;
    }

private:
    CComPtr<IXtInPlaceSite> site_;
};

class CDialogTestUi;
using DialogTestUiChain = CxtFDT_IDtmActiveXImplEx<CDialogTestUi, &CLSID_DialogTestUi>;

class CDialogTestUi : public xt::ComClass<xt::Dual<IDialogTestUi>, xt::DispatchVia<IDialogTestUi>,
                                          xt::Chain<DialogTestUiChain>> {
public:
    static constexpr const char* kProgId = "XtTest.DialogTestUi";
    // Control ids.
    static constexpr int kEditA = 200;    // row kRowA: a device parameter
    static constexpr int kEditB = 201;    // row kRowB: a data-set parameter
    static constexpr int kField = 202;    // row kRowField: a read-only field
    static constexpr int kList = 203;     // row kRowList
    static constexpr int kUnmapped = 204;  // in no row
    static constexpr int kOwnColors = 205;  // row kRowOwnColors: the toolkit leaves its colours alone
    static constexpr int kCheck = 206;    // row kRowCheck: owner-drawn check box
    static constexpr int kRadio = 207;    // row kRowRadio: owner-drawn radio button
    static constexpr int kApply = 3;
    static constexpr int kAfterApply = 210;
    static constexpr int kHosted = 220;  // a CAmbientRecorder
    // Rows of its map.
    static constexpr int kRowUnknown = 0;  // a parameter the DTM does not know, without control
    static constexpr int kRowA = 1;
    static constexpr int kRowB = 2;
    static constexpr int kRowField = 3;
    static constexpr int kRowList = 4;
    static constexpr int kRowOwnColors = 5;
    static constexpr int kRowCheck = 6;
    static constexpr int kRowRadio = 7;
    static constexpr DWORD kUnknownParameter = 4711;
    static constexpr DWORD kDeviceParameter = 1000;
    static constexpr DWORD kDataSetParameter = 1001;

    CDialogTestUi() {
        m_nApplyButtonId = kApply;
        Latest() = this;
    }
    ~CDialogTestUi() override {
        CDialogTestUi* self = this;
        Latest().compare_exchange_strong(self, nullptr);
    }
    // The object made last (the frame makes it; the test reaches it on the frame thread).
    static std::atomic<CDialogTestUi*>& Latest() {
        static std::atomic<CDialogTestUi*> latest{nullptr};
        return latest;
    }

    static CActXParInfo* GetParamMap(DWORD* pdwCount, BOOL bCopy) {
        static CActXParInfo s_map[] = {
            CActXParInfo(kUnknownParameter, "Unknown", 0, "%u", 0x71, TRUE, 0),
            CActXParInfo(kDeviceParameter, "A", kEditA, "%u", 0x71, TRUE, 0),
            CActXParInfo(kDataSetParameter, "B", kEditB, "%u", 0x71, TRUE, 0),
            CActXParInfo(kDataSetParameter, "Field", kField, "%u", 0x71, TRUE, 0),
            CActXParInfo(kDataSetParameter, "List", kList, "%u", 0x71, TRUE, 0),
            CActXParInfo(kDataSetParameter, "OwnColors", kOwnColors, "%u", 0x71, TRUE, DISPFLAG_SYSTEM_COLORS),
            CActXParInfo(kDataSetParameter, "Check", kCheck, "%u", 0x71, FALSE, DISPFLAG_OWNERDRAW_CHECK),
            CActXParInfo(kDataSetParameter, "Radio", kRadio, "%u", 0x71, FALSE, DISPFLAG_OWNERDRAW_RADIO),
            CActXParInfo()};
        return CActXParInfo::MapResult(s_map, pdwCount, bCopy);
    }
    static const char* const* XMLSchemaList() { return CTestUiObject::XMLSchemaList(); }
    static const xt::ui::DialogTemplate* GetDialogTemplate() {
        constexpr DWORD kTab = WS_TABSTOP | WS_VISIBLE;
        static const xt::ui::DialogItem kItems[] = {
            {kEditA, "Edit", "", kTab | ES_AUTOHSCROLL, 0, 10, 10, 60, 12},
            {kEditB, "Edit", "", kTab | ES_AUTOHSCROLL, 0, 10, 26, 60, 12},
            {kField, "Static", "ro", WS_VISIBLE, 0, 10, 42, 60, 10},
            {kList, "ListBox", "", kTab | LBS_NOTIFY, 0, 10, 56, 60, 20},
            {kUnmapped, "Edit", "", kTab, 0, 10, 80, 60, 12},
            {kOwnColors, "Edit", "", kTab, 0, 10, 96, 60, 12},
            {kCheck, "Button", "Check", kTab | BS_OWNERDRAW, 0, 100, 10, 60, 12},
            {kRadio, "Button", "Radio", kTab | BS_OWNERDRAW, 0, 100, 26, 60, 12},
            {IDOK, "Button", "OK", kTab | BS_DEFPUSHBUTTON, 0, 100, 60, 50, 14},
            {IDCANCEL, "Button", "Cancel", kTab | BS_PUSHBUTTON, 0, 100, 76, 50, 14},
            {kApply, "Button", "Apply", kTab | BS_PUSHBUTTON, 0, 100, 92, 50, 14},
            {kAfterApply, "Button", "Next", kTab | BS_PUSHBUTTON, 0, 100, 108, 50, 14},
            {kHosted, "{5D8A2F14-9B3C-4E67-A1D0-3C7B9E4F6A21}", "", WS_VISIBLE, 0, 170, 10, 20, 10}};
        static const xt::ui::DialogTemplate kDialog{DS_CONTROL | WS_CHILD, 0, 200, 130, "MS Shell Dlg", 8, "", kItems};
        return &kDialog;
    }

    // Its own entries: the buttons; the rest goes to the toolkit's map. It counts the dialog's
    // background requests (one per repaint of the dialog).
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
        if (uMsg == WM_CTLCOLORDLG) ++dialogPaints_;
        if (uMsg == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
            BOOL bHandled = TRUE;
            HWND hCtl = reinterpret_cast<HWND>(lParam);
            switch (LOWORD(wParam)) {
                case IDOK: Note("OK"); lResult = OnOk(BN_CLICKED, IDOK, hCtl, bHandled); return TRUE;
                case IDCANCEL: Note("Cancel"); lResult = OnCancel(BN_CLICKED, IDCANCEL, hCtl, bHandled); return TRUE;
                case kApply: Note("Apply"); lResult = OnApply(BN_CLICKED, kApply, hCtl, bHandled); return TRUE;
                case kAfterApply:
                    if (onNext_) onNext_();
                    ++nextClicks_;  // touches the object after what the click set off
                    return TRUE;
                default: break;
            }
        }
        return DialogTestUiChain::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult);
    }

    // ---- what a test sets and reads (on the frame thread) ----
    void AnswerStores(HRESULT hr) { storeAnswer_ = hr; }
    void AnswerWrites(HRESULT hr) { writeAnswer_ = hr; }
    // What the buttons and Apply did, of every object (it outlives a closed one).
    static std::vector<std::string> TakeCalls() {
        std::lock_guard<std::mutex> hold(Lock());
        return std::exchange(Log(), {});
    }
    int DialogPaints() const { return dialogPaints_; }
    // Its dialog in a window of the test's own, without a frame.
    HWND CreateDialogIn(HWND parent) { return CreateDialogWindow(parent, RECT{0, 0, 200, 130}, 0); }
    // What a click on Next sets off before the handler goes on.
    void OnNext(std::function<void()> action) { onNext_ = std::move(action); }
    HWND Item(int id) { return DialogItem(id); }
    CActXParInfo& Row(int index) { return m_pParInfo[index]; }

    // ---- the operations Apply and the start-up reach ----
    HRESULT InitDisplayFromDataSet(DWORD) override { return S_OK; }
    // A change the user makes leaves the rows' statuses as the test set them.
    HRESULT ValidateUpdateStatus(DWORD, VARIANT_BOOL* pvbValid) override {
        *pvbValid = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT SelectInvalidParam() override {
        for (DWORD i = 0; i < m_dwParamCount; ++i) {
            if (!(m_pParInfo[i].m_dwStatus & PARSTAT_INVALID) || !m_pParInfo[i].m_hWndCtrl) continue;
            SetFocus(m_pParInfo[i].m_hWndCtrl);
            SendMessageA(m_pParInfo[i].m_hWndCtrl, EM_SETSEL, 0, -1);
            return E_FAIL;
        }
        return S_OK;
    }
    // The parameter handlers the dialog's message map routes to: recorded, left unhandled.
    LRESULT OnKillFocusParam(WORD, WORD wId, HWND, BOOL& bHandled) override {
        routed_.push_back("kill focus " + std::to_string(wId));
        bHandled = FALSE;
        return 0;
    }
    LRESULT OnChangeParam(WORD wCode, WORD wId, HWND, BOOL& bHandled) override {
        routed_.push_back("change " + std::to_string(wId) + " code " + std::to_string(wCode));
        bHandled = FALSE;
        return 0;
    }
    std::vector<std::string> TakeRouted() { return std::exchange(routed_, {}); }
    HRESULT SetParamToDataSet(DWORD dwParId) override {
        Note("store " + std::to_string(dwParId));
        return storeAnswer_;
    }
    HRESULT WriteParamToDevice(DWORD dwParId) override {
        Note("write " + std::to_string(dwParId));
        return writeAnswer_;
    }

private:
    static std::mutex& Lock() {
        static std::mutex lock;
        return lock;
    }
    static std::vector<std::string>& Log() {
        static std::vector<std::string> log;
        return log;
    }
    static void Note(std::string text) {
        std::lock_guard<std::mutex> hold(Lock());
        Log().push_back(std::move(text));
    }

    std::vector<std::string> routed_;
    HRESULT storeAnswer_ = S_OK;
    HRESULT writeAnswer_ = S_OK;
    int dialogPaints_ = 0;
    std::function<void()> onNext_;
    int nextClicks_ = 0;
};

using DialogTestUi = xt::ComObject<CDialogTestUi>;

// Serves the class by class id and ProgID while it lives.
class DialogTestUiClass {
public:
    DialogTestUiClass()
        : cookie_(xt::RegisterProcessClass(CLSID_DialogTestUi, &Create)),
          recorderCookie_(xt::RegisterProcessClass(CLSID_AmbientRecorder, [](IUnknown* outer, REFIID riid, void** out) {
              return xt::ComObject<CAmbientRecorder>::CreateInstance(outer, riid, out);
          })) {
        CDialogTestUi::TakeCalls();
        RegisterProgId(CDialogTestUi::kProgId, CLSID_DialogTestUi);
    }
    ~DialogTestUiClass() {
        xt::RevokeProcessClass(recorderCookie_);
        xt::RevokeProcessClass(cookie_);
    }
    DialogTestUiClass(const DialogTestUiClass&) = delete;
    DialogTestUiClass& operator=(const DialogTestUiClass&) = delete;

private:
    static HRESULT Create(IUnknown* outer, REFIID riid, void** object) {
        if (outer) return CLASS_E_NOAGGREGATION;
        return DialogTestUi::CreateInstance(nullptr, riid, object);
    }
    DWORD cookie_;
    DWORD recorderCookie_;
};

}  // namespace xt::test
