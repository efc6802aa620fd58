// The test module DTM with the tests' dialog user interface, opened and hosted by the test frame
// on its frame thread as a DTM asks for it; helpers to act on it there, to paint it and to let the
// frame loop run what was posted (input included).
#pragma once

#include <functional>

#include "dialog_test_ui.h"
#include "function_container_fixture.h"
#include "parameter_kinds.h"
#include "platform/ui_paint.h"
#include "platform/ui_test.h"

namespace xt::test {

class DialogUiTest : public FunctionContainerTest {
protected:
    static constexpr int kUiFunction = 2;

    std::vector<TestFunctionInfo> Table() override {
        TestFunctionInfo row = Row(eActiveXFunction, kUiFunction, "Dialog");
        row.m_strActiveXProgID = CDialogTestUi::kProgId;
        return {row, TestFunctionInfo{}};
    }
    void SetUp() override {
        FunctionContainerTest::SetUp();
        StartWithFrame(vsFDT_1_2);
        Dtm().PlaceInState(dsRUNNING);
        Dtm().FireSetDTMState(dsCONFIGURED);
        Dtm().UseStorageState(0);
        Frame().AddDtm(kTag, dtm_);
        Frame().OpenUserInterfaces(true);
    }
    void TearDown() override {
        for (const auto& open : Frame().UserInterfaces()) {
            VARIANT_BOOL closed = VARIANT_FALSE;
            Dtm().SendCloseActiveX(CComBSTR(open.invokeId.c_str()), &closed);
        }
        Settle();
        FunctionContainerTest::TearDown();
    }

    // Has the DTM ask the frame for the user interface; the new one.
    CDialogTestUi& OpenUi() {
        VARIANT_BOOL opened = VARIANT_FALSE;
        EXPECT_EQ(S_OK, Dtm().SendOpenActiveX(kUiFunction, &opened));
        EXPECT_EQ(VARIANT_TRUE, opened);
        ui_ = CDialogTestUi::Latest().load();
        dialog_ = Frame().UserInterfaces().empty() ? nullptr : Frame().UserInterfaces().back().controlWindow;
        EXPECT_TRUE(ui_ && dialog_);
        // The frame shows its window, so paint passes reach the dialog; the parameters' kinds
        // come from a handler of the test's own.
        const HWND frameWindow = Frame().UserInterfaces().empty() ? nullptr : Frame().UserInterfaces().back().frameWindow;
        OnFrame([&] {
            ShowWindow(frameWindow, SW_SHOW);
            xt::ComObject<CKindAnswers>* handler = nullptr;
            xt::ComObject<CKindAnswers>::CreateInstance(&handler);
            handler->kinds = {{CDialogTestUi::kDeviceParameter, 1}, {CDialogTestUi::kDataSetParameter, 0}};
            ui_->m_spParamHandler.Release();
            ui_->m_spParamHandler.Attach(handler);
        });
        return *ui_;
    }
    bool IsOpen() { return !Frame().UserInterfaces().empty(); }
    void OnFrame(const std::function<void()>& call) {
        Frame().RunOnFrame([&]() -> HRESULT {
            call();
            return S_OK;
        });
    }
    template <class R>
    R FromFrame(const std::function<R()>& call) {
        R result{};
        OnFrame([&] { result = call(); });
        return result;
    }
    // The frame loop runs what is queued: input goes through the user interface's accelerator
    // step and the dialog manager; a close asked for is carried out.
    void Settle() { Frame().RunPosted(); }
    // Waits (bounded) until the frame has been asked to close user interfaces `closes` times in
    // all, then lets the frame loop run until the close is carried out: the DTM's request may
    // reach the frame thread after a round of the loop.
    void SettleClosed(std::size_t closes) {
        Settle();
        Frame().WaitForCallsOf("CloseActiveXControlRequest", closes);
        const ULONGLONG deadline = GetTickCount64() + kWaitBoundMs;
        while (IsOpen() && GetTickCount64() < deadline) {
            Settle();
            if (IsOpen()) Frame().WaitForCalls(Frame().Calls().size() + 1, 10);
        }
    }
    void Paint() {
        OnFrame([&] { RedrawWindow(dialog_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN); });
    }
    HWND Item(int id) { return GetDlgItem(dialog_, id); }
    HWND FocusOnFrame() { return FromFrame<HWND>([] { return GetFocus(); }); }
    void FocusTo(int id) { OnFrame([&] { SetFocus(Item(id)); }); }
    // Sets a row's status (and the dialog type) as the parameter Parts would.
    void UseStatus(int row, DWORD status) { OnFrame([&] { ui_->Row(row).m_dwStatus = status; }); }
    void UseDialogType(DWORD type) { OnFrame([&] { ui_->SetDialogType(type); }); }

    DialogTestUiClass uiClass_;
    CDialogTestUi* ui_ = nullptr;
    HWND dialog_ = nullptr;
};

}  // namespace xt::test
