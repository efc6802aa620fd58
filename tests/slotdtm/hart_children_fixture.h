// The module DTM online on the simulated controller with device DTMs below its first HART channel
// as a frame places them: the device DTMs' documents, a scan that finds the devices, and a device
// DTM connected to its device (which then is in use).
#pragma once

#include <string>
#include <vector>

#include "hart_scan_fixture.h"
#include "platform/hart_tables.h"
#include "test_child_dtm.h"

namespace xt::test {

inline constexpr const char16_t* kHart = u"036D1498-387B-11D4-86E1-00E0987270B9";

// A HART device DTM's parameter document: its tag and its bus information.
inline std::u16string DeviceDocument(const std::u16string& tag, const std::u16string& busInformation) {
    return u"<?xml version=\"1.0\"?><FDT xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"><DtmDevice fdt:tag=\"" + tag +
           u"\">" + busInformation +
           u"</DtmDevice><fdt:DtmDeviceType><fdt:VersionInformation name=\"HART device\" vendor=\"Any\"/>"
           u"<fdt:BusCategories><fdt:BusCategory busCategory=\"036D1498-387B-11D4-86E1-00E0987270B9\">"
           u"<fdt:CommunicationTypeEntry communicationType=\"required\"/></fdt:BusCategory></fdt:BusCategories>"
           u"</fdt:DtmDeviceType></FDT>";
}
inline std::u16string SlaveAt(int address) {
    return u"<BusInformation><SlaveAddress slaveAddress=\"" + xt::AnsiToUtf16(std::to_string(address)) +
           u"\"/></BusInformation>";
}

class HartChildrenOnBus : public HartChannelOnBus {
protected:
    void TearDown() override {
        HartChannelOnBus::TearDown();
        for (auto* child : children_) child->Release();
        xt::ClearHartTables();
    }
    // Devices at 0 (the small controller's) and 5 on the channel, found by a scan.
    void Scanned() {
        sim::SimConfig config = SmallController();
        config.devices.push_back(ChannelDevice(5, 0x11, 0x7E, 0x000102, "PT-5"));
        sim.SetDevices(config.devices);
        ModuleOnline();
        ASSERT_EQ(S_OK, Hart()->StartScan(5));
        ASSERT_EQ(2, WaitScanFinished());
    }
    // A device DTM connected to the device at a poll address (its connection holds the device).
    xt::ComObject<CTestChildDtm>* Connected(int pollAddress) {
        xt::ComObject<CTestChildDtm>* child = NewChild(u"CONNECTED", DeviceDocument(u"C", SlaveAt(pollAddress)));
        const std::u16string document =
            u"<?xml version=\"1.0\"?><FDT xmlns=\"x-schema:FDTHARTCommunicationSchema.xml\" "
            u"xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"><ConnectRequest fdt:tag=\"C\"><ShortAddress "
            u"shortAddress=\"" +
            xt::AnsiToUtf16(std::to_string(pollAddress)) + u"\"/></ConnectRequest></FDT>";
        VARIANT_BOOL vb = VARIANT_FALSE;
        EXPECT_EQ(S_OK, AskFor<IFdtCommunication>(Hart())->ConnectRequest(
                            child, CComBSTR(u"11111111-2222-3333-4444-555555555555"), CComBSTR(kHart),
                            CComBSTR(document.c_str()), &vb));
        const auto answers = child->WaitForAnswers(1);
        EXPECT_FALSE(answers.empty());
        if (!answers.empty()) {
            EXPECT_NE(std::u16string::npos, answers[0].response.find(u"ConnectResponse"));
        }
        return child;
    }
    xt::ComObject<CTestChildDtm>* NewChild(const std::u16string& systemTag, const std::u16string& document) {
        xt::ComObject<CTestChildDtm>* child = nullptr;
        xt::ComObject<CTestChildDtm>::CreateInstance(&child);
        child->SetParameterDocument(document);
        Frame().AddDtm(systemTag, static_cast<IFdtCommunicationEvents*>(child));
        children_.push_back(child);
        return child;
    }
    // A child added as a frame adds it: checked, placed, then told to the channel.
    xt::ComObject<CTestChildDtm>* Add(const std::u16string& systemTag, const std::u16string& document) {
        auto* child = NewChild(systemTag, document);
        CComPtr<IFdtChannelSubTopology> topology = AskFor<IFdtChannelSubTopology>(Hart());
        VARIANT_BOOL vb = VARIANT_FALSE;
        EXPECT_EQ(S_OK, xt::RunOnThread(Frame().ThreadId(),
                                        [&] { return topology->ValidateAddChild(CComBSTR(systemTag.c_str()), &vb); }));
        EXPECT_EQ(VARIANT_TRUE, vb);
        EXPECT_EQ(S_OK, xt::RunOnThread(Frame().ThreadId(),
                                        [&] { return topology->OnAddChild(CComBSTR(systemTag.c_str())); }));
        return child;
    }
    ULONG Counter(DWORD id) { return Module().Parameter(id).ulVal; }

    std::vector<xt::ComObject<CTestChildDtm>*> children_;
};

}  // namespace xt::test
