// Relations between parameters: the reading of relation texts (quirks included, since stored
// tables rely on them), the relation kinds from a changed parameter to its targets, the update
// reads, the save-request hold around a list, and the relation check of all parameters.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "log_capture.h"
#include "param_device_owner.h"
#include "param_id.h"
#include "variant_text.h"
#include "xtfdt_relationtext.h"

namespace {
using xt::param::RelationPair;
using xt::test::Describe;
using xt::test::DeviceParamOwner;
using xt::test::Id;
using Calls = std::vector<std::string>;

constexpr DWORD kSource = 1033;                    // DTM parameter, VT_UI1, carries the relation text
constexpr DWORD kTarget = 1034;                    // DTM parameter, VT_UI1
constexpr DWORD kUnit = 1040;                      // DTM parameter, text: a unit source
constexpr DWORD kRead = 1005;                      // device parameter, readable
constexpr DWORD kFlags = 1006;                     // DTM parameter
constexpr DWORD kUpdate1 = 1030, kUpdate2 = 1031;  // device parameters

TEST(RelationTextTest, ListsAreReadAsTheTablesHaveAlwaysBeenRead) {
    struct Case {
        const char16_t* text;
        std::vector<DWORD> updates;
        std::vector<RelationPair> pairs;
    };
    const DWORD none = 0xFFFFFFFF;
    const Case cases[] = {
        {u"update(1030,1031)", {1030, 1031}, {}},
        {u"update(1030", {1030}, {}},
        {u"update(1030,", {1030}, {}},
        {u"relation(5,1034,6,1034)", {}, {{5, 1034}, {6, 1034}}},
        {u"relation(2)", {}, {}},
        {u"relation(10,1005)", {}, {{10, 1005}}},
        {u"relation(5,", {}, {}},
        // A piece ends at the next comma anywhere further on: the update list runs into the
        // relation entry; the other way round each list keeps its own numbers.
        {u"update(1030) relation(5,1031)", {1030, 1031}, {{5, 1031}}},
        {u"relation(5,1031) update(1030)", {1030}, {{5, 1031}}},
        // Numbers as strtol reads them: blanks, a sign, digits up to another character, 0 for
        // none, saturated at the 32-bit limits.
        {u"relation( 6 , -1 )", {}, {{6, none}}},
        {u"update(x12,99999999999,-99999999999)", {0, 0x7FFFFFFF, 0x80000000}, {}},
        {u"no entries (1,2)", {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.updates, xt::param::ScanUpdateList(c.text)) << Describe(CComVariant(c.text));
        EXPECT_EQ(c.pairs, xt::param::ScanRelationList(c.text)) << Describe(CComVariant(c.text));
    }
    EXPECT_FALSE(xt::param::HasRelationList(u"update(", xt::param::kUpdateEntry));  // seven characters
    EXPECT_TRUE(xt::param::HasRelationList(u"update(1", xt::param::kUpdateEntry));
    EXPECT_FALSE(xt::param::HasRelationList(u"update(1", xt::param::kRelationEntry));
}

class RelationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        owner_ = DeviceParamOwner::Create();
        owner_->UseRealRelations(true);
        handler_ = owner_->InnerUnknown();
        ASSERT_TRUE(handler_);
        Add(xt::test::TestRecord(kSource, VT_UI1, CComVariant(BYTE{0}), PS_DEFAULT, TRUE, PARMODE_DTM, "Source"));
        Add(xt::test::TestRecord(kTarget, VT_UI1, CComVariant(BYTE{1}), PS_DEFAULT, TRUE, PARMODE_DTM, "Target"));
        Add(xt::test::TestRecord(kUnit, VT_BSTR, CComVariant(u"bar"), PS_DEFAULT, TRUE, PARMODE_DTM, "Unit"));
        Add(xt::test::TestRecord(kRead, VT_UI1, CComVariant(BYTE{0}), PS_DEFAULT, TRUE, PARMODE_DEVICE, "Read"));
        Add(xt::test::TestRecord(kFlags, VT_UI1, CComVariant(BYTE{0}), PS_DEFAULT, TRUE, PARMODE_DTM, "Flags"));
        Add(xt::test::TestRecord(kUpdate1, VT_UI1, CComVariant(BYTE{0}), PS_DEFAULT, TRUE, PARMODE_DEVICE, "U1"));
        Add(xt::test::TestRecord(kUpdate2, VT_UI1, CComVariant(BYTE{0}), PS_DEFAULT, TRUE, PARMODE_DEVICE, "U2"));
        for (DWORD id : {kRead, kUpdate1, kUpdate2}) Client().SetDeviceValue(id, CComVariant(BYTE{9}));
        Client().TakeCalls();
        owner_->TakeCalls();
    }
    void Add(ParInfo p) { ASSERT_EQ(S_OK, H().AddParam(p)); }
    void Relate(DWORD id, const char16_t* text) {
        ParInfo p;
        p.m_vRelation = text;
        ASSERT_EQ(S_OK, H().ParCollSetParamAttributes(id, eMaskRelation, p));
    }
    ParInfo Stored(DWORD id) {
        ParInfo p;
        EXPECT_EQ(S_OK, H().ParCollGetItemById(id, &p));
        return p;
    }
    HRESULT Set(DWORD id, CComVariant value) { return handler_->SetParameterValue(Id(id), value); }
    // The save-request holds the calls took, minus those they gave back.
    static int OpenHolds(const Calls& calls) {
        return static_cast<int>(std::count(calls.begin(), calls.end(), "SetDelaySaveRequest(TRUE)") -
                                std::count(calls.begin(), calls.end(), "SetDelaySaveRequest(FALSE)"));
    }
    DeviceParamOwner::Handler& H() { return owner_->AsHandler(); }
    xt::test::CTestCommClient& Client() { return owner_->UseClient(); }

    CComPtr<xt::ComObject<DeviceParamOwner>> owner_;
    CComQIPtr<IxtFdtParameterHandler4> handler_;
};

// relation(6,...) gives the target the source's value as its default; relation(5,...) sets it as
// a user's change that runs the target's own relations, and stops once the value is unchanged.
// The whole list runs under one save-request hold that is given back.
TEST_F(RelationsTest, DefaultAndValueRelationsFollowTheSource) {
    Relate(kSource, u"relation(6,1034)");
    ASSERT_EQ(S_OK, Set(kSource, CComVariant(BYTE{7})));
    EXPECT_EQ("ui1:7", Describe(Stored(kTarget).m_vDefValue));
    EXPECT_EQ("ui1:1", Describe(Stored(kTarget).m_vValue));
    EXPECT_EQ(0, OpenHolds(owner_->TakeCalls()));

    Relate(kSource, u"relation(5,1034,7,1034,8,1034)");
    ASSERT_EQ(S_OK, Set(kSource, CComVariant(BYTE{2})));
    const ParInfo target = Stored(kTarget);
    EXPECT_EQ("ui1:2", Describe(target.m_vValue));
    EXPECT_EQ("ui1:2", Describe(target.m_vMaxValue));
    EXPECT_EQ("ui1:2", Describe(target.m_vMinValue));
    EXPECT_NE(0u, target.m_dwStatus & PS_USERCHANGED);
    Calls calls = owner_->TakeCalls();
    EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(), "PerformRelationActions(1034, 3)"))
        << "the target's own relations run";
    EXPECT_EQ(0, OpenHolds(calls));

    ASSERT_EQ(S_OK, Set(kSource, CComVariant(BYTE{2})));
    calls = owner_->TakeCalls();
    EXPECT_EQ(calls.end(), std::find(calls.begin(), calls.end(), "PerformRelationActions(1034, 3)"))
        << "an unchanged value runs no relation";
}

// The handling and validity hooks of the toolkit say nothing, so the target keeps its status; a
// hook that handles them sets or clears the bits. A failing pair does not stop the list, which
// returns that failure once done, its hold given back.
TEST_F(RelationsTest, HandlingAndValidityChangeTheStatusOnlyWhenHandled) {
    ParInfo marked;
    marked.m_dwStatus = PS_DEFAULT | PS_DEFERROR;
    ASSERT_EQ(S_OK, H().ParCollSetParamAttributes(kFlags, eMaskStatus, marked));
    const CComBSTR pairs(u"relation(2,1006,3,1006)");
    EXPECT_EQ(S_OK, H().PerformRelationActions(kSource, pairs.m_str));
    EXPECT_EQ(PS_DEFAULT | PS_DEFERROR, Stored(kFlags).m_dwStatus);

    owner_->HandleRelations(0x2, TRUE);
    EXPECT_EQ(S_OK, H().PerformRelationActions(kSource, pairs.m_str));
    EXPECT_EQ(PS_DEFAULT, Stored(kFlags).m_dwStatus);
    owner_->HandleRelations(0x0, FALSE);
    EXPECT_EQ(S_OK, H().PerformRelationActions(kSource, pairs.m_str));
    EXPECT_EQ((PS_DEFAULT & ~PS_OFFLINEWRITE) | PS_DEFERROR, Stored(kFlags).m_dwStatus);

    owner_->HandleRelations(0x2, TRUE);
    owner_->TakeCalls();
    EXPECT_TRUE(FAILED(H().PerformRelationActions(kSource, CComBSTR(u"relation(5,4242,3,1006)").m_str)));
    EXPECT_EQ(PS_DEFAULT | PS_DEFERROR, Stored(kFlags).m_dwStatus) << "the second pair still ran";
    EXPECT_EQ(0, OpenHolds(owner_->TakeCalls()));
}

// Kinds 1, 4, 9 and the ones without a check.
TEST_F(RelationsTest, ReadEnumerationUnitAndUnknownKinds) {
    struct Case {
        const char* what;
        EDtmState state;
        bool suppress;
        const char16_t* text;
        HRESULT expected;
        Calls client;
    };
    const Case cases[] = {
        {"read online", dsONLINE, false, u"relation(1,1005)", S_OK, {"read 1005"}},
        {"read offline", dsCOMMUNICATIONSET, false, u"relation(1,1005)", S_OK, {}},
        {"read suppressed", dsONLINE, true, u"relation(1,1005)", S_OK, {}},
        {"no check for the kind", dsONLINE, false, u"relation(10,1005)", S_OK, {}},
        {"a kind without target", dsONLINE, false, u"relation(2)", S_OK, {}},
        {"enumeration: the toolkit's hook has none", dsONLINE, false, u"relation(4,1034)", E_INVALIDARG, {}},
    };
    for (const Case& c : cases) {
        owner_->SetState(c.state);
        owner_->SuppressRelationReads(c.suppress);
        owner_->TakeCalls();
        EXPECT_EQ(c.expected, H().PerformRelationActions(kSource, CComBSTR(c.text).m_str)) << c.what;
        EXPECT_EQ(c.client, Client().TakeCalls()) << c.what;
        EXPECT_EQ(0, OpenHolds(owner_->TakeCalls())) << c.what;
    }
    owner_->SuppressRelationReads(false);
    EXPECT_EQ(VT_EMPTY, Stored(kTarget).m_vEnumRange.vt) << "the enumeration keeps its texts";

    // A unit text of the target takes the source's text; the user interfaces hear it twice.
    ParInfo unit;
    unit.m_vUnit = u"mA";
    ASSERT_EQ(S_OK, H().ParCollSetParamAttributes(kTarget, eMaskUnit, unit));
    owner_->TakeCalls();
    EXPECT_EQ(S_OK, H().PerformRelationActions(kUnit, CComBSTR(u"relation(9,1034)").m_str));
    EXPECT_EQ("bstr:bar", Describe(Stored(kTarget).m_vUnit));
    const Calls calls = owner_->TakeCalls();
    const Calls expected = {"SetDelaySaveRequest(TRUE)", "FireActiveXMessage(ui4:9985, [ui4:1034, empty])",
                            "FireActiveXMessage(ui4:9997, [ui4:1034, empty])", "SetDelaySaveRequest(FALSE)"};
    EXPECT_EQ(expected, calls);
}

// A parameter of an object that is no DTM is never read for a relation.
TEST(RelationsOfANonDtmTest, AReadRelationIsRefused) {
    auto owner = xt::test::TestParamOwner::Create();
    ASSERT_EQ(S_OK, owner->AsHandler().AddParam(xt::test::TestRecord(kSource, VT_UI1, CComVariant(BYTE{0}))));
    EXPECT_EQ(E_NOINTERFACE, owner->AsHandler().PerformRelationActions(kSource, CComBSTR(u"relation(1,1005)").m_str));
}

// The update list reads each number with a blocking read, in order, even where the list runs
// into a following relation entry; the mask chooses the entries.
TEST_F(RelationsTest, UpdateListsAndTheMask) {
    EXPECT_EQ(E_INVALIDARG, H().PerformUpdateRelationActions(kSource, CComBSTR(u"update(").m_str));
    EXPECT_EQ(S_OK, H().PerformUpdateRelationActions(kSource, CComBSTR(u"update(1030,1031)").m_str));
    EXPECT_EQ((Calls{"blocking read 1030", "blocking read 1031"}), Client().TakeCalls());
    EXPECT_EQ(S_OK, H().PerformUpdateRelationActions(kSource, CComBSTR(u"update(1030").m_str));
    EXPECT_EQ((Calls{"blocking read 1030"}), Client().TakeCalls());

    Relate(kSource, u"update(1030) relation(5,1031)");
    ASSERT_EQ(S_OK, H().ParCollSetParamAttributes(kSource, eMaskValue, xt::test::TestRecord(kSource, VT_UI1, BYTE{4})));
    EXPECT_EQ(S_OK, H().PerformRelationActions(kSource, DWORD{1}));
    EXPECT_EQ((Calls{"blocking read 1030", "blocking read 1031"}), Client().TakeCalls());
    EXPECT_EQ(S_OK, H().PerformRelationActions(kSource, DWORD{2}));
    EXPECT_TRUE(Client().TakeCalls().empty());
    EXPECT_EQ("ui1:4", Describe(Stored(kUpdate2).m_vValue));

    xt::test::LogCapture log{xt::trace::kStateAndActivity};
    EXPECT_EQ(S_FALSE, H().PerformRelationActions(kSource, DWORD{0}));
    EXPECT_EQ(S_OK, H().PerformRelationActions(kSource, DWORD{4}));
    EXPECT_NE(std::string::npos, log.Stop().find("bUnknownRelationRequested"));
    EXPECT_TRUE(FAILED(H().PerformRelationActions(4242, DWORD{1})));
}

// The check of all parameters runs only their relation entries, never an update read.
TEST_F(RelationsTest, TheCheckOfAllParametersRunsRelationEntriesOnly) {
    const ParInfo before = Stored(kTarget);
    EXPECT_EQ(S_OK, H().RelationCheckForAllParams());
    EXPECT_EQ(Describe(before.m_vDefValue), Describe(Stored(kTarget).m_vDefValue));

    Relate(kSource, u"update(1030) relation(6,1034)");
    ASSERT_EQ(S_OK, H().ParCollSetParamAttributes(kSource, eMaskValue, xt::test::TestRecord(kSource, VT_UI1, BYTE{3})));
    EXPECT_EQ(S_OK, H().RelationCheckForAllParams());
    EXPECT_EQ("ui1:3", Describe(Stored(kTarget).m_vDefValue));
    EXPECT_TRUE(Client().TakeCalls().empty());
}

}  // namespace
