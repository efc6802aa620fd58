// IHartCommChannel against the simulated controller: the devices a scan found with their names
// from the HART tables, the change of a device's poll address, and the channel's child device
// DTMs with their tags and addresses as the module's user interfaces read and change them.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <vector>

#include "hart_children_fixture.h"
#include "joining_thread.h"
#include "platform/clock.h"
#include "platform/hart_tables.h"
#include "xtfdt_xmlfunctions.h"

namespace xt::test {
namespace {

using namespace xt::slotdtm;

std::u16string ValueOf(const std::u16string& document, const char16_t* path) {
    CComPtr<IXMLDOMDocument2> doc;
    VARIANT_BOOL parsed = VARIANT_FALSE;
    xml_LoadDocument(CComBSTR(document.c_str()), &doc, &parsed);
    CComBSTR value;
    if (doc) GetXMLValue(&value, doc, CComBSTR(path));
    return Text(value);
}

class HartDevices : public HartChildrenOnBus {
protected:
    struct Info {
        HRESULT hr;
        int pollAddress;
        LONG inUse;
        std::u16string tag, manufacturer, typeName;
        int type;
        LONG id;
    };
    Info DeviceInfo(LONG n) {
        Info i{};
        BYTE poll = 0, type = 0, hardware = 0, software = 0;
        CComBSTR tag, manufacturer, typeName;
        i.hr = Hart()->GetDeviceInfo(n, &poll, &i.inUse, &tag.m_str, &manufacturer.m_str, &typeName.m_str, &type,
                                     &i.id, &hardware, &software);
        i.pollAddress = poll;
        i.type = type;
        i.tag = Text(tag);
        i.manufacturer = Text(manufacturer);
        i.typeName = Text(typeName);
        return i;
    }
    // A clock of the test's own from just after every tick so far: a change of the last-scan time
    // made while it runs holds its time, which no earlier write can have held.
    static std::unique_ptr<xt::TestClock> ClockAfterNow() {
        return std::make_unique<xt::TestClock>(GetTickCount64() + 1);
    }
    // Whether the simulator's gateway was sent the command by long frame since the logs were cleared.
    bool Sent(int command) {
        for (const auto& m : sim.Received()) {
            const auto frame = m.frame();
            if (m.messageId != 3 || frame.size() < 20 || frame[6] != 77 || !(frame[11] & 0x80)) continue;
            if (frame[17] == command) return true;
        }
        return false;
    }
    // What the channel told the frame after its first `before` errors (the communication DTM
    // tells of its connection on its own).
    std::vector<std::u16string> ChannelToldSince(std::size_t before) {
        std::vector<std::u16string> told;
        const auto calls = Frame().CallsOf("OnErrorMessage");
        for (std::size_t i = before; i < calls.size(); ++i)
            if (calls[i].args.at(1).starts_with(u"HART channel")) told.push_back(calls[i].args.at(1));
        return told;
    }
};

TEST_F(HartDevices, DeviceInfoGivesTheFoundDevicesWithNamesFromTheTablesOrTheirCodes) {
    Scanned();
    LONG count = 0;
    ASSERT_EQ(S_OK, Hart()->GetNumberOfDevices(&count));
    EXPECT_EQ(2, count);
    EXPECT_EQ(E_INVALIDARG, DeviceInfo(64).hr);
    EXPECT_EQ(E_INVALIDARG, DeviceInfo(-1).hr);
    EXPECT_EQ(E_FAIL, DeviceInfo(2).hr);
    Info first = DeviceInfo(0);
    ASSERT_EQ(S_OK, first.hr);
    EXPECT_EQ(0, first.pollAddress);
    EXPECT_EQ(0, first.inUse);
    EXPECT_EQ(u"TT101   ", first.tag);
    EXPECT_EQ(u"code = 38", first.manufacturer);
    EXPECT_EQ(u"code = 0x2605", first.typeName);
    EXPECT_EQ(5, first.type);
    EXPECT_EQ(0x0A1B2C, first.id);
    xt::SetHartManufacturerName(0x26, u"Orvel Instruments");
    xt::SetHartTableEntry(u"Devices", 0x2605, 1, u"TT 500");
    first = DeviceInfo(0);
    EXPECT_EQ(u"Orvel Instruments", first.manufacturer);
    EXPECT_EQ(u"TT 500", first.typeName);
    const Info second = DeviceInfo(1);
    EXPECT_EQ(5, second.pollAddress);
    EXPECT_EQ(u"code = 17", second.manufacturer);
    // A device a device DTM is connected to is in use.
    Connected(5);
    EXPECT_EQ(1, DeviceInfo(1).inUse);
    EXPECT_EQ(0, DeviceInfo(0).inUse);
}

TEST_F(HartDevices, ChangeAddressMovesTheDeviceOnlyWhenItIsFreeToMoveAndTheTargetIsFree) {
    Scanned();
    struct Case {
        const char* what;
        BYTE from, to;
        HRESULT result;
    };
    for (const Case& c : {Case{"onto itself", 5, 5, E_ChAdd_TargetExists}, Case{"onto another device", 5, 0,
                                                                                E_ChAdd_TargetExists},
                          Case{"beyond 63", 3, 64, E_INVALIDARG}, Case{"from beyond 63", 64, 3, E_INVALIDARG},
                          Case{"no device there", 9, 10, E_ChAdd_Failed}}) {
        sim.ClearLogs();
        EXPECT_EQ(c.result, Hart()->ChangeAddress(c.from, c.to)) << c.what;
        EXPECT_FALSE(Sent(6)) << c.what;
        if (c.result == E_INVALIDARG) {
            EXPECT_TRUE(sim.Received().empty()) << c.what;
        }
    }
    // Open device lists refresh on the change: it is told with the time it was made.
    const auto clock = ClockAfterNow();
    sim.ClearLogs();
    ASSERT_EQ(S_OK, Hart()->ChangeAddress(5, 9));
    EXPECT_TRUE(Sent(6));
    bool moved = false;
    for (const sim::FieldDevice& d : sim.Devices()) moved = moved || (d.deviceId == 0x000102 && d.pollAddress == 9);
    EXPECT_TRUE(moved);
    EXPECT_EQ((std::vector<int>{0, 9}), Found());
    EXPECT_EQ(static_cast<ULONG>(clock->Now()), Counter(PAR_ID_LastScanTime));
}

// A command 0 of the change before its command 6 that brings no answer from the controller (its
// answers cut off, both tries) ends the change there, and the frame is told which: at the target,
// a device may sit there, so nothing is moved onto it though the device to move would answer; at
// the source, nothing is known of the device. An address where no device answers is the
// controller's answer, and no such failure.
TEST_F(HartDevices, ACommandZeroBeforeTheWriteWithoutAnAnswerEndsTheChangeAndIsTold) {
    Scanned();
    struct Row {
        const char* what;
        std::optional<std::uint8_t> cutAt;  // the polling address whose command 0 is cut off; none: no cut
        BYTE from;
        std::vector<std::u16string> told;
    };
    const Row rows[] = {
        {"at the target", 9, 5,
         {u"HART channel 0: command 0 at polling address 9 brought no answer from the controller: the change ended "
          u"before its command 6 (write polling address 9)"}},
        {"at the source", 5, 5,
         {u"HART channel 0: command 0 at polling address 5 brought no answer from the controller: the change ended "
          u"before its command 6 (write polling address 9)"}},
        {"no device at the source", std::nullopt, 7, {}},
    };
    for (const Row& row : rows) {
        if (row.cutAt) {
            sim::Misbehaviour cut;
            cut.match.command = 77;
            cut.match.subCommand = 0;
            cut.match.pollAddress = *row.cutAt;
            cut.truncateTo = 12;
            cut.times = 2;
            sim.AddMisbehaviour(cut);
        }
        sim.ClearLogs();
        const std::size_t before = Frame().CallsOf("OnErrorMessage").size();
        EXPECT_EQ(E_ChAdd_Failed, Hart()->ChangeAddress(row.from, 9)) << row.what;
        EXPECT_FALSE(Sent(6)) << row.what;
        EXPECT_EQ(row.told, ChannelToldSince(before)) << row.what;
        for (const sim::FieldDevice& d : sim.Devices()) EXPECT_NE(9, d.pollAddress) << row.what;
        EXPECT_EQ((std::vector<int>{0, 5}), Found()) << row.what;
    }
}

TEST_F(HartDevices, ADeviceThatAnswersAtTheNewAddressAsAnotherIsNoChange) {
    sim::FieldDevice d = ChannelDevice(5, 0x11, 0x7E, 0x000102, "PT-5");
    d.deviceIdAfterMove = 0x000999;
    sim.SetDevices({d});
    ModuleOnline();
    ASSERT_EQ(S_OK, Hart()->StartScan(5));
    ASSERT_EQ(1, WaitScanFinished());
    const ULONG before = Counter(PAR_ID_LastScanTime);
    const auto clock = ClockAfterNow();
    EXPECT_EQ(E_ChAdd_Failed, Hart()->ChangeAddress(5, 9));
    EXPECT_EQ(std::vector<int>{5}, Found());
    EXPECT_EQ(before, Counter(PAR_ID_LastScanTime));
}

TEST_F(HartDevices, ADeviceWhoseIdentityAnswerAtTheNewAddressIsLongerIsNoChange) {
    const sim::FieldDevice d = ChannelDevice(5, 0x11, 0x7E, 0x000102, "PT-5");
    sim.SetDevices({d});
    ModuleOnline();
    ASSERT_EQ(S_OK, Hart()->StartScan(5));
    ASSERT_EQ(1, WaitScanFinished());
    // The simulator tells of a poll once it has its answer: the device's answer at 5 stays as it
    // was, and from then on it answers command 0 with the same identity and two bytes more.
    OnPoll([this, d](int address) {
        if (address != 5) return;
        std::vector<sim::FieldDevice> devices = sim.Devices();
        for (sim::FieldDevice& device : devices) {
            if (device.deviceId != d.deviceId || device.scripted.contains(0)) continue;
            device.scripted[0] = {254,
                                  d.manufacturerId,
                                  d.deviceType,
                                  d.preambles,
                                  d.universalRevision,
                                  d.deviceRevision,
                                  d.softwareRevision,
                                  static_cast<std::uint8_t>((d.hardwareRevision << 3) | (d.physicalSignaling & 7)),
                                  d.flags,
                                  static_cast<std::uint8_t>(d.deviceId >> 16),
                                  static_cast<std::uint8_t>(d.deviceId >> 8),
                                  static_cast<std::uint8_t>(d.deviceId),
                                  0,
                                  0};
            sim.SetDevices(devices);
        }
    });
    const ULONG before = Counter(PAR_ID_LastScanTime);
    const auto clock = ClockAfterNow();
    EXPECT_EQ(E_ChAdd_Failed, Hart()->ChangeAddress(5, 9));
    OnPoll(nullptr);
    bool lengthened = false;
    for (const sim::FieldDevice& device : sim.Devices()) lengthened = lengthened || device.scripted.contains(0);
    EXPECT_TRUE(lengthened) << "the device was not asked at its new address";
    EXPECT_EQ(std::vector<int>{5}, Found());
    EXPECT_EQ(before, Counter(PAR_ID_LastScanTime));
}

TEST_F(HartDevices, ADeviceInUseIsNotMoved) {
    Scanned();
    Connected(5);
    sim.ClearLogs();
    EXPECT_EQ(E_ChAdd_DevHasConnection, Hart()->ChangeAddress(5, 9));
    EXPECT_FALSE(Sent(6));
}

// A command 6 whose answer is cut off leaves it open whether the device moved: the frame is told
// so beside the change's result, which a failure before any command 6 does not tell.
TEST_F(HartDevices, AnAddressWriteWithoutAGoodAnswerIsToldAsOfUnknownOutcome) {
    Scanned();
    std::size_t before = Frame().CallsOf("OnErrorMessage").size();
    EXPECT_EQ(E_ChAdd_Failed, Hart()->ChangeAddress(9, 10));
    EXPECT_TRUE(ChannelToldSince(before).empty());

    sim::Misbehaviour cut;
    cut.match.command = 77;
    cut.match.subCommand = 6;
    cut.truncateTo = 12;
    sim.AddMisbehaviour(cut);
    sim.ClearLogs();
    before = Frame().CallsOf("OnErrorMessage").size();
    EXPECT_EQ(E_ChAdd_Failed, Hart()->ChangeAddress(5, 9));
    EXPECT_TRUE(Sent(6));
    EXPECT_EQ(std::vector<std::u16string>{u"HART channel 0: command 6 (write polling address 9) to the field device at "
                                          u"polling address 5 brought no answer or a bad one: whether it moved is "
                                          u"unknown"},
              ChannelToldSince(before));
}

// A stop (the channel's StopScan, as the device list's and the frame host's stop ask it) while a
// command of the change waits for an answer that never comes ends that command where it is: the
// change ends with E_ABORT, sends nothing after it, and tells nothing (its caller knows why it
// ended). The clock stands still, so no bound on the road ends the command instead. Each change
// clears a stop asked before it began: one asked while none ran ends no later change.
TEST_F(HartDevices, AStopEndsTheChangeWhereItIsAndSendsNothingAfter) {
    Scanned();
    const auto isSix = [](const sim::ReceivedMessage& m) {
        const auto frame = m.frame();
        return m.messageId == 3 && frame.size() >= 20 && frame[6] == 77 && (frame[11] & 0x80) && frame[17] == 6;
    };
    struct Case {
        const char* what;
        std::optional<std::uint8_t> pollAddress;  // of the command left unanswered; unset: command 6
        std::function<bool(const sim::ReceivedMessage&)> stopsAt;
        bool sixSent;
    };
    const Case cases[] = {
        {"command 0 at the device's address", 5, [](const sim::ReceivedMessage& m) { return PolledAddress(m) == 5; },
         false},
        {"command 6", std::nullopt, isSix, true},
    };
    ASSERT_EQ(S_OK, Hart()->StopScan());
    // One clock for every case: the communication DTM may still be ending one case's command when the
    // next begins, and a clock swapped under it would read as the module DTM's own bound run out.
    xt::TestClock clock;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim.ClearMisbehaviours();
        sim::Misbehaviour unanswered;
        unanswered.match.command = 77;
        unanswered.match.subCommand = c.pollAddress ? 0 : 6;
        unanswered.match.pollAddress = c.pollAddress;
        unanswered.noAnswer = true;
        sim.AddMisbehaviour(unanswered);
        sim.ClearLogs();
        const std::size_t errorsBefore = Frame().CallsOf("OnErrorMessage").size();
        std::promise<HRESULT> result;
        std::future<HRESULT> ended = result.get_future();
        // Only the clock ends a change the stop did not end: it is moved on until the change ends.
        const auto release = [&] {
            for (int i = 0; i < 100; ++i) {
                if (ended.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready) return;
                clock.Advance(60000);
            }
        };
        JoiningThread change([&] { result.set_value(Hart()->ChangeAddress(5, 9)); }, release);
        // The command the stop comes at, once the controller has it.
        std::optional<std::size_t> at;
        for (std::vector<sim::ReceivedMessage> received; !at;) {
            received = sim.Received();
            for (std::size_t i = 0; i < received.size() && !at; ++i)
                if (c.stopsAt(received[i])) at = i;
            if (!at && !sim.WaitForReceived(received.size() + 1, std::chrono::milliseconds(kWaitBoundMs))) break;
        }
        ASSERT_TRUE(at) << "the command never came";
        ASSERT_EQ(S_OK, Hart()->StopScan());
        ASSERT_EQ(std::future_status::ready, ended.wait_for(std::chrono::milliseconds(kWaitBoundMs)))
            << "the stop did not end the change";
        EXPECT_EQ(E_ABORT, ended.get());
        change.join();
        const std::vector<sim::ReceivedMessage> received = sim.Received();
        for (std::size_t i = *at + 1; i < received.size(); ++i)
            EXPECT_NE(3, received[i].messageId) << "a command sent after the stop";
        EXPECT_EQ(c.sixSent, Sent(6));
        const std::vector<xt::frame::FrameCall> errors = Frame().CallsOf("OnErrorMessage");
        for (std::size_t i = errorsBefore; i < errors.size(); ++i)
            ADD_FAILURE() << "told after the stop: " << xt::Utf16ToAnsi(errors[i].args.back());
    }
}

// A device that took command 6, whose check at the new address the controller leaves unanswered:
// the frame is told that command 6 went out and was answered, and that whether the device moved is
// unknown, which the change's result alone does not tell. (A device the check does not find there
// is the result alone, as above.)
TEST_F(HartDevices, ACheckOfTheMoveWithoutTheControllerIsToldAsOfUnknownOutcome) {
    Scanned();
    // The controller goes away as the device, moved, is asked for at its new address.
    OnPoll([this](int address) {
        if (address != 9) return;
        for (const sim::FieldDevice& d : sim.Devices())
            if (d.pollAddress == 9) {
                sim.SetRefuseConnections(true);
                sim.DropConnections();
            }
    });
    const std::size_t before = Frame().CallsOf("OnErrorMessage").size();
    EXPECT_EQ(E_ChAdd_Failed, Hart()->ChangeAddress(5, 9));
    OnPoll(nullptr);
    EXPECT_EQ(std::vector<std::u16string>{u"HART channel 0: the field device at polling address 5 answered command 6 "
                                          u"(write polling address 9), but command 0 at polling address 9 afterwards "
                                          u"brought no answer from the controller: whether it moved is unknown"},
              ChannelToldSince(before));
}

// A device that answers command 6 with an error code refused the address and stayed: the frame is
// told so with the code, beside the change's result. A warning, a delayed response (the device
// carries the command out later) and a communication error are no refusal.
TEST_F(HartDevices, AnAddressTheDeviceRefusesIsToldWithItsResponseCode) {
    Scanned();
    struct Case {
        const char* what;
        BYTE to;
        std::optional<std::uint8_t> status;  // the device's first status byte to command 6; unset: its own
        std::u16string told;                 // empty: nothing
    };
    const Case cases[] = {
        {"HART 5 device above 15", 20, std::nullopt,
         u"HART channel 0: the field device at polling address 5 refused polling address 20: response code 2 "
         u"(invalid selection)"},
        {"write protected", 9, 7,
         u"HART channel 0: the field device at polling address 5 refused polling address 9: response code 7 (in "
         u"write protect mode)"},
        {"an error of command 6's own", 9, 40,
         u"HART channel 0: the field device at polling address 5 refused polling address 9: response code 40 (a "
         u"code of the command's own)"},
        {"warning", 9, 8, u""},
        {"delayed response initiated", 9, 33, u""},
        {"communication error", 9, 0x82, u""},
    };
    for (const Case& c : cases) {
        sim::SimConfig config = SmallController();
        sim::FieldDevice d = ChannelDevice(5, 0x11, 0x7E, 0x000102, "PT-5");
        if (c.status) {
            // Answered as scripted: the device stays at 5 whatever it answers.
            d.scripted[6] = {c.to};
            d.scriptedStatus[6] = {*c.status, 0};
        }
        config.devices.push_back(d);
        sim.SetDevices(config.devices);
        sim.ClearLogs();
        const std::size_t before = Frame().CallsOf("OnErrorMessage").size();
        EXPECT_EQ(E_ChAdd_Failed, Hart()->ChangeAddress(5, c.to)) << c.what;
        EXPECT_TRUE(Sent(6)) << c.what;
        const std::vector<std::u16string> told = ChannelToldSince(before);
        EXPECT_EQ(c.told.empty() ? std::vector<std::u16string>{} : std::vector<std::u16string>{c.told}, told)
            << c.what;
        for (const sim::FieldDevice& device : sim.Devices())
            if (device.deviceId == d.deviceId) {
                EXPECT_EQ(5, device.pollAddress) << c.what;
            }
    }
}

TEST_F(HartDevices, AnAddedDeviceDtmIsTheChannelsChildWithItsTagAndAddress) {
    ModuleConfigured(0, 3);
    const ULONG before = Counter(PAR_ID_ChildDtmChanged);
    Add(u"DEV_A", DeviceDocument(u"PT-101", SlaveAt(5)));
    ULONG count = 0;
    ASSERT_EQ(S_OK, Hart()->GetChildDtmCount(&count));
    EXPECT_EQ(1u, count);
    CComBSTR systemTag, tag;
    BYTE address = 0;
    ASSERT_EQ(S_OK, Hart()->GetChildDtmInfoByIndex(0, &systemTag.m_str, &tag.m_str, &address));
    EXPECT_EQ(u"DEV_A", Text(systemTag));
    EXPECT_EQ(u"PT-101", Text(tag));
    EXPECT_EQ(5, address);
    CComBSTR noSystemTag, noTag;
    EXPECT_EQ(E_INVALIDARG, Hart()->GetChildDtmInfoByIndex(1, &noSystemTag.m_str, &noTag.m_str, &address));
    EXPECT_EQ(before + 1, Counter(PAR_ID_ChildDtmChanged));
    // The module DTM heard of it, with the channel's name.
    CComBSTR name;
    ASSERT_EQ(S_OK, Hart()->GetChannelName(&name.m_str));
    EXPECT_EQ(std::vector<std::u16string>{u"DEV_A on " + Text(name)}, Recorder().Added());
    // A child whose document holds no address at all.
    Add(u"DEV_B", DeviceDocument(u"PT-102", u""));
    EXPECT_EQ(E_UNEXPECTED, Hart()->GetChildDtmInfoBySysTag(CComBSTR(u"DEV_B"), &noTag.m_str, &address));
    EXPECT_EQ(E_FAIL, Hart()->GetChildDtmInfoBySysTag(CComBSTR(u"NOBODY"), &noTag.m_str, &address));
}

TEST_F(HartDevices, SetDeviceDtmInfoWritesTagAndAddressIntoTheChildAndReadsBackWhatItWrote) {
    ModuleConfigured(0, 3);
    auto* withSlave = Add(u"DEV_A", DeviceDocument(u"PT-101", SlaveAt(5)));
    auto* without = Add(u"DEV_B", DeviceDocument(u"PT-102", u""));
    CComPtr<IxtFdtStorageState> storage = Module().Ask<IxtFdtStorageState>();
    ASSERT_EQ(S_OK, storage->SetDtmStorageState(0));
    const ULONG before = Counter(PAR_ID_ChildDtmChanged);
    ASSERT_EQ(S_OK, Hart()->SetDeviceDtmInfo(CComBSTR(u"DEV_A"), 7, CComBSTR(u"PT-7")));
    EXPECT_EQ(u"7", ValueOf(withSlave->ParameterDocument(), u"FDT/DtmDevice/BusInformation/SlaveAddress/@slaveAddress"));
    EXPECT_EQ(u"PT-7", ValueOf(withSlave->ParameterDocument(), u"FDT/DtmDevice/@fdt:tag"));
    EXPECT_EQ(before + 1, Counter(PAR_ID_ChildDtmChanged));
    LONG state = 0;
    ASSERT_EQ(S_OK, storage->GetDtmStorageState(&state));
    EXPECT_EQ(1, state);
    // A child without SlaveAddress keeps the address written where it is read from, once.
    ASSERT_EQ(S_OK, Hart()->SetDeviceDtmInfo(CComBSTR(u"DEV_B"), 9, CComBSTR(u"PT-9")));
    ASSERT_EQ(S_OK, Hart()->SetDeviceDtmInfo(CComBSTR(u"DEV_B"), 11, CComBSTR(u"PT-11")));
    const std::u16string document = without->ParameterDocument();
    EXPECT_EQ(1u, [&] {
        std::size_t n = 0;
        for (auto at = document.find(u"<BusInformation"); at != std::u16string::npos;
             at = document.find(u"<BusInformation", at + 1))
            ++n;
        return n;
    }());
    CComBSTR tag;
    LONG read = -1;
    ASSERT_EQ(S_OK, Channel().GetInfoFromDTM(CComBSTR(u"DEV_B"), &tag.m_str, &read, nullptr));
    EXPECT_EQ(11, read);
    EXPECT_EQ(u"PT-11", Text(tag));
    BYTE address = 0;
    // An unknown child, or a child that refuses, keeps its entry.
    EXPECT_EQ(E_POINTER, Hart()->SetDeviceDtmInfo(CComBSTR(u"NOBODY"), 3, CComBSTR(u"X")));
    withSlave->RefuseSetParameters(true);
    EXPECT_EQ(E_FAIL, Hart()->SetDeviceDtmInfo(CComBSTR(u"DEV_A"), 8, CComBSTR(u"PT-8")));
    CComBSTR kept;
    ASSERT_EQ(S_OK, Hart()->GetChildDtmInfoBySysTag(CComBSTR(u"DEV_A"), &kept.m_str, &address));
    EXPECT_EQ(7, address);
    EXPECT_EQ(u"PT-7", Text(kept));
}

TEST_F(HartDevices, AChangedChildIsTakenByTheChannelThatHoldsIt) {
    ModuleConfigured(0, 3);
    auto* child = Add(u"DEV_A", DeviceDocument(u"PT-101", SlaveAt(5)));
    // Another channel of the module does not hold it.
    CComPtr<IHartCommChannel> other = AskFor<IHartCommChannel>(ChannelOf(Module().Get(), 2));
    ASSERT_TRUE(other);
    EXPECT_EQ(E_POINTER, other->ChildDtmChanged(CComBSTR(u"DEV_A")));
    child->SetParameterDocument(DeviceDocument(u"PT-202", SlaveAt(12)));
    const ULONG before = Counter(PAR_ID_ChildDtmChanged);
    ASSERT_EQ(S_OK, Module().Ask<IFdtEvents>()->OnChildParameterChanged(CComBSTR(u"DEV_A")));
    CComBSTR tag;
    BYTE address = 0;
    ASSERT_EQ(S_OK, Hart()->GetChildDtmInfoBySysTag(CComBSTR(u"DEV_A"), &tag.m_str, &address));
    EXPECT_EQ(u"PT-202", Text(tag));
    EXPECT_EQ(12, address);
    EXPECT_EQ(before + 1, Counter(PAR_ID_ChildDtmChanged));
    // Nothing changed: nothing to tell.
    ASSERT_EQ(S_OK, Hart()->ChildDtmChanged(CComBSTR(u"DEV_A")));
    EXPECT_EQ(before + 1, Counter(PAR_ID_ChildDtmChanged));
}

TEST_F(HartDevices, AChildAddedWhileAProjectLoadsIsNotListedButTheModuleHearsOfIt) {
    Module().Running(kModuleDeviceType);
    NewChild(u"DEV_A", DeviceDocument(u"PT-101", SlaveAt(5)));
    CComPtr<IFdtChannelSubTopology> topology = AskFor<IFdtChannelSubTopology>(Hart());
    ASSERT_EQ(S_OK, xt::RunOnThread(Frame().ThreadId(), [&] { return topology->OnAddChild(CComBSTR(u"DEV_A")); }));
    ULONG count = 9;
    ASSERT_EQ(S_OK, Hart()->GetChildDtmCount(&count));
    EXPECT_EQ(0u, count);
    ASSERT_EQ(1u, Recorder().Added().size());
    EXPECT_EQ(0u, Recorder().Added()[0].find(u"DEV_A on "));
}

}  // namespace
}  // namespace xt::test
