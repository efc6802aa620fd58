// The PARAMETERS document of a parameter handler: its exact text, the filters of its callers,
// values set from it, and entries and texts it must not take.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dtmobjectbase_parameters.h"
#include "param_test_owner.h"
#include "variant_text.h"

namespace xt::test {
namespace {

// A null BSTR and an empty one both come out as an empty string here, so a test that must tell
// them apart has to look at m_str itself. The length comes from SysStringLen, so the text is
// compared whole and not just up to a first zero character.
std::u16string Text(BSTR text) { return text ? std::u16string(text, SysStringLen(text)) : std::u16string(); }

// One entry of the document as written.
std::u16string Entry(const char16_t* id, const char16_t* name, const char16_t* type, const char16_t* value) {
    // The blanks, tabs and line ends belong to the expected text, since the exports are compared
    // character by character. The arguments go in as given: a caller passes names and values
    // already escaped, for example A &amp; B for a parameter named A & B.
    return std::u16string(u"<Parameter \r\n\tid    =\"") + id + u"\" \r\n\tname  =\"" + name + u"\" \r\n\ttype  =\"" + type +
           u"\" \r\n\tvalue =\"" + value + u"\" \r\n/> \r\n";
}
// Leaves out the XML declaration, because of the three ways to write the document only
// ExportParamValuesAsXML puts one in front; its tests add kDeclaration themselves.
std::u16string Document(const std::u16string& entries) {
    return u"<PARAMETERS> \r\n" + entries + u"</PARAMETERS> \r\n";
}
constexpr const char16_t* kDeclaration = u"<?xml version=\"1.0\"?> \r\n";

// Holds no state of its own, just static helpers. Each test creates its owners itself, so a
// document written by one owner can be read into a second one whose values are known to differ.
class ParamXmlTest : public ::testing::Test {
protected:
    // An owner with the module DTM's parameters Expansion (1033) and Slot (1034) as its table
    // defines them.
    static CComPtr<xt::ComObject<TestParamOwner>> ModuleOwner() {
        CComPtr<xt::ComObject<TestParamOwner>> owner = TestParamOwner::Create();
        TestParamOwner::Handler& h = owner->AsHandler();
        // Expansion starts with the value 0 and Slot with 1. The tests below rely on these
        // starting values to tell whether a document has set anything.
        h.AddEnumParameter(&owner->Collection(), 0, 1033, -1, "Expansion", 0, VT_UI1, VALTYPE_ENUMERATION,
                           xt::slotdtm::kExpansionTexts, 0, 0, 1, 16, 1);
        h.AddEnumParameter(&owner->Collection(), 0, 1034, -1, "Slot", 0, VT_UI1, VALTYPE_ENUMERATION, xt::slotdtm::kSlotTexts, 1, 1,
                           1, 16, 1);
        return owner;
    }
    // Writes value and status together through PutParameterInfo and not as a user's change. With
    // the default status the parameter carries no PS_USERCHANGED mark.
    static void Put(TestParamOwner& owner, DWORD id, CComVariant value, DWORD status = PS_DEFAULT) {
        ASSERT_EQ(S_OK, owner.AsHandler().PutParameterInfo(id, &value, &status));
    }
    // Returns a copy, so a later change of the parameter needs a new call to be seen. An unknown
    // id fails the expectation and yields a default record.
    static ParInfo Stored(TestParamOwner& owner, DWORD id) {
        ParInfo p;
        EXPECT_EQ(S_OK, owner.AsHandler().ParCollGetItemById(id, &p));
        return p;
    }
    // The defaults give a persistent DTM parameter without a user mark, so a test spells out just
    // the status or persistence that its filter depends on.
    static void Add(TestParamOwner& owner, DWORD id, const char* name, VARTYPE vt, CComVariant value,
                    DWORD status = PS_DEFAULT, BOOL persistent = TRUE) {
        owner.AsHandler().AddParam(TestRecord(id, vt, value, status, persistent, PARMODE_DTM, name));
    }
};

TEST_F(ParamXmlTest, TheModuleParametersExportExactlyAndImportBack) {
    auto owner = ModuleOwner();
    Put(*owner, 1033, CComVariant(BYTE{2}));
    Put(*owner, 1034, CComVariant(BYTE{5}));
    CComBSTR xml;
    ASSERT_EQ(S_OK, owner->ExportParamValuesAsXML(&xml));
    EXPECT_EQ(kDeclaration + Document(Entry(u"1033", u"Expansion", u"VT_UI1", u"2") +
                                      Entry(u"1034", u"Slot", u"VT_UI1", u"5")),
              Text(xml));

    // The second owner still has 0 and 1, so the values 2 and 5 expected after the import can only
    // have come from the document.
    auto other = ModuleOwner();
    ASSERT_EQ(S_OK, other->ImportParamValuesAsXML(xml));
    EXPECT_EQ("ui1:2", Describe(Stored(*other, 1033).m_vValue));
    EXPECT_EQ("ui1:5", Describe(Stored(*other, 1034).m_vValue));
    EXPECT_EQ(0u, Stored(*other, 1034).m_dwStatus & PS_USERCHANGED) << "an import is no user's change";
}

// Export: persistent parameters; the transient exchange: those a user changed; the DTM's
// OnParameterChangedDocument: both. Nothing that passes gives no text (and the declaration alone).
TEST_F(ParamXmlTest, TheFiltersOfTheThreeCallers) {
    // The three records cover the combinations the filters tell apart: 1 is persistent and
    // changed, 2 only persistent, 3 only changed. The export must therefore give 1 and 2, the
    // transient exchange 1 and 3.
    auto owner = TestParamOwner::Create();
    Add(*owner, 1, "persistent changed", VT_UI4, CComVariant(1u), PS_DEFAULT | PS_USERCHANGED);
    Add(*owner, 2, "persistent", VT_UI4, CComVariant(2u));
    Add(*owner, 3, "changed", VT_UI4, CComVariant(3u), PS_DEFAULT | PS_USERCHANGED, FALSE);
    const std::u16string one = Entry(u"1", u"persistent changed", u"VT_UI4", u"1");
    const std::u16string two = Entry(u"2", u"persistent", u"VT_UI4", u"2");
    const std::u16string three = Entry(u"3", u"changed", u"VT_UI4", u"3");
    CComBSTR exported, transient, changed;
    ASSERT_EQ(S_OK, owner->ExportParamValuesAsXML(&exported));
    EXPECT_EQ(kDeclaration + Document(one + two), Text(exported));
    ASSERT_EQ(S_OK, owner->PutTransientParametersToXml(&transient));
    EXPECT_EQ(Document(one + three), Text(transient));
    // With both flags TRUE an entry has to pass both filters, which leaves only parameter 1 of the
    // three.
    ASSERT_EQ(S_OK, owner->PutParamValuesToXML(nullptr, TRUE, TRUE, &changed));
    EXPECT_EQ(Document(one), Text(changed));

    auto none = TestParamOwner::Create();
    Add(*none, 4, "neither", VT_UI4, CComVariant(4u), PS_DEFAULT, FALSE);
    CComBSTR empty(u"x"), declaration;
    // Frees the text and leaves a null BSTR, so that passing the address as an output below does
    // not lose an allocated string.
    empty.Empty();
    EXPECT_EQ(S_OK, none->PutTransientParametersToXml(&empty));
    // Checked on the pointer, because Text would hide the difference between no text and an empty
    // one.
    EXPECT_EQ(nullptr, empty.m_str);
    EXPECT_EQ(S_OK, none->ExportParamValuesAsXML(&declaration));
    EXPECT_EQ(kDeclaration, Text(declaration));
    EXPECT_EQ(E_POINTER, none->ExportParamValuesAsXML(nullptr));
    EXPECT_EQ(E_POINTER, none->PutParamValuesToXML(nullptr, TRUE, TRUE, nullptr));
}

// Value texts by type, and escaping: the value and the name are escaped, so a name holding &, <
// or " keeps the document well formed and importable.
TEST_F(ParamXmlTest, ValuesAndNamesAreWrittenEscapedAndReadBack) {
    auto owner = TestParamOwner::Create();
    Add(*owner, 1, "A & B <\"x\">", VT_BSTR, CComVariant(u"<&\">"));
    Add(*owner, 2, "flag", VT_BOOL, CComVariant(true));
    Add(*owner, 3, "ratio", VT_R4, CComVariant(1.5f));
    // The data type is VT_UI4 but there is no value. The export names the type of the value,
    // VT_EMPTY, with an empty text, and this entry is then not taken on import.
    Add(*owner, 4, "none", VT_UI4, CComVariant());
    CComBSTR xml;
    ASSERT_EQ(S_OK, owner->ExportParamValuesAsXML(&xml));
    // A VT_BOOL is written as the word True and comes back as -1, the variant form of true. A
    // VT_R4 is written with six decimals.
    EXPECT_EQ(kDeclaration + Document(Entry(u"1", u"A &amp; B &lt;&quot;x&quot;&gt;", u"VT_BSTR", u"&lt;&amp;&quot;&gt;") +
                                      Entry(u"2", u"flag", u"VT_BOOL", u"True") +
                                      Entry(u"3", u"ratio", u"VT_R4", u"1.500000") +
                                      Entry(u"4", u"none", u"VT_EMPTY", u"")),
              Text(xml));

    // Each parameter starts with a value other than the exported one, so the first three show that
    // the import wrote them and the 7 of the fourth shows that it was left alone.
    auto other = TestParamOwner::Create();
    Add(*other, 1, "A & B <\"x\">", VT_BSTR, CComVariant(u""));
    Add(*other, 2, "flag", VT_BOOL, CComVariant(false));
    Add(*other, 3, "ratio", VT_R4, CComVariant(0.0f));
    Add(*other, 4, "none", VT_UI4, CComVariant(7u));
    ASSERT_EQ(S_OK, other->ImportParamValuesAsXML(xml));
    EXPECT_EQ("bstr:<&\">", Describe(Stored(*other, 1).m_vValue));
    EXPECT_EQ("bool:-1", Describe(Stored(*other, 2).m_vValue));
    // An exact comparison works because 1.5 has an exact binary form and loses nothing as
    // 1.500000.
    EXPECT_EQ(1.5f, Stored(*other, 3).m_vValue.fltVal);
    EXPECT_EQ("ui4:7", Describe(Stored(*other, 4).m_vValue)) << "VT_EMPTY is not the data type's name";
}

// An entry sets a parameter only with its data type's exact name; the first entry of an id
// counts; entries of other ids and texts without PARAMETERS set nothing; a text that is not well
// formed is refused.
TEST_F(ParamXmlTest, EntriesThatDoNotNameTheDataTypeAreNotTaken) {
    auto owner = ModuleOwner();
    auto entries = [](const std::u16string& body) { return CComBSTR(body.c_str()); };
    // Each entry misses for a different reason: 1033 names VT_I4 where the data type is VT_UI1,
    // 1034 has the right name in lower case, and 77 is no parameter of this owner. Skipped entries
    // are no error, so the call still returns S_OK.
    EXPECT_EQ(S_OK, owner->GetTransientParametersFromXml(
                        entries(Document(Entry(u"1033", u"Expansion", u"VT_I4", u"4") +
                                         Entry(u"1034", u"Slot", u"vt_ui1", u"9") +
                                         Entry(u"77", u"Other", u"VT_UI1", u"3")))));
    EXPECT_EQ("ui1:0", Describe(Stored(*owner, 1033).m_vValue));
    EXPECT_EQ("ui1:1", Describe(Stored(*owner, 1034).m_vValue));
    // Both entries would be acceptable alone. The result 7 shows that the second one, with 8, does
    // not overwrite the first.
    EXPECT_EQ(S_OK, owner->GetTransientParamsFromXML(entries(Document(Entry(u"1034", u"Slot", u"VT_UI1", u"7") +
                                                                     Entry(u"1034", u"Slot", u"VT_UI1", u"8")))));
    EXPECT_EQ("ui1:7", Describe(Stored(*owner, 1034).m_vValue));
    // The entry itself matches Slot in id and type, so the enclosing element is what keeps the 3
    // from being taken.
    EXPECT_EQ(S_OK, owner->ImportParamValuesAsXML(entries(u"<OTHER><Parameter id=\"1034\" type=\"VT_UI1\" value=\"3\"/></OTHER>")));
    EXPECT_EQ("ui1:7", Describe(Stored(*owner, 1034).m_vValue));
    // Neither Parameter nor PARAMETERS is closed. The call fails and the 3 is not stored, although
    // its entry stands complete before the end of the text.
    EXPECT_TRUE(FAILED(owner->ImportParamValuesAsXML(entries(u"<PARAMETERS><Parameter id=\"1034\" type=\"VT_UI1\" value=\"3\">"))));
    EXPECT_EQ("ui1:7", Describe(Stored(*owner, 1034).m_vValue));
    EXPECT_EQ(E_POINTER, owner->ImportParamValuesAsXML(nullptr));
}

}  // namespace
}  // namespace xt::test
