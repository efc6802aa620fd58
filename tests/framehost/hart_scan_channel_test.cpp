// The frame host's side of a HART channel's scan, against a channel double: the HART request for
// every address, the devices of the last answer with the short tags of the channel's device list,
// an "error" answer or no answer within the bound named as the failure; the address change handed
// to the channel with its result, and ended by the host's stop; the channel's child list read with
// its tags and addresses.
#include "framehost/hart_scan.h"

#include <gtest/gtest.h>

#include "hart_channel_double.h"
#include "hart_scan_channel_double.h"
#include "joining_thread.h"
#include "platform/apartment.h"
#include "wait_bound.h"

namespace xt::frame {
namespace {

using xt::test::HartScanChannelDouble;
using xt::test::kWaitBoundMs;

std::u16string Answer(const std::u16string& state, const std::u16string& identifications) {
    return u"<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:FDTHARTScanIdentSchema.xml\" "
           u"xmlns:hartident=\"x-schema:FDTHARTIdentSchema.xml\" xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">\n"
           u"<ScanIdentifications fdt:busCategory=\"036D1498-387B-11D4-86E1-00E0987270B9\" resultState=\"" +
           state + u"\">\n" + identifications + u"</ScanIdentifications>\n</FDT>\n";
}

std::u16string Device(unsigned address, const std::u16string& longTag) {
    return u"<ScanIdentification configuredState=\"notApplicable\"><IdAddress hartident:shortAddress=\"" +
           Widen(std::to_string(address)) +
           u"\" /><IdBusProtocolVersion hartident:universalCommandRevisionLevel=\"6\" /><IdManufacturer "
           u"hartident:manufacturerIdentificationCode=\"17\" /><IdTypeID hartident:deviceTypeID=\"49\" /><IdTag "
           u"hartident:tag=\"" + longTag + u"\" /><IdSerialNumber hartident:deviceID=\"19754\" /></ScanIdentification>";
}

class HartScanSide : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        host_ = std::make_unique<FrameHost>(u"schemas", [](const std::string&) {});
        xt::ComObject<HartScanChannelDouble>::CreateInstance(&double_);
        double_->frame = &host_->Events();
        channel_.communication = static_cast<IFdtCommunication*>(double_);
    }
    void TearDown() override {
        double_->Join();
        channel_.communication.Release();
        double_->Release();
        host_.reset();
        CoUninitialize();
    }

    std::unique_ptr<FrameHost> host_;
    xt::ComObject<HartScanChannelDouble>* double_ = nullptr;
    DtmChannel channel_;
};

TEST_F(HartScanSide, TheLastAnswerGivesTheDevicesWithTheShortTagsOfTheDeviceList) {
    double_->answers = {Answer(u"provisional", Device(5, u"Level")),
                        Answer(u"final", Device(5, u"Level") + Device(20, u"Flow"))};
    double_->devices = {{5, u"LT102"}, {20, u"FT103"}};
    std::vector<HartDeviceHit> devices;
    std::string why;
    ASSERT_TRUE(ScanHartChannel(*host_, channel_, kWaitBoundMs, &devices, &why)) << why;
    EXPECT_EQ(double_->Requests(), std::vector<std::u16string>{HartAllAddressesScanRequest()});
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].pollAddress, 5);
    EXPECT_EQ(devices[0].tag, u"LT102");
    EXPECT_EQ(devices[0].longTag, u"Level");
    EXPECT_EQ(devices[1].tag, u"FT103");
    EXPECT_EQ(devices[1].manufacturerId, 17u);
    EXPECT_EQ(devices[1].deviceType, 49u);
    EXPECT_EQ(devices[1].deviceId, 19754u);
    EXPECT_EQ(devices[1].universalRevision, 6u);
}

TEST_F(HartScanSide, AnErrorAnswerOrNoLastAnswerWithinTheBoundFailsTheScan) {
    // A last answer that comes is waited for as long as any load delays it; the bound is reached
    // only where the channel never gives a last answer.
    struct Case { std::vector<std::u16string> answers; DWORD boundMs; std::string why; };
    const Case cases[] = {
        {{Answer(u"error", u" ")}, kWaitBoundMs, "the channel answered \"error\""},
        {{Answer(u"provisional", Device(3, u""))}, 50, "no answer within 50 ms"},
        {{Answer(u"final", Device(64, u""))}, kWaitBoundMs, "scan identification 1 has no short address 0 to 63"},
    };
    for (const Case& c : cases) {
        double_->Join();
        double_->answers = c.answers;
        std::vector<HartDeviceHit> devices;
        std::string why;
        EXPECT_FALSE(ScanHartChannel(*host_, channel_, c.boundMs, &devices, &why));
        EXPECT_EQ(why, c.why);
    }
    // The scan left unanswered is cancelled, the others not.
    ASSERT_EQ(double_->Started().size(), 3u);
    EXPECT_EQ(double_->Cancelled(), std::vector<std::u16string>{double_->Started()[1]});
}

TEST_F(HartScanSide, TheAddressChangeGoesToTheChannelWithItsResult) {
    double_->changeResult = static_cast<HRESULT>(0xD0120001);
    EXPECT_EQ(ChangeDeviceAddress(*host_, channel_, 5, 9), static_cast<HRESULT>(0xD0120001));
    EXPECT_EQ(double_->Changes(), (std::vector<std::pair<BYTE, BYTE>>{{5, 9}}));
    // A channel without the device list's interface is no channel to change an address on.
    xt::ComObject<xt::test::HartChannelDouble>* plain = nullptr;
    xt::ComObject<xt::test::HartChannelDouble>::CreateInstance(&plain);
    DtmChannel other;
    other.communication = static_cast<IFdtCommunication*>(plain);
    EXPECT_EQ(ChangeAddressMeaning(ChangeDeviceAddress(*host_, other, 5, 9)), "no channel found");
    other.communication.Release();
    plain->Release();
}

// The host's stop ends the change where it is, through the channel's stop: one that comes while
// the change waits for its answer ends that wait, and one that came before skips the change.
TEST_F(HartScanSide, TheHostsStopEndsTheAddressChangeThroughTheChannelsStop) {
    double_->changeWaitsForStop = true;
    HRESULT during = S_OK;
    {
        xt::test::JoiningThread change([&] { during = ChangeDeviceAddress(*host_, channel_, 5, 9); },
                                       [&] { double_->StopScan(); });
        ASSERT_EQ(WaitForSingleObject(double_->Waiting(), kWaitBoundMs), WAIT_OBJECT_0);
        host_->Events().RequestStop();
        change.join();
    }
    EXPECT_EQ(during, E_ABORT);
    EXPECT_EQ(double_->Changes(), (std::vector<std::pair<BYTE, BYTE>>{{5, 9}}));
    EXPECT_EQ(ChangeDeviceAddress(*host_, channel_, 5, 10), E_ABORT);
    EXPECT_EQ(double_->Changes(), (std::vector<std::pair<BYTE, BYTE>>{{5, 9}}));
}

// The host's stop cancels a scan of the channel on the thread that asks the stop, before the stop
// is said and its waits end, whatever holds the frame's thread (here the test): a stop during the
// scan is cancelled once; a scan the stop came before does not start.
TEST_F(HartScanSide, TheHostsStopCancelsTheScanOnItsOwnThreadBeforeItIsSaid) {
    for (const bool stopFirst : {false, true}) {
        SCOPED_TRACE(stopFirst ? "stop before the scan" : "stop during the scan");
        // A host of its own: a stop is a host's last.
        FrameHost host(u"schemas", [](const std::string&) {});
        xt::ComObject<HartScanChannelDouble>* channel = nullptr;
        ASSERT_EQ(xt::ComObject<HartScanChannelDouble>::CreateInstance(&channel), S_OK);
        channel->frame = &host.Events();  // no answer: only the stop ends the scan's wait
        DtmChannel scanned;
        scanned.communication = static_cast<IFdtCommunication*>(channel);
        std::size_t cancelledWhenSaid = 99;
        const auto say = [&] { cancelledWhenSaid = channel->Cancelled().size(); };
        std::string why;
        if (stopFirst) host.Events().RequestStop(say);
        {
            std::vector<HartDeviceHit> devices;
            xt::test::JoiningThread scan([&] { ScanHartChannel(host, scanned, kWaitBoundMs, &devices, &why); },
                                         [&] { host.Events().RequestStop(); });
            if (!stopFirst) {
                ASSERT_EQ(WaitForSingleObject(channel->Scanning(), kWaitBoundMs), WAIT_OBJECT_0);
                const HANDLE held = CreateEvent(nullptr, TRUE, FALSE, nullptr);
                const HANDLE release = CreateEvent(nullptr, TRUE, FALSE, nullptr);
                {
                    xt::test::JoiningThread holding(
                        [&] {
                            host.GetFrame().Run([&] {
                                SetEvent(held);
                                WaitForSingleObject(release, kWaitBoundMs);
                                return S_OK;
                            });
                        },
                        [&] { SetEvent(release); });
                    EXPECT_EQ(WaitForSingleObject(held, kWaitBoundMs), WAIT_OBJECT_0);
                    host.Events().RequestStop(say);
                    EXPECT_EQ(channel->Cancelled(), channel->Started());
                }
                CloseHandle(held);
                CloseHandle(release);
            }
        }
        EXPECT_EQ(why, "the run was asked to stop");
        EXPECT_EQ(cancelledWhenSaid, stopFirst ? 0u : 1u);
        EXPECT_EQ(channel->Started().size(), stopFirst ? 0u : 1u);
        EXPECT_EQ(channel->Cancelled(), channel->Started());
        channel->Join();
        scanned.communication.Release();
        channel->Release();
    }
}

TEST_F(HartScanSide, TheChildListWithTagsAndAddresses) {
    double_->children = {{u"DEVICE", u"TT101", 0, S_OK}, {u"OTHER", u"", 0, E_UNEXPECTED}};
    const std::vector<ChannelChild> children = HartChannelChildren(channel_);
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0].systemTag, u"DEVICE");
    EXPECT_EQ(children[0].tag, u"TT101");
    EXPECT_EQ(children[0].address, 0);
    EXPECT_EQ(children[1].systemTag, u"OTHER");
    EXPECT_EQ(children[1].address, -1);
}

}  // namespace
}  // namespace xt::frame
