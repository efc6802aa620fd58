// The module DTMs below the gateway channel as a frame adds them (ValidateAddChild, then
// OnAddChild once its topology lists them) and as the DTM's user interfaces read and change them
// through IOrvelNexChannel: children of the test's own with a module DTM's parameter document.
#include <gtest/gtest.h>

#include "busdtm_fixture.h"
#include "xtfdt_fdt_channel.h"
#include "xtfdt_xmlfunctions.h"

namespace xt::test {
namespace {

using namespace xt::busdtm;

std::u16string SlaveAt(LONG address) {
    return u"<BusInformation><SlaveAddress slaveAddress=\"" + xt::AnsiToUtf16(std::to_string(address)) +
           u"\"/></BusInformation>";
}
// A module DTM's parameter document: its tag, its bus information, its device type (name and
// vendor) and the gateway protocol it requires.
std::u16string ModuleDocument(const std::u16string& tag, const std::u16string& busInformation,
                              const std::u16string& name = u"HART 73K-1200G", const std::u16string& vendor = u"ORVEL") {
    return u"<?xml version=\"1.0\"?><FDT xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"><DtmDevice fdt:tag=\"" + tag +
           u"\">" + busInformation + u"</DtmDevice><fdt:DtmDeviceType><fdt:VersionInformation name=\"" + name +
           u"\" vendor=\"" + vendor +
           u"\"/><fdt:BusCategories><fdt:BusCategory busCategory=\"5198A23F-54CA-48FC-B33C-BA50AF7837C8\">"
           u"<fdt:CommunicationTypeEntry communicationType=\"required\"/></fdt:BusCategory></fdt:BusCategories>"
           u"</fdt:DtmDeviceType></FDT>";
}

class ChildDtms : public BusDtmTest {
protected:
    void SetUp() override {
        BusDtmTest::SetUp();
        if (configure_) Configure();
        else Running();
        CComPtr<IFdtCommunication> communication = FirstChannel(Ask<IDtmChannel>());
        communication->QueryInterface(IID_IOrvelNexChannel, reinterpret_cast<void**>(&channel_));
        communication->QueryInterface(IID_IFdtChannelSubTopology, reinterpret_cast<void**>(&topology_));
        ASSERT_TRUE(channel_ && topology_);
    }
    void TearDown() override {
        channel_.Release();
        topology_.Release();
        BusDtmTest::TearDown();
        for (auto* child : children_) child->Release();
    }

    // A child DTM the frame's topology holds under the system tag.
    xt::ComObject<CTestChildDtm>* NewChild(const std::u16string& systemTag, const std::u16string& document) {
        xt::ComObject<CTestChildDtm>* child = nullptr;
        xt::ComObject<CTestChildDtm>::CreateInstance(&child);
        child->SetParameterDocument(document);
        Frame().AddDtm(systemTag, static_cast<IFdtCommunicationEvents*>(child));
        children_.push_back(child);
        return child;
    }
    // The frame's check of a child before it places it, on the frame's thread.
    std::pair<HRESULT, VARIANT_BOOL> Validate(const std::u16string& systemTag) {
        VARIANT_BOOL vb = VARIANT_FALSE;
        const HRESULT hr = xt::RunOnThread(Frame().ThreadId(), [&] {
            return topology_->ValidateAddChild(CComBSTR(systemTag.c_str()), &vb);
        });
        return {hr, vb};
    }
    // A child added as a frame adds it: checked, placed, then told to the channel.
    void Add(const std::u16string& systemTag, const std::u16string& document) {
        NewChild(systemTag, document);
        ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE), Validate(systemTag)) << Narrow(systemTag);
        ASSERT_EQ(S_OK, xt::RunOnThread(Frame().ThreadId(),
                                        [&] { return topology_->OnAddChild(CComBSTR(systemTag.c_str())); }));
    }
    std::u16string Infos() {
        CComBSTR infos;
        EXPECT_EQ(S_OK, channel_->GetChildDtmInfos(&infos.m_str));
        return Text(infos);
    }
    ULONG ChildChanges() { return Parameter(PAR_ID_ChildDtmChanged).ulVal; }
    struct Entry {
        HRESULT hr;
        std::u16string tag;
        ULONG type;
        LONG address;
    };
    Entry EntryOf(const char16_t* systemTag) {
        Entry e{};
        CComBSTR tag;
        e.hr = channel_->GetChildDtmInfoBySysTag(CComBSTR(systemTag), &tag.m_str, &e.type, &e.address);
        e.tag = Text(tag);
        return e;
    }
    // A value of a child's parameter document.
    static std::u16string Value(const std::u16string& document, const char16_t* path) {
        CComPtr<IXMLDOMDocument2> doc;
        VARIANT_BOOL parsed = VARIANT_FALSE;
        xml_LoadDocument(CComBSTR(document.c_str()), &doc, &parsed);
        CComBSTR value;
        if (doc) GetXMLValue(&value, doc, CComBSTR(path));
        return Text(value);
    }
    static std::size_t Count(const std::u16string& text, const std::u16string& part) {
        std::size_t n = 0;
        for (auto at = text.find(part); at != std::u16string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }

    bool configure_ = true;
    CComPtr<IOrvelNexChannel> channel_;
    CComPtr<IFdtChannelSubTopology> topology_;
    std::vector<xt::ComObject<CTestChildDtm>*> children_;
};

TEST_F(ChildDtms, AddedModulesAreListedAndStreamedAsUpperCaseHex) {
    EXPECT_EQ(u"130000000000", Infos());
    const ULONG before = ChildChanges();
    Add(u"A", ModuleDocument(u"T", SlaveAt(3), u"N"));
    Add(u"B", ModuleDocument(u"U", SlaveAt(211), u"O"));
    // VT_UI4 count; per child VT_I4 address, then system tag, DTM tag and device type name, each
    // with its byte length (terminator included) and UTF-16LE text.
    EXPECT_EQ(u"130002000000"
              u"030003000000" u"0400000041000000" u"0400000054000000" u"040000004E000000"
              u"0300D3000000" u"0400000042000000" u"0400000055000000" u"040000004F000000",
              Infos());
    // Each child raised the counter the device list watches, and the DTM heard of the new one.
    EXPECT_EQ(before + 2, ChildChanges());
    EXPECT_EQ(u"B", Text(Parameter(PAR_ID_NewDeviceDtmId).bstrVal));
    CComBSTR name;
    ASSERT_EQ(S_OK, channel_->GetChannelName(&name.m_str));
    EXPECT_EQ(Text(Parameter(PAR_ID_SelectedChannel).bstrVal), Text(name));
    EXPECT_FALSE(Text(name).empty());

    // Rebuilt from the frame's topology, which holds only B now.
    Frame().SetChildNodes(u"<FDT><DtmChildList><DtmSystemTagList><DtmSystemTag systemTag=\"B\"/>"
                          u"</DtmSystemTagList></DtmChildList></FDT>");
    ASSERT_EQ(S_OK, channel_->UpdateChildList());
    EXPECT_EQ(u"130001000000"
              u"0300D3000000" u"0400000042000000" u"0400000055000000" u"040000004F000000",
              Infos());
}

// A module placed while the DTM is still running (new, not yet configured) is listed as well.
class ChildDtmsWhileRunning : public ChildDtms {
protected:
    ChildDtmsWhileRunning() { configure_ = false; }
};

TEST_F(ChildDtmsWhileRunning, AnAddedModuleIsListedAndCounted) {
    ASSERT_EQ(dsRUNNING, Dtm().State());
    const ULONG before = ChildChanges();
    // Before its DTM is configured the channel refuses to check a child; the frame places it
    // all the same.
    NewChild(u"A", ModuleDocument(u"T", SlaveAt(103)));
    EXPECT_EQ(std::make_pair(S_FALSE, VARIANT_FALSE), Validate(u"A"));
    ASSERT_EQ(S_OK, xt::RunOnThread(Frame().ThreadId(), [&] { return topology_->OnAddChild(CComBSTR(u"A")); }));
    // One child, at address 103 (0x67).
    EXPECT_EQ(0u, Infos().find(u"130001000000" u"030067000000")) << Narrow(Infos());
    const Entry entry = EntryOf(u"A");
    EXPECT_EQ(S_OK, entry.hr);
    EXPECT_EQ(103, entry.address);
    EXPECT_EQ(before + 1, ChildChanges());
}

TEST_F(ChildDtms, ModuleTypesComeFromTheExactDeviceTypeNameAndAnAddressIsTheChildsOwn) {
    Add(u"M1", ModuleDocument(u"FT-1", SlaveAt(3), u"HART 73K-1200G"));
    Add(u"M2", ModuleDocument(u"FT-2", SlaveAt(211), u"HART 73K-2400G"));
    Add(u"M3", ModuleDocument(u"FT-3", SlaveAt(4), u"hart 73k-1200g"));
    const struct {
        const char16_t* systemTag;
        ULONG type;
        LONG address;
        const char16_t* tag;
    } cases[] = {{u"M1", 0x17272A3F, 3, u"FT-1"}, {u"M2", 0x17272A42, 211, u"FT-2"}, {u"M3", 0, 4, u"FT-3"}};
    for (const auto& c : cases) {
        const Entry e = EntryOf(c.systemTag);
        EXPECT_EQ(S_OK, e.hr) << Narrow(c.systemTag);
        EXPECT_EQ(c.type, e.type) << Narrow(c.systemTag);
        EXPECT_EQ(c.address, e.address) << Narrow(c.systemTag);
        EXPECT_EQ(c.tag, e.tag) << Narrow(c.systemTag);
    }
    EXPECT_EQ(E_FAIL, EntryOf(u"M9").hr);
    VARIANT_BOOL available = VARIANT_FALSE;
    EXPECT_EQ(S_OK, channel_->IsAddressAvailable(CComBSTR(u"M1"), 3, &available));
    EXPECT_EQ(VARIANT_TRUE, available);
    EXPECT_EQ(S_OK, channel_->IsAddressAvailable(CComBSTR(u"M2"), 3, &available));
    EXPECT_EQ(VARIANT_FALSE, available);
    EXPECT_EQ(S_OK, channel_->IsAddressAvailable(CComBSTR(u"M2"), 5, &available));
    EXPECT_EQ(VARIANT_TRUE, available);
}

TEST_F(ChildDtms, ATagAndAddressAreWrittenIntoTheChildsParameters) {
    auto* module = NewChild(u"M1", ModuleDocument(u"FT-1", SlaveAt(3)));
    ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE), Validate(u"M1"));
    ASSERT_EQ(S_OK, topology_->OnAddChild(CComBSTR(u"M1")));
    CComPtr<IxtFdtStorageState> storage = Ask<IxtFdtStorageState>();
    ASSERT_EQ(S_OK, storage->SetDtmStorageState(0));
    const ULONG before = ChildChanges();

    ASSERT_EQ(S_OK, channel_->SetDeviceDtmInfo(CComBSTR(u"M1"), 512, CComBSTR(u"FT-9")));
    const std::u16string document = module->ParameterDocument();
    EXPECT_EQ(u"512", Value(document, u"FDT/DtmDevice/BusInformation/SlaveAddress/@slaveAddress")) << Narrow(document);
    EXPECT_EQ(u"FT-9", Value(document, u"FDT/DtmDevice/@fdt:tag")) << Narrow(document);
    EXPECT_EQ(before + 1, ChildChanges());
    LONG state = 0;
    ASSERT_EQ(S_OK, storage->GetDtmStorageState(&state));
    EXPECT_EQ(1, state);
    const Entry e = EntryOf(u"M1");
    EXPECT_EQ(512, e.address);
    EXPECT_EQ(u"FT-9", e.tag);

    // A child that refuses its new parameters keeps its entry; the frame hears why.
    module->RefuseSetParameters(true);
    EXPECT_EQ(E_FAIL, channel_->SetDeviceDtmInfo(CComBSTR(u"M1"), 513, CComBSTR(u"FT-10")));
    EXPECT_EQ(512, EntryOf(u"M1").address);
    EXPECT_EQ(before + 1, ChildChanges());
    Frame().WaitForCallsOf("OnErrorMessage", 1);
    EXPECT_EQ((std::vector<std::string>{"SetParameters for the new DeviceDTM failed!"}), FrameErrors());
    // A child the channel does not list.
    EXPECT_EQ(E_POINTER, channel_->SetDeviceDtmInfo(CComBSTR(u"M9"), 5, CComBSTR(u"X")));
}

TEST_F(ChildDtms, AnAddressWithoutSlaveAddressGoesBelowTheOneBusInformationAndIsReadBack) {
    const struct {
        const char* what;
        std::u16string busInformation;
    } cases[] = {{"an empty BusInformation", u"<BusInformation/>"},
                 {"no BusInformation", u""},
                 {"an earlier MasterSlaveBus", u"<BusInformation><MasterSlaveBus busAddress=\"7\"/></BusInformation>"}};
    int n = 0;
    for (const auto& c : cases) {
        const std::u16string systemTag = xt::AnsiToUtf16("M" + std::to_string(++n));
        auto* module = NewChild(systemTag, ModuleDocument(u"FT", c.busInformation));
        ASSERT_EQ(S_OK, topology_->OnAddChild(CComBSTR(systemTag.c_str()))) << c.what;
        ASSERT_EQ(S_OK, channel_->SetDeviceDtmInfo(CComBSTR(systemTag.c_str()), 305, CComBSTR(u"FT"))) << c.what;
        const std::u16string document = module->ParameterDocument();
        EXPECT_EQ(1u, Count(document, u"<BusInformation")) << c.what << ": " << Narrow(document);
        EXPECT_EQ(1u, Count(document, u"<MasterSlaveBus")) << c.what << ": " << Narrow(document);
        EXPECT_EQ(u"305", Value(document, u"FDT/DtmDevice/BusInformation/MasterSlaveBus/@busAddress")) << c.what;
        // Read again from the child, the address is the one written.
        ASSERT_EQ(S_OK, channel_->ChildDtmChanged(CComBSTR(systemTag.c_str()))) << c.what;
        EXPECT_EQ(305, EntryOf(systemTag.c_str()).address) << c.what;
        BSTR tag = nullptr, name = nullptr;
        LONG address = -1;
        EXPECT_EQ(S_OK, static_cast<COrvelNexChannel*>(channel_.p)
                            ->GetInfoFromDTM(CComBSTR(systemTag.c_str()), &tag, &address, &name));
        EXPECT_EQ(305, address) << c.what;
        SysFreeString(tag);
        SysFreeString(name);
    }
    // The toolkit's form needs a system tag.
    EXPECT_EQ(E_INVALIDARG, static_cast<COrvelNexChannel*>(channel_.p)->SetDeviceDtmInfo(nullptr, 5));
}

TEST_F(ChildDtms, AChangedChildIsReadAgainAndTheChangeCounted) {
    auto* module = NewChild(u"M1", ModuleDocument(u"FT-1", SlaveAt(3)));
    ASSERT_EQ(S_OK, topology_->OnAddChild(CComBSTR(u"M1")));
    const ULONG before = ChildChanges();
    EXPECT_EQ(S_OK, channel_->ChildDtmChanged(CComBSTR(u"M1")));
    EXPECT_EQ(before, ChildChanges());  // nothing changed
    module->SetParameterDocument(ModuleDocument(u"FT-7", SlaveAt(3)));
    EXPECT_EQ(S_OK, channel_->ChildDtmChanged(CComBSTR(u"M1")));
    EXPECT_EQ(u"FT-7", EntryOf(u"M1").tag);
    EXPECT_EQ(before + 1, ChildChanges());
    EXPECT_EQ(E_POINTER, channel_->ChildDtmChanged(CComBSTR(u"M9")));
    // The DTM hands a child's change to the channel that lists it.
    module->SetParameterDocument(ModuleDocument(u"FT-8", SlaveAt(3)));
    EXPECT_EQ(S_OK, Dtm().OnChildParameterChanged(CComBSTR(u"M1")));
    EXPECT_EQ(u"FT-8", EntryOf(u"M1").tag);
    EXPECT_EQ(S_OK, Dtm().OnChildParameterChanged(CComBSTR(u"M9")));
}

TEST_F(ChildDtms, SixteenModulesAtMostAndOnlyTheVendorsOwn) {
    for (int i = 1; i <= 16; ++i) {
        const std::u16string tag = xt::AnsiToUtf16(std::string(1, 'M').append(std::to_string(i)));
        Add(tag, ModuleDocument(tag, SlaveAt(i)));
    }
    NewChild(u"M17", ModuleDocument(u"M17", SlaveAt(17)));
    EXPECT_EQ(0u, Infos().find(u"130010000000"));
    EXPECT_EQ(std::make_pair(S_OK, VARIANT_FALSE), Validate(u"M17"));
}

TEST_F(ChildDtms, AChildOfAnotherVendorOrWithoutNameIsRefused) {
    NewChild(u"OTHER", ModuleDocument(u"X", SlaveAt(1), u"HART 73K-1200G", u"SOMEONE"));
    NewChild(u"LOWER", ModuleDocument(u"X", SlaveAt(2), u"HART 73K-1200G", u"orvel"));
    NewChild(u"OWN", ModuleDocument(u"X", SlaveAt(3)));
    EXPECT_EQ(VARIANT_FALSE, Validate(u"OTHER").second);
    EXPECT_EQ(VARIANT_FALSE, Validate(u"LOWER").second);
    EXPECT_EQ(VARIANT_TRUE, Validate(u"OWN").second);
    CComPtr<IXMLDOMDocument2> doc;
    VARIANT_BOOL parsed = VARIANT_FALSE;
    xml_LoadDocument(CComBSTR(u"<FDT xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"><fdt:DtmDeviceType>"
                              u"<fdt:VersionInformation vendor=\"ORVEL\"/></fdt:DtmDeviceType></FDT>"),
                     &doc, &parsed);
    ASSERT_TRUE(doc);
    EXPECT_EQ(E_POINTER, static_cast<COrvelNexChannel*>(channel_.p)->DoAdditionalParameterCheckBeforeAdd(doc));
}

}  // namespace
}  // namespace xt::test
