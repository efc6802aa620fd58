// The frame host's device DTM writes documents the toolkit's HART request readers read (connect
// by polling address, data exchange with and without request data, disconnect), and takes the
// answers the toolkit writes: data and both status bytes, a communication status in place of a
// response code; a connection aborted or an answer that never comes ends the wait within its bound.
#include "framehost/hart_device_dtm.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "hart_channel_double.h"
#include "platform/apartment.h"
#include "wait_bound.h"
#include "xtfdt_childdtmaddress.h"
#include "xtfdt_xmlfunctions.h"

namespace xt::test {
namespace {

using xt::frame::HartAnswer;
using xt::frame::HartDeviceDtm;

class DeviceDtm : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        xt::ComObject<HartDeviceDtm>::CreateInstance(&dtm_);
        xt::ComObject<HartChannelDouble>::CreateInstance(&channel_);
        VARIANT_BOOL ok = VARIANT_FALSE;
        ASSERT_EQ(S_OK, dtm_->Environment(CComBSTR(u"TT101"), nullptr, &ok));
        ASSERT_EQ(S_OK, dtm_->SetCommunication(channel_, &ok));
        ASSERT_EQ(ok, VARIANT_TRUE);
    }
    void TearDown() override {
        VARIANT_BOOL ok = VARIANT_FALSE;
        dtm_->PrepareToRelease(&ok);
        channel_->Join();
        channel_->Release();
        dtm_->Release();
        CoUninitialize();
    }

    xt::ComObject<HartDeviceDtm>* dtm_ = nullptr;
    xt::ComObject<HartChannelDouble>* channel_ = nullptr;
};

TEST_F(DeviceDtm, ConnectsByPollingAddressAndExchangesCommands) {
    std::string why;
    ASSERT_TRUE(dtm_->Connect(2, xt::test::kWaitBoundMs, &why)) << why;
    EXPECT_TRUE(dtm_->Connected());
    EXPECT_EQ(channel_->ConnectedPollAddress(), 2u);

    channel_->Script(13, {0, 0x10, u"514C70C608204850"});
    const HartAnswer answer = dtm_->Command(13, {}, xt::test::kWaitBoundMs);
    ASSERT_TRUE(answer.delivered) << answer.failure;
    EXPECT_EQ(answer.firstStatus, 0);
    EXPECT_EQ(answer.deviceStatus, 0x10);
    EXPECT_EQ(answer.data, (std::vector<std::uint8_t>{0x51, 0x4C, 0x70, 0xC6, 0x08, 0x20, 0x48, 0x50}));

    // Request data reaches the channel as the hexadecimal text it reads.
    channel_->Script(6, {0, 0, u"05"});
    EXPECT_TRUE(dtm_->Command(6, {0x05, 0xAB}, xt::test::kWaitBoundMs).delivered);
    const auto commands = channel_->Commands();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0], (std::pair<unsigned, std::u16string>{13, u""}));
    EXPECT_EQ(commands[1], (std::pair<unsigned, std::u16string>{6, u"05AB"}));

    ASSERT_TRUE(dtm_->Disconnect(5000, &why)) << why;
    EXPECT_FALSE(dtm_->Connected());
    EXPECT_EQ(dtm_->Command(0, {}, xt::test::kWaitBoundMs).failure, "not connected");
}

TEST_F(DeviceDtm, ACommunicationStatusStandsInPlaceOfTheResponseCode) {
    std::string why;
    ASSERT_TRUE(dtm_->Connect(0, xt::test::kWaitBoundMs, &why)) << why;
    channel_->Script(3, {0x82, 0, u""});
    const HartAnswer answer = dtm_->Command(3, {}, xt::test::kWaitBoundMs);
    ASSERT_TRUE(answer.delivered) << answer.failure;
    EXPECT_EQ(answer.firstStatus, 0x82);
    EXPECT_TRUE(answer.data.empty());
}

// A command left unanswered at its bound is given up as a device DTM gives one up: the connection
// is aborted, so the channel drops the command, and later commands find no connection.
TEST_F(DeviceDtm, ACommandUnansweredAtItsBoundAbortsTheConnection) {
    std::string why;
    ASSERT_TRUE(dtm_->Connect(0, xt::test::kWaitBoundMs, &why)) << why;
    channel_->HoldAnswers(true);
    const HartAnswer answer = dtm_->Command(0, {}, 50);
    EXPECT_EQ(answer.failure, "no answer within 50 ms");
    EXPECT_TRUE(answer.gaveUp);
    EXPECT_FALSE(answer.aborted);
    EXPECT_EQ(channel_->Aborts(), std::vector<std::u16string>{u"REF-1"});
    EXPECT_FALSE(dtm_->Connected());
    EXPECT_EQ(dtm_->Command(0, {}, xt::test::kWaitBoundMs).failure, "not connected");
    EXPECT_EQ(channel_->Commands().size(), 1u);
}

TEST_F(DeviceDtm, WaitsEndOnAnAbortOrAtTheirBound) {
    std::string why;
    ASSERT_TRUE(dtm_->Connect(0, xt::test::kWaitBoundMs, &why)) << why;
    channel_->HoldAnswers(true);
    EXPECT_EQ(dtm_->Command(0, {}, 50).failure, "no answer within 50 ms");
    // The command given up ended the connection: the next one's is a new one.
    ASSERT_TRUE(dtm_->Connect(0, xt::test::kWaitBoundMs, &why)) << why;

    std::thread aborter([this] {
        // The abort comes while the next command waits (its request is recorded first).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(xt::test::kWaitBoundMs);
        while (channel_->Commands().size() < 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        channel_->AbortConnection();
    });
    const HartAnswer answer = dtm_->Command(0, {}, xt::test::kWaitBoundMs);
    aborter.join();
    EXPECT_FALSE(answer.delivered);
    EXPECT_EQ(answer.failure, "the connection was aborted");
    EXPECT_TRUE(answer.aborted);
    EXPECT_FALSE(answer.gaveUp);
    EXPECT_FALSE(dtm_->Connected());
}

// A disconnect the channel answers with the connection's abort (its command for the connection
// failed as the disconnect ended it) has ended the connection all the same: the release goes on.
TEST_F(DeviceDtm, ADisconnectAnsweredByTheAbortOfTheConnectionSucceeds) {
    std::string why;
    ASSERT_TRUE(dtm_->Connect(0, xt::test::kWaitBoundMs, &why)) << why;
    channel_->AbortOnDisconnect();
    EXPECT_TRUE(dtm_->Disconnect(xt::test::kWaitBoundMs, &why)) << why;
    EXPECT_FALSE(dtm_->Connected());
}

// A frame's stop of its run ends the waits for the run's commands at once; the release's
// disconnect still waits for its answer.
TEST_F(DeviceDtm, TheStopOfTheRunEndsTheCommandsWaitsButNotTheDisconnects) {
    std::string why;
    ASSERT_TRUE(dtm_->Connect(0, xt::test::kWaitBoundMs, &why)) << why;
    channel_->HoldAnswers(true);
    const HANDLE stop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    dtm_->EndWaitsOn(stop);
    SetEvent(stop);
    EXPECT_EQ(dtm_->Command(0, {}, xt::test::kWaitBoundMs).failure, "the run was asked to stop");
    EXPECT_TRUE(dtm_->Disconnect(xt::test::kWaitBoundMs, &why)) << why;
    dtm_->EndWaitsOn(nullptr);
    CloseHandle(stop);
}

TEST_F(DeviceDtm, NamesTheHartBusCategoryItRequires) {
    CComBSTR parameters;
    ASSERT_EQ(S_OK, dtm_->GetParameters(CComBSTR(u"FDT"), &parameters.m_str));
    const std::u16string text = xt::frame::Text(parameters);
    EXPECT_NE(text.find(u"busCategory=\"036D1498-387B-11D4-86E1-00E0987270B9\""), std::u16string::npos);
    EXPECT_NE(text.find(u"communicationType=\"required\""), std::u16string::npos);
}

// The document the channel reads a child's tag and address from, and the one it writes back with
// the toolkit's writers.
TEST_F(DeviceDtm, ParameterDocumentGivesAndTakesTagAndSlaveAddress) {
    const auto read = [this] {
        CComBSTR text;
        EXPECT_EQ(S_OK, dtm_->GetParameters(CComBSTR(u"FDT"), &text.m_str));
        CComPtr<IXMLDOMDocument2> doc;
        VARIANT_BOOL parsed = VARIANT_FALSE;
        EXPECT_EQ(S_OK, xml_LoadDocument(text, &doc, &parsed));
        EXPECT_TRUE(parsed);
        return doc;
    };
    const auto tagOf = [](IXMLDOMDocument2* doc) {
        CComBSTR tag;
        bool valid = false;
        GetOptXMLValue(&tag, &valid, doc, CComBSTR(u"FDT/DtmDevice/@fdt:tag"));
        return valid ? xt::frame::Text(tag) : u"(none)";
    };
    // At first the system tag and no address.
    CComPtr<IXMLDOMDocument2> doc = read();
    LONG address = -1;
    EXPECT_EQ(tagOf(doc), u"TT101");
    EXPECT_EQ(E_FAIL, xt::channel::ReadChildAddress(doc, &address));

    // The channel writes tag and address into the document and hands it back.
    ASSERT_EQ(S_OK, xt::channel::WriteChildTag(doc, CComBSTR(u"PT-7 <A&B>")));
    ASSERT_EQ(S_OK, xt::channel::WriteChildAddress(doc, 7));
    CComBSTR written;
    ASSERT_EQ(S_OK, doc->get_xml(&written.m_str));
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(S_OK, dtm_->SetParameters(CComBSTR(u"FDT"), written, &ok));
    ASSERT_EQ(ok, VARIANT_TRUE);
    doc = read();
    EXPECT_EQ(tagOf(doc), u"PT-7 <A&B>");
    ASSERT_EQ(S_OK, xt::channel::ReadChildAddress(doc, &address));
    EXPECT_EQ(address, 7);
    // Its address stays where a channel reads it first, and the bus category stays.
    ASSERT_EQ(S_OK, xt::channel::WriteChildAddress(doc, 9));
    written.Empty();
    ASSERT_EQ(S_OK, doc->get_xml(&written.m_str));
    ASSERT_EQ(S_OK, dtm_->SetParameters(CComBSTR(u"FDT"), written, &ok));
    ASSERT_EQ(S_OK, xt::channel::ReadChildAddress(read(), &address));
    EXPECT_EQ(address, 9);
    CComBSTR text;
    ASSERT_EQ(S_OK, dtm_->GetParameters(CComBSTR(u"FDT"), &text.m_str));
    EXPECT_NE(xt::frame::Text(text).find(u"busCategory=\"036D1498-387B-11D4-86E1-00E0987270B9\""), std::u16string::npos);

    // A connect gives the polling address as the slave address.
    std::string why;
    ASSERT_TRUE(dtm_->Connect(4, xt::test::kWaitBoundMs, &why)) << why;
    ASSERT_EQ(S_OK, xt::channel::ReadChildAddress(read(), &address));
    EXPECT_EQ(address, 4);
}

TEST(DeviceParameters, WhatADocumentGivesOrWhyItIsRefused) {
    struct Case { std::u16string text; bool read; std::u16string tag; LONG address; std::string why; };
    const std::u16string head = u"<FDT xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">";
    const Case cases[] = {
        {head + u"<DtmDevice fdt:tag=\"A\"><BusInformation><SlaveAddress slaveAddress=\"63\"/></BusInformation>"
                u"</DtmDevice></FDT>", true, u"A", 63, ""},
        {head + u"<DtmDevice><BusInformation><MasterSlaveBus busAddress=\"2\"/></BusInformation></DtmDevice></FDT>",
         true, u"", 2, ""},
        {head + u"<DtmDevice fdt:tag=\"B\"/></FDT>", true, u"B", -1, ""},
        {head + u"<DtmDevice><BusInformation><SlaveAddress slaveAddress=\"64\"/></BusInformation></DtmDevice></FDT>",
         false, u"", -1, "the parameter document's slave address is no polling address 0 to 63"},
        {head + u"<DtmDevice><BusInformation><SlaveAddress slaveAddress=\"x\"/></BusInformation></DtmDevice></FDT>",
         false, u"", -1, "the parameter document's slave address is no polling address 0 to 63"},
        {head + u"</FDT>", false, u"", -1, "the parameter document has no FDT/DtmDevice"},
        {u"<FDT", false, u"", -1, "the parameter document is no XML document"},
    };
    for (const Case& c : cases) {
        xt::frame::DeviceParameters p;
        std::string why;
        EXPECT_EQ(xt::frame::ReadDeviceParameters(c.text, &p, &why), c.read) << xt::frame::Narrow(c.text);
        EXPECT_EQ(why, c.why);
        if (!c.read) continue;
        EXPECT_EQ(p.tag.value_or(u""), c.tag);
        EXPECT_EQ(p.address.value_or(-1), c.address);
    }
}

}  // namespace
}  // namespace xt::test
