/*
 * Checks the parameter record ParInfo and the collection CParamCollection that stores such records
 * by number. Members() pairs attribute masks with functions that turn the matching member into
 * text, and Distinct() fills a record with values unlike the defaults, so the copy and mask tests
 * compare two records member by member as strings. The record tests cover defaults, names, action
 * slots and copying. The collection tests cover order, refusals, masked access, and calls that
 * re-enter the collection from an action or a Release, which only work while its lock is free.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "log_capture.h"
#include "variant_text.h"
#include "xtfdt_paramcollection.h"
#include "xtfdt_paraminfo.h"
#include "xtfdt_stringresources.h"

namespace {

using xt::test::Utf8;

// The text carries the variant's type as well as its value, such as "ui1:7" or "empty", so
// comparing two texts also catches a changed type.
std::string Show(const VARIANT& v) { return xt::test::Describe(v); }

struct MemberView {
    // The tests find an entry by comparing this for equality, so each entry needs a mask of its
    // own.
    DWORD mask;
    std::function<std::string(const ParInfo&)> show;
};

// Every member an attribute id selects, with a way to show it.
const std::vector<MemberView>& Members() {
    // Built once, on the first call. A member that is missing here goes unchecked by the copy and
    // mask tests, which loop over this table; a new entry also needs a non-default value in
    // Distinct().
    static const std::vector<MemberView> members = {
        {eMaskMode, [](const ParInfo& p) { return std::to_string(p.m_dwMode); }},
        {eMaskAddress, [](const ParInfo& p) { return Show(p.m_vAddress); }},
        {eMaskName, [](const ParInfo& p) { return Utf8(p.m_bsName); }},
        {eMaskNameId, [](const ParInfo& p) { return std::to_string(p.m_uNameId); }},
        {eMaskDataType, [](const ParInfo& p) { return std::to_string(p.m_vtDataType); }},
        {eMaskMinValue, [](const ParInfo& p) { return Show(p.m_vMinValue); }},
        {eMaskMaxValue, [](const ParInfo& p) { return Show(p.m_vMaxValue); }},
        {eMaskValue, [](const ParInfo& p) { return Show(p.m_vValue); }},
        {eMaskDefValue, [](const ParInfo& p) { return Show(p.m_vDefValue); }},
        {eMaskPersistent, [](const ParInfo& p) { return std::to_string(p.m_bPersistent); }},
        {eMaskAccessLevel, [](const ParInfo& p) { return std::to_string(p.m_dwAccessLevel); }},
        {eMaskUserData, [](const ParInfo& p) { return std::to_string(p.m_dwUserData); }},
        {eMaskUserText, [](const ParInfo& p) { return Utf8(p.m_bsUserText); }},
        {eMaskItemFlags, [](const ParInfo& p) { return std::to_string(p.m_dwItemFlags); }},
        {eMaskStatus, [](const ParInfo& p) { return std::to_string(p.m_dwStatus); }},
        {eMaskDescriptor, [](const ParInfo& p) { return Utf8(p.m_bsDescriptor); }},
        {eMaskEnumRange, [](const ParInfo& p) { return Show(p.m_vEnumRange); }},
        {eMaskValueType, [](const ParInfo& p) { return std::to_string(p.m_wValueType); }},
        {eMaskUnit, [](const ParInfo& p) { return Show(p.m_vUnit); }},
        {eMaskRelation, [](const ParInfo& p) { return Show(p.m_vRelation); }},
        {eMaskParID, [](const ParInfo& p) { return Utf8(p.m_bsParID); }},
        {eMaskValueCache, [](const ParInfo& p) { return Show(p.m_vValueCache); }},
        {eMaskUserVariant, [](const ParInfo& p) { return Show(p.m_vUserData); }},
        {eMaskPrivateProps, [](const ParInfo& p) { return Show(p.m_vPrivateProps); }},
    };
    return members;
}

// A record whose every member differs from the defaults, values already of their types.
ParInfo Distinct(DWORD id) {
    // Each value must show differently from its default, or the mask test could not tell a copied
    // member from an untouched one. That is why m_bPersistent is FALSE, m_dwAccessLevel is 2 and
    // m_dwStatus is 0x31, where the defaults are TRUE, 1 and 0x71.
    ParInfo p;
    p.m_dwParID = id;
    p.m_dwMode = 1;
    p.m_vAddress = 77u;
    p.m_bsName = u"Name";
    p.m_uNameId = 12;
    p.m_vtDataType = VT_UI4;
    // The u suffix makes these variants unsigned, in line with the VT_UI4 set as the data type.
    p.m_vMinValue = 1u;
    p.m_vMaxValue = 9u;
    p.m_vDefValue = 3u;
    p.m_vValue = 4u;
    p.m_vValueCache = 5u;
    p.m_bPersistent = FALSE;
    p.m_dwAccessLevel = 2;
    p.m_dwUserData = 6;
    p.m_bsUserText = u"user";
    p.m_dwItemFlags = 0x1000;
    p.m_dwStatus = 0x31;
    p.m_bsDescriptor = u"descriptor";
    p.m_vEnumRange = u"enum";
    p.m_wValueType = VALTYPE_ENUMERATION;
    p.m_vUnit = 1024u;
    p.m_vRelation = u"relation(1)";
    p.m_bsParID = u"Ident";
    p.m_vUserData = u"data";
    p.m_vPrivateProps = u"<props/>";
    return p;
}

// All members but the number keep their defaults, so mode is 0 and status 0x71; the mask tests
// rely on this when they expect untouched members to equal the defaults.
ParInfo WithId(DWORD id) {
    ParInfo p;
    p.m_dwParID = id;
    return p;
}

TEST(ParInfoTest, ADefaultRecordIsNoParameterWithTheDefaults) {
    const ParInfo p;
    EXPECT_EQ(0xFFFFFFFFu, p.m_dwParID);
    EXPECT_EQ(0u, p.m_dwMode);
    EXPECT_EQ(TRUE, p.m_bPersistent);
    EXPECT_EQ(0x71u, p.m_dwStatus);
    EXPECT_EQ(PS_DEFAULT, PS_OFFLINEWRITE | PS_DEVICEREAD | PS_DEVICEWRITE | PS_TRANSFER);
    EXPECT_EQ(1u, p.m_dwAccessLevel);
    EXPECT_EQ(VT_EMPTY, p.m_vtDataType);
    for (const MemberView& m : Members()) {
        // These members are plain numbers and show as digits even by default. The others are
        // strings, which show as no text, or variants, which show as "empty".
        if (m.mask == eMaskMode || m.mask == eMaskNameId || m.mask == eMaskDataType || m.mask == eMaskPersistent ||
            m.mask == eMaskAccessLevel || m.mask == eMaskUserData || m.mask == eMaskItemFlags ||
            m.mask == eMaskStatus || m.mask == eMaskValueType)
            continue;
        const std::string shown = m.show(p);
        EXPECT_TRUE(shown.empty() || shown == "empty") << "mask 0x" << std::hex << m.mask << ": " << shown;
    }
    for (DWORD type = 1; type <= 6; ++type) EXPECT_EQ(nullptr, p.ActionFor(type));
}

TEST(ParInfoTest, TheIdentifierTextIsTheNameWhenNoneIsGiven) {
    CComBSTR tag(u"Tag");
    const ParInfo named(0, 1, CComVariant(), tag);
    EXPECT_EQ("Tag", Utf8(named.m_bsParID));
    CComBSTR ident(u"Ident");
    // The identifier is the last constructor argument, and C++ lets only trailing defaults be left
    // out, so everything before it has to be spelled out.
    const ParInfo both(0, 1, CComVariant(), tag, 0, VT_EMPTY, CComVariant(), CComVariant(), CComVariant(),
                       CComVariant(), TRUE, PS_DEFAULT, 1, 0, nullptr, 0, nullptr, VALTYPE_DEFAULT, CComVariant(),
                       CComVariant(), CComVariant(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, ident);
    EXPECT_EQ("Ident", Utf8(both.m_bsParID));
}

TEST(ParInfoTest, ANameIdTakesTheNameFromTheStringTable) {
    static const xt::StringResource table[] = {{7001, "Highest Scan Address"}};
    // The table must be registered before the record is constructed, because the constructor does
    // the look-up.
    xt::SetStringResources(table, 1);
    // Passed along with name id 7001 to show that the table's text wins over a name given
    // directly.
    CComBSTR given(u"given");
    const ParInfo p(0, 1035, CComVariant(), given, 7001);
    // Withdrawing the table before the checks shows that the record holds the resolved text
    // itself, and keeps this process-wide setting from leaking into later tests.
    xt::SetStringResources(nullptr, 0);
    EXPECT_EQ("Highest Scan Address", Utf8(p.m_bsName));
    EXPECT_EQ("Highest Scan Address", Utf8(p.m_bsParID));
}

TEST(ParInfoTest, ActionsSitInTheirDeclaredSlots) {
    // Declared in the order of the types 5, 1, 3, 6, 2, 4.
    const DWORD typeOfSlot[6] = {5, 1, 3, 6, 2, 4};
    // For example, type 5 gives slot 0 and type 3 gives slot 2, so a type must not be used
    // directly as an index into m_pfnAction.
    for (int slot = 0; slot < 6; ++slot) EXPECT_EQ(slot, ParInfo::ActionSlot(typeOfSlot[slot]));
    EXPECT_EQ(-1, ParInfo::ActionSlot(0));
    EXPECT_EQ(-1, ParInfo::ActionSlot(7));
}

HRESULT CountingAction(void* context, DWORD) {
    ++*static_cast<int*>(context);
    return S_OK;
}

TEST(ParInfoTest, CopiesAreDeepAndCarryEveryMember) {
    ParInfo original = Distinct(42);
    // The action pointers and the item kind are not in Members(), so they are set and compared by
    // hand.
    original.m_pfnAction[2] = CountingAction;
    original.m_dwItemKind = 0x80;
    ParInfo copy(original);
    ParInfo assigned;
    assigned = original;
    ParInfo copiedTo;
    original.CopyTo(copiedTo);
    // Changed only after all three copies exist: a copy that shared its string or variant with the
    // original would now show the new content.
    original.m_bsName = u"changed";
    original.m_vValue = 99u;
    for (const ParInfo* p : {&copy, &assigned, &copiedTo}) {
        EXPECT_EQ(42u, p->m_dwParID);
        EXPECT_EQ(0x80u, p->m_dwItemKind);
        EXPECT_EQ(CountingAction, p->m_pfnAction[2]);
        // Built afresh because the original no longer holds the values the copies were made from.
        const ParInfo reference = Distinct(42);
        for (const MemberView& m : Members()) EXPECT_EQ(m.show(reference), m.show(*p)) << std::hex << m.mask;
    }
    // An assignment that freed its old strings before copying would lose the name here.
    copy = copy;  // self-assignment keeps the record
    EXPECT_EQ("Name", Utf8(copy.m_bsName));
}

class ParamCollectionTest : public ::testing::Test {
protected:
    // Googletest creates a new fixture object for each test, so every test starts with an empty
    // collection.
    CParamCollection coll_;
};

TEST_F(ParamCollectionTest, RecordsAreListedInAscendingNumberByPosition) {
    for (DWORD id : {990u, 1u, 1035u, 2u}) ASSERT_EQ(S_OK, coll_.AddParam(WithId(id)));
    LONG count = 0;
    ASSERT_EQ(S_OK, coll_.GetCount(&count));
    // This has to stop the test on a mismatch, since the loop below uses the count to index the
    // four expected numbers.
    ASSERT_EQ(4, count);
    const DWORD expected[] = {1, 2, 990, 1035};
    for (LONG index = 0; index < count; ++index) {
        ParInfo p;
        ASSERT_EQ(S_OK, coll_.GetParInfoByIndex(index, &p));
        EXPECT_EQ(expected[index], p.m_dwParID) << index;
        EXPECT_EQ(index, coll_.GetParamIndex(expected[index]));
    }
    // Added first, 990 still lands at position 2, behind 1 and 2: a position follows from the
    // numbers present, not from the order of adding.
    EXPECT_EQ(2, coll_.GetParamIndex(990));
    EXPECT_EQ(-1, coll_.GetParamIndex(5));
    EXPECT_TRUE(coll_.IsParamAvailable(1035));
    EXPECT_FALSE(coll_.IsParamAvailable(5));
    const auto all = coll_.Snapshot();
    ASSERT_EQ(4u, all.size());
    for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(expected[i], all[i].m_dwParID);
}

TEST_F(ParamCollectionTest, ADuplicateNumberIsRefusedWithItsAssertionAndTheFirstStays) {
    // Capturing starts before the records are added because the assertion text is written during
    // the second AddParam.
    xt::test::LogCapture log(0x1);
    ParInfo first = WithId(7);
    first.m_bsName = u"first";
    ParInfo second = WithId(7);
    second.m_bsName = u"second";
    ASSERT_EQ(S_OK, coll_.AddParam(first));
    // S_FALSE is a success code, so a caller that tests only with FAILED does not notice the
    // refused duplicate.
    EXPECT_EQ(S_FALSE, coll_.AddParam(second));
    LONG count = 0;
    coll_.GetCount(&count);
    EXPECT_EQ(1, count);
    ParInfo stored;
    ASSERT_EQ(S_OK, coll_.GetParInfo(7, &stored));
    EXPECT_EQ("first", Utf8(stored.m_bsName));
    const std::string text = log.Stop();
    // The logged text contains the asserted source expression and a CR LF ending, so rewording
    // that expression in the collection breaks this match.
    EXPECT_NE(std::string::npos, text.find("): 0 == _get(sParInfo.m_dwParID)\r\n")) << text;
}

TEST_F(ParamCollectionTest, ADeviceParameterEntersAsNotReadYet) {
    ParInfo device = WithId(1);
    device.m_dwMode = PARMODE_DEVICE;
    ParInfo dtm = WithId(2);
    coll_.AddParam(device);
    coll_.AddParam(dtm);
    ParInfo p;
    coll_.GetParInfo(1, &p);
    // The collection adds a bit to the stored status on entry: 0x71 | 0x400 = 0x471. The record
    // with mode 0 keeps 0x71.
    EXPECT_EQ(0x471u, p.m_dwStatus);
    coll_.GetParInfo(2, &p);
    EXPECT_EQ(0x71u, p.m_dwStatus);
}

TEST_F(ParamCollectionTest, RefusedLookUps) {
    coll_.AddParam(WithId(1));
    ParInfo p;
    struct Case {
        const char* what;
        HRESULT hr;
    };
    // The calls run while this array is initialised, in the listed order, and the loop only
    // compares their results. The null cases use index 0 and number 1, which exist, so only the
    // null pointer can cause the refusal.
    const Case cases[] = {
        {"index = count", coll_.GetParInfoByIndex(1, &p)},
        {"negative index", coll_.GetParInfoByIndex(-1, &p)},
        {"null record by index", coll_.GetParInfoByIndex(0, nullptr)},
        {"absent number", coll_.GetParInfo(5, &p)},
        {"null record", coll_.GetParInfo(1, nullptr)},
        {"null count", coll_.GetCount(nullptr)},
        {"attributes of absent", coll_.GetParamAttributes(5, eMaskAll, &p)},
        {"attributes into null", coll_.GetParamAttributes(1, eMaskAll, nullptr)},
        {"set attributes of absent", coll_.SetParamAttributes(5, eMaskAll, p)},
        {"remove absent", coll_.RemoveParam(5)},
    };
    for (const Case& c : cases) EXPECT_EQ(E_INVALIDARG, c.hr) << c.what;
}

TEST_F(ParamCollectionTest, EachMaskCopiesExactlyItsMemberBothWays) {
    const ParInfo source = Distinct(3);
    const ParInfo defaults;
    for (const MemberView& selected : Members()) {
        // A new collection for each mask keeps members written in earlier rounds from showing up
        // in this one.
        CParamCollection coll;
        coll.AddParam(WithId(3));
        ASSERT_EQ(S_OK, coll.SetParamAttributes(3, selected.mask, source));
        ParInfo stored;
        coll.GetParInfo(3, &stored);
        // The number 99 differs from the stored 3, so a read that overwrote the number would be
        // seen. The other members are defaults, so whatever differs afterwards came from the read.
        ParInfo read = WithId(99);
        ASSERT_EQ(S_OK, coll.GetParamAttributes(3, selected.mask, &read));
        EXPECT_EQ(99u, read.m_dwParID) << "the number is never copied";
        for (const MemberView& m : Members()) {
            // Only the selected member may show the source's value; all others must still show the
            // default. The const reference keeps the temporary string alive for both comparisons.
            const std::string& expected = m.mask == selected.mask ? m.show(source) : m.show(defaults);
            EXPECT_EQ(expected, m.show(stored)) << "write 0x" << std::hex << selected.mask << " member 0x" << m.mask;
            EXPECT_EQ(expected, m.show(read)) << "read 0x" << std::hex << selected.mask << " member 0x" << m.mask;
        }
    }
}

TEST_F(ParamCollectionTest, MaskZeroChangesNothingAndAllCopiesAll) {
    coll_.AddParam(WithId(3));
    // An empty mask is accepted with S_OK rather than refused, although it writes nothing.
    ASSERT_EQ(S_OK, coll_.SetParamAttributes(3, 0, Distinct(3)));
    ParInfo stored;
    coll_.GetParInfo(3, &stored);
    for (const MemberView& m : Members()) EXPECT_EQ(m.show(ParInfo()), m.show(stored)) << std::hex << m.mask;
    ASSERT_EQ(S_OK, coll_.SetParamAttributes(3, eMaskAll, Distinct(3)));
    coll_.GetParInfo(3, &stored);
    for (const MemberView& m : Members()) EXPECT_EQ(m.show(Distinct(3)), m.show(stored)) << std::hex << m.mask;
}

struct ActionLog {
    // Must be set before an action is invoked, since RecordingAction uses it without a check.
    CParamCollection* coll = nullptr;
    std::vector<DWORD> calls;
    // Overwritten by each action, so it holds the record read by the last one.
    ParInfo seen;
};

// An action receives only the context and the parameter number, not its type. The type is
// therefore a template argument, which gives each slot its own function that knows what to record.
template <DWORD Type>
HRESULT RecordingAction(void* context, DWORD id) {
    auto* log = static_cast<ActionLog*>(context);
    log->calls.push_back(Type);
    // Actions may call back into the collection: it is not locked while they run.
    log->coll->GetParInfo(id, &log->seen);
    return Type == 4 ? E_ABORT : S_OK;
}

TEST_F(ParamCollectionTest, ActionMethodsRunByTypeOutsideTheLock) {
    ParInfo p = WithId(8);
    // Types 1 to 5 get an action and type 6 is left empty for the S_FALSE case below. ActionSlot
    // does the mapping, so type 1 goes to slot 1 and type 5 to slot 0.
    p.m_pfnAction[ParInfo::ActionSlot(1)] = RecordingAction<1>;
    p.m_pfnAction[ParInfo::ActionSlot(2)] = RecordingAction<2>;
    p.m_pfnAction[ParInfo::ActionSlot(3)] = RecordingAction<3>;
    p.m_pfnAction[ParInfo::ActionSlot(4)] = RecordingAction<4>;
    p.m_pfnAction[ParInfo::ActionSlot(5)] = RecordingAction<5>;
    coll_.AddParam(p);
    coll_.AddParam(WithId(9));
    ActionLog log;
    log.coll = &coll_;
    for (DWORD type : {5u, 1u, 3u, 2u}) EXPECT_EQ(S_OK, coll_.InvokeActionMethod(8, type, &log)) << type;
    EXPECT_EQ(E_ABORT, coll_.InvokeActionMethod(8, 4, &log)) << "a failing action's status comes back";
    EXPECT_EQ((std::vector<DWORD>{5, 1, 3, 2, 4}), log.calls);
    EXPECT_EQ(8u, log.seen.m_dwParID);
    EXPECT_EQ(S_FALSE, coll_.InvokeActionMethod(8, 6, &log)) << "no action of that type";
    EXPECT_EQ(S_FALSE, coll_.InvokeActionMethod(9, 1, &log));
    // Types outside 1 to 6 and absent numbers are errors, while a valid type without an action is
    // only S_FALSE.
    EXPECT_EQ(E_INVALIDARG, coll_.InvokeActionMethod(8, 0, &log));
    EXPECT_EQ(E_INVALIDARG, coll_.InvokeActionMethod(8, 7, &log));
    EXPECT_EQ(E_INVALIDARG, coll_.InvokeActionMethod(5, 1, &log));
    // Still the five calls from above: none of the refused calls reached an action.
    EXPECT_EQ(5u, log.calls.size());
}

// An object held in a record whose last Release calls back into the collection.
class CallsBackWhenReleased : public IUnknown {
public:
    explicit CallsBackWhenReleased(CParamCollection& coll) : coll_(coll) {}
    HRESULT QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    // Reaching zero does not delete the object, because the tests keep it on the stack. The
    // collection outlives the test body, so it must have dropped its reference before the object
    // goes out of scope.
    ULONG Release() override {
        if (--refs_ == 0) {
            coll_.GetCount(&countSeen_);  // would deadlock if the lock were still held
            released_ = true;
        }
        return refs_;
    }
    bool released_ = false;
    // Starts at -1, which is no valid count, so a Release that never reached the collection can be
    // told apart.
    LONG countSeen_ = -1;

private:
    CParamCollection& coll_;
    ULONG refs_ = 0;
};

TEST_F(ParamCollectionTest, DisplacedValuesAreReleasedOutsideTheLock) {
    CallsBackWhenReleased object(coll_);
    {
        // The block ends this record's life, leaving the collection with the last reference.
        // Otherwise the replacement below would not bring the count to zero.
        ParInfo p = WithId(1);
        p.m_vUserData = static_cast<IUnknown*>(&object);
        coll_.AddParam(p);
    }
    ParInfo replacement;
    replacement.m_vUserData = u"text";
    ASSERT_EQ(S_OK, coll_.SetParamAttributes(1, eMaskUserVariant, replacement));
    EXPECT_TRUE(object.released_);
    // The callback ran inside SetParamAttributes and could count the one stored record.
    EXPECT_EQ(1, object.countSeen_);

    CallsBackWhenReleased second(coll_);
    ParInfo holder = WithId(2);
    // This object never enters the collection. Only the caller's record holds it, so GetParInfo
    // drops the last reference when it overwrites that record.
    holder.m_vUserData = static_cast<IUnknown*>(&second);
    ASSERT_EQ(S_OK, coll_.GetParInfo(1, &holder)) << "the caller's old content goes outside the lock too";
    EXPECT_TRUE(second.released_);
    EXPECT_EQ(1u, holder.m_dwParID);
}

TEST_F(ParamCollectionTest, RemovingOneOrAll) {
    for (DWORD id : {1u, 2u, 3u}) coll_.AddParam(WithId(id));
    EXPECT_EQ(S_OK, coll_.RemoveParam(2));
    // Removing 2 closes the gap, so 3 moves from position 2 to 1; positions kept from before a
    // removal are no longer valid.
    EXPECT_EQ(1, coll_.GetParamIndex(3));
    EXPECT_EQ(S_OK, coll_.RemoveAll());
    // Starting from -1 proves that GetCount really wrote the zero.
    LONG count = -1;
    coll_.GetCount(&count);
    EXPECT_EQ(0, count);
}

}  // namespace
