// The whole road in the frame host, against the controller simulator: the communication DTM
// online, a module DTM per gateway card, device DTMs below HART channels asking commands 0, 13
// and 3; many device DTMs on several channels of two modules at once; a controller that stops in
// the middle of an exchange; and nothing left behind once the host has released everything.
// The module DTM comes from libSlotDtm.so: a build that does not serve it fails the tests that
// need it, with the reason.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "busdtm_interfaces.h"
#include "framehost/hart_universal.h"
#include "xtfdt_fdt_dtm.h"
#include "xtfdt_parameterinterfaces.h"
#include "whole_road_fixture.h"

namespace xt::test {
namespace {

using namespace xt::frame;
using busdtm::IID_IOrvelNexChannel;
using busdtm::IOrvelNexChannel;

TEST_F(WholeRoad, IdentityTagAndPrimaryVariableOfAFieldDevice) {
    ASSERT_TRUE(PlaceModules());
    HartDevicePtr device = Device(0, 0, u"TT101");
    ASSERT_TRUE(device);
    const HartAnswer identity = device->Command(0, {}, kBoundMs);
    ASSERT_TRUE(identity.delivered) << identity.failure;
    const auto id = DecodeIdentity(identity.data, nullptr);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->manufacturerId, 0x26);
    EXPECT_EQ(id->deviceType, 0x05);
    EXPECT_EQ(id->deviceId, 0x0A1B2Cu);
    const HartAnswer tag = device->Command(13, {}, kBoundMs);
    ASSERT_TRUE(tag.delivered) << tag.failure;
    EXPECT_EQ(DecodeTagDescriptorDate(tag.data, nullptr)->tag, "TT101");
    const HartAnswer pv = device->Command(3, {}, kBoundMs);
    ASSERT_TRUE(pv.delivered) << pv.failure;
    const auto v = DecodeDynamicVariables(pv.data, nullptr);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->loopCurrentMa, 11.36f);
    EXPECT_EQ(v->variables[0].unit, 32);
    EXPECT_EQ(v->variables[0].value, 183.5f);
}

// The communication DTM is told whether its port is HART-IP's default one, as its configuration
// dialog shows it: the simulator's port is not; 5094 is, whether or not a controller answers there
// (the DTM is set up before it goes online).
TEST_F(WholeRoad, TheCommunicationDtmIsToldWhetherItsPortIsTheDefaultOne) {
    const auto useDefaultPort = [this]() -> std::optional<bool> {
        CComPtr<IxtFdtParameterHandler4> handler = host_->Ask<IxtFdtParameterHandler4>(kBusDtmTag);
        CComVariant value;
        if (handler)
            host_->GetFrame().Run(
                [&] { return handler->GetParameterValue(CComVariant(kParameterUseDefaultPort, VT_UI4), &value); });
        if (value.vt != VT_BOOL) return std::nullopt;
        return value.boolVal != VARIANT_FALSE;
    };
    EXPECT_EQ(std::optional<bool>(false), useDefaultPort());
    ASSERT_TRUE(host_->ReleaseAll());
    host_ = std::make_unique<FrameHost>(Widen(XT_SCHEMA_DIR), [](const std::string&) {}, version_);
    std::string why;
    StartCommunicationDtm(*host_, {kLoopback, kHartIpDefaultPort, 1000}, &why);
    EXPECT_EQ(std::optional<bool>(true), useDefaultPort());
}

// The module DTMs the scan's hits brought are the gateway channel's children, with the addresses
// their parameters hold; the channel writes a new tag and address into a module DTM's own
// parameters. A child the channel refuses is not placed.
TEST_F(WholeRoad, TheGatewayChannelListsTheModuleDtmsAndChangesTheirParameters) {
    ASSERT_TRUE(PlaceModules());
    std::vector<std::pair<std::u16string, LONG>> listed;
    for (const ChannelChild& c : GatewayChildren(*host_)) listed.emplace_back(c.tag, c.address);
    EXPECT_EQ((std::vector<std::pair<std::u16string, LONG>>{{u"MODULE-U0-S3", 3}, {u"MODULE-U0-S4", 4}}), listed);

    std::string why;
    const auto gateway = ChannelsOf(*host_, kBusDtmTag, &why);
    ASSERT_FALSE(gateway.empty()) << why;
    CComPtr<IOrvelNexChannel> channel;
    gateway[0].communication->QueryInterface(IID_IOrvelNexChannel, reinterpret_cast<void**>(&channel));
    ASSERT_TRUE(channel);
    ASSERT_EQ(S_OK, channel->SetDeviceDtmInfo(CComBSTR(u"MODULE-U0-S3"), 512, CComBSTR(u"FT-9")));
    CComPtr<IDtmParameter> module = host_->Ask<IDtmParameter>(u"MODULE-U0-S3");
    ASSERT_TRUE(module);
    CComBSTR parameters;
    ASSERT_EQ(S_OK, module->GetParameters(CComBSTR(u"FDT"), &parameters.m_str));
    const std::u16string text = Text(parameters);
    EXPECT_NE(text.find(u"slaveAddress=\"512\""), std::u16string::npos) << Narrow(text);
    EXPECT_NE(text.find(u"fdt:tag=\"FT-9\""), std::u16string::npos) << Narrow(text);
    EXPECT_EQ((std::pair<std::u16string, LONG>{u"FT-9", 512}),
              std::make_pair(GatewayChildren(*host_).at(0).tag, GatewayChildren(*host_).at(0).address));

    // The host's HART device DTM requires HART: the gateway channel refuses it.
    EXPECT_FALSE(PlaceDevice(*host_, kBusDtmTag, 0, u"STRAY", 0, kBoundMs, &why));
    EXPECT_EQ("the channel refuses it", why);
    for (const TopologyNode& node : host_->Events().Nodes()) EXPECT_NE(u"STRAY", node.systemTag);
}

TEST_F(WholeRoad, ManyDeviceDtmsOnSeveralChannelsOfTwoModulesAtOnce) {
    ASSERT_TRUE(PlaceModules());
    std::vector<HartDevicePtr> devices;
    for (std::size_t card : {0, 1})
        for (std::size_t channel : {1, 2}) {
            devices.push_back(Device(card, channel, Widen("D" + std::to_string(card) + std::to_string(channel))));
            ASSERT_TRUE(devices.back());
        }
    std::atomic<int> answered{0};
    std::vector<std::thread> threads;
    for (auto& device : devices)
        for (int t = 0; t < 2; ++t)
            threads.emplace_back([&, d = device.p] {
                for (int i = 0; i < 10; ++i)
                    if (d->Command(i % 2 ? 3 : 13, {}, kBoundMs).delivered) ++answered;
            });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(answered.load(), static_cast<int>(devices.size()) * 2 * 10);
}

// The controller stops while a command waits for its answer: the wait ends within its bound with
// no answer, and the release still ends.
TEST_F(WholeRoad, AControllerThatStopsMidExchangeEndsTheWait) {
    ASSERT_TRUE(PlaceModules());
    HartDevicePtr device = Device(0, 0, u"TT101");
    ASSERT_TRUE(device);
    sim::Misbehaviour slow;
    slow.match.subCommand = 3;
    slow.slowMs = 60000;
    sim_.AddMisbehaviour(slow);
    const std::size_t before = sim_.Received().size();
    std::thread stopper([&] {
        if (sim_.WaitForReceived(before + 1, std::chrono::milliseconds(kBoundMs))) sim_.Stop();
    });
    const HartAnswer answer = device->Command(3, {}, kBoundMs);
    stopper.join();
    EXPECT_FALSE(answer.delivered && answer.firstStatus == 0) << "an answer from a stopped controller";
}

// The communication DTM released by the host leaves no object in its library and no thread.
TEST_F(WholeRoad, NothingIsLeftBehindOnceTheHostReleasedEverything) {
    ExpectNothingLeftBehind();
}

// The same with module DTMs and a device DTM placed: the module DTMs' gateway connections hold
// nothing alive once released.
TEST_F(WholeRoad, NothingIsLeftBehindOfTheWholeRoad) {
    ASSERT_TRUE(PlaceModules());
    ASSERT_TRUE(Device(0, 0, u"TT101"));
    ExpectNothingLeftBehind();
}

// A frame of FDT 1.2.1 gives the DTMs its version with their environment: they keep its 1.2.1
// event interface, and still leave nothing behind once released.
class WholeRoad121 : public WholeRoad {
protected:
    WholeRoad121() { version_ = FrameVersion::Fdt121; }
};

TEST_F(WholeRoad121, NothingIsLeftBehindOnceTheHostReleasedEverything) {
    CComPtr<IDtmInformation> information = host_->Ask<IDtmInformation>(kBusDtmTag);
    ASSERT_TRUE(information);
    CComBSTR document;
    ASSERT_EQ(S_OK, host_->GetFrame().Run([&] { return information->GetInformation(&document); }));
    EXPECT_NE(std::u16string_view(document.m_str, document.Length()).find(u"DtmSchemaPaths"), std::u16string_view::npos)
        << "the DTM was not told of an FDT 1.2.1 frame";
    information.Release();
    ExpectNothingLeftBehind();
}

TEST_F(WholeRoad121, NothingIsLeftBehindOfTheWholeRoad) {
    ASSERT_TRUE(PlaceModules());
    ASSERT_TRUE(Device(0, 0, u"TT101"));
    ExpectNothingLeftBehind();
}

}  // namespace
}  // namespace xt::test
