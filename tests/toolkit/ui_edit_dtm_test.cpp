// A bound dialog opened on the test module DTM as a frame opens it, on the frame's user-interface
// thread: a value the DTM sets from another thread reaches the open control.
#include "edit_test_ui.h"
#include "function_container_fixture.h"
#include "platform/ui_test.h"

namespace xt::test {
namespace {

// Holds the dialog and its parent window as members so that TearDown can take them down on the
// frame's thread, where the test made them.
class UiEditOnDtmTest : public FunctionContainerTest {
protected:
    static constexpr int kUiFunction = 2;

    std::vector<TestFunctionInfo> Table() override {
        return {Row(eActiveXFunction, kUiFunction, "Edit"), TestFunctionInfo{}};
    }
    void SetUp() override {
        FunctionContainerTest::SetUp();
        StartWithFrame(vsFDT_1_2);
        Dtm().PlaceInState(dsRUNNING);
        Dtm().FireSetDTMState(dsCONFIGURED);
        Dtm().UseStorageState(0);
    }
    void TearDown() override {
        // Null when the test ended before the dialog was made; there is then nothing to take down.
        if (ui_) {
            VARIANT_BOOL released = VARIANT_FALSE;
            ui_->PrepareToRelease(&released);
            OnUiThread([&] {
                // The dialog goes while its parent window still exists. DestroyWindow works only
                // on the thread that created the window, hence the whole step runs there.
                ui_->Deactivate();
                ui_.Release();
                if (window_) DestroyWindow(window_);
            });
        }
        FunctionContainerTest::TearDown();
    }
    // Callers read the locals that the call fills as soon as this returns, so the call must have
    // finished by then. The HRESULT is fixed at S_OK: a result leaves only through a captured
    // variable.
    void OnUiThread(const std::function<void()>& call) {
        xt::RunOnThread(Frame().ThreadId(), [&]() -> HRESULT {
            call();
            return S_OK;
        });
    }

    CComPtr<EditTestUi> ui_;
    HWND window_ = nullptr;
};

TEST_F(UiEditOnDtmTest, AValueTheDtmSetsFromAnotherThreadReachesTheOpenControl) {
    HRESULT activated = E_FAIL;
    OnUiThread([&] {
        EditTestUi* ui = nullptr;
        EditTestUi::CreateInstance(&ui);
        // Attach takes over the pointer without adding a reference.
        ui_.Attach(ui);
        window_ = xt::CreateWindowWithProc(&DefWindowProcA);
        const RECT rect{0, 0, 400, 200};
        activated = ui_->Activate(nullptr, window_, &rect);
    });
    ASSERT_EQ(S_OK, activated);
    VARIANT_BOOL initialized = VARIANT_FALSE;
    ASSERT_EQ(S_OK, ui_->Init(CComBSTR(u"UI-1"), CComBSTR(CallOf(kUiFunction).c_str()), dtm_, &initialized));
    ASSERT_EQ(VARIANT_TRUE, initialized);
    HWND edit = nullptr;
    OnUiThread([&] { edit = ui_->DialogItem(ControlOfRow(kRowScanAddress)); });
    // The control starts at 0, so the 7 read later can only come from the set below.
    EXPECT_EQ("0", xt::ui::ReadText(edit));

    // The test thread is not the user interface's: the DTM's message crosses to it.
    ASSERT_NE(Frame().ThreadId(), GetCurrentThreadId());
    CComPtr<IxtFdtParameterHandler4> handler;
    ASSERT_EQ(S_OK, dtm_->QueryInterface(IxtFdtParameterHandler4::iid, reinterpret_cast<void**>(&handler)));
    ASSERT_EQ(S_OK, handler->SetParameterValue(CComVariant(kParScanAddress, VT_UI4), CComVariant(static_cast<BYTE>(7))));
    // Read with no wait or pumping in between: the control must already show 7 when
    // SetParameterValue returns.
    EXPECT_EQ("7", xt::ui::ReadText(edit));
    DWORD status = 0;
    OnUiThread([&] { status = ui_->m_pParInfo[kRowScanAddress].m_dwStatus; });
    // A value coming from the DTM is no edit, so the row must not count as changed.
    EXPECT_EQ(0u, status & PARSTAT_MODIFIED);
}

}  // namespace
}  // namespace xt::test
