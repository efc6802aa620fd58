// Validation of candidate values against parameter definitions, and storing validated values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log_capture.h"
#include "param_test_owner.h"
#include "platform/safearray.h"
#include "param_id.h"
#include "variant_text.h"

namespace {
using xt::test::Describe;
using xt::test::Id;
using xt::test::TestParamOwner;

CComVariant Text(const std::string& ansi) { return CComVariant(ansi.c_str()); }

constexpr LONG kNone = -1;
constexpr LPCSTR kOnOff[] = {"0;Off", "1;On", ""};
constexpr LPCSTR kBits[] = {"1;A", "2;B", "8;C", ""};

// Parameters as the object tables define them, one per kind of check.
enum : DWORD {
    kByte = 100,        // VT_UI1, 0..255
    kFlat = 101,        // VT_I4, minimum = maximum = 0
    kNoLimits = 102,    // VT_R8, both limits empty
    kText32 = 103,      // text, at most 32
    kText5 = 104,       // text, at most 5
    kTextFree = 105,    // text without a maximum
    kFlag = 106,        // VT_BOOL
    kSwitch = 107,      // enumeration 0 Off, 1 On
    kBitSet = 108,      // bit enumeration 1, 2, 8
    kBroken = 109,      // PS_DEFERROR
    kWide = 110,        // VT_UI4, 0..255
    kBytes = 111,       // byte array
    kNoBitSet = 112,    // bit enumeration with an empty list
    kDeviceByte = 113,  // device parameter, VT_UI1, 0..255
};

// Each test starts with a new owner holding one parameter per id above. Questions go through the
// validation interface, while Stored reads the collection through the handler, so an answer and
// the state it leaves behind are checked by separate routes.
class ParamValidationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Attach releases the owner held before and takes over the new reference without counting
        // it again, which lets a test call SetUp repeatedly for a fresh state.
        owner_.Attach(TestParamOwner::Create().Detach());
        ASSERT_TRUE(owner_);
        // Must follow the new owner: this queries its interface and drops the one of an earlier
        // owner.
        validation_ = owner_->InnerUnknown();
        ASSERT_TRUE(validation_);
        TestParamOwner::Handler& h = owner_->AsHandler();
        CParamCollection* c = &owner_->Collection();
        // The last argument is the initial value, 10, which later tests compare against as the
        // stored value.
        h.AddRangeParameter(c, PARMODE_DTM, kByte, kNone, "Byte", 0, VT_UI1, 0, 255, 0, 10);
        h.AddRangeParameter(c, PARMODE_DTM, kFlat, kNone, "Flat", 0, VT_I4, 0, 0, 0, 0);
        // Filled in by hand because minimum and maximum have to stay empty variants, which differs
        // from the equal limits 0 and 0 of kFlat.
        ParInfo noLimits;
        noLimits.m_dwParID = kNoLimits;
        noLimits.m_vtDataType = VT_R8;
        noLimits.m_vValue = 1.0;
        h.AddParam(noLimits);
        h.AddParameter(c, PARMODE_DTM, kText32, kNone, "Text32", 0, VT_BSTR, "0", "32", "", "");
        h.AddParameter(c, PARMODE_DTM, kText5, kNone, "Text5", 0, VT_BSTR, "0", "5", "", "");
        ParInfo textFree;
        textFree.m_dwParID = kTextFree;
        textFree.m_vtDataType = VT_BSTR;
        textFree.m_vMaxValue = u"";
        h.AddParam(textFree);
        h.AddRangeParameter(c, PARMODE_DTM, kFlag, kNone, "Flag", 0, VT_BOOL, 0, 65535, 0, 0);
        h.AddEnumParameter(c, PARMODE_DTM, kSwitch, kNone, "Switch", 0, VT_UI1, VALTYPE_ENUMERATION, kOnOff, 0, 0);
        h.AddEnumParameter(c, PARMODE_DTM, kBitSet, kNone, "Bits", 0, VT_UI4, VALTYPE_BITENUMERATION, kBits, 0, 0);
        // "x" does not convert to VT_I4, which marks the definition with PS_DEFERROR; the value
        // "1" is stored all the same.
        h.AddParameter(c, PARMODE_DTM, kBroken, kNone, "Broken", 0, VT_I4, "0", "9", "x", "1");
        h.AddRangeParameter(c, PARMODE_DTM, kWide, kNone, "Wide", 0, VT_UI4, 0, 255, 0, 10);
        h.AddParameter(c, PARMODE_DTM, kBytes, kNone, "Bytes", 0, VT_ARRAY | VT_UI1, "0", "2", "", "00");
        ParInfo noBits;
        noBits.m_dwParID = kNoBitSet;
        noBits.m_vtDataType = VT_UI4;
        noBits.m_wValueType = VALTYPE_BITENUMERATION;
        // A vector with no elements is still a list, so this parameter has an enumeration that
        // permits no bit, not a missing one. The assignment copies the array, so the local one is
        // destroyed right after.
        SAFEARRAY* noEntries = SafeArrayCreateVector(VT_BSTR, 0, 0);
        noBits.m_vEnumRange = noEntries;
        SafeArrayDestroy(noEntries);
        h.AddParam(noBits);
        // Same type, limits and value as kByte; only the mode differs, so the pair isolates what
        // being a device parameter changes.
        h.AddRangeParameter(c, PARMODE_DEVICE, kDeviceByte, kNone, "DeviceByte", 0, VT_UI1, 0, 255, 0, 10);
        // The tests of broken definitions mean nothing without this mark, so setup stops here if
        // it is absent.
        ASSERT_TRUE(Stored(kBroken).m_dwStatus & PS_DEFERROR);
    }

    // Returns a copy. Changing it has no effect until it is written back with
    // ParCollSetParamAttributes and the mask of the field.
    ParInfo Stored(DWORD id) {
        ParInfo p;
        EXPECT_EQ(S_OK, owner_->AsHandler().ParCollGetItemById(id, &p)) << id;
        return p;
    }
    // For questions that get an answer: an invalid value is still S_OK, and the verdict is in the
    // status bits of the result. Calls expected to fail use the interface directly.
    DWORD Validate(DWORD id, const VARIANT& value) {
        LONG result = 0;
        EXPECT_EQ(S_OK, validation_->ValidateValue(Id(id), value, &result)) << id << " " << Describe(value);
        return static_cast<DWORD>(result);
    }

    CComPtr<xt::ComObject<TestParamOwner>> owner_;
    CComQIPtr<IxtFdtParameterValidation> validation_;
};

// Every check of a value type, case by case.
TEST_F(ParamValidationTest, ChecksOfTheValueTypes) {
    struct Case {
        DWORD id;
        CComVariant value;
        bool valid;
    };
    // Most rows sit on either side of a limit. For kText5 the maximum 5 becomes 6, so 6 characters
    // pass and 7 do not. For kSwitch, 300 does not even fit VT_UI1, yet it counts as invalid and
    // not as an error. For kBitSet the entries 1, 2 and 8 add up to 11, so 11 is valid and 4 falls
    // into the gap.
    const Case cases[] = {
        // numeric ranges, both bounds included
        {kByte, CComVariant(255), true},
        {kByte, CComVariant(0), true},
        {kByte, Text("12"), true},
        {kByte, CComVariant(256), false},
        {kByte, CComVariant(-1), false},
        {kByte, Text("twelve"), false},
        {kByte, Text(""), true},  // an empty text is the number 0
        {kByte, CComVariant(), false},
        // minimum equal to maximum: no range, anything that is not empty
        {kFlat, CComVariant(-5), true},
        {kFlat, Text("no number"), true},
        {kFlat, CComVariant(), false},
        {kNoLimits, CComVariant(1e9), true},
        {kNoLimits, CComVariant(), false},
        // text lengths: the maximum rounded up to the next even number
        {kText32, Text(std::string(32, 'a')), true},
        {kText32, Text(std::string(33, 'a')), false},
        {kText32, Text(""), true},
        {kText5, Text(std::string(5, 'a')), true},
        {kText5, Text(std::string(6, 'a')), true},
        {kText5, Text(std::string(7, 'a')), false},
        {kText5, CComVariant(1234567), true},  // only texts are measured
        {kTextFree, Text(std::string(300, 'a')), true},
        {kTextFree, CComVariant(), false},
        // booleans and byte arrays: anything that is not empty
        {kFlag, CComVariant(5), true},
        {kFlag, Text("maybe"), true},
        {kFlag, CComVariant(), false},
        {kBytes, Text("ABCDEF"), true},
        // enumerations: the value, as the data type, among the entries
        {kSwitch, CComVariant(1), true},
        {kSwitch, Text("1"), true},
        {kSwitch, CComVariant(2), false},
        {kSwitch, Text("On"), false},
        {kSwitch, CComVariant(300), false},
        // bit enumerations: no bit outside the entries
        {kBitSet, CComVariant(11), true},
        {kBitSet, CComVariant(0), true},
        {kBitSet, CComVariant(4), false},
        {kBitSet, CComVariant(0x80000000u), false},
        {kNoBitSet, CComVariant(0), true},
        {kNoBitSet, CComVariant(1), false},
    };
    for (const Case& c : cases) {
        // PS_INVALID and PS_DEVICEDIFF are the two bits a validation decides, so they are masked
        // out on both sides. Ids recur without a new SetUp, so the table relies on a validation
        // leaving the stored parameter alone.
        const DWORD stored = Stored(c.id).m_dwStatus & ~(PS_INVALID | PS_DEVICEDIFF);
        const DWORD result = Validate(c.id, c.value);
        EXPECT_EQ(c.valid, (result & PS_INVALID) == 0) << c.id << " " << Describe(c.value);
        EXPECT_EQ(stored, result & ~(PS_INVALID | PS_DEVICEDIFF)) << "other bits as stored " << c.id;
    }
}

TEST_F(ParamValidationTest, ABrokenDefinitionAnswersItsStoredStatus) {
    // A number within the limits, a text and an empty value all get the same complete status: the
    // definition error settles the answer whatever the value is.
    for (const CComVariant& value : {CComVariant(1), Text("x"), CComVariant()})
        EXPECT_EQ(Stored(kBroken).m_dwStatus, Validate(kBroken, value));
    VARIANT_BOOL taken = VARIANT_FALSE;
    // S_OK and a taken value do not prove that anything was stored. For a broken definition the
    // old value stays and the owner gets no call, so a caller who needs to know has to look at
    // PS_DEFERROR.
    ASSERT_EQ(S_OK, validation_->SetValidateParameter(Id(kBroken), CComVariant(5), &taken));
    EXPECT_EQ(VARIANT_TRUE, taken);
    EXPECT_EQ("i4:1", Describe(Stored(kBroken).m_vValue)) << "nothing stored";
    EXPECT_TRUE(owner_->Calls().empty());
}

// PS_DEVICEDIFF: set for a different value, cleared for an equal one only on a device parameter.
TEST_F(ParamValidationTest, DifferenceFromTheStoredValue) {
    for (DWORD id : {DWORD{kByte}, DWORD{kDeviceByte}}) {
        // The bit is set in the stored status beforehand, because only then can keeping it be told
        // from clearing it. eMaskStatus limits the write to the status, so the value stays 10.
        ParInfo p = Stored(id);
        p.m_dwStatus |= PS_DEVICEDIFF;
        ASSERT_EQ(S_OK, owner_->AsHandler().ParCollSetParamAttributes(id, eMaskStatus, p));
        // 11 differs from the stored 10, so the bit must be there in both modes.
        EXPECT_TRUE(Validate(id, CComVariant(BYTE{11})) & PS_DEVICEDIFF) << id;
    }
    EXPECT_TRUE(Validate(kByte, CComVariant(BYTE{10})) & PS_DEVICEDIFF) << "a DTM parameter keeps it";
    EXPECT_FALSE(Validate(kDeviceByte, CComVariant(BYTE{10})) & PS_DEVICEDIFF) << "a device parameter drops it";
}

// Validation returns an id that does not convert as it stands, without the assertion line the
// other methods' id conversion writes.
TEST_F(ParamValidationTest, AnIdThatDoesNotConvertFailsWithoutAnAssertion) {
    // The capture has to be running before the call and is stopped before the text is searched, so
    // that it covers just this one validation.
    xt::test::LogCapture log(xt::trace::kStateAndActivity);
    LONG result = 0;
    EXPECT_EQ(DISP_E_TYPEMISMATCH, validation_->ValidateValue(Text("no id"), CComVariant(1), &result));
    const std::string trace = log.Stop();
    EXPECT_EQ(std::string::npos, trace.find("ASSERTION")) << trace;
}

TEST_F(ParamValidationTest, RefusedQuestions) {
    LONG result = 0;
    EXPECT_EQ(E_INVALIDARG, validation_->ValidateValue(Id(kByte), CComVariant(1), nullptr));
    // Id 5 is not in the collection. The result is filled in although the call fails, so a caller
    // reading only the status sees a definition error.
    EXPECT_EQ(E_INVALIDARG, validation_->ValidateValue(Id(5), CComVariant(1), &result));
    EXPECT_EQ(PS_DEFERROR, static_cast<DWORD>(result)) << "unknown parameter";
    EXPECT_TRUE(FAILED(validation_->ValidateValue(Text("no id"), CComVariant(1), &result)));
    EXPECT_EQ(PS_DEFERROR, static_cast<DWORD>(result));
    // Bit enumerations differ from the other types here: "x" fails the call, whereas "twelve" for
    // kByte or "On" for kSwitch is S_OK with PS_INVALID. The result then holds the stored status
    // unchanged.
    EXPECT_TRUE(FAILED(validation_->ValidateValue(Id(kBitSet), Text("x"), &result))) << "no number for bits";
    EXPECT_EQ(Stored(kBitSet).m_dwStatus, static_cast<DWORD>(result));
    // "100" converts to the id of kByte.
    EXPECT_TRUE(SUCCEEDED(validation_->ValidateValue(Text("100"), CComVariant(1), &result))) << "id as text";

    // From here on kByte and kSwitch are spoilt in the collection, so the checks that need them
    // intact have to come earlier.
    ParInfo odd = Stored(kByte);
    odd.m_wValueType = 7;
    ASSERT_EQ(S_OK, owner_->AsHandler().ParCollSetParamAttributes(kByte, eMaskValueType, odd));
    EXPECT_EQ(E_FAIL, validation_->ValidateValue(Id(kByte), CComVariant(1), &result)) << "unknown value type";
    // The text looks like an entry, but the range has to be an array, so a single string is an
    // error and not a list of one.
    ParInfo noList = Stored(kSwitch);
    noList.m_vEnumRange = u"0;Off";
    ASSERT_EQ(S_OK, owner_->AsHandler().ParCollSetParamAttributes(kSwitch, eMaskEnumRange, noList));
    EXPECT_EQ(E_FAIL, validation_->ValidateValue(Id(kSwitch), CComVariant(1), &result)) << "range not a list";
    // Preset to TRUE so that the FALSE at the end shows that the refused call wrote it.
    VARIANT_BOOL taken = VARIANT_TRUE;
    EXPECT_EQ(E_INVALIDARG, validation_->SetValidateParameter(Id(kByte), CComVariant(1), nullptr));
    EXPECT_EQ(E_INVALIDARG, validation_->SetValidateParameter(Id(5), CComVariant(1), &taken));
    EXPECT_EQ(VARIANT_FALSE, taken);
}

// Storing validated values: what converts is stored, valid or not, as a user's change; what
// does not convert is refused and nothing changes.
TEST_F(ParamValidationTest, SetValidateParameterStoresWhatConverts) {
    struct Case {
        DWORD id;
        CComVariant value;
        bool taken;
        std::string stored;  // the stored value afterwards
        DWORD addedBits;     // status bits added to the stored status
    };
    // An invalid value that is stored carries all three marks: it breaks the definition, differs
    // from the earlier value and came from a user.
    const DWORD changedInvalid = PS_INVALID | PS_DEVICEDIFF | PS_USERCHANGED;
    // What decides is the data type, not the limits: 256 is above the maximum of both kWide and
    // kByte, but VT_UI4 can hold it and VT_UI1 cannot, so the first is stored as invalid and the
    // second refused. "seven77" has 7 characters against a rounded maximum of 6, and 2 fits the
    // type of kSwitch without being an entry.
    const Case cases[] = {
        {kWide, CComVariant(256), true, "ui4:256", changedInvalid},
        {kWide, CComVariant(255), true, "ui4:255", PS_DEVICEDIFF | PS_USERCHANGED},
        {kText5, Text("seven77"), true, "bstr:seven77", changedInvalid},
        {kSwitch, CComVariant(2), true, "ui1:2", changedInvalid},
        {kBitSet, CComVariant(4), true, "ui4:4", changedInvalid},
        {kByte, CComVariant(256), false, "ui1:10", 0},
        {kByte, Text("twelve"), false, "ui1:10", 0},
        {kSwitch, Text("On"), false, "ui1:0", 0},
        {kBitSet, Text("x"), false, "ui4:0", 0},
    };
    for (const Case& c : cases) {
        // A new owner for each case, since stored values, status bits and recorded calls of one
        // case would otherwise carry over into the next.
        SetUp();
        // Has to be read before the call, as the expected status is this one plus the added bits.
        const DWORD statusBefore = Stored(c.id).m_dwStatus;
        VARIANT_BOOL taken = VARIANT_TRUE;
        const HRESULT hr = validation_->SetValidateParameter(Id(c.id), c.value, &taken);
        // The return code and the taken flag must agree: a refused value fails the call as well as
        // clearing the flag.
        EXPECT_EQ(c.taken, SUCCEEDED(hr)) << c.id << " " << Describe(c.value);
        EXPECT_EQ(c.taken ? VARIANT_TRUE : VARIANT_FALSE, taken) << c.id << " " << Describe(c.value);
        EXPECT_EQ(c.stored, Describe(Stored(c.id).m_vValue)) << c.id;
        // Compared as a whole, so a bit that is set or lost beyond the listed ones fails the case
        // too.
        EXPECT_EQ(statusBefore | c.addedBits, Stored(c.id).m_dwStatus) << c.id << " " << Describe(c.value);
        if (!c.taken) {
            EXPECT_TRUE(owner_->Calls().empty()) << "nothing sent for " << c.id;
        }
    }
}

TEST_F(ParamValidationTest, AValidValueClearsAnEarlierInvalidMark) {
    VARIANT_BOOL taken = VARIANT_FALSE;
    // 300 is over the maximum 255 but fits VT_UI4, so it is stored with the invalid mark that the
    // second call has to remove.
    ASSERT_EQ(S_OK, validation_->SetValidateParameter(Id(kWide), CComVariant(300), &taken));
    ASSERT_TRUE(Stored(kWide).m_dwStatus & PS_INVALID);
    for (const std::string& call : owner_->TakeCalls())
        EXPECT_FALSE(call.starts_with("FireActiveXMessage(ui4:9994")) << "the status goes without a message of its own";
    // The text "20" is converted to the data type first, then found within 0..255 and stored as a
    // number.
    ASSERT_EQ(S_OK, validation_->SetValidateParameter(Id(kWide), Text("20"), &taken));
    EXPECT_FALSE(Stored(kWide).m_dwStatus & PS_INVALID);
    EXPECT_EQ("ui4:20", Describe(Stored(kWide).m_vValue));
}

TEST(VarTypeStringsEqual, ComparesDataTypeTexts) {
    struct Case {
        const char16_t* a;
        const char16_t* b;
        bool equal;
    };
    // Blanks around a part and the order of two parts do not matter, but upper and lower case do.
    // A single part never equals a pair, even if it is one of the two. Null counts as an empty
    // text.
    const Case cases[] = {
        {u"VT_I4", u"VT_I4", true},
        {u"VT_I4", u"VT_I4 ", true},
        {u" VT_I4", u"VT_I4", true},
        {u"VT_I4", u"VT_UI4", false},
        {u"VT_I4", u"vt_i4", false},
        {u"VT_UI1 | VT_ARRAY", u"VT_ARRAY|VT_UI1", true},
        {u"VT_ARRAY|VT_UI1", u"VT_UI1 | VT_ARRAY", true},
        {u"VT_UI1 | VT_ARRAY", u"VT_UI1", false},
        {u"VT_UI1", u"VT_UI1 | VT_ARRAY", false},
        {u"VT_UI1 | VT_ARRAY", u"VT_I2 | VT_ARRAY", false},
        {u"VT_UI1 | VT_ARRAY | VT_RESERVED", u"VT_ARRAY|VT_UI1", true},  // only two parts count
        // a '|' with nothing on one side equals only the same text
        {u"VT_UI1|", u"VT_UI1|", true},
        {u"VT_UI1|", u"VT_UI1|VT_ARRAY", false},
        {u"VT_UI1|VT_ARRAY", u"|VT_ARRAY", false},
        {u"", u"", true},
        {nullptr, u"", true},
    };
    // The first text may be null, so the failure message puts an empty one in its place; the
    // second is never null in this table.
    for (const Case& c : cases)
        EXPECT_EQ(c.equal, TestParamOwner::Handler::VarTypeStringsEqual(c.a, c.b))
            << xt::Utf16ToUtf8(c.a ? c.a : u"") << " / " << xt::Utf16ToUtf8(c.b);
}

}  // namespace
