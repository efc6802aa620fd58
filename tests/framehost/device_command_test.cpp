// kestro-frame's device command through the road: what the communication DTM tells the frame while
// the command is on its way is held and printed before the command's outcome, a message of several
// lines in the block of the command (its further lines indented below its first), and the account
// of the command itself is its cause. The channel double tells the frame as the communication DTM
// does, while the command is out, so that the message is held whatever the threads' speed.
#include "device_command.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framehost/road.h"
#include "hart_channel_double.h"
#include "joining_thread.h"
#include "platform/apartment.h"
#include "wait_bound.h"

namespace xt::test {
namespace {

constexpr const char16_t* kDisturbed =
    u"The connection to ORVEL Kestro 7300 seems to be disturbed.\n\nAll connections will be closed and the "
    u"communication DTM is going offline.";
constexpr const char16_t* kRefused =
    u"the controller answered the command to a field device (command 77) with response code 5";
constexpr const char16_t* kLostOnItsWay =
    u"the connection to the controller is lost: the peer closed the connection instead of answering the command to a "
    u"field device (command 3, carried in the gateway's command 77)";

// A channel on which the communication DTM tells the frame its messages while the command is out,
// after which the connection ends without an answer, as a lost controller ends it: the module DTM
// ends it as the communication DTM goes offline, while the thread that carried the command may
// still be on its way to tell what the command met (afterAbort, told from a thread of its own).
class TellingChannel : public HartChannelDouble {
public:
    std::function<void()> whileOut;
    std::function<void()> afterAbort;
    HRESULT TransactionRequest(BSTR invokeId, BSTR document, VARIANT_BOOL* ok) override {
        HoldAnswers(true);
        const HRESULT hr = HartChannelDouble::TransactionRequest(invokeId, document, ok);
        if (whileOut) whileOut();
        AbortConnection();
        if (afterAbort) carrier_ = JoiningThread(afterAbort);
        return hr;
    }
    void JoinCarrier() { carrier_ = JoiningThread(); }

private:
    JoiningThread carrier_;
};

TEST(DeviceCommand, WhatTheCommunicationDtmToldMeanwhileIsPrintedInTheCommandsBlock) {
    struct Case {
        const char* name;
        std::vector<const char16_t*> told;  // by the communication DTM while the command is out
        std::string printed;                // before the command's outcome
        std::optional<std::string> cause;
        std::vector<const char16_t*> toldAfterAbort{};  // as the device DTM hears of the end
        std::optional<std::string> lostOnItsWay{};
    };
    const Case cases[] = {
        {"a notice of several lines",
         {kDisturbed},
         "  [KESTRO-7300] error: The connection to ORVEL Kestro 7300 seems to be disturbed.\n"
         "    All connections will be closed and the communication DTM is going offline.\n",
         std::nullopt},
        {"a notice, then the account of the command",
         {kDisturbed, kRefused},
         "  [KESTRO-7300] error: The connection to ORVEL Kestro 7300 seems to be disturbed.\n"
         "    All connections will be closed and the communication DTM is going offline.\n",
         "the controller answered the command to a field device (command 77) with response code 5, too few data bytes "
         "received"},
        // The notice of the disturbed connection is no account of the command: the one of what it
        // met on its way to the lost controller is awaited, and leads the outcome.
        {"a notice, then the account of a command lost with the controller after the end",
         {kDisturbed},
         "  [KESTRO-7300] error: The connection to ORVEL Kestro 7300 seems to be disturbed.\n"
         "    All connections will be closed and the communication DTM is going offline.\n",
         std::nullopt,
         {kLostOnItsWay},
         "the peer closed the connection instead of answering the command to a field device (command 3, carried in the "
         "gateway's command 77)"},
    };
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    for (const Case& c : cases) {
        xt::frame::FrameHost host(u"", [](const std::string&) {});
        xt::ComObject<xt::frame::HartDeviceDtm>* device = nullptr;
        xt::ComObject<TellingChannel>* channel = nullptr;
        ASSERT_EQ(S_OK, xt::ComObject<xt::frame::HartDeviceDtm>::CreateInstance(&device));
        ASSERT_EQ(S_OK, xt::ComObject<TellingChannel>::CreateInstance(&channel));
        VARIANT_BOOL ok = VARIANT_FALSE;
        ASSERT_EQ(S_OK, device->Environment(CComBSTR(u"DEVICE"), nullptr, &ok));
        ASSERT_EQ(S_OK, device->SetCommunication(channel, &ok));
        std::string why;
        ASSERT_TRUE(device->Connect(0, kWaitBoundMs, &why)) << why;
        const auto tell = [&](const std::vector<const char16_t*>& texts) {
            for (const char16_t* text : texts) {
                VARIANT_BOOL result = VARIANT_TRUE;
                host.Events().Begin({"OnErrorMessage", {xt::frame::kBusDtmTag, text}, 0, 0}, &result);
            }
        };
        channel->whileOut = [&] { tell(c.told); };
        if (!c.toldAfterAbort.empty()) channel->afterAbort = [&] { tell(c.toldAfterAbort); };
        testing::internal::CaptureStdout();
        xt::frameprogram::DeviceWait wait{kWaitBoundMs, kWaitBoundMs, false};
        // Without an account after the end none is awaited; one that comes then is awaited far
        // longer than a loaded run takes to tell it.
        wait.accountMarginMs = c.toldAfterAbort.empty() ? 0 : kWaitBoundMs;
        const xt::frameprogram::RoadAnswer road = xt::frameprogram::AskOverTheRoad(host, *device, 3, wait);
        const std::string printed = testing::internal::GetCapturedStdout();
        channel->JoinCarrier();
        EXPECT_FALSE(road.answer.delivered) << c.name;
        EXPECT_EQ(c.printed, printed) << c.name;
        EXPECT_EQ(c.cause, road.cause) << c.name;
        EXPECT_EQ(c.lostOnItsWay, road.lostOnItsWay) << c.name;
        device->PrepareToRelease(&ok);
        channel->Join();
        channel->Release();
        device->Release();
    }
    CoUninitialize();
}

}  // namespace
}  // namespace xt::test
