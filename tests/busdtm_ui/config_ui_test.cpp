// The controller configuration as the frame opens it from the communication DTM's function 1.
#include "busdtm_ui_fixture.h"
#include "framehost/show_ui.h"

namespace xt::test {
namespace {}  // namespace

constexpr int kOk = 108, kApply = 107, kCancel = 105, kAddress = 6101, kDeviceList = 6109;

namespace {

using ConfigUi = BusDtmUiTest;

TEST_F(ConfigUi, OnlyOneIsOpenAtATimeAndTheFunctionComesBackWhenItIsReleased) {
    ASSERT_TRUE(ListedEnabled(1));
    const std::u16string id = Open(1);
    ASSERT_FALSE(id.empty());
    ASSERT_NE(Dialog(id), nullptr);
    EXPECT_FALSE(ListedEnabled(1)) << "function 1 is listed disabled while the configuration is open";
    ASSERT_TRUE(Close(id));
    EXPECT_TRUE(ListedEnabled(1));
}

TEST_F(ConfigUi, OfflineTheUserMayStoreAndApplyWaitsForAChange) {
    const std::u16string id = Open(1);
    ASSERT_FALSE(id.empty());
    EXPECT_TRUE(State(id, kOk).enabled);
    EXPECT_TRUE(State(id, kAddress).enabled);
    EXPECT_FALSE(State(id, kApply).enabled);
    EXPECT_TRUE(State(id, kCancel).enabled);
    EXPECT_TRUE(State(id, kDeviceList).enabled);
    EXPECT_EQ(Text(id, kDeviceList), "Device List");
}

}  // namespace
}  // namespace xt::test

namespace xt::test {
namespace {

constexpr int kUseDefaultPort = 6104, kPort = 6103;

TEST_F(ConfigUi, CheckingUseDefaultPortPutsTheDefaultPortIntoThePortFieldAndClearingItKeepsIt) {
    const std::u16string id = Open(1);
    ASSERT_FALSE(id.empty());
    OnFrame([&] { SetDlgItemTextA(Dialog(id), kPort, "6000"); });
    const bool wasChecked = State(id, kUseDefaultPort).checked;
    OnFrame([&] { xt::ui::Click(GetDlgItem(Dialog(id), kUseDefaultPort)); });
    ASSERT_NE(State(id, kUseDefaultPort).checked, wasChecked);
    if (wasChecked) OnFrame([&] { xt::ui::Click(GetDlgItem(Dialog(id), kUseDefaultPort)); });
    EXPECT_TRUE(State(id, kUseDefaultPort).checked);
    EXPECT_EQ(Text(id, kPort), "5094");
    OnFrame([&] { xt::ui::Click(GetDlgItem(Dialog(id), kUseDefaultPort)); });
    EXPECT_FALSE(State(id, kUseDefaultPort).checked);
    EXPECT_EQ(Text(id, kPort), "5094");
}

TEST_F(ConfigUi, CancelClosesItThroughTheFrameAndGivesTheFunctionBack) {
    const std::u16string id = Open(1);
    ASSERT_FALSE(id.empty());
    OnFrame([&] { xt::ui::Click(GetDlgItem(Dialog(id), kCancel)); });
    EXPECT_TRUE(frame::WaitUntilClosed(*host_, id, 10000));
    EXPECT_TRUE(ListedEnabled(1));
}

}  // namespace
}  // namespace xt::test
