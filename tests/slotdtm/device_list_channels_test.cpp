// The module DTM's device list against its real HART channels, online on the simulated controller:
// found devices and placed device DTMs merged into rows, the scan started for one channel or all
// up to the chosen address, what may be used while it runs, and the address user interface a
// row opens with the device and channel handed over.
#include <gtest/gtest.h>

#include <sstream>

#include "dtmobjectbase_parameters.h"
#include "hart_children_fixture.h"
#include "module_ui_fixture.h"
#include "platform/ui_test.h"
#include "prog_id.h"
#include "ui/devicelistctrl.h"
#include "xtfdt_activexcontainer.h"

namespace xt::test {
namespace {

using namespace xt::slotdtm;
using Ui = CDeviceListCtrl;

class DeviceListOnChannels : public HartChildrenOnBus {
protected:
    void SetUp() override {
        HartChildrenOnBus::SetUp();
        served_ = xt::RegisterProcessClass(CLSID_DeviceListCtrl, &xt::CreateModuleObject<Ui>);
        RegisterProgId("OrvelKestro7300.Hart73K1200G_DeviceListCtrl", CLSID_DeviceListCtrl);
        Frame().AddDtm(kModuleTag, Module().Get());
        Frame().OpenUserInterfaces(true);
        release_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    }
    void TearDown() override {
        SetEvent(release_);
        Recorder().OnReport(nullptr);
        OnPoll(nullptr);
        HartChildrenOnBus::TearDown();
        xt::RevokeProcessClass(served_);
        CloseHandle(release_);
    }
    // The device list opened by its DTM, as the frame hosts it.
    Ui* Open() {
        CComPtr<IxtFdtActiveXContainer> container = Module().Ask<IxtFdtActiveXContainer>();
        VARIANT_BOOL opened = VARIANT_FALSE;
        Frame().RunOnFrame([&] { return container->SendOpenActiveX(Ui::kFunctionId, &opened); });
        if (opened == VARIANT_FALSE) return nullptr;
        for (const auto& open : Frame().UserInterfaces()) {
            auto* composite = reinterpret_cast<Ui::Composite*>(GetWindowLongPtrA(open.controlWindow, DWLP_USER));
            if (open.controlWindow && composite) {
                dialog_ = open.controlWindow;
                return static_cast<Ui*>(composite);
            }
        }
        return nullptr;
    }
    void OnFrame(const std::function<void()>& step) { OnFramePumped(Frame(), step); }
    HWND Item(int id) { return GetDlgItem(dialog_, id); }
    bool Enabled(int id) { return xt::ui::ReadState(Item(id)).enabled; }
    void Press(int id) {
        xt::ui::Click(Item(id));
        OnFrame(nullptr);
    }
    void Pick(int id, int index) {
        xt::ui::PickItem(Item(id), index);
        OnFrame(nullptr);
    }
    // The list's rows as its description shows them.
    std::string ListRows() {
        std::istringstream lines(xt::ui::DescribeDialog(dialog_));
        for (std::string line; std::getline(lines, line);)
            if (line.rfind(std::to_string(Ui::kList) + " ", 0) == 0) return line.substr(line.find("rows ["));
        return {};
    }
    // Type and state of each row, in list order.
    std::vector<std::pair<int, int>> Kinds(Ui& ui) {
        std::vector<std::pair<int, int>> kinds;
        OnFrame([&] {
            for (const auto& [id, row] : ui.Rows().Rows()) kinds.emplace_back(row.m_eType, row.m_nState);
        });
        return kinds;
    }
    // Whether what the test looks for is seen within a bound: the DTM tells the list on the
    // list's thread, after the change was made on a channel's.
    bool Eventually(const std::function<bool()>& seen) {
        const ULONGLONG deadline = GetTickCount64() + kWaitBoundMs;
        for (;;) {
            bool now = false;
            OnFrame([&] { now = seen(); });
            if (now) return true;
            if (GetTickCount64() >= deadline) return false;
            Frame().WaitForCalls(Frame().Calls().size() + 1, 20);
        }
    }
    // Whether the scan's inputs are all enabled, or all disabled. The list sets them on its thread,
    // first all off and then those its state allows, also for calls that reach it from other threads
    // after the test's last step: enabled inputs are waited for, since a look between the two would
    // see them off.
    bool ScanInputsEnabled(bool enabled) {
        auto allAsAsked = [&] {
            bool same = true;
            for (int id : {Ui::kUpdate, Ui::kChannelCombo, Ui::kHighestCombo}) same = same && Enabled(id) == enabled;
            return same;
        };
        return enabled ? Eventually(allAsAsked) : allAsAsked();
    }
    // The user clicks Update List on a list that offers no scan: nothing starts, nothing is polled.
    void ExpectUpdateListStartsNothing(Ui* ui) {
        EXPECT_TRUE(ScanInputsEnabled(false));
        sim.ClearLogs();
        Press(Ui::kUpdate);
        EXPECT_FALSE(ui->ScanRunning());
        EXPECT_TRUE(Polled().empty());
    }
    // The function of the frame's last open request.
    std::string LastOpened() {
        const auto calls = Frame().CallsOf("OpenActiveXControlRequest");
        if (calls.empty()) return {};
        const std::u16string& call = calls.back().args[1];
        const auto at = call.find(u"functionId=\"");
        return at == std::u16string::npos ? std::string() : Narrow(call.substr(at + 12, 1));
    }

    DWORD served_ = 0;
    HANDLE release_ = nullptr;
    HWND dialog_ = nullptr;
};

TEST_F(DeviceListOnChannels, FoundDevicesAndPlacedDtmsShowAsMergedRows) {
    Scanned();  // devices at 0 and 5 on the first channel
    Add(u"DEV_A", DeviceDocument(u"A", SlaveAt(5)));
    Add(u"DEV_B", DeviceDocument(u"B", SlaveAt(9)));
    Ui* ui = Open();
    ASSERT_TRUE(ui);
    const std::string rows = ListRows();
    EXPECT_NE(std::string::npos, rows.find("rows [00|image 1 (blue)|HartCommChannel1|no|TT101   ||")) << rows;
    EXPECT_NE(
        std::string::npos,
        rows.find("; 05|image 2 (green and grey)|HartCommChannel1|no|PT-5    |A|code = 17|code = 0x117E|000102|0|1;"))
        << rows;
    EXPECT_NE(std::string::npos, rows.find("; 09|image 3 (grey)|HartCommChannel1|no||B|||000000|0|0]")) << rows;
    EXPECT_EQ((std::vector<std::pair<int, int>>{{RI_DEVICE, 1}, {RI_DEVICE_DTM, 2}, {RI_DTM, 3}}), Kinds(*ui));
    // Online: scanning is offered.
    EXPECT_TRUE(ScanInputsEnabled(true));
    EXPECT_FALSE(Enabled(Ui::kStop));
}

// Set Address opens by row: the change of the device's address for a device alone, the device's
// and its DTM's for a device with its DTM while online, the DTM's alone for a DTM without device;
// the device, channel and DTM are handed over first. A device in use keeps the button disabled.
TEST_F(DeviceListOnChannels, SetAddressOpensWhatTheRowNeedsWithTheRowHandedOver) {
    Scanned();
    Add(u"DEV_A", DeviceDocument(u"A", SlaveAt(5)));
    Add(u"DEV_B", DeviceDocument(u"B", SlaveAt(9)));
    Ui* ui = Open();
    ASSERT_TRUE(ui);
    struct Case {
        int row;
        EDtmState state;  // as the DTM told the list
        const char* function;
        const char16_t* dtm;  // 1027 afterwards
        BYTE address;
    };
    // Outside online the device with its DTM can only have its DTM's address set.
    for (const Case& c : {Case{0, dsONLINE, "5", u"x", 0}, Case{1, dsCOMMUNICATIONSET, "4", u"DEV_A", 5},
                          Case{1, dsONLINE, "3", u"DEV_A", 5}, Case{2, dsONLINE, "4", u"DEV_B", 9}}) {
        SCOPED_TRACE(c.row);
        OnFrame([&] { ui->SetDTMState(c.state); });
        Pick(Ui::kList, c.row);
        ASSERT_TRUE(Enabled(Ui::kSetAddress));
        Press(Ui::kSetAddress);
        EXPECT_EQ(c.function, LastOpened());
        EXPECT_EQ(CComVariant(c.address), Module().Parameter(PAR_ID_SelectedDevice));
        EXPECT_EQ(CComVariant(u"HartCommChannel1"), Module().Parameter(PAR_ID_SelectedChannel));
        EXPECT_EQ(CComVariant(c.dtm), Module().Parameter(PAR_ID_NewDeviceDtmId));
    }
    // The device at 0 in use by a connected device DTM: its row cannot be given a new address.
    Connected(0);
    OnFrame([&] { ui->ListUpdate(FALSE); });
    Pick(Ui::kList, 0);
    EXPECT_NE(std::string::npos, ListRows().find("rows [*00|image 1 (blue)|HartCommChannel1|yes|")) << ListRows();
    EXPECT_FALSE(Enabled(Ui::kSetAddress));
}

TEST_F(DeviceListOnChannels, AnObserverCannotStartAScan) {
    ModuleOnline();
    Ui* ui = Open();
    ASSERT_TRUE(ui);
    ASSERT_TRUE(ScanInputsEnabled(true));
    // The DTM tells its user interfaces the user's level, then its state.
    OnFrame([&] {
        ui->ActiveXMessage(CComVariant(AXMSG_USER_LEVEL, VT_UI4), CComVariant(1u, VT_UI4));
        ui->SetDTMState(dsONLINE);
    });
    ExpectUpdateListStartsNothing(ui);
}

// The list's own rule: an observer is offered no scan even where the displays are enabled (the
// toolkit keeps an observer's displays disabled, so the flag is set here as the level would set it).
TEST_F(DeviceListOnChannels, AnObserverIsOfferedNoScanWhateverTheDisplays) {
    ModuleOnline();
    Ui* ui = Open();
    ASSERT_TRUE(ui);
    bool displaysEnabled = false;
    OnFrame([&] {
        ui->m_bObserver = true;
        ui->SetDTMState(dsONLINE);
        displaysEnabled = ui->m_bDisplaysEnabled;
    });
    ASSERT_TRUE(displaysEnabled);
    ExpectUpdateListStartsNothing(ui);
}

// A list opened for an observer offers no scan; once the DTM tells a higher user level (and its
// state), the displays are enabled and the user can start one.
TEST_F(DeviceListOnChannels, AListOpenedForAnObserverOffersAScanOnceTheUserIsAnOperator) {
    ModuleOnline(kObserver);
    Ui* ui = Open();
    ASSERT_TRUE(ui);
    ExpectUpdateListStartsNothing(ui);
    OnFrame([&] {
        ui->ActiveXMessage(CComVariant(AXMSG_USER_LEVEL, VT_UI4), CComVariant(2u, VT_UI4));
        ui->SetDTMState(dsONLINE);
    });
    ASSERT_TRUE(ScanInputsEnabled(true));
    sim.ClearLogs();
    Press(Ui::kUpdate);
    EXPECT_TRUE(Eventually([&] { return !Polled().empty() && !ui->ScanRunning(); }));
}

// What changes inside the DTM reaches the open list through its parameters: a channel's scan
// (1025 while it runs, 1024 for each device found) and a device DTM placed (1026).
TEST_F(DeviceListOnChannels, TheListFollowsTheChannelsScansAndPlacedDtms) {
    sim::SimConfig config = SmallController();
    config.devices.push_back(ChannelDevice(5, 0x11, 0x7E, 0x000102, "PT-5"));
    sim.SetDevices(config.devices);
    ModuleOnline();
    Ui* ui = Open();
    ASSERT_TRUE(ui);
    EXPECT_EQ("rows []", ListRows());
    // The channel's scan, started without the list, held at its first progress report.
    Recorder().OnReport([this](const ProgressRecordingModule::Report& report) {
        if (std::get<0>(report) != 255 && std::get<1>(report) && std::get<2>(report) == 16)
            WaitForSingleObject(release_, kWaitBoundMs);
    });
    const std::size_t before = Recorder().Count();
    ASSERT_EQ(S_OK, Hart()->StartScan(5));
    ASSERT_FALSE(Recorder().Reports(before, 1).empty());
    // The list marks the scan running and then enables its buttons: both are waited for.
    ASSERT_TRUE(Eventually([&] { return ui->ScanRunning() && Enabled(Ui::kStop); }));
    EXPECT_FALSE(Enabled(Ui::kUpdate));
    SetEvent(release_);
    ASSERT_EQ(2, WaitScanFinished());
    ASSERT_TRUE(Eventually([&] { return !ui->ScanRunning() && Enabled(Ui::kUpdate); }));
    EXPECT_NE(std::string::npos, ListRows().find("rows [00|image 1 (blue)|HartCommChannel1|no|TT101   ||"))
        << ListRows();
    EXPECT_NE(std::string::npos, ListRows().find("; 05|image 1 (blue)|HartCommChannel1|no|PT-5    ||")) << ListRows();
    EXPECT_TRUE(Enabled(Ui::kUpdate));
    EXPECT_FALSE(Enabled(Ui::kStop));
    // A device DTM placed below the channel.
    Add(u"DEV_B", DeviceDocument(u"B", SlaveAt(9)));
    EXPECT_TRUE(Eventually([&] {
        return ListRows().find("; 09|image 3 (grey)|HartCommChannel1|no||B|") != std::string::npos;
    })) << ListRows();
}

// One channel chosen: it alone is announced and scanned, up to the chosen address; while it
// scans only Stop Scan may be used. All channels: every one is announced.
TEST_F(DeviceListOnChannels, UpdateScansTheChosenChannelsUpToTheChosenAddress) {
    ModuleOnline();
    Ui* ui = Open();
    ASSERT_TRUE(ui);
    // The scan is held before poll address 2 (its progress report of 75 %) until the test lets
    // it go.
    Recorder().OnReport([this](const ProgressRecordingModule::Report& report) {
        if (std::get<0>(report) != 255 && std::get<1>(report) && std::get<2>(report) == 75)
            WaitForSingleObject(release_, kWaitBoundMs);
    });
    Pick(Ui::kChannelCombo, 1);
    Pick(Ui::kHighestCombo, 3);
    const std::size_t before = Recorder().Count();
    sim.ClearLogs();
    Press(Ui::kUpdate);
    const auto reports = Recorder().Reports(before, 1);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(std::make_tuple(255, true, 1), reports[0]);
    EXPECT_TRUE(ui->ScanRunning());
    // The channel tells the list that its scan runs from the scan's thread: Stop Scan is enabled
    // once that call has reached the list's.
    EXPECT_TRUE(Eventually([&] { return Enabled(Ui::kStop); }));
    for (int id : {Ui::kUpdate, Ui::kChannelCombo, Ui::kHighestCombo, Ui::kSetAddress}) EXPECT_FALSE(Enabled(id)) << id;
    SetEvent(release_);
    WaitScanFinished();
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), Polled());

    // All channels: each of the module's eight is announced. Every scan is held at its report for
    // address 0, so none gets past it unless it is not stopped.
    ResetEvent(release_);
    Recorder().OnReport([this](const ProgressRecordingModule::Report& report) {
        if (std::get<0>(report) != 255 && std::get<1>(report) && std::get<2>(report) == 25)
            WaitForSingleObject(release_, kWaitBoundMs);
    });
    // The channel's end of scan (parameter 1025 falling) gives the list its buttons back, on the
    // list's thread.
    ASSERT_TRUE(Eventually([&] { return !ui->ScanRunning() && Enabled(Ui::kUpdate); }));
    Pick(Ui::kChannelCombo, 0);
    const std::size_t again = Recorder().Count();
    sim.ClearLogs();
    Press(Ui::kUpdate);
    const auto all = Recorder().Reports(again, 1);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(std::make_tuple(255, true, 8), all[0]);
    Press(Ui::kStop);
    // Close stops the scans started here and has the frame close the list.
    Press(Ui::kClose);
    ASSERT_EQ(1u, Frame().WaitForEndsOf("CloseActiveXControlRequest", 1));
    EXPECT_TRUE(Frame().UserInterfaces().empty());
    SetEvent(release_);
    // Every channel's scan ends having polled no address after the first.
    for (int i = 1; i <= 8; ++i) {
        CComPtr<IHartCommChannel> channel = AskFor<IHartCommChannel>(ChannelOf(Module().Get(), i));
        ASSERT_TRUE(channel);
        LONG finished = 0, count = 0;
        const ULONGLONG deadline = GetTickCount64() + kWaitBoundMs;
        while (!finished && GetTickCount64() < deadline) EXPECT_EQ(S_OK, channel->IsScanFinished(&finished, &count));
        EXPECT_NE(0, finished) << i;
    }
    for (int address : Polled()) EXPECT_EQ(0, address);
}

}  // namespace
}  // namespace xt::test
