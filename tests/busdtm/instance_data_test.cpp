// The communication DTM's single instance data access: its DTM tag is its one instance item, read
// and written through the data set under the frame's data-set lock, without the controller.
#include <gtest/gtest.h>

#include "busdtm_fixture.h"
#include "fdt_document.h"
#include "item_list_text.h"

namespace xt::test {
namespace {

using namespace xt::busdtm;
using xt::frame::Widen;

constexpr const char* kListHead =
    "<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:DTMItemListSchema.xml\" "
    "xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">\n";
const std::initializer_list<const char*> kItemSchemas = {"FDTDataTypesSchema.xml", "DTMItemListSchema.xml"};

std::u16string Selection(const std::string& ids) {
    std::string text = std::string(kListHead) + "<DtmItemSelectionList>";
    for (std::size_t at = 0; at < ids.size();) {
        const std::size_t end = std::min(ids.find(',', at), ids.size());
        text += "<DtmItemSelection fdt:id=\"" + ids.substr(at, end - at) + "\"/>";
        at = end + 1;
    }
    return Widen(text + "</DtmItemSelectionList></FDT>");
}
// An item list to write; each item as the frame writes it (its own XML inside DtmItem).
std::u16string Items(const std::string& items) {
    return Widen(std::string(kListHead) + "<DtmItemList>" + items + "</DtmItemList></FDT>");
}
std::string TextItem(const std::string& id, const std::string& text, const std::string& time = "2026-01-02T03:04:05") {
    return "<DtmItem fdt:id=\"" + id + "\"><TimeStamp fdt:time=\"" + time +
           "\"/><fdt:Variant dataType=\"ascii\"><fdt:StringData string=\"" + text + "\"/></fdt:Variant></DtmItem>";
}

std::vector<std::string> ItemsOf(const std::string& document) {
    return ItemLines(document, "fdt:Variant/fdt:StringData/@string");
}
std::string TimeOf(const std::string& document) {
    CComPtr<IXMLDOMDocument2> doc = LoadValidatedFdtDocument(document, kItemSchemas);
    CComBSTR time;
    if (doc) GetXMLValue(&time, doc, B("//DtmItem/TimeStamp/@fdt:time"));
    return Utf8(time);
}

class BusInstanceData : public BusDtmTest {
protected:
    void SetUp() override {
        BusDtmTest::SetUp();
        Running();
        const std::u16string user =
            u"<?xml version=\"1.0\"?><FDT><FDTUserInformation userLevel=\"" + Level() + u"\"/></FDT>";
        ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE),
                  Call([&](IDtm* d, VARIANT_BOOL* vb) { return d->Config(CComBSTR(user.c_str()), vb); }));
        access_ = Ask<IDtmSingleInstanceDataAccess>();
        ASSERT_TRUE(access_);
    }
    void TearDown() override {
        access_.Release();
        BusDtmTest::TearDown();
    }
    virtual std::u16string Level() const { return u"planningEngineer"; }
    std::string Read(const std::string& ids) {
        CComBSTR result;
        EXPECT_EQ(S_OK, access_->Read(CComBSTR(Selection(ids).c_str()), &result));
        return Utf8(result);
    }
    std::string Write(const std::string& items) {
        CComBSTR result;
        EXPECT_EQ(S_OK, access_->Write(CComBSTR(Items(items).c_str()), &result));
        return Utf8(result);
    }
    std::string Tag() {
        const CComVariant tag = Parameter(eTagID);
        return tag.vt == VT_BSTR ? Utf8(tag.bstrVal) : "?";
    }
    void SetStatus(DWORD id, DWORD set, DWORD clear) {
        CComPtr<IxtFdtParameterInfo> info = Ask<IxtFdtParameterInfo>();
        CComVariant status;
        ASSERT_EQ(S_OK, info->GetParameterAttribute(CComVariant(id, VT_UI4), CComVariant(LONG(eMaskStatus)), &status));
        ASSERT_EQ(S_OK, info->PutParameterAttribute(CComVariant(id, VT_UI4), CComVariant(LONG(eMaskStatus)),
                                                    CComVariant((status.ulVal | set) & ~clear, VT_UI4)));
    }
    LONG StorageState() {
        LONG state = -1;
        Ask<IxtFdtStorageState>()->GetDtmStorageState(&state);
        return state;
    }

    CComPtr<IDtmSingleInstanceDataAccess> access_;
};

// The item-info list holds the DTM tag alone: id 1, a string, its name as the table gives it.
TEST_F(BusInstanceData, TheItemListHoldsTheDtmTagAlone) {
    CComBSTR list;
    ASSERT_EQ(S_OK, access_->GetItemList(&list));
    const std::string text = Utf8(list);
    CComPtr<IXMLDOMDocument2> doc = LoadValidatedFdtDocument(text, kItemSchemas);
    CComPtr<IXMLDOMNodeList> entries;
    ASSERT_EQ(S_OK, doc->selectNodes(B("//DtmItemInfo"), &entries));
    LONG count = 0;
    entries->get_length(&count);
    EXPECT_EQ(1, count) << text;
    EXPECT_NE(std::string::npos, text.find("\t<DtmItemInfoList>\n<DtmItemInfo fdt:id=\"1\" fdt:name=\"DTM Tag\" "
                                           "fdt:dataType=\"ascii\" itemType=\"specific\"  fdt:writeAccess=\"1\">\n"))
        << text;
}

TEST_F(BusInstanceData, AReadGivesTheTagWithGoodQualityAndATimeOfNow) {
    SetParameter(eTagID, CComVariant(u"Bus & 1"));
    const std::string answer = Read("1");
    EXPECT_EQ(std::vector<std::string>{"1 good Bus & 1"}, ItemsOf(answer)) << answer;
    EXPECT_EQ(19u, TimeOf(answer).size()) << answer;
    EXPECT_EQ('T', TimeOf(answer)[10]) << answer;
}

// Items that name no parameter, or no number, are answered as invalid values; an invalid value
// is read with bad quality.
TEST_F(BusInstanceData, ReadAnswersEveryItemAsItCan) {
    EXPECT_EQ((std::vector<std::string>{"777 good invalidValue", "-1 good invalidValue", "1 good ORVEL Kestro 7300"}),
              ItemsOf(Read("777,x,1")));
    SetStatus(eTagID, PS_INVALID, 0);
    EXPECT_EQ(std::vector<std::string>{"1 bad ORVEL Kestro 7300"}, ItemsOf(Read("1")));
}

// A granted lock: the tag changes, the data set turns transient, the call's lock user is given
// back (the one the test holds is the only one left).
TEST_F(BusInstanceData, AWriteUnderTheLockChangesTheTag) {
    ASSERT_EQ(S_OK, Dtm().LockDataSet(true));
    const std::string answer = Write(TextItem("1", "New tag"));
    EXPECT_EQ(std::vector<std::string>{"1 good New tag"}, ItemsOf(answer)) << answer;
    EXPECT_EQ("New tag", Tag());
    EXPECT_EQ(1, StorageState());
    CComBSTR parameters;
    ASSERT_EQ(S_OK, Ask<IDtmParameter>()->GetParameters(CComBSTR(u"/FDT"), &parameters));
    EXPECT_NE(std::string::npos, Utf8(parameters).find("fdt:tag=\"New tag\""));
    EXPECT_EQ(S_OK, Dtm().UnlockDataSet());
    EXPECT_EQ(E_UNEXPECTED, Dtm().UnlockDataSet()) << "the write kept a lock user";
}

// A refused lock: every item is bad, with its own time stamp and noLock; nothing changes, and
// the lock user is given back.
TEST_F(BusInstanceData, AWriteWithoutTheLockChangesNothing) {
    Frame().SetAnswer("LockDataSet", S_OK, VARIANT_FALSE);
    const std::string answer =
        Write(TextItem("1", "New tag", "2020-05-06T07:08:09") + TextItem("777", "x", "a&quot;b"));
    EXPECT_EQ((std::vector<std::string>{"1 bad noLock", "777 bad noLock"}), ItemsOf(answer)) << answer;
    EXPECT_NE(std::string::npos, answer.find("<TimeStamp fdt:time=\"2020-05-06T07:08:09\"/>")) << answer;
    EXPECT_NE(std::string::npos, answer.find("<TimeStamp fdt:time=\"a&quot;b\"/>")) << answer;
    EXPECT_EQ("ORVEL Kestro 7300", Tag());
    EXPECT_EQ(E_UNEXPECTED, Dtm().UnlockDataSet()) << "the write kept a lock user";
}

TEST_F(BusInstanceData, AWriteAnswersEveryItemAsItCan) {
    ASSERT_EQ(S_OK, Dtm().LockDataSet(true));
    // No parameter, no number, no value, a value that cannot be read (left out).
    const std::string answer = Write(
        TextItem("777", "a") + TextItem("x", "b") + "<DtmItem fdt:id=\"1\"><TimeStamp fdt:time=\"T0\"/></DtmItem>" +
        "<DtmItem fdt:id=\"1\"><fdt:Variant dataType=\"nonsense\"><fdt:StringData string=\"c\"/></fdt:Variant></DtmItem>");
    EXPECT_EQ((std::vector<std::string>{"777 bad invalidValue", "-1 bad invalidValue", "1 bad invalidValue"}),
              ItemsOf(answer))
        << answer;
    EXPECT_NE(std::string::npos, answer.find("<TimeStamp fdt:time=\"T0\"/>")) << answer;
    // Not editable in the data set: answered good but invalid, the value kept.
    SetStatus(eTagID, 0, PS_OFFLINEWRITE);
    EXPECT_EQ(std::vector<std::string>{"1 good invalidValue"}, ItemsOf(Write(TextItem("1", "Other"))));
    EXPECT_EQ("ORVEL Kestro 7300", Tag());
    Dtm().UnlockDataSet();
}

class BusInstanceDataObserver : public BusInstanceData {
protected:
    std::u16string Level() const override { return u"observer"; }
};

TEST_F(BusInstanceDataObserver, AnObserverGetsNothing) {
    CComBSTR result;
    EXPECT_EQ(S_FALSE, access_->GetItemList(&result));
    EXPECT_EQ(S_FALSE, access_->Read(CComBSTR(Selection("1").c_str()), &result));
    EXPECT_EQ(S_FALSE, access_->Write(CComBSTR(Items(TextItem("1", "t")).c_str()), &result));
    EXPECT_EQ(nullptr, result.m_str);
    EXPECT_EQ(0u, Frame().CallsOf("LockDataSet").size());
}

// A document that is not an item list is refused; so is an empty one.
TEST_F(BusInstanceData, ARequestThatIsNoItemListIsRefused) {
    CComBSTR result;
    EXPECT_EQ(S_FALSE, access_->Read(CComBSTR(u"<FDT><DtmItemSelection fdt:id=\"1\"/>"), &result));
    EXPECT_EQ(S_FALSE, access_->Read(CComBSTR(u""), &result));
    EXPECT_EQ(S_FALSE, access_->Write(CComBSTR(u"<not-xml"), &result));
    EXPECT_EQ(nullptr, result.m_str);
    EXPECT_EQ(E_UNEXPECTED, Dtm().UnlockDataSet()) << "the refused write kept a lock user";
}

}  // namespace
}  // namespace xt::test
