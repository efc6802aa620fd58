/*
 * Defines parameters from table rows and checks the records the collection then holds. Rows enter
 * through AddParameter with texts, AddRangeParameter with doubles or AddEnumParameter with a list
 * of texts, and are read back by id or position. Describe turns a VARIANT into text with its type
 * in front, so one string comparison covers both type and value. A row with a bad value is still
 * added, and the fault shows in its status or in the owner's error list. The last test runs a
 * complete module table and compares it record by record.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "log_capture.h"
#include "dtmobjectbase_parameters.h"
#include "param_test_owner.h"
#include "variant_text.h"

namespace {
using xt::test::Describe;
using xt::test::TestParamOwner;
using xt::test::Utf8;

// Limits, default, value and status of a stored record.
struct Shape {
    // The four texts come from Describe, so "ui1:5" and "ui4:5" count as different even though the
    // number is the same.
    std::string min, max, def, value;
    DWORD status;
    // Compares all five members, so a wrong status fails a case even when the values agree.
    bool operator==(const Shape&) const = default;
    // GoogleTest finds this function by argument lookup and uses it when a comparison fails;
    // without it the output would be raw bytes. The status is shown in hexadecimal to match the
    // tables.
    friend void PrintTo(const Shape& s, std::ostream* os) {
        *os << "{" << s.min << ", " << s.max << ", " << s.def << ", " << s.value << ", 0x" << std::hex << s.status
            << "}";
    }
};

Shape ShapeOf(const ParInfo& p) {
    return {Describe(p.m_vMinValue), Describe(p.m_vMaxValue), Describe(p.m_vDefValue), Describe(p.m_vValue),
            p.m_dwStatus};
}

class ParamDefinitionTest : public ::testing::Test {
protected:
    // The loops below call this again for each case. Attach releases the previous owner, and its
    // collection is replaced with it, so a reference or pointer from Owner() or Coll() must not be
    // kept across the call.
    void SetUp() override { owner_.Attach(TestParamOwner::Create().Detach()); }

    TestParamOwner& Owner() { return *owner_.p; }
    CParamCollection* Coll() { return &owner_->Collection(); }

    // Returns a copy of the record. A missing id is reported with its number and gives a default
    // ParInfo, so the checks that follow still run.
    ParInfo Stored(DWORD id) {
        ParInfo p;
        EXPECT_EQ(S_OK, Coll()->GetParInfo(id, &p)) << id;
        return p;
    }

    CComPtr<xt::ComObject<TestParamOwner>> owner_;
};

TEST_F(ParamDefinitionTest, TextLimitedDefinitions) {
    struct Case {
        const char* what;
        VARTYPE vt;
        const char *min, *max, *def, *value;
        Shape expected;
    };
    // Status 0x79 is 0x71 with bit 0x08 added, and it appears in the rows where some text does not
    // convert. With equal lengths of 4, bytes given as empty text are filled to four zeros. A
    // length of -1 does not fit and leaves both limits empty. Limits given as text for a number
    // are ignored without a fault.
    const Case cases[] = {
        {"text with lengths", VT_BSTR, "0", "255", "", "x", {"bstr:0", "bstr:255", "bstr:", "bstr:x", 0x71}},
        {"text without limits", VT_BSTR, "", "", "", "", {"bstr:0", "bstr:0", "bstr:", "bstr:", 0x71}},
        {"minimum no number", VT_BSTR, "short", "255", "", "x", {"bstr:short", "bstr:255", "bstr:", "bstr:x", 0x79}},
        {"fixed-length bytes", VT_ARRAY | VT_UI1, "4", "4", "", "",
         {"bytes:04", "bytes:04", "bytes:00000000", "bytes:00000000", 0x71}},
        {"negative fixed length", VT_ARRAY | VT_UI1, "-1", "-1", "", "0A", {"empty", "empty", "bytes:", "bytes:0A", 0x79}},
        {"bytes that are no hex", VT_ARRAY | VT_UI1, "0", "8", "zz", "0A", {"bytes:00", "bytes:08", "empty", "bytes:0A", 0x79}},
        {"number with text limits", VT_UI1, "0", "9", "3", "4", {"empty", "empty", "ui1:3", "ui1:4", 0x71}},
        {"number that is no number", VT_UI1, "", "", "1", "one", {"empty", "empty", "ui1:1", "empty", 0x79}},
    };
    for (const Case& c : cases) {
        // Every case uses id 10 and the collection keeps the first record of an id, so without a
        // new owner each later case would be compared with the first one.
        SetUp();
        Owner().AddParameter(Coll(), 0, 10, -1, "P", 0, c.vt, c.min, c.max, c.def, c.value);
        EXPECT_EQ(c.expected, ShapeOf(Stored(10))) << c.what;
    }
}

TEST_F(ParamDefinitionTest, NumericDefinitions) {
    struct Case {
        const char* what;
        VARTYPE vt;
        double min, max, def, value;
        Shape expected;
    };
    // Status 0x75 is 0x71 with bit 0x04 added, for a value or default out of range. 300 does not
    // fit a byte and is left empty, while the default 500 below 1000 is kept and only marked.
    // Equal bounds 5 and 5 switch the check off, so 7 passes. Reversed bounds 9 and 1 admit
    // nothing, so even 5 is marked.
    const Case cases[] = {
        {"value beyond the type", VT_UI1, 0, 255, 0, 300, {"ui1:0", "ui1:255", "ui1:0", "empty", 0x75}},
        {"in range", VT_UI4, 1000, 600000, 5000, 5000, {"ui4:1000", "ui4:600000", "ui4:5000", "ui4:5000", 0x71}},
        {"default below range", VT_UI4, 1000, 600000, 500, 5000, {"ui4:1000", "ui4:600000", "ui4:500", "ui4:5000", 0x75}},
        {"equal bounds admit all", VT_UI1, 5, 5, 0, 7, {"ui1:5", "ui1:5", "ui1:0", "ui1:7", 0x71}},
        {"bounds reversed", VT_UI1, 9, 1, 5, 5, {"ui1:9", "ui1:1", "ui1:5", "ui1:5", 0x75}},
        {"booleans", VT_BOOL, 0, 65535, 0, 1, {"bool:0", "bool:-1", "bool:0", "bool:-1", 0x71}},
        {"whole unsigned range", VT_UI4, 0, 4294967295.0, 0, 0, {"ui4:0", "ui4:4294967295", "ui4:0", "ui4:0", 0x71}},
    };
    for (const Case& c : cases) {
        SetUp();
        // All numbers arrive as doubles and are stored in the row's data type. A double holds
        // 4294967295 exactly, so the full VT_UI4 range passes without rounding.
        Owner().AddRangeParameter(Coll(), 0, 10, -1, "P", 0, c.vt, c.min, c.max, c.def, c.value);
        EXPECT_EQ(c.expected, ShapeOf(Stored(10))) << c.what;
    }
}

TEST_F(ParamDefinitionTest, EnumerationsTakeTheirNumbersInTheDataType) {
    // No count is passed with the array. The empty string ends it and must stay last; it does not
    // become an entry of the stored range.
    const LPCSTR texts[] = {"0;Off", "1;On", ""};
    Owner().AddEnumParameter(Coll(), 1, 10, -1, "Switch", 0, VT_UI1, VALTYPE_ENUMERATION, texts, 1, 1, 1, 16, 1,
                             0, nullptr, 0, nullptr, "mA");
    const ParInfo p = Stored(10);
    // The data type VT_UI1 decides how the plain number 1 is stored. Default, cache and value must
    // all have it, not the VT_I4 an int would give.
    EXPECT_EQ("ui1:1", Describe(p.m_vDefValue));
    EXPECT_EQ("ui1:1", Describe(p.m_vValueCache));
    EXPECT_EQ("ui1:1", Describe(p.m_vValue));
    EXPECT_EQ("empty", Describe(p.m_vMinValue));
    EXPECT_EQ("empty", Describe(p.m_vMaxValue));
    EXPECT_EQ("texts:0;Off|1;On", Describe(p.m_vEnumRange));
    EXPECT_EQ("bstr:mA", Describe(p.m_vUnit));
    EXPECT_EQ(VALTYPE_ENUMERATION, p.m_wValueType);
    // The row gives status 16, which is 0x10. Bit 0x400 is added on top, which makes 0x410.
    EXPECT_EQ(0x410u, p.m_dwStatus) << "a device parameter enters not read yet";
}

TEST_F(ParamDefinitionTest, TheFieldsOfARowLandInTheirMembers) {
    // The arguments are long runs of numbers and texts that the compiler would accept in a wrong
    // order. Each therefore has a value of its own, so that a swap shows up in the checks below.
    Owner().AddParameter(Coll(), 0, 10, 7, "Tag", 0, VT_BSTR, "0", "32", "", "v", FALSE, 49, 2, 5, "user", 0x1000,
                         "descriptor", VALTYPE_DEFAULT, nullptr, 1024, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, "Ident", 0x40, nullptr, "<props/>");
    const ParInfo p = Stored(10);
    EXPECT_EQ("ui4:7", Describe(p.m_vAddress));
    EXPECT_EQ("Tag", Utf8(p.m_bsName));
    EXPECT_EQ("Ident", Utf8(p.m_bsParID));
    EXPECT_EQ(FALSE, p.m_bPersistent);
    EXPECT_EQ(49u, p.m_dwStatus);
    EXPECT_EQ(2u, p.m_dwAccessLevel);
    EXPECT_EQ(5u, p.m_dwUserData);
    EXPECT_EQ("user", Utf8(p.m_bsUserText));
    EXPECT_EQ(0x1000u, p.m_dwItemFlags);
    EXPECT_EQ("descriptor", Utf8(p.m_bsDescriptor));
    // The unit can be a number or a text. 1024 without a text is stored as VT_UI4, whereas the
    // "mA" of the enumeration above is stored as a string.
    EXPECT_EQ("ui4:1024", Describe(p.m_vUnit));
    EXPECT_EQ(0x40u, p.m_dwItemKind);
    // Text fields are always texts, without text when none is given.
    EXPECT_EQ(VT_BSTR, p.m_vRelation.vt);
    EXPECT_EQ(nullptr, p.m_vRelation.bstrVal);
    EXPECT_EQ(VT_BSTR, p.m_vUserData.vt);
    EXPECT_EQ("bstr:<props/>", Describe(p.m_vPrivateProps));
    EXPECT_EQ("empty", Describe(p.m_vEnumRange));
}

TEST_F(ParamDefinitionTest, NoAddressIsTracedNotReportedAndABadAddressIsReported) {
    // Capturing starts before the first definition, because the messages looked for at the end are
    // written while the parameters are added.
    xt::test::LogCapture log(xt::trace::kStateAndActivity);
    Owner().AddParameter(Coll(), 0, 10, -1, "Tag", 0, VT_BSTR, "0", "32", "", "v");
    Owner().AddRangeParameter(Coll(), 0, 11, -1, "Count", 0, VT_UI4, 0, 10, 0, 0);
    const LPCSTR texts[] = {"0;Off", ""};
    // The missing address is tested once for each of the three ways to define a parameter.
    Owner().AddEnumParameter(Coll(), 0, 12, -1, "Switch", 0, VT_UI1, VALTYPE_ENUMERATION, texts, 0, 0);
    EXPECT_TRUE(Owner().Errors().empty()) << "no address is not a fault";
    for (DWORD id : {10u, 11u, 12u}) EXPECT_EQ("empty", Describe(Stored(id).m_vAddress));

    // Only -1 means that there is no address. -2 goes through the conversion and fails because an
    // address is unsigned.
    Owner().AddParameter(Coll(), 0, 13, -2, "Broken", 0, VT_BSTR, "", "", "", "");
    const auto errors = Owner().Errors();
    ASSERT_EQ(1u, errors.size());
    // -2147352566 is 0x8002000A, DISP_E_OVERFLOW, printed as a signed decimal.
    EXPECT_EQ("Init parameter Broken: address change type returns -2147352566", errors[0]);
    EXPECT_EQ("empty", Describe(Stored(13).m_vAddress)) << "added without an address";

    const std::string text = log.Stop();
    EXPECT_NE(std::string::npos, text.find("Init parameter Tag: no address\r\n")) << text;
    EXPECT_NE(std::string::npos, text.find("Init parameter Switch: no address\r\n"));
}

TEST_F(ParamDefinitionTest, ADuplicateKeepsTheFirstAndANullCollectionKeepsNothing) {
    Owner().AddParameter(Coll(), 0, 10, -1, "First", 0, VT_BSTR, "", "", "", "");
    // The second definition has the same id and is dropped as a whole; it does not update the name
    // of the first.
    Owner().AddParameter(Coll(), 0, 10, -1, "Second", 0, VT_BSTR, "", "", "", "");
    // The call must return without adding to the owner's own collection in place of the missing
    // one, which the check of id 11 confirms.
    Owner().AddParameter(nullptr, 0, 11, -1, "Dropped", 0, VT_BSTR, "", "", "", "");
    EXPECT_EQ("First", Utf8(Stored(10).m_bsName));
    EXPECT_FALSE(Coll()->IsParamAvailable(11));
}

// The module DTM's table, row by row: what each record holds once defined.
TEST_F(ParamDefinitionTest, TheModuleDtmTableBuildsItsRecords) {
    xt::slotdtm::DefineModuleDtmParameters(Owner(), Coll());
    EXPECT_TRUE(Owner().Errors().empty());
    // Limits, default and value are written as Describe texts, so each row also fixes their types.
    // The status is decimal: 113 is 0x71, 49 is 0x31, 17 is 0x11 and 16 is 0x10.
    struct Row {
        DWORD id;
        const char* name;
        VARTYPE vt;
        const char *min, *max, *def, *value;
        BOOL persistent;
        DWORD status, access;
    };
    // These two texts hold the same words in opposite order. Rows 1 and 2 use the first, row 990
    // the second.
    const char* hart = "bstr:HART 73K-1200G";
    const char* device = "bstr:73K-1200G HART";
    // In ascending number: the order of the collection's positions.
    const Row rows[] = {
        {1, "Tag", VT_BSTR, "bstr:0", "bstr:255", "bstr:", hart, 1, 113, 2},
        {2, "SystemLabel", VT_BSTR, "bstr:0", "bstr:255", "bstr:", hart, 0, 113, 2},
        {980, "Scan Range Start", VT_I4, "i4:0", "i4:63", "i4:0", "i4:0", 0, 16, 1},
        {981, "Scan Range End", VT_I4, "i4:0", "i4:63", "i4:63", "i4:63", 0, 16, 1},
        {990, "Device", VT_BSTR, "bstr:0", "bstr:255", device, device, 0, 113, 2},
        {991, "DeviceType", VT_BSTR, "bstr:0", "bstr:0", "bstr:", "bstr:HART AI Module", 0, 16, 1},
        {1024, "Last Scan Time", VT_UI4, "ui4:0", "ui4:4294967295", "ui4:0", "ui4:0", 0, 16, 1},
        {1025, "Scan Active", VT_BOOL, "bool:0", "bool:-1", "bool:0", "bool:0", 0, 16, 1},
        {1026, "ChildDTM was changed", VT_UI4, "ui4:0", "ui4:4294967295", "ui4:0", "ui4:0", 0, 16, 1},
        {1027, "ID of new deviceDTM", VT_BSTR, "bstr:0", "bstr:0", "bstr:", "bstr:x", 0, 16, 1},
        {1028, "selected device", VT_UI1, "ui1:0", "ui1:255", "ui1:0", "ui1:0", 0, 16, 1},
        {1029, "selected channel", VT_BSTR, "bstr:0", "bstr:0", "bstr:", "bstr:x", 0, 16, 1},
        {1030, "New Address for DTM", VT_I4, "i4:0", "i4:63", "i4:0", "i4:0", 0, 17, 1},
        {1031, "DTM Tag for New Address", VT_BSTR, "bstr:0", "bstr:0", "bstr:", "bstr:", 0, 16, 1},
        {1032, "New Address Cancelled", VT_I4, "i4:0", "i4:1", "i4:0", "i4:0", 0, 16, 1},
        {1033, "Expansion", VT_UI1, "empty", "empty", "ui1:0", "ui1:0", 1, 16, 1},
        {1034, "Slot", VT_UI1, "empty", "empty", "ui1:1", "ui1:1", 1, 16, 1},
        {1035, "Highest Scan Address", VT_UI1, "ui1:0", "ui1:63", "ui1:0", "ui1:0", 1, 49, 1},
    };
    LONG count = 0;
    Coll()->GetCount(&count);
    // An ASSERT, because the loop runs to the collection's count and would read past the end of
    // rows if the table had gained a record.
    ASSERT_EQ(static_cast<LONG>(std::size(rows)), count);
    for (LONG index = 0; index < count; ++index) {
        const Row& r = rows[index];
        ParInfo p;
        ASSERT_EQ(S_OK, Coll()->GetParInfoByIndex(index, &p));
        // Checks the order as well: position 2 must hold 980, the third lowest number, whatever
        // order the definitions ran in.
        EXPECT_EQ(r.id, p.m_dwParID) << index;
        EXPECT_EQ(r.name, Utf8(p.m_bsName)) << r.id;
        // These rows end up with their name as the text id too, unlike the row with "Ident" above,
        // which gives one of its own.
        EXPECT_EQ(r.name, Utf8(p.m_bsParID)) << r.id;
        EXPECT_EQ(r.vt, p.m_vtDataType) << r.id;
        EXPECT_EQ(r.min, Describe(p.m_vMinValue)) << r.id;
        EXPECT_EQ(r.max, Describe(p.m_vMaxValue)) << r.id;
        EXPECT_EQ(r.def, Describe(p.m_vDefValue)) << r.id;
        // The cache starts with the default, not the value. In row 1 the default is an empty text
        // while the value is not, so mixing them up would fail.
        EXPECT_EQ(r.def, Describe(p.m_vValueCache)) << r.id;
        EXPECT_EQ(r.value, Describe(p.m_vValue)) << r.id;
        EXPECT_EQ(r.persistent, p.m_bPersistent) << r.id;
        EXPECT_EQ(r.status, p.m_dwStatus) << r.id;
        EXPECT_EQ(r.access, p.m_dwAccessLevel) << r.id;
        EXPECT_EQ(0u, p.m_dwMode) << r.id;
        EXPECT_EQ("empty", Describe(p.m_vAddress)) << r.id;
    }
    const ParInfo expansion = Stored(1033);
    EXPECT_EQ(VALTYPE_ENUMERATION, expansion.m_wValueType);
    EXPECT_EQ("texts:0;Control Unit|1;Expansion Unit 1|2;Expansion Unit 2|3;Expansion Unit 3|4;Expansion Unit 4|"
              "5;Expansion Unit 5|6;Expansion Unit 6",
              Describe(expansion.m_vEnumRange));
    const std::string slots = Describe(Stored(1034).m_vEnumRange);
    EXPECT_EQ(0u, slots.find("texts:1;1|2;2|3;3|"));
    // Each entry has the form number;text with one semicolon, so counting semicolons counts
    // entries: 36 slots.
    EXPECT_EQ(36, std::count(slots.begin(), slots.end(), ';'));
    // "36;36" is five characters long, so finding it at size minus 5 proves that the text ends
    // with it and that no entry follows.
    EXPECT_EQ(slots.size() - 5, slots.rfind("36;36"));
}

}  // namespace
