// The module DTM's device list (function 2), opened through the frame: its columns and scan
// choices, what may be used in which state, the list built from the module's HART channels, and
// function 2 listed disabled for as long as the list stays open.
#include <gtest/gtest.h>

#include <sstream>

#include "dtmobjectbase_parameters.h"
#include "module_ui_fixture.h"
#include "ui/devicelistctrl.h"

namespace xt::test {
namespace {

using namespace xt::slotdtm;
using Ui = CDeviceListCtrl;

class DeviceListUi : public ModuleUiTest {
protected:
    void SetUp() override {
        ModuleUiTest::SetUp();
        Serve<Ui>(CLSID_DeviceListCtrl, "OrvelKestro7300.Hart73K1200G_DeviceListCtrl", "Device List");
    }
    Ui* Open(const char16_t* user = kPlanningEngineer) { return OpenConfigured<Ui>(Ui::kFunctionId, &dialog_, user); }
    // The description line of a dialog item.
    std::string LineOf(int id) {
        std::istringstream lines(xt::ui::DescribeDialog(dialog_));
        const std::string head = std::to_string(id) + " ";
        for (std::string line; std::getline(lines, line);)
            if (line.rfind(head, 0) == 0) return line;
        return {};
    }
    bool Enabled(int id) { return xt::ui::ReadState(GetDlgItem(dialog_, id)).enabled; }

    HWND dialog_ = nullptr;
};

TEST_F(DeviceListUi, ItOpensWithItsColumnsAndScanChoicesAndNothingToScanWhileConfigured) {
    ASSERT_TRUE(Open());
    EXPECT_NE(std::string::npos,
              LineOf(Ui::kList).find("columns [Address|State|Channel|in use|Hart Tag|Dtm Tag|Manufacturer|Dev Type|"
                                     "Dev ID|HW Rev|SW Rev] rows []"))
        << LineOf(Ui::kList);
    const std::vector<std::string> channels = xt::ui::ReadItems(GetDlgItem(dialog_, Ui::kChannelCombo));
    ASSERT_EQ(9u, channels.size());
    EXPECT_EQ("all", channels[0]);
    EXPECT_EQ("HartCommChannel2", channels[2]);
    const std::vector<std::string> addresses = xt::ui::ReadItems(GetDlgItem(dialog_, Ui::kHighestCombo));
    ASSERT_EQ(64u, addresses.size());
    EXPECT_EQ("0", addresses[0]);
    EXPECT_EQ("63", addresses[63]);
    EXPECT_EQ(std::vector<int>{0}, xt::ui::ReadSelection(GetDlgItem(dialog_, Ui::kChannelCombo)));
    EXPECT_EQ(std::vector<int>{0}, xt::ui::ReadSelection(GetDlgItem(dialog_, Ui::kHighestCombo)));
    for (int id : {Ui::kUpdate, Ui::kStop, Ui::kChannelCombo, Ui::kHighestCombo, Ui::kSetAddress})
        EXPECT_FALSE(Enabled(id)) << id;
    EXPECT_TRUE(Enabled(Ui::kClose));
    // The row images: bitmap 221 cut into four 32-pixel images, the list's small images.
    HIMAGELIST images = reinterpret_cast<HIMAGELIST>(SendMessageA(GetDlgItem(dialog_, Ui::kList), LVM_GETIMAGELIST, LVSIL_SMALL, 0));
    ASSERT_TRUE(images);
    EXPECT_EQ(4, ImageList_GetImageCount(images));
    int width = 0, height = 0;
    ASSERT_TRUE(ImageList_GetIconSize(images, &width, &height));
    EXPECT_EQ(std::make_pair(32, 16), std::make_pair(width, height));
}

// Function 2 stays disabled while the list is open, also after a close the user cancelled, and is
// enabled again once the list has gone.
TEST_F(DeviceListUi, FunctionTwoIsListedDisabledUntilTheListHasGone) {
    EXPECT_TRUE(Dtm().IsFunctionEnabled(Ui::kFunctionId));
    Ui* ui = Open();
    ASSERT_TRUE(ui);
    ExpectFunctionHeldWhileOpen(*ui, Ui::kFunctionId);
}

// German chosen at the DTM: the columns, the channel choice and the buttons follow.
TEST_F(DeviceListUi, ItFollowsItsDtmsLanguage) {
    ASSERT_TRUE(Open());
    ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE),
              Module().Call([](IDtm* d, VARIANT_BOOL* vb) { return d->SetLanguage(1031, vb); }));
    OnFrame(nullptr);
    EXPECT_NE(std::string::npos, LineOf(Ui::kList).find("columns [Adresse|Zustand|Kanal|belegt|HART-Tag|DTM-Tag|"))
        << LineOf(Ui::kList);
    EXPECT_EQ("alle", xt::ui::ReadItems(GetDlgItem(dialog_, Ui::kChannelCombo)).at(0));
    EXPECT_EQ("Liste aktualisieren", xt::ui::ReadText(GetDlgItem(dialog_, Ui::kUpdate)));
    EXPECT_EQ("Schlie\xDF" "en", xt::ui::ReadText(GetDlgItem(dialog_, Ui::kClose)));
}

// A larger frame: the list grows both ways, the header and the status bar widen, the buttons
// follow the edges they keep their distance to.
TEST_F(DeviceListUi, ItFollowsTheFramesSize) {
    ASSERT_TRUE(Open());
    auto rect = [&](int id) {
        RECT r{};
        GetWindowRect(GetDlgItem(dialog_, id), &r);
        return r;
    };
    const RECT list = rect(Ui::kList), close = rect(Ui::kClose), update = rect(Ui::kUpdate), bar = rect(Ui::kStatusBar),
               header = rect(Ui::kHeader);
    RECT dialog{};
    GetWindowRect(dialog_, &dialog);
    OnFrame([&] { MoveWindow(dialog_, 0, 0, dialog.right - dialog.left + 100, dialog.bottom - dialog.top + 50, TRUE); });
    EXPECT_EQ(list.right - list.left + 100, rect(Ui::kList).right - rect(Ui::kList).left);
    EXPECT_EQ(list.bottom - list.top + 50, rect(Ui::kList).bottom - rect(Ui::kList).top);
    EXPECT_EQ(close.left + 100, rect(Ui::kClose).left);
    EXPECT_EQ(close.top + 50, rect(Ui::kClose).top);
    EXPECT_EQ(update.left, rect(Ui::kUpdate).left);
    EXPECT_EQ(update.top + 50, rect(Ui::kUpdate).top);
    EXPECT_EQ(bar.top + 50, rect(Ui::kStatusBar).top);
    EXPECT_EQ(header.right - header.left + 100, rect(Ui::kHeader).right - rect(Ui::kHeader).left);
    EXPECT_EQ(header.top, rect(Ui::kHeader).top);
}

TEST_F(DeviceListUi, CloseAsksTheFrameToCloseIt) {
    ASSERT_TRUE(Open());
    Press(dialog_, Ui::kClose);
    ASSERT_EQ(1u, Frame().WaitForEndsOf("CloseActiveXControlRequest", 1));
    EXPECT_TRUE(Frame().UserInterfaces().empty());
    EXPECT_TRUE(Dtm().IsFunctionEnabled(Ui::kFunctionId));
}

}  // namespace
}  // namespace xt::test
