// The controller configuration as the frame opens it from the communication DTM's function 1.
#include "busdtm_ui_fixture.h"

namespace xt::test {
namespace {

constexpr int kOk = 108, kApply = 107, kCancel = 105, kAddress = 6101, kDeviceList = 6109;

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
