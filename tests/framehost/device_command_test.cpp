// kestro-frame's device command through the road: what the communication DTM tells the frame while
// the command is on its way is held and printed before the command's outcome, a message of several
// lines in the block of the command (its further lines indented below its first), and the account
// of the command itself is its cause. The channel double tells the frame as the communication DTM
// does, while the command is out, so that the message is held whatever the threads' speed; an
// account that comes once the command ended comes only once the host says it waits for it, so a
// host that did not wait for it, or took the notice before it for it, would miss it every time.
#include "device_command.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framehost/road.h"
#include "hart_channel_double.h"
#include "joining_thread.h"
#include "platform/apartment.h"
#include "stdout_lines.h"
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
// after which the connection ends without an answer, as a lost controller ends it (the module DTM
// ends it as the communication DTM goes offline), or stays without one until the device DTM gives
// the command up.
class TellingChannel : public HartChannelDouble {
public:
    std::function<void()> whileOut;
    bool aborts = true;
    HRESULT TransactionRequest(BSTR invokeId, BSTR document, VARIANT_BOOL* ok) override {
        HoldAnswers(true);
        const HRESULT hr = HartChannelDouble::TransactionRequest(invokeId, document, ok);
        if (whileOut) whileOut();
        if (aborts) AbortConnection();
        return hr;
    }
};

// The host's notice that it waits for the communication DTM's account of a command that ended.
const std::string kAccountAwaited = "    waiting for the communication DTM to tell how it ended the command";

TEST(DeviceCommand, WhatTheCommunicationDtmToldMeanwhileIsPrintedInTheCommandsBlock) {
    const std::string disturbed =
        "  [KESTRO-7300] error: The connection to ORVEL Kestro 7300 seems to be disturbed.\n"
        "    All connections will be closed and the communication DTM is going offline.\n";
    const std::string lostOnItsWay = "the peer closed the connection instead of answering the command to a field device "
                                     "(command 3, carried in the gateway's command 77)";
    struct Case {
        const char* name;
        std::vector<const char16_t*> told;  // by the communication DTM while the command is out
        std::string printed;                // before the command's outcome
        std::optional<std::string> cause;
        // Told once the host says it waits for the account of the command that ended.
        std::vector<const char16_t*> toldOnceAwaited{};
        std::optional<std::string> lostOnItsWay{};
        bool aborts = true;  // the road ends the command; else the device DTM gives it up
    };
    const Case cases[] = {
        {"a notice of several lines", {kDisturbed}, disturbed, std::nullopt},
        {"a notice, then the account of the command",
         {kDisturbed, kRefused},
         disturbed,
         "the controller answered the command to a field device (command 77) with response code 5, too few data bytes "
         "received"},
        // The notice of the disturbed connection is no account of the command: the one of what it
        // met on its way to the lost controller is awaited, and leads the outcome; so where the
        // road ended the command, and where the device DTM gave it up.
        {"a notice, then the account of a command the road ended",
         {kDisturbed},
         kAccountAwaited + " (up to 60.0 s)\n" + disturbed,
         std::nullopt,
         {kLostOnItsWay},
         lostOnItsWay},
        {"a notice, then the account of a command the device DTM gave up",
         {kDisturbed},
         kAccountAwaited + " (up to 60.0 s)\n" + disturbed,
         std::nullopt,
         {kLostOnItsWay},
         lostOnItsWay,
         false},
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
        channel->aborts = c.aborts;
        // The device DTM gives a command the road does not end up at once; the account, where one
        // is told, is awaited far longer than a loaded run takes to tell it, and none is awaited
        // where none comes.
        xt::frameprogram::DeviceWait wait{kWaitBoundMs, c.aborts ? kWaitBoundMs : 0, false};
        wait.accountMarginMs = c.toldOnceAwaited.empty() ? 0 : kWaitBoundMs;
        xt::frameprogram::RoadAnswer road;
        std::vector<std::string> printed;
        {
            StdoutLines out;
            JoiningThread teller(
                [&] {
                    if (out.WaitForLineStarting(kAccountAwaited, std::chrono::milliseconds(kWaitBoundMs)))
                        tell(c.toldOnceAwaited);
                },
                [&] { out.End(); });
            road = xt::frameprogram::AskOverTheRoad(host, *device, 3, wait);
            // A host that never said it waits for the account ends the teller's wait here.
            printed = out.End();
        }
        std::string lines;
        for (const std::string& line : printed) lines += line + "\n";
        EXPECT_FALSE(road.answer.delivered) << c.name;
        EXPECT_EQ(c.aborts, road.answer.aborted) << c.name;
        EXPECT_EQ(c.printed, lines) << c.name;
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
