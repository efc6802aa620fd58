// A DTM's single device data access from the frame's request to the frame's answer: requests
// checked on the caller's thread, carried out on the DTM thread through the communication client
// (standing for the device), and answered through the frame's data-access events, once for
// every request the frame was told S_OK for.
#include <set>

#include "dtm_lifecycle_fixture.h"
#include "fdt_document.h"
#include "item_list_text.h"

namespace xt::test {
namespace {

constexpr DWORD kRange = 2001;
constexpr DWORD kDamping = 2002;
constexpr DWORD kLocal = 2003;  // an instance item, no device item
constexpr const char* kHead =
    "<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:DTMItemListSchema.xml\" "
    "xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">\n";

std::u16string Selection(std::initializer_list<const char*> ids) {
    std::string text = std::string(kHead) + "<DtmItemSelectionList>";
    for (const char* id : ids) text += std::string("<DtmItemSelection fdt:id=\"") + id + "\"/>";
    return xt::frame::Widen(text + "</DtmItemSelectionList></FDT>");
}
std::u16string WriteItems(std::initializer_list<std::pair<const char*, int>> items) {
    std::string text = std::string(kHead) + "<DtmItemList>";
    for (const auto& [id, value] : items)
        text += std::string("<DtmItem fdt:id=\"") + id + "\"><fdt:Variant dataType=\"byte\"><fdt:NumberData number=\"" +
                std::to_string(value) + "\"/></fdt:Variant></DtmItem>";
    return xt::frame::Widen(text + "</DtmItemList></FDT>");
}

// An answer's items as "id quality number-or-error", in document order.
std::vector<std::string> ItemsOf(const std::u16string& document) {
    return ItemLines(Utf8(CComBSTR(document.c_str())), "fdt:Variant/fdt:NumberData/@number");
}

class DeviceDataTest : public LifecycleTest {
protected:
    // A configured DTM with two device items (the device has 11 and 22) and one parameter that is
    // no item.
    void SetUp() override {
        LifecycleTest::SetUp();
        CTestCommClient& client = UseClient();
        Configured(vsFDT_1_2);
        const char* names[] = {"Range", "Damping", "Local"};
        for (DWORD i = 0; i < 3; ++i) {
            ParInfo p;
            p.m_dwParID = kRange + i;
            p.m_dwMode = PARMODE_DEVICE;
            p.m_bsName = names[i];
            p.m_vtDataType = VT_UI1;
            p.m_vValue = BYTE(i + 1);
            p.m_vMinValue = BYTE(0);
            p.m_vMaxValue = BYTE(100);
            p.m_dwItemFlags = i < 2 ? 0x1000 : 0x2000;
            ASSERT_EQ(S_OK, Dtm().Collection().AddParam(p));
            client.SetDeviceValue(kRange + i, CComVariant(BYTE(11 * (i + 1))));
        }
        Dtm().OnThreadEvent([this](DWORD id) {
            std::lock_guard<std::mutex> hold(eventsLock_);
            events_.push_back(id);
        });
    }
    void TearDown() override {
        Dtm().OnThreadEvent(nullptr);
        LifecycleTest::TearDown();
    }
    CComPtr<IDtmSingleDeviceDataAccess> Access() {
        CComPtr<IDtmSingleDeviceDataAccess> access;
        dtm_->QueryInterface(IID_IDtmSingleDeviceDataAccess, reinterpret_cast<void**>(&access));
        return access;
    }
    void Online() {
        ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE), SetCommunication());
        ASSERT_EQ(dsONLINE, Dtm().State());
    }
    HRESULT ReadRequest(const std::u16string& id, const std::u16string& selection) {
        return Access()->ReadRequest(CComBSTR(id.c_str()), CComBSTR(selection.c_str()));
    }
    HRESULT WriteRequest(const std::u16string& id, const std::u16string& items) {
        return Access()->WriteRequest(CComBSTR(id.c_str()), CComBSTR(items.c_str()));
    }
    // The one answer under an invoke id (its document); "none" when none came in time.
    std::u16string AnswerTo(const std::u16string& id) {
        const std::vector<FrameCall> answers = Frame().WaitForAnswersTo(id);
        return answers.empty() ? u"none" : answers.front().args[1];
    }
    bool Posted(DWORD id) {
        std::lock_guard<std::mutex> hold(eventsLock_);
        return std::find(events_.begin(), events_.end(), id) != events_.end();
    }

    std::mutex eventsLock_;
    std::vector<DWORD> events_;
};

// In configured the item list is answered, with the device items in collection order; reads,
// writes and cancels are refused and nothing is posted.
TEST_F(DeviceDataTest, ConfiguredListsTheItemsButRefusesTheDevice) {
    ASSERT_EQ(S_OK, Access()->ItemListRequest(CComBSTR(u"L1")));
    const std::string list = Utf8(CComBSTR(AnswerTo(u"L1").c_str()));
    const auto range = list.find("<DtmItemInfo fdt:id=\"2001\" fdt:name=\"Range\"");
    const auto damping = list.find("<DtmItemInfo fdt:id=\"2002\" fdt:name=\"Damping\"");
    EXPECT_NE(std::string::npos, range) << list;
    EXPECT_LT(range, damping) << list;
    EXPECT_EQ(std::string::npos, list.find("2003")) << list;
    LoadValidatedFdtDocument(list, {"FDTDataTypesSchema.xml", "DTMItemListSchema.xml"});

    EXPECT_EQ(S_FALSE, ReadRequest(u"R1", Selection({"2001"})));
    EXPECT_EQ(S_FALSE, WriteRequest(u"W1", WriteItems({{"2001", 5}})));
    VARIANT_BOOL result = 7;
    EXPECT_EQ(S_FALSE, Access()->CancelRequest(CComBSTR(u"R1"), &result));
    EXPECT_EQ(7, result);
    EXPECT_FALSE(Posted(ETM_DEVDATA_READ));
    EXPECT_FALSE(Posted(ETM_DEVDATA_WRITE));
    EXPECT_FALSE(Posted(ETM_DEVDATA_CANCEL));
    EXPECT_EQ(E_POINTER, Access()->CancelRequest(CComBSTR(u"R1"), nullptr));
}

// The module DTM's own table has no device item: its list is the head and the tail alone.
TEST_F(DeviceDataTest, WithoutDeviceItemsTheListIsHeadAndTail) {
    ASSERT_EQ(S_OK, Dtm().Collection().RemoveParam(kRange));
    ASSERT_EQ(S_OK, Dtm().Collection().RemoveParam(kDamping));
    ASSERT_EQ(S_OK, Access()->ItemListRequest(CComBSTR(u"L1")));
    EXPECT_EQ(u"<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:DTMItemListSchema.xml\" "
              u"xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">\n\t<DtmItemInfoList>\n\t</DtmItemInfoList>\n</FDT>\n",
              AnswerTo(u"L1"));
}

// Online, a cancel is answered at once and the read queued before it is still answered.
TEST_F(DeviceDataTest, ACancelLeavesAQueuedReadToBeAnswered) {
    Online();
    ASSERT_EQ(S_OK, ReadRequest(u"R1", Selection({"2001"})));
    VARIANT_BOOL result = VARIANT_FALSE;
    EXPECT_EQ(S_OK, Access()->CancelRequest(CComBSTR(u"R1"), &result));
    EXPECT_EQ(VARIANT_TRUE, result);
    EXPECT_EQ(std::vector<std::string>{"2001 good 11"}, ItemsOf(AnswerTo(u"R1")));
}

// A failed device read fails its item alone; an id that names no parameter is tried and fails.
TEST_F(DeviceDataTest, AReadAnswersEachItemOnItsOwn) {
    Online();
    client_->FailDevice(kDamping, u"no answer");
    ASSERT_EQ(S_OK, ReadRequest(u"R1", Selection({"2001", "2002", "777"})));
    EXPECT_EQ((std::vector<std::string>{"2001 good 11", "2002 good invalidValue", "777 good invalidValue"}),
              ItemsOf(AnswerTo(u"R1")));
}

// A write goes to the device and is read back; its answer says "bad" for every item.
TEST_F(DeviceDataTest, AWriteIsReadBackAndAnsweredBad) {
    Online();
    ASSERT_EQ(S_OK, WriteRequest(u"W1", WriteItems({{"2001", 42}, {"2002", 200}})));
    EXPECT_EQ((std::vector<std::string>{"2001 bad 42", "2002 bad invalidValue"}), ItemsOf(AnswerTo(u"W1")));
    EXPECT_EQ("ui1:42", Describe(client_->DeviceValue(kRange)));
    EXPECT_EQ("ui1:22", Describe(client_->DeviceValue(kDamping))) << "200 is above the maximum";
    const std::vector<std::string> calls = client_->Calls();
    EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(), "blocking read 2001")) << "no read back";
}

// A parameter the DTM holds is no device item even with the device-write bit (the module table's
// tag): a write of it reaches neither the device nor the data set, which only a locked write may
// change.
TEST_F(DeviceDataTest, AWriteLeavesParametersOfTheDtmAlone) {
    Online();
    constexpr DWORD kTag = 1;
    ParInfo before;
    ASSERT_EQ(S_OK, Dtm().Collection().GetParInfo(kTag, &before));
    ASSERT_EQ(PARMODE_DTM, before.m_dwMode);
    ASSERT_NE(0u, before.m_dwStatus & PS_DEVICEWRITE);
    client_->TakeCalls();
    const std::string items = std::string(kHead) +
                              "<DtmItemList><DtmItem fdt:id=\"1\"><fdt:Variant dataType=\"ascii\">"
                              "<fdt:StringData string=\"NEW TAG\"/></fdt:Variant></DtmItem></DtmItemList></FDT>";
    ASSERT_EQ(S_OK, WriteRequest(u"W1", xt::frame::Widen(items)));
    EXPECT_EQ(std::vector<std::string>{"1 bad invalidValue"}, ItemsOf(AnswerTo(u"W1")));
    ParInfo after;
    ASSERT_EQ(S_OK, Dtm().Collection().GetParInfo(kTag, &after));
    EXPECT_EQ(Describe(before.m_vValue), Describe(after.m_vValue));
    EXPECT_EQ(std::vector<std::string>{}, client_->TakeCalls());
}

// From communication set a read brings the DTM online first and is answered as soon as it is.
TEST_F(DeviceDataTest, AReadFromCommunicationSetGoesOnlineFirst) {
    Dtm().SetDTMState(dsCOMMUNICATIONSET);
    ASSERT_EQ(S_OK, ReadRequest(u"R1", Selection({"2001"})));
    EXPECT_EQ(std::vector<std::string>{"2001 good 11"}, ItemsOf(AnswerTo(u"R1")));
    EXPECT_EQ(dsONLINE, Dtm().State());
    ExpectNoWaitRanOut(log_.Stop());
}

// Every request the frame was told S_OK for is answered once, also those that cannot run: the
// DTM does not get online, the document is no item list, the list is empty.
TEST_F(DeviceDataTest, EveryAcceptedRequestIsAnsweredOnce) {
    Dtm().SetDTMState(dsCOMMUNICATIONSET);
    CTestCommClient::Answers refuse;
    refuse.goOnlineStarted = VARIANT_FALSE;
    client_->Set(refuse);
    ASSERT_EQ(S_OK, ReadRequest(u"R1", Selection({"2001", "x", "2002"})));
    ASSERT_EQ(S_OK, WriteRequest(u"W1", WriteItems({{"2001", 3}})));
    ASSERT_EQ(S_OK, WriteRequest(u"W2", u"<not an item list"));
    EXPECT_EQ((std::vector<std::string>{"2001 bad invalidValue", "-1 bad invalidValue", "2002 bad invalidValue"}),
              ItemsOf(AnswerTo(u"R1")));
    EXPECT_EQ(std::vector<std::string>{"2001 bad invalidValue"}, ItemsOf(AnswerTo(u"W1")));
    EXPECT_EQ(std::vector<std::string>{}, ItemsOf(AnswerTo(u"W2")));

    client_->Set(CTestCommClient::Answers{});
    ASSERT_EQ(S_OK, WriteRequest(u"W3", u""));
    ASSERT_EQ(S_OK, ReadRequest(u"R2", u"<FDT/>"));
    ASSERT_EQ(S_OK, Access()->ItemListRequest(CComBSTR(u"L1")));
    EXPECT_EQ(std::vector<std::string>{}, ItemsOf(AnswerTo(u"W3")));
    EXPECT_EQ(std::vector<std::string>{}, ItemsOf(AnswerTo(u"R2")));
    EXPECT_NE(u"none", AnswerTo(u"L1"));
    for (const char16_t* id : {u"R1", u"W1", u"W2", u"W3", u"R2", u"L1"})
        EXPECT_EQ(1u, Frame().AnswersTo(id).size()) << Utf8(CComBSTR(id));
}

// The data set's own write checks the value as a user interface's change is checked: a value
// above the maximum is refused and the value kept; one within it is written.
TEST_F(DeviceDataTest, AnInstanceWriteChecksTheValue) {
    CComPtr<IDtmSingleInstanceDataAccess> instance;
    dtm_->QueryInterface(IID_IDtmSingleInstanceDataAccess, reinterpret_cast<void**>(&instance));
    CComBSTR answer;
    ASSERT_EQ(S_OK, instance->Write(CComBSTR(WriteItems({{"2003", 200}}).c_str()), &answer));
    EXPECT_EQ(std::vector<std::string>{"2003 good invalidValue"}, ItemsOf(xt::frame::Text(answer)));
    ParInfo p;
    ASSERT_EQ(S_OK, Dtm().Collection().GetParInfo(kLocal, &p));
    EXPECT_EQ(3, p.m_vValue.bVal);
    answer.Empty();
    ASSERT_EQ(S_OK, instance->Write(CComBSTR(WriteItems({{"2003", 50}}).c_str()), &answer));
    EXPECT_EQ(std::vector<std::string>{"2003 good 50"}, ItemsOf(xt::frame::Text(answer)));
}

// An item id is a whole number: one a numeric conversion would round to a parameter's id names
// no item, in a read as in a write, and that parameter's value stays.
TEST_F(DeviceDataTest, AnItemIdThatIsNoWholeNumberNamesNoItem) {
    CComPtr<IDtmSingleInstanceDataAccess> instance;
    dtm_->QueryInterface(IID_IDtmSingleInstanceDataAccess, reinterpret_cast<void**>(&instance));
    CComBSTR answer;
    const std::u16string selection =
        Selection({"2003", " 2003 ", "2002.6", "2.003e3", "2003.0", "+2003", "4294969299", "0x7D3", ""});
    ASSERT_EQ(S_OK, instance->Read(CComBSTR(selection.c_str()), &answer));
    const std::vector<std::string> noItem(7, "-1 good invalidValue");
    std::vector<std::string> expected{"2003 good 3", "2003 good 3"};
    expected.insert(expected.end(), noItem.begin(), noItem.end());
    EXPECT_EQ(expected, ItemsOf(xt::frame::Text(answer)));
    answer.Empty();
    ASSERT_EQ(S_OK, instance->Write(CComBSTR(WriteItems({{"2002.6", 50}, {"2.003e3", 60}}).c_str()), &answer));
    EXPECT_EQ((std::vector<std::string>{"-1 bad invalidValue", "-1 bad invalidValue"}),
              ItemsOf(xt::frame::Text(answer)));
    ParInfo p;
    ASSERT_EQ(S_OK, Dtm().Collection().GetParInfo(kLocal, &p));
    EXPECT_EQ(3, p.m_vValue.bVal);
}

class DeviceDataObserverTest : public DeviceDataTest {
protected:
    void SetUp() override {
        LifecycleTest::SetUp();
        UseClient();
        MakeFrame(vsFDT_1_2);
        NewDataSet();
        ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE), Environment());
        ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE), InitNew());
        ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE), Config(u"observer"));
        Online();
    }
};

TEST_F(DeviceDataObserverTest, AnObserverIsRefusedEveryRequest) {
    VARIANT_BOOL result = VARIANT_FALSE;
    EXPECT_EQ(S_FALSE, Access()->ItemListRequest(CComBSTR(u"L1")));
    EXPECT_EQ(S_FALSE, ReadRequest(u"R1", Selection({"2001"})));
    EXPECT_EQ(S_FALSE, WriteRequest(u"W1", WriteItems({{"2001", 5}})));
    EXPECT_EQ(S_FALSE, Access()->CancelRequest(CComBSTR(u"R1"), &result));
    EXPECT_EQ(VARIANT_FALSE, result);
}

}  // namespace
}  // namespace xt::test
