// A user interface's dialog keeps its object while a handler runs: the frame may let go of the
// user interface from within (a close during a pumping wait), and the handler goes on with it.
#include <gtest/gtest.h>

#include "dialog_test_ui.h"
#include "platform/inplace.h"
#include "platform/ui_test.h"

namespace xt::test {
namespace {

TEST(DialogDispatch, TheLastReferenceLetGoInAHandlerEndsTheObjectAfterIt) {
    DialogTestUiClass served;
    DialogTestUi* created = nullptr;
    ASSERT_EQ(S_OK, DialogTestUi::CreateInstance(&created));
    CComPtr<IUnknown> frameHold;
    frameHold.Attach(static_cast<IDialogTestUi*>(created));
    CDialogTestUi& ui = *created;
    xt::ui::RegisterControlHostClass();  // the dialog hosts a control by class id
    ASSERT_TRUE(xt::ui::RegisterWindowClass("XtDispatchFrame", DefWindowProcA));
    const HWND frame = CreateWindowExA(0, "XtDispatchFrame", "", WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
    const HWND dialog = ui.CreateDialogIn(frame);
    ASSERT_NE(nullptr, dialog);
    bool aliveInHandler = false;
    ui.OnNext([&] {
        frameHold.Release();
        aliveInHandler = CDialogTestUi::Latest().load() != nullptr;
    });
    xt::ui::Click(ui.Item(CDialogTestUi::kAfterApply));
    xt::ui::PumpUntilIdle();
    EXPECT_TRUE(aliveInHandler);
    EXPECT_EQ(nullptr, CDialogTestUi::Latest().load());  // gone once the handler returned
    EXPECT_FALSE(IsWindow(dialog));
    DestroyWindow(frame);
}

}  // namespace
}  // namespace xt::test
