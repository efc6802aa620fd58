// The HART channel's device scan against the simulated controller: the module's own scan as its
// user interfaces start, stop and watch it; the frame's scan with its address lists, its
// provisional and final answers, the reuse of a scan just made, the HART FSK answers and the
// cancel; and the topology scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "hart_scan_fixture.h"
#include "platform/clock.h"
#include "xtfdt_xmlfunctions.h"

namespace xt::test {
namespace {

using namespace xt::slotdtm;

constexpr const char16_t* kHartBus = u"036D1498-387B-11D4-86E1-00E0987270B9";
constexpr const char16_t* kFskLower = u"98503b8f-0ffb-4eb7-bb67-f4d6bd16db8d";

std::u16string ModeRequest(const std::u16string& mode, const std::u16string& category = kHartBus) {
    return u"<?xml version=\"1.0\"?><FDT xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"><ScanMode fdt:busCategory=\"" +
           category + u"\" scanMode=\"" + mode + u"\"/></FDT>";
}
// Ranges as "begin-end" or "begin-" (no end).
std::u16string RangeRequest(const std::vector<std::pair<int, int>>& ranges) {
    std::u16string text = u"<?xml version=\"1.0\"?><FDT xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">"
                          u"<BusAddressRanges fdt:busCategory=\"036D1498-387B-11D4-86E1-00E0987270B9\">";
    for (const auto& [begin, end] : ranges) {
        text += u"<BusAddressRange busAddressBegin=\"" + xt::AnsiToUtf16(std::to_string(begin)) + u"\"";
        if (end >= 0) text += u" busAddressEnd=\"" + xt::AnsiToUtf16(std::to_string(end)) + u"\"";
        text += u"/>";
    }
    return text + u"</BusAddressRanges></FDT>";
}

// The answer documents, written out from their templates.
std::u16string HartAnswer(const std::u16string& category, const char16_t* state, const std::u16string& hits) {
    return u"<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:FDTHARTScanIdentSchema.xml\" "
           u"xmlns:hartident=\"x-schema:FDTHARTIdentSchema.xml\" xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">\n"
           u"<ScanIdentifications fdt:busCategory=\"" +
           category + u"\" resultState=\"" + state + u"\">\n" + hits + u"</ScanIdentifications>\n</FDT>\n";
}
const std::u16string kErrorAnswer = HartAnswer(u"", u"error", u" ");

class HartScan : public HartChannelOnBus {
protected:
    void SetUp() override {
        HartChannelOnBus::SetUp();
        release_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    }
    void TearDown() override {
        Recorder().OnReport(nullptr);
        SetEvent(release_);
        HartChannelOnBus::TearDown();
        CloseHandle(release_);
    }
    void Online() {
        ModuleOnline();
        // Each frame's scan of a test is a scan of its own unless a test says otherwise.
        Channel().SetScanClock([this] { return clock_ += 1.0; });
    }
    void SetHighest(BYTE address) {
        ASSERT_EQ(S_OK, Module().SetParameter(PAR_ID_HighestScanAddress, CComVariant(address)));
    }
    CComPtr<IFdtChannelScan> Scan() { return AskFor<IFdtChannelScan>(Hart()); }
    bool Start(const std::u16string& invokeId, const std::u16string& request) {
        VARIANT_BOOL vb = VARIANT_FALSE;
        return Scan()->StartScan(CComBSTR(invokeId.c_str()), CComBSTR(request.c_str()), &vb) == S_OK && vb;
    }
    // The answers the frame had for an invoke id, once it had n answers in all.
    std::vector<std::u16string> Answers(const std::u16string& invokeId, std::size_t n) {
        std::vector<std::u16string> answers;
        for (const FrameCall& c : Frame().WaitForCallsOf("OnScanResponse", n))
            if (c.args[0] == invokeId) answers.push_back(c.args[1]);
        return answers;
    }
    std::size_t AnswerCount() { return Frame().CallsOf("OnScanResponse").size(); }
    // Runs a frame's scan to its end (its final answer, and after it the progress hidden): its
    // answers.
    std::vector<std::u16string> FdtScan(const std::u16string& invokeId, const std::u16string& request) {
        const std::size_t before = AnswerCount();
        const std::size_t reports = Recorder().Count();
        EXPECT_TRUE(Start(invokeId, request));
        for (std::size_t n = before + 1; n < before + 64; ++n) {
            const auto answers = Answers(invokeId, n);
            if (answers.empty()) return answers;
            if (answers.back().find(u"resultState=\"final\"") != std::u16string::npos) Recorder().WaitForHide(reports);
            if (answers.back().find(u"resultState=\"provisional\"") == std::u16string::npos) return answers;
        }
        return {};
    }

    double clock_ = 46000.0;
    HANDLE release_ = nullptr;  // lets a scan held at a progress report go on
};

TEST_F(HartScan, IsScanFinishedBeforeAnyScanReportsFinishedWithoutDevices) {
    ModuleOnline();
    LONG finished = 0, count = -1;
    ASSERT_EQ(S_OK, Hart()->IsScanFinished(&finished, &count));
    EXPECT_EQ(1, finished);
    EXPECT_EQ(0, count);
    EXPECT_EQ(E_INVALIDARG, Hart()->IsScanFinished(nullptr, &count));
}

TEST_F(HartScan, StartScanPollsUpToItsAddressWithProgressAndEndsHidden) {
    struct Case {
        BYTE highest;
        std::vector<int> polled;
        std::vector<int> progress;
    };
    sim::SimConfig config = SmallController();
    config.devices.push_back(ChannelDevice(3, 0x26, 0x0A, 0x000103, "PT-3"));
    sim.SetDevices(config.devices);
    ModuleOnline();
    for (const Case& c : {Case{3, {0, 1, 2, 3}, {25, 50, 75, 100}}, Case{0, {0}, {100}}}) {
        sim.ClearLogs();
        const std::size_t before = Recorder().Count();
        ASSERT_EQ(S_OK, Hart()->StartScan(c.highest));
        const LONG count = WaitScanFinished();
        EXPECT_EQ(c.polled, Polled()) << int{c.highest};
        std::vector<ProgressRecordingModule::Report> expected;
        for (int p : c.progress) expected.emplace_back(0, true, p);
        expected.emplace_back(0, false, 100);
        EXPECT_EQ(expected, Recorder().Reports(before)) << int{c.highest};
        EXPECT_EQ((c.highest == 3 ? std::vector<int>{0, 3} : std::vector<int>{0}), Found());
        EXPECT_EQ(static_cast<LONG>(Found().size()), count);
        EXPECT_EQ(VARIANT_FALSE, Module().Parameter(PAR_ID_ScanActive).boolVal);
    }
}

// The stop ends that scan only: the next one polls every address again.
TEST_F(HartScan, StopScanEndsTheScanBeforeTheNextAddressAndKeepsWhatItFound) {
    ModuleOnline();
    IHartCommChannel* hart = Hart();
    // Stopped at the second poll of address 2, the communication DTM's repeat of a command 0 that
    // no device answered: a stop at the first can cross that answer, and the repeat then goes out
    // after the scan has ended, among the polls of the next scan.
    auto polls = std::make_shared<std::atomic<int>>(0);
    OnPoll([hart, polls](int address) {
        if (address == 2 && ++*polls == 2) hart->StopScan();
    });
    ASSERT_EQ(S_OK, Hart()->StartScan(10));
    EXPECT_EQ(1, WaitScanFinished());
    EXPECT_EQ((std::vector<int>{0, 1, 2}), Polled());
    EXPECT_EQ(std::vector<int>{0}, Found());
    EXPECT_EQ(VARIANT_FALSE, Module().Parameter(PAR_ID_ScanActive).boolVal);
    OnPoll(nullptr);
    sim.ClearLogs();
    ASSERT_EQ(S_OK, Hart()->StartScan(3));
    EXPECT_EQ(1, WaitScanFinished());
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), Polled());
}

// A stop asked for while the channel's thread has not begun the scan yet (it is busy with an
// earlier one) ends that scan before its first address too.
TEST_F(HartScan, AStopBeforeTheScanBeginsEndsItBeforeItsFirstAddress) {
    ModuleOnline();
    // The first scan (addresses 0 and 1) is held at its report for address 0.
    Recorder().OnReport([this](const ProgressRecordingModule::Report& report) {
        if (std::get<1>(report) && std::get<2>(report) == 50) WaitForSingleObject(release_, kWaitBoundMs);
    });
    const std::size_t before = Recorder().Count();
    ASSERT_EQ(S_OK, Hart()->StartScan(1));
    ASSERT_EQ(1u, Recorder().Reports(before, 1).size());
    ASSERT_EQ(S_OK, Hart()->StartScan(10));
    ASSERT_EQ(S_OK, Hart()->StopScan());
    sim.ClearLogs();
    SetEvent(release_);
    // The first scan stops at address 0 before it asks it; the second ends at once, hidden. Neither
    // asks the bus.
    const std::vector<ProgressRecordingModule::Report> reports = Recorder().Reports(before, 3);
    EXPECT_EQ((std::vector<ProgressRecordingModule::Report>{{0, true, 50}, {0, false, 100}, {0, false, 100}}), reports);
    EXPECT_EQ(0, WaitScanFinished());
    // A scan of address 0 after them goes out after anything they sent, on the same road: it alone
    // asks the bus.
    ASSERT_EQ(S_OK, Hart()->StartScan(0));
    EXPECT_EQ(5u, Recorder().Reports(before, 5).size());
    EXPECT_EQ(1, WaitScanFinished());
    const std::vector<sim::ReceivedMessage> received = sim.Received();
    EXPECT_EQ(1, std::count_if(received.begin(), received.end(),
                               [](const sim::ReceivedMessage& m) { return PolledAddress(m) == 0; }));
}

// A scan that ends while a later one waits for the channel's thread leaves the later one
// unfinished: its watcher would read the earlier scan's devices as the later one's.
TEST_F(HartScan, AScanOrderedWhileAnotherRunsIsUnfinishedUntilItEnds) {
    ModuleOnline();
    // Each scan (address 0 alone) is held at its report for address 0: the first until release_,
    // the second until its own event.
    struct Holds {
        HANDLE second = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        std::atomic<int> shown{0};
        ~Holds() { CloseHandle(second); }
    };
    const auto holds = std::make_shared<Holds>();
    Recorder().OnReport([holds, first = release_](const ProgressRecordingModule::Report& report) {
        if (std::get<1>(report)) WaitForSingleObject(holds->shown++ == 0 ? first : holds->second, kWaitBoundMs);
    });
    const std::size_t before = Recorder().Count();
    ASSERT_EQ(S_OK, Hart()->StartScan(0));
    ASSERT_EQ(1u, Recorder().Reports(before, 1).size());
    ASSERT_EQ(S_OK, Hart()->StartScan(0));
    SetEvent(release_);
    // The first scan has ended, hidden, and the second is held at its first report.
    EXPECT_EQ((std::vector<ProgressRecordingModule::Report>{{0, true, 100}, {0, false, 100}, {0, true, 100}}),
              Recorder().Reports(before, 3));
    LONG finished = 1, count = -1;
    ASSERT_EQ(S_OK, Hart()->IsScanFinished(&finished, &count));
    EXPECT_EQ(0, finished);
    SetEvent(holds->second);
    EXPECT_EQ(1, WaitScanFinished());
}

// A channel without its module DTM: nothing to scan with, yet its watchers see the scan end.
class ChannelWithoutModule : public CHartCommChannel {
public:
    using CHartCommChannel::m_hScanFinished;
};

TEST_F(HartScan, AScanThatCannotReachItsModuleStillEnds) {
    xt::ComObject<ChannelWithoutModule>* channel = nullptr;
    ASSERT_EQ(S_OK, xt::ComObject<ChannelWithoutModule>::CreateInstance(&channel));
    CComPtr<xt::ComObject<ChannelWithoutModule>> hold;
    hold.Attach(channel);
    LONG finished = 0, count = -1;
    // The scan message cannot be posted: the caller hears so and nobody waits.
    EXPECT_TRUE(FAILED(channel->StartScan(3)));
    ASSERT_EQ(S_OK, channel->IsScanFinished(&finished, &count));
    EXPECT_EQ(1, finished);
    // The scan itself finds no module to scan with.
    ResetEvent(channel->m_hScanFinished);
    EXPECT_EQ(E_NOINTERFACE, channel->PerformScan(3));
    ASSERT_EQ(S_OK, channel->IsScanFinished(&finished, &count));
    EXPECT_EQ(1, finished);
}

TEST_F(HartScan, OnlyADeviceThatAnswersAsItselfAtItsAddressIsReported) {
    struct Case {
        const char* what;
        sim::FieldDevice device;
        bool reported;
        std::vector<std::u16string> told;  // what the frame is told of a device left out
    };
    sim::FieldDevice hart5At20 = ChannelDevice(20, 0x26, 0x0A, 0x000120, "H5");
    sim::FieldDevice hart5At7 = ChannelDevice(7, 0x26, 0x0A, 0x000107, "H5");
    sim::FieldDevice hart6At20 = hart5At20;
    AnswersAsRevision(hart6At20, 6);
    sim::FieldDevice echo = ChannelDevice(7, 0x26, 0x0A, 0x000107, "ECHO");
    echo.answerPollAddress = 6;
    sim::FieldDevice noTag = ChannelDevice(7, 0x26, 0x0A, 0x000107, "NOTAG");
    noTag.scripted[13] = {0x01};  // too short for a tag
    sim::FieldDevice noLongTag = hart6At20;
    noLongTag.scriptedStatus[20] = {64, 0};  // command not implemented
    noLongTag.scripted[20] = {};
    const std::u16string tag = u"HART channel 0: the field device at polling address 7 answered command 0 but not "
                               u"command 13 (read tag): the scan does not list it";
    const std::u16string longTag = u"HART channel 0: the field device at polling address 20 answered command 0 but "
                                   u"not command 20 (read long tag): the scan does not list it";
    ModuleOnline();
    for (const Case& c : {Case{"HART 5 at 20", hart5At20, false, {}}, Case{"HART 5 at 7", hart5At7, true, {}},
                          Case{"HART 6 at 20", hart6At20, true, {}}, Case{"another poll address", echo, false, {}},
                          Case{"command 13 failing", noTag, false, {tag}},
                          Case{"command 20 failing", noLongTag, false, {longTag}}}) {
        sim.SetDevices({c.device});
        const std::size_t toldBefore = Frame().CallsOf("OnErrorMessage").size();
        ASSERT_EQ(S_OK, Hart()->StartScan(20));
        WaitScanFinished();
        EXPECT_EQ((c.reported ? std::vector<int>{c.device.pollAddress} : std::vector<int>{}), Found()) << c.what;
        // Told on the scan's way, before it ends: a frame that reads its end finds it.
        std::vector<std::u16string> told;
        const auto calls = Frame().CallsOf("OnErrorMessage");
        for (std::size_t i = toldBefore; i < calls.size(); ++i) told.push_back(calls[i].args.at(1));
        EXPECT_EQ(c.told, told) << c.what;
    }
}

// An answer of the device at the address cut below an identity, the gateway's own header intact
// (response code 0): the address counts as free, and the frame is told what came, on the scan's
// way; an answer without any byte of the device's is the communication DTM's to tell.
TEST_F(HartScan, ACutIdentityAnswerListsNoDeviceAndTellsTheFrameWhatCame) {
    struct Case {
        std::size_t truncateTo;  // bytes of the HART-IP message
        std::vector<std::u16string> told;
    };
    const std::u16string cut = u"HART channel 0: the answer to command 0 at polling address 7 holds ";
    ModuleOnline();
    sim.SetDevices({ChannelDevice(7, 0x26, 0x0A, 0x000107, "CUT")});
    for (const Case& c :
         {Case{24, {cut + u"4 bytes (06 87 00 0E, cut off: its byte count announces 14 bytes after it), fewer than an "
                          u"identity needs (19): the scan does not list it"}},
          Case{30, {cut + u"10 bytes (06 87 00 0E 00 00 FE 26 0A 05, cut off: its byte count announces 14 bytes after "
                          u"it), fewer than an identity needs (19): the scan does not list it"}},
          Case{20, {u"the controller answered command 0 to polling address 7 on card 1, channel 0 with response "
                    u"code 0 (success), but without the field device's answer"}}}) {
        sim.ClearMisbehaviours();
        sim::Misbehaviour cutOff;
        cutOff.match.command = 77;
        cutOff.match.subCommand = 0;
        cutOff.truncateTo = c.truncateTo;
        sim.AddMisbehaviour(cutOff);
        const std::size_t toldBefore = Frame().CallsOf("OnErrorMessage").size();
        ASSERT_EQ(S_OK, Hart()->StartScan(10));
        WaitScanFinished();
        EXPECT_EQ(std::vector<int>{}, Found()) << c.truncateTo;
        std::vector<std::u16string> told;
        const auto calls = Frame().CallsOf("OnErrorMessage");
        for (std::size_t i = toldBefore; i < calls.size(); ++i) told.push_back(calls[i].args.at(1));
        EXPECT_EQ(c.told, told) << c.truncateTo;
    }
}

TEST_F(HartScan, AFrameScanPollsEachRequestedAddressOnceUpToTheHighestScanAddress) {
    struct Case {
        const char* what;
        BYTE highest;
        std::u16string request;
        std::vector<int> polled;
    };
    std::vector<int> all(64);
    for (int i = 0; i < 64; ++i) all[static_cast<std::size_t>(i)] = i;
    Online();
    for (const Case& c :
         {Case{"all addresses, 1035 at 200", 200, ModeRequest(u"allAddresses"), all},
          Case{"all addresses, 1035 at 4", 4, ModeRequest(u"allAddresses"), {0, 1, 2, 3, 4}},
          Case{"overlapping ranges", 63, RangeRequest({{5, 7}, {6, 9}}), {5, 6, 7, 8, 9}},
          Case{"reversed and too far", 63, RangeRequest({{9, 5}, {10, 70}, {2, 2}}), {2}},
          Case{"open end", 63, RangeRequest({{60, -1}}), {60, 61, 62, 63}},
          Case{"above the highest", 4, RangeRequest({{3, 6}}), {3, 4}}}) {
        SetHighest(c.highest);
        sim.ClearLogs();
        const auto answers = FdtScan(u"SCAN", c.request);
        ASSERT_FALSE(answers.empty()) << c.what;
        EXPECT_NE(std::u16string::npos, answers.back().find(u"resultState=\"final\"")) << c.what;
        EXPECT_EQ(c.polled, Polled()) << c.what;
    }
    // Addresses above the highest get their progress all the same: 3, 4, 5, 6 as parts of five,
    // between the scan's start at 0 and its end, hidden (the FDT scan reports as channel 0).
    const std::size_t before = Recorder().Count();
    FdtScan(u"PROGRESS", RangeRequest({{3, 6}}));
    using R = ProgressRecordingModule::Report;
    EXPECT_EQ((std::vector<R>{R{0, true, 0}, R{0, true, 20}, R{0, true, 40}, R{0, true, 60}, R{0, true, 80},
                              R{0, false, 100}}),
              Recorder().Reports(before, 6));
    EXPECT_EQ(0u, Channel().m_ScanTasks.Count());
    EXPECT_EQ(VARIANT_FALSE, Module().Parameter(PAR_ID_ScanActive).boolVal);
}

TEST_F(HartScan, EachDeviceFoundGivesAProvisionalAnswerAndTheFinalOneListsThemAll) {
    sim::FieldDevice d = ChannelDevice(3, 0x26, 0x0A, 0x000103, "PT-3");
    sim.SetDevices({d});
    Online();
    SetHighest(63);
    const auto answers = FdtScan(u"FIVE", RangeRequest({{0, 4}}));
    const std::u16string hit =
        u"<ScanIdentification configuredState=\"notApplicable\">\n   <IdAddress hartident:shortAddress=\"3\" />\n"
        u"  <IdBusProtocol hartident:busProtocol=\"HART\" />\n"
        u"  <IdBusProtocolVersion hartident:universalCommandRevisionLevel=\"5\" />\n"
        u"  <IdManufacturer hartident:manufacturerIdentificationCode=\"38\" />\n"
        u"  <IdTypeID hartident:deviceTypeID=\"10\" />\n"
        u"  <IdSoftwareRevision hartident:softwareRevision=\"1\" />\n"
        u"  <IdHardwareRevision hartident:hardwareRevision=\"0.1\" />\n"
        u"  <IdTag hartident:tag=\"PT-3    \" />\n"
        u"  <IdSerialNumber hartident:deviceID=\"259\" />\n"
        u"  <DeviceCommandRevisionLevel hartident:deviceCommandRevisionLevel=\"1\" />\n"
        u"  <DeviceFlag hartident:deviceFlag=\"0\" /> </ScanIdentification>";
    ASSERT_EQ(2u, answers.size());
    EXPECT_EQ(HartAnswer(kHartBus, u"provisional", hit), answers[0]);
    EXPECT_EQ(HartAnswer(kHartBus, u"final", hit), answers[1]);
    EXPECT_EQ(std::vector<int>{3}, Found());
}

TEST_F(HartScan, AScanWithinTenSecondsOfACompleteOneAnswersFromTheListAtOnce) {
    ModuleOnline();
    SetHighest(2);
    double now = 46000.0;
    Channel().SetScanClock([&now] { return now; });
    const auto first = FdtScan(u"FIRST", ModeRequest(u"allAddresses"));
    ASSERT_EQ(2u, first.size());
    sim.ClearLogs();
    now += 5.0 / 86400.0;
    const auto second = FdtScan(u"SECOND", ModeRequest(u"allAddresses"));
    ASSERT_EQ(1u, second.size());
    EXPECT_EQ(first.back(), second[0]);
    EXPECT_TRUE(Polled().empty());
    now += 15.0 / 86400.0;
    const auto third = FdtScan(u"THIRD", ModeRequest(u"allAddresses"));
    ASSERT_EQ(2u, third.size());
    EXPECT_EQ((std::vector<int>{0, 1, 2}), Polled());
}

TEST_F(HartScan, TheFskCategoryInAnyCaseGetsFskIdentificationsWithTheWideDeviceType) {
    sim::FieldDevice d = ChannelDevice(1, 0x26, 0x0A, 0x0A1B2C, "FSK-1");
    d.longTag = "Feed & <water>";
    AnswersAsRevision(d, 7, 0x60A6);
    sim.SetDevices({d});
    Online();
    SetHighest(1);
    const auto answers = FdtScan(u"FSK", ModeRequest(u"allAddresses", kFskLower));
    ASSERT_EQ(2u, answers.size());
    const std::u16string hit =
        u"<ScanIdentification configuredState=\"notApplicable\">\n   <IdAddress hartident:shortAddress=\"1\" \n"
        u"             hartident:shortTag=\"FSK-1   \" \n"
        u"             hartident:longTag=\"Feed &amp; &lt;water&gt;\" \n"
        u"             hartident:longAddressByte1=\"38\" \n"
        u"             hartident:longAddressByte2=\"10\" \n"
        u"             hartident:longAddressByte3=\"10\" \n"
        u"             hartident:longAddressByte4=\"27\" \n"
        u"             hartident:longAddressByte5=\"44\" \n"
        u"             hartident:addressingMode=\"shortAddress\" />\n"
        u"  <IdBusProtocol hartident:busProtocol=\"HART_FSK\" />\n"
        u"  <IdBusProtocolVersion hartident:universalCommandRevisionLevel=\"7\" />\n"
        u"  <IdManufacturer hartident:manufacturerIdentificationCode=\"24742\" />\n"
        u"  <IdTypeID hartident:deviceTypeID=\"9738\" />\n"
        u"  <IdSoftwareRevision hartident:softwareRevision=\"1\" />\n"
        u"  <IdHardwareRevision hartident:hardwareRevision=\"6.1\" />\n"
        u"  <IdTag hartident:tag=\"Feed &amp; &lt;water&gt;\" />\n"
        u"  <IdSerialNumber hartident:deviceID=\"662316\" />\n"
        u"  <DeviceCommandRevisionLevel hartident:deviceCommandRevisionLevel=\"1\" />\n"
        u"  <DeviceFlag hartident:deviceFlag=\"2\" /> </ScanIdentification>";
    EXPECT_EQ(u"<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:FDTHART_ExtendedScanIdentSchema.xml\" "
              u"xmlns:hartident=\"x-schema:FDTHART_ExtendedIdentSchema.xml\" "
              u"xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">\n<ScanIdentifications fdt:busCategory=\"" +
                  std::u16string(kFskLower) + u"\" resultState=\"final\">\n" + hit + u"</ScanIdentifications>\n</FDT>\n",
              answers[1]);
}

TEST_F(HartScan, AScanCancelledBeforeItsFirstAddressSendsNothing) {
    Online();
    SetHighest(63);
    // The frame starts and cancels a scan while the module's own scan holds the channel.
    std::atomic<bool> cancelled{false};
    CComPtr<IFdtChannelScan> scan = Scan();
    const std::u16string request = ModeRequest(u"allAddresses");
    OnPoll([&](int address) {
        if (address != 1 || cancelled.exchange(true)) return;
        VARIANT_BOOL vb = VARIANT_FALSE;
        scan->StartScan(CComBSTR(u"LATE"), CComBSTR(request.c_str()), &vb);
        scan->CancelScan(CComBSTR(u"LATE"), &vb);
    });
    ASSERT_EQ(S_OK, Hart()->StartScan(1));
    WaitScanFinished();
    OnPoll(nullptr);
    ASSERT_TRUE(cancelled);
    // A scan behind it shows the cancelled one has run.
    const auto after = FdtScan(u"AFTER", RangeRequest({{5, 5}}));
    ASSERT_FALSE(after.empty());
    EXPECT_EQ((std::vector<int>{0, 1, 5}), Polled());
    for (const FrameCall& c : Frame().CallsOf("OnScanResponse")) EXPECT_NE(u"LATE", c.args[0]);
    EXPECT_EQ(0u, Channel().m_ScanTasks.Count());
}

// A scan ended while the controller delays its answer to command 0 (a frame's scan cancelled, the
// module's own scan stopped) ends that command on its whole road: the communication DTM polls the
// answer no more and tells the delay it gave up on, and the scan ends at once, telling nothing of
// its own and answering nothing. The clock stands still, so no bound on the road ends it instead.
TEST_F(HartScan, AnEndedScanEndsItsCommandDownToTheController) {
    struct Case {
        const char* what;
        std::function<void()> start, end;
    };
    const Case cases[] = {
        {"the frame's scan, cancelled", [this] { ASSERT_TRUE(Start(u"DELAYED", ModeRequest(u"allAddresses"))); },
         [this] {
             VARIANT_BOOL vb = VARIANT_FALSE;
             ASSERT_EQ(S_OK, Scan()->CancelScan(CComBSTR(u"DELAYED"), &vb));
             EXPECT_EQ(VARIANT_TRUE, vb);
         }},
        {"the module's scan, stopped", [this] { ASSERT_EQ(S_OK, Hart()->StartScan(3)); },
         [this] { ASSERT_EQ(S_OK, Hart()->StopScan()); }},
    };
    Online();
    SetHighest(3);
    sim::Misbehaviour delayed;
    delayed.match.command = 77;
    delayed.match.subCommand = 0;
    delayed.delayedForever = true;
    sim.AddMisbehaviour(delayed);
    // Waited for in real time: the clock below stands still. Shared with the simulator's thread,
    // which may still look at it after a failed test has left.
    struct PollSeen {
        std::mutex lock;
        std::condition_variable changed;
        bool yes = false;
    };
    const auto seen = std::make_shared<PollSeen>();
    OnPoll([seen](int) {
        {
            std::lock_guard<std::mutex> hold(seen->lock);
            seen->yes = true;
        }
        seen->changed.notify_all();
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard<std::mutex> hold(seen->lock);
            seen->yes = false;
        }
        sim.ClearLogs();
        const std::size_t errorsBefore = Frame().CallsOf("OnErrorMessage").size();
        const std::size_t reports = Recorder().Count();
        {
            TestClock clock;
            c.start();
            // "Delayed response initiated": the communication DTM pauses before it asks again, once
            // the answer is out (before, the end would cut its wait for that answer).
            {
                std::unique_lock<std::mutex> hold(seen->lock);
                ASSERT_TRUE(
                    seen->changed.wait_for(hold, std::chrono::milliseconds(kWaitBoundMs), [&] { return seen->yes; }));
            }
            ASSERT_TRUE(sim.WaitForSent(1, std::chrono::milliseconds(kWaitBoundMs)));
            c.end();
            const std::vector<FrameCall> errors = Frame().WaitForCallsOf("OnErrorMessage", errorsBefore + 1);
            ASSERT_EQ(errorsBefore + 1, errors.size()) << "the command is still on its way";
            EXPECT_EQ(std::u16string(kBusTag), errors.back().args.front());
            const std::string told = Narrow(errors.back().args.back());
            EXPECT_TRUE(
                told.starts_with("the controller still delayed its answer to the command to a field device "
                                 "(command 0, carried in the gateway's command 77) after "))
                << told;
            EXPECT_TRUE(told.ends_with(" when the request was given up")) << told;
            Recorder().WaitForHide(reports);
        }
        WaitScanFinished();
        EXPECT_EQ(std::vector<int>{0}, Polled());
        EXPECT_TRUE(Found().empty());
        EXPECT_EQ(errorsBefore + 1, Frame().CallsOf("OnErrorMessage").size());
        EXPECT_EQ(VARIANT_FALSE, Module().Parameter(PAR_ID_ScanActive).boolVal);
    }
    OnPoll(nullptr);
    for (const FrameCall& c : Frame().CallsOf("OnScanResponse")) EXPECT_NE(u"DELAYED", c.args[0]);
    EXPECT_EQ(0u, Channel().m_ScanTasks.Count());
}

// The controller goes away while address 2 is polled: its connections are dropped and no new one
// is taken.
void LoseTheControllerAtAddressTwo(sim::ControllerSim& sim, int address) {
    if (address != 2) return;
    sim.SetRefuseConnections(true);
    sim.DropConnections();
}

// A frame's scan whose request fails (the controller lost, or never answering command 0) ends at
// that address with the error answer: nothing after it is asked, no address is taken for free.
class HartScanFailing : public HartScan {
protected:
    // answers: the provisional one for the device at 0 when it was found, then the error.
    void ExpectTheErrorAnswerAfter(std::vector<int> polled, std::size_t answers) {
        ASSERT_TRUE(Start(u"FAILING", ModeRequest(u"allAddresses")));
        // The link's time-outs pass before a request fails: the bound is far above them.
        const auto calls = Frame().WaitForCallsOf("OnScanResponse", answers, 60000);
        ASSERT_EQ(answers, calls.size());
        EXPECT_EQ(kErrorAnswer, calls.back().args[1]);
        EXPECT_EQ(polled, Polled());
        Recorder().WaitForHide(0);
        EXPECT_EQ(VARIANT_FALSE, Module().Parameter(PAR_ID_ScanActive).boolVal);
        EXPECT_EQ(0u, Channel().m_ScanTasks.Count());
    }
};

TEST_F(HartScanFailing, AFrameScanThatLosesTheControllerEndsThereWithTheErrorAnswer) {
    Online();
    SetHighest(10);
    sim.ClearLogs();
    OnPoll([this](int address) { LoseTheControllerAtAddressTwo(sim, address); });
    ExpectTheErrorAnswerAfter({0, 1, 2}, 2);
}

TEST_F(HartScanFailing, AFrameScanWhoseCommand0GoesUnansweredEndsThereWithTheErrorAnswer) {
    // The unanswered request is waited out (twice, with its repetition) within the wait below; the
    // session start, which is answered, still has ample time.
    busTimeoutMs_ = 10000;
    Online();
    SetHighest(10);
    sim.ClearLogs();
    sim::Misbehaviour silent;
    silent.match.subCommand = 0;
    silent.noAnswer = true;
    sim.AddMisbehaviour(silent);
    ExpectTheErrorAnswerAfter({0}, 1);
}

// The module's own scan ends as a stopped one does at the address whose request failed, keeping
// what it found before.
TEST_F(HartScan, TheModulesScanEndsAtTheAddressWhoseRequestFailed) {
    ModuleOnline();
    sim.ClearLogs();
    const std::size_t before = Recorder().Count();
    const std::size_t toldBefore = Frame().CallsOf("OnErrorMessage").size();
    OnPoll([this](int address) { LoseTheControllerAtAddressTwo(sim, address); });
    ASSERT_EQ(S_OK, Hart()->StartScan(10));
    LONG finished = 0, count = -1;
    for (int i = 0; i < 600 && !finished; ++i) ASSERT_EQ(S_OK, Hart()->IsScanFinished(&finished, &count));
    ASSERT_EQ(1, finished);
    EXPECT_EQ((std::vector<int>{0, 1, 2}), Polled());
    // No address after it was begun (each is reported before it is asked): 3 of 11, then hidden.
    using R = ProgressRecordingModule::Report;
    EXPECT_EQ((std::vector<R>{R{0, true, 9}, R{0, true, 18}, R{0, true, 27}, R{0, false, 100}}),
              Recorder().Reports(before, 4));
    EXPECT_EQ(std::vector<int>{0}, Found());
    EXPECT_EQ(VARIANT_FALSE, Module().Parameter(PAR_ID_ScanActive).boolVal);
    // Ended as a finished scan is, it is told to the frame as cut short, before its end (beside
    // what the communication DTM tells of the lost connection, on its own time).
    const auto calls = Frame().CallsOf("OnErrorMessage");
    std::vector<std::u16string> told;
    for (std::size_t i = toldBefore; i < calls.size(); ++i)
        if (calls[i].args.at(1).starts_with(u"HART channel")) told.push_back(calls[i].args.at(1));
    EXPECT_EQ(std::vector<std::u16string>{u"HART channel 0: the scan stopped at polling address 2: the connection to "
                                          u"the controller was aborted"},
              told);
}

TEST_F(HartScan, AnUnknownModeOrAReversedRangeFromTheUserGivesTheErrorAnswer) {
    Online();
    SetHighest(63);
    LONG start = 0, end = 0;
    Frame().OnCall("OpenDialogActiveXControlRequest", [&] {
        Module().SetParameter(PAR_ID_ScanRangeStart, CComVariant(start));
        Module().SetParameter(PAR_ID_ScanRangeEnd, CComVariant(end));
    });
    EXPECT_EQ(std::vector<std::u16string>{kErrorAnswer}, FdtScan(u"MODE", ModeRequest(u"everything")));
    start = 17, end = 3;
    sim.ClearLogs();
    EXPECT_EQ(std::vector<std::u16string>{kErrorAnswer}, FdtScan(u"REVERSED", ModeRequest(u"openGUI")));
    EXPECT_TRUE(Polled().empty());
    start = 3, end = 5;
    const auto answers = FdtScan(u"GUI", ModeRequest(u"openGUI"));
    ASSERT_FALSE(answers.empty());
    EXPECT_NE(std::u16string::npos, answers.back().find(u"resultState=\"final\""));
    EXPECT_EQ((std::vector<int>{3, 4, 5}), Polled());
}

TEST_F(HartScan, TheTopologyScanListsTheDevicesWithEscapedTagsAndABlankForNone) {
    sim::FieldDevice d = ChannelDevice(0, 0x26, 0x05, 0x0A1B2C, "A&B");
    sim.SetDevices({d});
    ModuleOnline();
    CComPtr<IFdtChannelSubTopology> topology = AskFor<IFdtChannelSubTopology>(Hart());
    VARIANT_BOOL vb = VARIANT_FALSE;
    ASSERT_EQ(S_OK, topology->ScanRequest(CComBSTR(u"11111111-2222-3333-4444-555555555555"), &vb));
    ASSERT_EQ(VARIANT_TRUE, vb);
    const std::u16string head =
        u"<?xml version=\"1.0\"?><TopologyScan xmlns=\"x-schema:DTMTopologyScanSchema.xml\" "
        u"xmlns:fdthart=\"x-schema:FDTHARTCommunicationSchema.xml\" xmlns:dtminfo=\"x-schema:DTMInformationSchema.xml\" "
        u"xmlns:fdthartdevice=\"x-schema:DTMHARTDeviceSchema.xml\" xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">";
    auto answers = Frame().WaitForCallsOf("OnScanResponse", 1);
    ASSERT_EQ(1u, answers.size());
    EXPECT_EQ(head +
                  u"<fdthartdevice:HARTDevice fdthart:manufacturerId=\"38\" fdthart:deviceTypeId=\"5\" "
                  u"fdt:tag=\"A&amp;B     \" fdthart:shortAddress=\"0\"><fdthart:LongAddress manufacturerId=\"38\" "
                  u"deviceTypeId=\"5\" address1=\"10\" address2=\"27\" address3=\"44\" /></fdthartdevice:HARTDevice>"
                  u"</TopologyScan>",
              answers[0].args[1]);
    sim.SetDevices({});
    ASSERT_EQ(S_OK, topology->ScanRequest(CComBSTR(u"21111111-2222-3333-4444-555555555555"), &vb));
    answers = Frame().WaitForCallsOf("OnScanResponse", 2);
    ASSERT_EQ(2u, answers.size());
    EXPECT_EQ(head + u" </TopologyScan>", answers[1].args[1]);
}

TEST_F(HartScan, AControlCharacterInALongTagIsAnsweredAsABlankInADocumentThatParses) {
    sim::FieldDevice d = ChannelDevice(1, 0x26, 0x0A, 0x000101, "TANK");
    d.longTag = std::string("Tank\x01" "A\tB");
    AnswersAsRevision(d, 6);
    sim.SetDevices({d});
    Online();
    SetHighest(1);
    for (const char16_t* category : {kHartBus, kFskLower}) {
        const auto answers = FdtScan(category, ModeRequest(u"allAddresses", category));
        ASSERT_EQ(2u, answers.size());
        for (const std::u16string& answer : answers) {
            CComPtr<IXMLDOMDocument2> doc;
            VARIANT_BOOL parsed = VARIANT_FALSE;
            ASSERT_EQ(S_OK, xml_LoadDocument(CComBSTR(answer.c_str()), &doc, &parsed));
            EXPECT_EQ(VARIANT_TRUE, parsed) << Narrow(answer);
            EXPECT_NE(std::u16string::npos, answer.find(u"tag=\"Tank A&#9;B\"")) << Narrow(answer);
        }
    }
    // The device list keeps the text as the device gave it.
    ASSERT_EQ(1u, Channel().Devices().size());
    EXPECT_EQ(u"Tank\x01" u"A\tB", Text(Channel().Devices()[0].bsLongTag));
}

}  // namespace
}  // namespace xt::test
