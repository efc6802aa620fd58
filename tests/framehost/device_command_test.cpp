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
#include "platform/apartment.h"
#include "wait_bound.h"

namespace xt::test {
namespace {

constexpr const char16_t* kDisturbed =
    u"The connection to ORVEL Kestro 7300 seems to be disturbed.\n\nAll connections will be closed and the "
    u"communication DTM is going offline.";
constexpr const char16_t* kRefused =
    u"the controller answered the command to a field device (command 77) with response code 5";

// A channel on which the communication DTM tells the frame its messages while the command is out,
// after which the connection ends without an answer, as a lost controller ends it.
class TellingChannel : public HartChannelDouble {
public:
    std::function<void()> whileOut;
    HRESULT TransactionRequest(BSTR invokeId, BSTR document, VARIANT_BOOL* ok) override {
        HoldAnswers(true);
        const HRESULT hr = HartChannelDouble::TransactionRequest(invokeId, document, ok);
        if (whileOut) whileOut();
        AbortConnection();
        return hr;
    }
};

TEST(DeviceCommand, WhatTheCommunicationDtmToldMeanwhileIsPrintedInTheCommandsBlock) {
    struct Case {
        const char* name;
        std::vector<const char16_t*> told;  // by the communication DTM while the command is out
        std::string printed;                // before the command's outcome
        std::optional<std::string> cause;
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
        channel->whileOut = [&] {
            for (const char16_t* text : c.told) {
                VARIANT_BOOL result = VARIANT_TRUE;
                host.Events().Begin({"OnErrorMessage", {xt::frame::kBusDtmTag, text}, 0, 0}, &result);
            }
        };
        testing::internal::CaptureStdout();
        const xt::frameprogram::RoadAnswer road = xt::frameprogram::AskOverTheRoad(
            host, *device, 3, xt::frameprogram::DeviceWait{kWaitBoundMs, kWaitBoundMs, false});
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(road.answer.delivered) << c.name;
        EXPECT_EQ(c.printed, printed) << c.name;
        EXPECT_EQ(c.cause, road.cause) << c.name;
        device->PrepareToRelease(&ok);
        channel->Join();
        channel->Release();
        device->Release();
    }
    CoUninitialize();
}

}  // namespace
}  // namespace xt::test
