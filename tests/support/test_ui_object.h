// A user-interface class of the tests' own on the toolkit's user-interface chain, for the test
// module DTM: its parameter map is one of a few a test picks before it creates the object, it
// records (with the thread of each) the messages and states its DTM gives it and the later
// operations the base calls, answers the parameter status a test sets, and takes its error texts.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/thread.h"
#include "variant_text.h"
#include "xtfdt_idtmactiveximplex.h"

namespace xt::test {

inline constexpr CLSID CLSID_TestUiObject = MakeGuid("B5D0E3A2-7C41-4E9F-A618-2D93F0C7B845");

struct ITestUiObject : IDispatch {
    static constexpr IID iid = MakeGuid("4F2A8C61-0D37-4B95-9E1A-C6B8D2F0E373");

protected:
    ~ITestUiObject() = default;
};

// Parameter ids of the test maps.
inline constexpr DWORD kUiParA = 1000;  // shown by control 300, read every 500 ms
inline constexpr DWORD kUiParB = 1001;  // shown by controls 301 and 302
inline constexpr DWORD kUiParC = 1002;  // shown by control 303, read every 2000 ms

// The maps a test can pick.
enum class UiMap { kEmpty, kThreeParameters };

class CTestUiObject;
using TestUiObjectChain = CxtFDT_IDtmActiveXImplEx<CTestUiObject, &CLSID_TestUiObject>;

class CTestUiObject : public xt::ComClass<xt::Dual<ITestUiObject>, xt::DispatchVia<ITestUiObject>,
                                          xt::Chain<TestUiObjectChain>> {
public:
    // The map the next objects take.
    static void UseMap(UiMap map) { NextMap() = map; }

    static CActXParInfo* GetParamMap(DWORD* pdwCount, BOOL bCopy) {
        static CActXParInfo s_empty[] = {CActXParInfo()};
        static CActXParInfo s_three[] = {CActXParInfo(kUiParA, "A", 300, "%u"), CActXParInfo(kUiParB, "B", 301, "%u"),
                                         CActXParInfo(kUiParB, "B2", 302, "%u"), CActXParInfo(kUiParC, "C", 303, "%u"),
                                         CActXParInfo()};
        // Rows 0 and 3 are read cyclically.
        static const bool s_intervals = [] {
            s_three[0].m_dwUpdateInterval = 500;
            s_three[3].m_dwUpdateInterval = 2000;
            return true;
        }();
        (void)s_intervals;
        return CActXParInfo::MapResult(NextMap() == UiMap::kEmpty ? s_empty : s_three, pdwCount, bCopy);
    }
    static const char* const* XMLSchemaList() {
        static const char* const kSchemas[] = {"FDTDataTypesSchema.xml",   "FDTApplicationIdSchema.xml",
                                               "DTMFunctionsSchema.xml",   "DTMFunctionCallSchema.xml",
                                               "FDTOperationPhaseSchema.xml", ""};
        return kSchemas;
    }

    // Its dialog: 200 by 100 dialog units with a Close button.
    static const xt::ui::DialogTemplate* GetDialogTemplate() {
        static const xt::ui::DialogItem kItems[] = {
            {kCloseButton, "Button", "Close", BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 0, 140, 80, 50, 14}};
        static const xt::ui::DialogTemplate kDialog{DS_CONTROL | WS_CHILD, 0, 200, 100, "MS Shell Dlg", 8, "", kItems};
        return &kDialog;
    }
    static constexpr int kCloseButton = 100;
    static constexpr int kStatusBar = 208;

    // Its status bar, while a test gives it one (the dialog item's hosted control).
    static const int* StatusBarIds() {
        static const int kIds[] = {kStatusBar, 0};
        return kIds;
    }
    void UseStatusBar(IUnknown* statusBar) {
        std::lock_guard<std::mutex> hold(lock_);
        statusBar_ = statusBar;
    }
    HRESULT GetHostedControl(int nControlId, IUnknown** ppUnk) {
        std::lock_guard<std::mutex> hold(lock_);
        if (!ppUnk) return E_POINTER;
        *ppUnk = nullptr;
        if (nControlId != kStatusBar || !statusBar_) return E_FAIL;
        return statusBar_.CopyTo(ppUnk);
    }

    // ---- what a test reads ----
    struct Call {
        std::string text;
        DWORD threadId;
    };
    std::vector<Call> TakeCalls() {
        std::lock_guard<std::mutex> hold(lock_);
        return std::exchange(calls_, {});
    }
    std::size_t CallCount() {
        std::lock_guard<std::mutex> hold(lock_);
        return calls_.size();
    }
    std::vector<std::string> TakeCallTexts() {
        std::vector<std::string> texts;
        for (const Call& call : TakeCalls()) texts.push_back(call.text);
        return texts;
    }
    std::vector<std::string> Outputs() {
        std::lock_guard<std::mutex> hold(lock_);
        return outputs_;
    }
    // The status GetParamStatus answers from now on.
    void AnswerStatus(DWORD status) { status_ = status; }
    // Sets what Apply would have recorded.
    void MarkWritten(bool toDevice, bool toDataSet) {
        RunAtHome([&] {
            m_bWrittenToDevice = toDevice;
            m_bStoredToDataSet = toDataSet;
            return S_OK;
        });
    }

    // ---- recorded overrides ----
    HRESULT ActiveXMessage(VARIANT vMessageId, VARIANT vData) override {
        return RunAtHome([&] {
            CComVariant id;
            VariantChangeType(&id, &vMessageId, 0, VT_UI4);
            Note("ActiveXMessage " + std::to_string(id.ulVal) + " " + Describe(vData));
            return TestUiObjectChain::ActiveXMessage(vMessageId, vData);
        });
    }
    HRESULT SetDTMState(EDtmState eState) override {
        return RunAtHome([&] {
            Note("SetDTMState " + std::to_string(eState));
            return TestUiObjectChain::SetDTMState(eState);
        });
    }
    HRESULT SetContainer(IUnknown* pContainer) override {
        return RunAtHome([&] {
            Note("SetContainer");
            return TestUiObjectChain::SetContainer(pContainer);
        });
    }
    HRESULT InitDisplayFromDataSet(DWORD dwIndex) override {
        Note("InitDisplayFromDataSet " + std::to_string(dwIndex));
        return S_OK;
    }
    HRESULT GetParamFromDataSet(DWORD dwParId) override {
        Note("GetParamFromDataSet " + std::to_string(dwParId));
        return S_OK;
    }
    HRESULT GetParamStatus(DWORD dwParId, DWORD* pdwStatus) override {
        *pdwStatus = status_;
        return S_OK;
    }
    HRESULT SetParameterStatusByID(DWORD dwParId, DWORD dwStatus) override {
        Note("SetParameterStatusByID " + std::to_string(dwParId) + " " + std::to_string(dwStatus));
        return S_OK;
    }
    HRESULT EnableParamDisplays(BOOL bEnable) override {
        Note(std::string("EnableParamDisplays ") + (bEnable ? "1" : "0"));
        return TestUiObjectChain::EnableParamDisplays(bEnable);
    }
    HRESULT ValidateValueByID(DWORD dwParId, VARIANT_BOOL* pvbValid) override {
        Note("ValidateValueByID " + std::to_string(dwParId));
        *pvbValid = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT DisplayParameterByID(DWORD dwParId, VARIANT vValue) override {
        Note("DisplayParameterByID " + std::to_string(dwParId) + " " + Describe(vValue));
        return S_OK;
    }
    HRESULT SetOutputString(BSTR bsText) override {
        std::lock_guard<std::mutex> hold(lock_);
        outputs_.push_back(Utf8(bsText));
        return S_OK;
    }

private:
    static std::atomic<UiMap>& NextMap() {
        static std::atomic<UiMap> map{UiMap::kThreeParameters};
        return map;
    }
    void Note(std::string text) {
        std::lock_guard<std::mutex> hold(lock_);
        calls_.push_back({std::move(text), GetCurrentThreadId()});
    }

    std::mutex lock_;
    std::vector<Call> calls_;
    std::vector<std::string> outputs_;
    std::atomic<DWORD> status_{0};
    CComPtr<IUnknown> statusBar_;
};

using TestUiObject = xt::ComObject<CTestUiObject>;

}  // namespace xt::test
