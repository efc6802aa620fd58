// The parameter handler's part of a stored data set: its records byte for byte, in the shapes
// the format flags give them, read back into the handler's records, and stored parts that must be
// refused without a parameter changing; and the two ways of merging another collection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataset_image.h"
#include "param_test_owner.h"
#include "stream_test_support.h"
#include "variant_text.h"

namespace xt::test {
namespace {

ParInfo Record(DWORD id, VARTYPE vt, CComVariant value, DWORD status = PS_DEFAULT, BOOL persistent = TRUE,
               DWORD mode = PARMODE_DTM) {
    return TestRecord(id, vt, value, status, persistent, mode);
}

// The stored fields of every record, as text.
std::vector<std::string> Fields(TestParamOwner::Handler& handler) {
    std::vector<std::string> out;
    LONG count = 0;
    handler.ParCollCount(&count);
    for (LONG i = 0; i < count; ++i) {
        ParInfo r;
        handler.ParCollItem(i, &r);
        out.push_back(std::to_string(r.m_dwParID) + " " + Describe(r.m_vValue) + " " + Describe(r.m_vMinValue) + " " +
                      Describe(r.m_vMaxValue) + " " + Describe(r.m_vDefValue) + " " + std::to_string(r.m_dwStatus) +
                      " " + Describe(r.m_vPrivateProps));
    }
    return out;
}

class ParamPersistenceTest : public ::testing::Test {
protected:
    static CComPtr<xt::ComObject<TestParamOwner>> Owner(const std::vector<ParInfo>& records, bool ranges = true,
                                                        bool privateProps = true) {
        CComPtr<xt::ComObject<TestParamOwner>> owner = TestParamOwner::Create();
        for (const ParInfo& r : records) owner->AsHandler().AddParam(r);
        owner->SetStoredForm(ranges, privateProps);
        return owner;
    }
    static std::vector<BYTE> Save(TestParamOwner& owner) {
        TestStream stream;
        VARIANT_BOOL ok = VARIANT_FALSE;
        EXPECT_EQ(S_OK, owner.SaveParameterHandler(static_cast<IStream*>(stream), &ok));
        EXPECT_EQ(VARIANT_TRUE, ok);
        return stream.Bytes();
    }
    // Loads the bytes; the stream must be read to its end when the load succeeds.
    static HRESULT Load(TestParamOwner& owner, const std::vector<BYTE>& bytes) {
        TestStream stream(bytes);
        VARIANT_BOOL ok = VARIANT_FALSE;
        const HRESULT hr = owner.LoadParameterHandler(static_cast<IStream*>(stream), &ok);
        EXPECT_EQ(VARIANT_TRUE, ok);  // the answer is true from the start
        if (SUCCEEDED(hr)) {
            EXPECT_EQ(bytes.size(), stream.Position());
        }
        return hr;
    }
};

TEST_F(ParamPersistenceTest, OneParameterIsStoredAsTheExampleAndReadBack) {
    ParInfo p = Record(100, VT_UI1, CComVariant(BYTE{3}));
    p.m_vMinValue = BYTE{1};
    p.m_vMaxValue = BYTE{36};
    p.m_vDefValue = BYTE{1};
    auto owner = Owner({p});
    const std::vector<BYTE> expected = {0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x13, 0x00, 0x64, 0x00, 0x00, 0x00, 0x11,
                                        0x00, 0x03, 0x11, 0x00, 0x01, 0x11, 0x00, 0x24, 0x11, 0x00, 0x01, 0x13, 0x00,
                                        0x71, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(expected, Save(*owner));

    auto other = Owner({Record(100, VT_UI1, CComVariant(BYTE{9}), 0x11)});
    ASSERT_EQ(S_OK, Load(*other, expected));
    EXPECT_EQ(Fields(*owner), Fields(*other));
    EXPECT_TRUE(other->Calls().empty()) << "a load notifies nobody";
}

TEST_F(ParamPersistenceTest, RecordsFollowTheFormatFlagsInAscendingIdOfPersistentParameters) {
    ParInfo text = Record(7, VT_BSTR, CComVariant(u"seven"), 0x31);
    text.m_vMinValue = u"0";
    text.m_vMaxValue = u"32";
    text.m_vPrivateProps = u"<PrivateProperties> </PrivateProperties>";
    const std::vector<ParInfo> records = {Record(9, VT_UI4, CComVariant(90u)), text,
                                          Record(8, VT_UI1, CComVariant(BYTE{1}), 0x71, FALSE)};
    DataSetImage full, bare, ranges;
    full.Count(2);
    full.UI4(7);
    full.Text("seven");
    full.Text("0");
    full.Text("32");
    full.Empty();  // no default: written empty, not as a text
    full.UI4(0x31);
    full.Text("<PrivateProperties> </PrivateProperties>");
    full.UI4(9);
    full.UI4(90);
    full.Empty();
    full.Empty();
    full.Empty();
    full.UI4(0x71);
    full.Empty();
    bare.Count(2);
    bare.UI4(7);
    bare.Text("seven");
    bare.UI4(0x31);
    bare.UI4(9);
    bare.UI4(90);
    bare.UI4(0x71);
    const struct {
        bool ranges, privateProps;
        std::vector<BYTE> bytes;
    } shapes[] = {{true, true, full.bytes}, {false, false, bare.bytes}};
    for (const auto& shape : shapes) {
        auto owner = Owner(records, shape.ranges, shape.privateProps);
        EXPECT_EQ(shape.bytes, Save(*owner)) << shape.ranges;
        auto other = Owner({Record(9, VT_UI4, CComVariant(1u), 0), Record(7, VT_BSTR, CComVariant(u"x"), 0),
                            Record(8, VT_UI1, CComVariant(BYTE{2}), 0, FALSE)},
                           shape.ranges, shape.privateProps);
        ASSERT_EQ(S_OK, Load(*other, shape.bytes));
        EXPECT_EQ(shape.bytes, Save(*other));
        ParInfo notStored;
        other->AsHandler().ParCollGetItemById(8, &notStored);
        EXPECT_EQ("ui1:2", Describe(notStored.m_vValue)) << "a parameter that is not persistent keeps its value";
    }
    auto none = Owner({Record(8, VT_UI1, CComVariant(BYTE{1}), 0x71, FALSE)});
    EXPECT_EQ((std::vector<BYTE>{0x03, 0x00, 0x00, 0x00, 0x00, 0x00}), Save(*none));
    const std::vector<std::string> before = Fields(*none);
    EXPECT_EQ(S_OK, Load(*none, {0x03, 0x00, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(before, Fields(*none));
}

// Statuses come back as stored, except that a device parameter is marked not read; values come
// back in the type they were stored in; of two records of one id the first counts; a record of
// an id the handler lacks is passed over and the load goes on.
TEST_F(ParamPersistenceTest, StoredRecordsAreTakenAsStored) {
    DataSetImage part;
    part.Count(4);
    part.UI4(5);  // a device parameter, stored with PS_USERCHANGED | PS_INVALID
    part.UI4(77);
    part.UI4(0x105);
    part.UI4(4242);  // no such parameter: passed over
    part.Text("unknown");
    part.UI4(0x71);
    part.UI4(6);
    part.Text("12");  // a text for a VT_UI4 parameter
    part.UI4(0x71);
    part.UI4(5);  // the second record of 5: not taken
    part.UI4(88);
    part.UI4(0x71);
    auto owner = Owner({Record(5, VT_UI4, CComVariant(1u), 0x71, TRUE, PARMODE_DEVICE),
                        Record(6, VT_UI4, CComVariant(2u))},
                       false, false);
    ASSERT_EQ(S_OK, Load(*owner, part.bytes));
    EXPECT_EQ((std::vector<std::string>{"5 ui4:77 empty empty empty " + std::to_string(0x105 | PS_NOTREAD) + " empty",
                                        "6 bstr:12 empty empty empty 113 empty"}),
              Fields(*owner));
}

// A stored part that ends early, or whose fields are malformed, is refused and no parameter
// changes; a status stored as a text (no four value bytes) is malformed too.
TEST_F(ParamPersistenceTest, AStoredPartThatDoesNotReadWholeChangesNoParameter) {
    ParInfo a = Record(1, VT_UI1, CComVariant(BYTE{3}));
    a.m_vMinValue = BYTE{1};
    ParInfo b = Record(2, VT_BSTR, CComVariant(u"two"), 0x31);
    auto source = Owner({a, b});
    const std::vector<BYTE> good = Save(*source);
    auto owner = Owner({Record(1, VT_UI1, CComVariant(BYTE{0}), 0), Record(2, VT_BSTR, CComVariant(u"0"), 0)});
    const std::vector<std::string> before = Fields(*owner);
    for (std::size_t n = 0; n < good.size(); ++n) {
        EXPECT_TRUE(FAILED(Load(*owner, std::vector<BYTE>(good.begin(), good.begin() + n)))) << n;
        EXPECT_EQ(before, Fields(*owner)) << n;
    }
    DataSetImage textStatus;
    textStatus.Count(1);
    textStatus.UI4(1);
    textStatus.UI1(5);
    textStatus.Empty();
    textStatus.Empty();
    textStatus.Empty();
    textStatus.Text("113");
    textStatus.Empty();
    EXPECT_EQ(E_FAIL, Load(*owner, textStatus.bytes));
    EXPECT_EQ(before, Fields(*owner));
    ASSERT_EQ(S_OK, Load(*owner, good));
    EXPECT_EQ(Fields(*source), Fields(*owner));

    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(E_INVALIDARG, owner->LoadParameterHandler(nullptr, &ok));
    EXPECT_EQ(E_INVALIDARG, owner->SaveParameterHandler(owner->InnerUnknown(), &ok));
    TestStream stream;
    EXPECT_EQ(E_INVALIDARG, owner->SaveParameterHandler(static_cast<IStream*>(stream), nullptr));
}

TEST_F(ParamPersistenceTest, ExtendAndLoadMergeAnotherCollection) {
    CParamCollection given;
    given.AddParam(Record(1, VT_UI4, CComVariant(10u)));
    given.AddParam(Record(2, VT_UI4, CComVariant(20u)));
    auto extended = Owner({Record(2, VT_UI4, CComVariant(200u)), Record(3, VT_UI4, CComVariant(300u))});
    ASSERT_EQ(S_OK, extended->ExtendParamCollection(&given));
    EXPECT_EQ((std::vector<std::string>{"1 ui4:10 empty empty empty 113 empty", "2 ui4:200 empty empty empty 113 empty",
                                        "3 ui4:300 empty empty empty 113 empty"}),
              Fields(*extended));

    CParamCollection stored;
    stored.AddParam(Record(2, VT_UI4, CComVariant(22u), 0x33, TRUE, PARMODE_DEVICE));
    stored.AddParam(Record(9, VT_UI4, CComVariant(99u)));
    auto loaded = Owner({Record(1, VT_UI4, CComVariant(1u)), Record(2, VT_UI4, CComVariant(2u))});
    ASSERT_EQ(S_OK, loaded->LoadParamCollection(&stored));
    EXPECT_EQ((std::vector<std::string>{"1 ui4:1 empty empty empty 113 empty",
                                        "2 ui4:22 empty empty empty " + std::to_string(0x33 | PS_NOTREAD) + " empty"}),
              Fields(*loaded));
    EXPECT_EQ(E_INVALIDARG, loaded->LoadParamCollection(nullptr));
    EXPECT_EQ(E_INVALIDARG, loaded->ExtendParamCollection(nullptr));
}

}  // namespace
}  // namespace xt::test
