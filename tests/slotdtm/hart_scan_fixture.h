// The module DTM online on the simulated controller, with its first HART channel (card 1,
// channel 0) as the module's user interfaces and the frame reach it, and what the simulator saw of
// the channel's command 0 polls.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <tuple>
#include <string>
#include <vector>

#include "slotdtm_fixture.h"
#include "wait_bound.h"
#include "xtfdt_fdt_channel.h"

namespace xt::test {
using namespace xt::slotdtm;

// A field device on card 1, channel 0.
inline sim::FieldDevice ChannelDevice(std::uint8_t pollAddress, std::uint8_t manufacturer, std::uint8_t type,
                                      std::uint32_t id, const char* tag) {
    sim::FieldDevice d;
    d.card = 1;
    d.channel = 0;
    d.pollAddress = pollAddress;
    d.manufacturerId = manufacturer;
    d.deviceType = type;
    d.deviceId = id;
    d.tag = tag;
    d.longTag = tag;
    return d;
}

// A device of that universal revision, hardware revision 6, signalling code 1 and flags 2 (and
// for revision 7 the 16-bit manufacturer code).
inline void AnswersAsRevision(sim::FieldDevice& d, std::uint8_t revision, std::uint16_t code = 0) {
    d.universalRevision = revision;
    d.hardwareRevision = 6;
    d.physicalSignaling = 1;
    d.flags = 2;
    if (revision >= 7) d.manufacturerCode = code;
}

// The module DTM, recording the scan progress its channels report before it shows it (the frame
// may be shown fewer: a show overtaken by the next one is left out), and the device DTMs its
// channels tell it of.
class ProgressRecordingModule : public CDtmObj73K1200G {
public:
    using Report = std::tuple<int, bool, int>;  // channel, shown, percent
    HRESULT UpdateProgressForScan(BYTE byChannel, LONG bShow, LONG nPercent) override {
        std::function<void(const Report&)> hook;
        {
            std::lock_guard<std::mutex> hold(lock_);
            reports_.emplace_back(byChannel, bShow != 0, nPercent);
            hook = onReport_;
        }
        changed_.notify_all();
        if (hook) hook(Report(byChannel, bShow != 0, nPercent));
        return CDtmObj73K1200G::UpdateProgressForScan(byChannel, bShow, nPercent);
    }
    HRESULT DeviceDtmAdded(BSTR bsChildSystemTag, BSTR bsChannelName) override {
        {
            std::lock_guard<std::mutex> hold(lock_);
            added_.push_back(Text(bsChildSystemTag) + u" on " + Text(bsChannelName));
        }
        return CDtmObj73K1200G::DeviceDtmAdded(bsChildSystemTag, bsChannelName);
    }
    std::vector<std::u16string> Added() {
        std::lock_guard<std::mutex> hold(lock_);
        return added_;
    }
    // The reports from the first on, once there are that many and n more (bounded wait).
    std::vector<Report> Reports(std::size_t first = 0, std::size_t n = 0) {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait_for(hold, std::chrono::milliseconds(kWaitBoundMs), [&] { return reports_.size() >= first + n; });
        return std::vector<Report>(reports_.begin() + static_cast<long>(std::min(first, reports_.size())),
                                   reports_.end());
    }
    // Waits (bounded) for a hidden report from the first on.
    void WaitForHide(std::size_t first) {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait_for(hold, std::chrono::milliseconds(kWaitBoundMs), [&] {
            for (std::size_t i = first; i < reports_.size(); ++i)
                if (!std::get<1>(reports_[i])) return true;
            return false;
        });
    }
    // What a report does after it was recorded (on the reporting channel's thread): a scan is
    // held there before it polls the next address, whatever the link's timeouts.
    void OnReport(std::function<void(const Report&)> hook) {
        std::lock_guard<std::mutex> hold(lock_);
        onReport_ = std::move(hook);
    }
    std::size_t Count() {
        std::lock_guard<std::mutex> hold(lock_);
        return reports_.size();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Report> reports_;
    std::vector<std::u16string> added_;
    std::function<void(const Report&)> onReport_;
};

class HartChannelOnBus : public ModuleOnBusTest {
protected:
    void SetUp() override {
        // The simulator tells of each message before it answers it: a test can act mid-scan.
        sim.SetObserver([this](const sim::ReceivedMessage& m) {
            const int address = PolledAddress(m);
            if (address < 0) return;
            std::function<void(int)> action;
            {
                std::lock_guard<std::mutex> hold(hookLock_);
                action = onPoll_;
            }
            if (action) action(address);
        });
        ModuleOnBusTest::SetUp();
        module_->Release();
        CComPtr<IxtFdtBaseDTM> dtm;
        ASSERT_EQ(S_OK, xt::CreateModuleObject<ProgressRecordingModule>(nullptr, IID_IxtFdtBaseDTM,
                                                                        reinterpret_cast<void**>(&dtm)));
        module_ = std::make_unique<FramedDtm>(Frame(), dtm, kModuleTag);
    }
    ProgressRecordingModule& Recorder() { return static_cast<ProgressRecordingModule&>(Dtm()); }
    void TearDown() override {
        OnPoll(nullptr);
        hart_.Release();
        ModuleOnBusTest::TearDown();
    }

    // The poll address of a command 0 by short frame that a command 77 carries; -1 for another
    // message. (Data of command 77: card, channel, preambles, then the frame from its delimiter.)
    static int PolledAddress(const sim::ReceivedMessage& m) {
        const auto frame = m.frame();
        if (m.messageId != 3 || frame.size() < 14 || !(frame[0] & 0x80) || frame[6] != 77) return -1;
        const std::size_t data = 8;
        if (frame[data + 3] & 0x80) return -1;  // a long frame
        return frame[data + 5] == 0 ? (frame[data + 4] & 0x3F) : -1;
    }
    // The addresses polled since the logs were cleared, in order (a free address is asked twice:
    // the link sends a failed exchange once more).
    std::vector<int> Polled() const {
        std::vector<int> addresses;
        for (const auto& m : sim.Received()) {
            const int address = PolledAddress(m);
            if (address >= 0 && (addresses.empty() || addresses.back() != address)) addresses.push_back(address);
        }
        return addresses;
    }
    // What the simulator does when an address is polled (on its thread).
    void OnPoll(std::function<void(int)> action) {
        std::lock_guard<std::mutex> hold(hookLock_);
        onPoll_ = std::move(action);
    }

    IHartCommChannel* Hart() {
        if (!hart_) hart_ = AskFor<IHartCommChannel>(ChannelOf(Module().Get(), 1));
        return hart_;
    }
    CHartCommChannel& Channel() { return static_cast<CHartCommChannel&>(*Hart()); }
    // Polls IsScanFinished as a user interface does (bounded); the device count once finished.
    LONG WaitScanFinished() {
        const ULONGLONG deadline = GetTickCount64() + kWaitBoundMs;
        do {
            LONG finished = 0, count = -1;
            EXPECT_EQ(S_OK, Hart()->IsScanFinished(&finished, &count));
            if (finished) return count;
        } while (GetTickCount64() < deadline);
        ADD_FAILURE() << "the scan did not finish";
        return -1;
    }
    // The poll addresses of the devices in the channel's list.
    std::vector<int> Found() {
        std::vector<int> addresses;
        for (const SHartSlaveProps& d : Channel().Devices()) addresses.push_back(d.byPollAddress);
        return addresses;
    }
    CComPtr<IHartCommChannel> hart_;
    std::mutex hookLock_;
    std::function<void(int)> onPoll_;
};

}  // namespace xt::test
