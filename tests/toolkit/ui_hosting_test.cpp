// The frame's hosting of a DTM's user interfaces, with the test frame hosting and a small user
// interface of the tests: opening through the frame (class, window, Init on the frame thread),
// closing only when the user interface agrees, a failed Init taken back, the modal form, the
// accelerator step of the frame loop, each user interface's share of the data-set lock, and the
// frame going with a user interface open.
#include <future>

#include "fake_hosted_ui.h"
#include "function_container_fixture.h"
#include "xtfdt_fdt_frame.h"

namespace xt::test {
namespace {

constexpr int kUi = 2;          // a user-interface function of the fake's class
constexpr int kDisabledUi = 3;  // the same, disabled
constexpr int kNoClassUi = 4;   // a function whose class is registered but served by nobody
constexpr const char* kMissingProgId = "XtTest.NobodyServesThis";

TestFunctionInfo UiRow(int id, const char* progId, BYTE flags = FUNC_ENABLED) {
    TestFunctionInfo row = Row(eActiveXFunction, id, "Hosted", flags);
    row.m_strActiveXProgID = progId;
    return row;
}

class UiHostingTest : public FunctionContainerTest {
protected:
    std::vector<TestFunctionInfo> Table() override {
        return {UiRow(kUi, FakeHostedUiClass::kProgId), UiRow(kDisabledUi, FakeHostedUiClass::kProgId, 0),
                UiRow(kNoClassUi, kMissingProgId), TestFunctionInfo{}};
    }
    void SetUp() override {
        FunctionContainerTest::SetUp();
        SetRegistryText(std::string(kMissingProgId) + "\\CLSID", nullptr, "{5B0E2A64-1D3C-4F7E-8A9B-0C1D2E3F4A5B}");
        StartWithFrame(vsFDT_1_2);
        Dtm().PlaceInState(dsRUNNING);
        Dtm().FireSetDTMState(dsCONFIGURED);
        Dtm().UseStorageState(0);  // stored: the lock goes back as soon as its holders left
        Frame().AddDtm(kTag, dtm_);
        Frame().OpenUserInterfaces(true);
    }
    void TearDown() override {
        FunctionContainerTest::TearDown();
        EXPECT_EQ(0, FakeHostedUi::Alive());
    }

    // Asks the frame for the function's user interface as the DTM does; its invoke id.
    std::u16string OpenUi(int functionId = kUi, VARIANT_BOOL expected = VARIANT_TRUE) {
        const std::size_t before = Frame().UserInterfaces().size();
        VARIANT_BOOL opened = VARIANT_FALSE;
        EXPECT_EQ(S_OK, Dtm().SendOpenActiveX(functionId, &opened));
        EXPECT_EQ(expected, opened);
        const std::vector<xt::frame::OpenUserInterface> open = Frame().UserInterfaces();
        return open.size() > before ? open.back().invokeId : std::u16string();
    }
    // The DTM asks the frame to close it; whether the frame did.
    bool CloseUi(const std::u16string& invokeId) {
        VARIANT_BOOL closed = VARIANT_FALSE;
        Dtm().SendCloseActiveX(CComBSTR(invokeId.c_str()), &closed);
        return closed != VARIANT_FALSE;
    }
    // Lets the frame thread run what it was posted (a closed user interface goes after the
    // message that closed it).
    void SettleFrame() { Frame().RunPosted(); }
    std::size_t Unlocks() { return Frame().CallsOf("UnlockDataSet").size(); }

    FakeHostedUiClass uiClass_;
};

TEST_F(UiHostingTest, AUserInterfaceOpensInAFrameWindowAndClosesWhenItAgrees) {
    const std::u16string id = OpenUi();
    ASSERT_EQ(36u, id.size());
    const std::vector<xt::frame::OpenUserInterface> open = Frame().UserInterfaces();
    ASSERT_EQ(1u, open.size());
    EXPECT_EQ(kTag, open[0].systemTag);
    EXPECT_TRUE(IsWindow(open[0].frameWindow));
    EXPECT_TRUE(IsWindow(open[0].controlWindow));
    EXPECT_EQ((std::vector<std::string>{"Activate 96x48", "Init"}), FakeHostedUi::TakeCalls());
    EXPECT_EQ(1u, OpenCount());
    EXPECT_TRUE(Dtm().DataSetLocked());

    // A user interface that will not go yet stays, whole.
    FakeHostedUi::Scripted().refuseRelease = true;
    EXPECT_FALSE(CloseUi(id));
    SettleFrame();
    EXPECT_EQ(1u, Frame().UserInterfaces().size());
    EXPECT_TRUE(IsWindow(open[0].controlWindow));
    EXPECT_EQ(1, FakeHostedUi::Alive());

    FakeHostedUi::Scripted().refuseRelease = false;
    FakeHostedUi::TakeCalls();
    EXPECT_TRUE(CloseUi(id));
    SettleFrame();
    const std::vector<DWORD> threads = FakeHostedUi::CallThreads();
    EXPECT_EQ((std::vector<std::string>{"PrepareToRelease", "Deactivate"}), FakeHostedUi::TakeCalls());
    for (DWORD thread : threads) EXPECT_EQ(Frame().ThreadId(), thread);
    EXPECT_TRUE(Frame().UserInterfaces().empty());
    EXPECT_FALSE(IsWindow(open[0].frameWindow));
    EXPECT_FALSE(IsWindow(open[0].controlWindow));
    EXPECT_EQ(0, FakeHostedUi::Alive());
    EXPECT_EQ(0u, OpenCount());
    EXPECT_EQ(1u, Unlocks());
}

// An Init that fails is followed by PrepareToRelease (which unregisters it) and the release;
// a class nobody serves, and a closed invoke id, are answered VARIANT_FALSE.
TEST_F(UiHostingTest, WhatCannotOpenLeavesNothing) {
    FakeHostedUi::Scripted().initFails = true;
    EXPECT_TRUE(OpenUi(kUi, VARIANT_FALSE).empty());
    EXPECT_EQ((std::vector<std::string>{"Activate 96x48", "Init", "PrepareToRelease", "Deactivate"}),
              FakeHostedUi::TakeCalls());
    EXPECT_EQ(0, FakeHostedUi::Alive());
    EXPECT_EQ(0u, OpenCount());
    EXPECT_TRUE(Frame().UserInterfaces().empty());

    EXPECT_TRUE(OpenUi(kNoClassUi, VARIANT_FALSE).empty());
    CComPtr<FrameActiveXInterface> frame;
    Frame().Container()->QueryInterface(FrameActiveXInterface::iid, reinterpret_cast<void**>(&frame));
    VARIANT_BOOL closed = VARIANT_TRUE;
    EXPECT_EQ(S_OK, frame->CloseActiveXControlRequest(CComBSTR(u"NOT-OPEN"), &closed));
    EXPECT_EQ(VARIANT_FALSE, closed);
    EXPECT_TRUE(FakeHostedUi::TakeCalls().empty());
}

// Two user interfaces of one DTM, closed in either order: the frame's lock goes back once,
// after the second; one whose initialisation failed leaves the other's lock alone.
TEST_F(UiHostingTest, EachUserInterfaceGivesItsLockBack) {
    for (bool firstLeavesFirst : {true, false}) {
        SCOPED_TRACE(firstLeavesFirst ? "in order" : "reversed");
        const std::size_t before = Unlocks();
        const std::u16string first = OpenUi();
        const std::u16string second = OpenUi();
        FakeHostedUi::Scripted().initFails = true;
        OpenUi(kUi, VARIANT_FALSE);
        FakeHostedUi::Scripted().initFails = false;
        EXPECT_EQ(2u, Dtm().DataSetLockCount());
        EXPECT_TRUE(CloseUi(firstLeavesFirst ? first : second));
        EXPECT_TRUE(Dtm().DataSetLocked());
        EXPECT_EQ(before, Unlocks());
        EXPECT_TRUE(CloseUi(firstLeavesFirst ? second : first));
        SettleFrame();
        EXPECT_FALSE(Dtm().DataSetLocked());
        EXPECT_EQ(before + 1, Unlocks());
        EXPECT_EQ(0, FakeHostedUi::Alive());
    }
}

// The modal form returns, having pumped, once the user interface has closed: here it asks to be
// closed from its own window's handler, and goes only after that handler ended.
TEST_F(UiHostingTest, AModalUserInterfaceReturnsOnceClosed) {
    CComPtr<FrameDialogActiveXInterface> frame;
    Frame().Container()->QueryInterface(FrameDialogActiveXInterface::iid, reinterpret_cast<void**>(&frame));
    ASSERT_TRUE(frame);
    const CComBSTR call(CallOf(kUi).c_str());
    auto modal = std::async(std::launch::async, [&] {
        VARIANT_BOOL result = VARIANT_FALSE;
        const HRESULT hr = frame->OpenDialogActiveXControlRequest(CComBSTR(kTag), call, &result);
        return std::make_pair(hr, result);
    });
    // Its Init has asked the DTM for the lock: it is open in the frame.
    Frame().WaitForCallsOf("LockDataSet", 1);
    const std::vector<xt::frame::OpenUserInterface> open = Frame().UserInterfaces();
    const HWND window = open.empty() ? nullptr : open[0].controlWindow;
    ASSERT_TRUE(window);
    EXPECT_NE(std::future_status::ready, modal.wait_for(std::chrono::milliseconds(0)));
    PostMessageA(window, kFakeUiAskToClose, 0, 0);
    ASSERT_EQ(std::future_status::ready, modal.wait_for(std::chrono::seconds(10)));
    EXPECT_EQ(std::make_pair(S_OK, VARIANT_TRUE), modal.get());
    EXPECT_EQ((std::vector<std::string>{"Activate 96x48", "Init", "AskToClose", "PrepareToRelease",
                                        "AskedToClose true", "Deactivate"}),
              FakeHostedUi::TakeCalls());
    EXPECT_EQ(0, FakeHostedUi::Alive());
    EXPECT_EQ(1u, Unlocks());
}

// The frame loop offers keyboard input to the active user interface first; what it takes is not
// dispatched.
TEST_F(UiHostingTest, TheFrameLoopOffersInputToTheUserInterfaceFirst) {
    FakeHostedUi::Scripted().consumedKey = kTabKey;
    const std::u16string id = OpenUi();
    const HWND window = Frame().UserInterfaces().at(0).controlWindow;
    FakeHostedUi::TakeCalls();
    PostMessageA(window, kKeyDown, kTabKey, 0);
    PostMessageA(window, kKeyDown, 'A', 0);
    SettleFrame();
    EXPECT_EQ((std::vector<std::string>{"TranslateAccelerator 256 9", "TranslateAccelerator 256 65", "Key 65"}),
              FakeHostedUi::TakeCalls());
    EXPECT_TRUE(CloseUi(id));
    SettleFrame();
}

// The frame going with a user interface open takes it down through the frame first: it
// unregisters from its DTM, and no window or object of it is left.
TEST_F(UiHostingTest, TheFrameGoingClosesItsUserInterfacesFirst) {
    OpenUi();
    const xt::frame::OpenUserInterface open = Frame().UserInterfaces().at(0);
    FakeHostedUi::TakeCalls();
    Dtm().SetInterfacePointer(ETM_SET_FRAME, nullptr);
    frame_.reset();
    EXPECT_EQ((std::vector<std::string>{"PrepareToRelease", "Deactivate"}), FakeHostedUi::TakeCalls());
    EXPECT_EQ(0, FakeHostedUi::Alive());
    EXPECT_FALSE(IsWindow(open.frameWindow));
    EXPECT_FALSE(IsWindow(open.controlWindow));
    EXPECT_EQ(0u, OpenCount());
}

}  // namespace
}  // namespace xt::test
