// The item-info entry of one parameter as the DTM base writes it for the single-item data
// access: pinned bytes, the optional attributes, the item kinds, the unit part and its
// precedence, the range, the semantic part and the escaping of texts.
#include <gtest/gtest.h>

#include "dtm_test_fixture.h"
#include "fdt_document.h"
#include "platform/safearray.h"
#include "test_comm_client.h"
#include "text_array.h"
#include "xtfdt_itemlists.h"

namespace xt::test {
namespace {

constexpr DWORD kItem = 7001;
constexpr DWORD kUnitItem = 7002;   // an instance item that is also an enumeration
constexpr DWORD kUnitText = 7003;   // a text parameter
constexpr DWORD kUnitEnum = 7004;   // an enumeration, no item

std::string Str(BSTR b) { return Utf8(b); }

class ItemInfoEntry : public DtmTest {
protected:
    void SetUp() override {
        DtmTest::SetUp();
        Dtm().OfferRealClient(false);  // no protocol part unless a test gives a client
        AddUnit(kUnitItem, VT_UI1, VALTYPE_ENUMERATION, CComVariant(BYTE{1}), 0x2000);
        AddUnit(kUnitText, VT_BSTR, VALTYPE_DEFAULT, CComVariant(u"m\u00b3/h & more"), 0);
        AddUnit(kUnitEnum, VT_UI1, VALTYPE_ENUMERATION, CComVariant(BYTE{2}), 0);
    }
    void AddUnit(DWORD id, VARTYPE vt, WORD valueType, const CComVariant& value, DWORD flags) {
        ParInfo p;
        p.m_dwParID = id;
        p.m_bsName = "Unit";
        p.m_vtDataType = vt;
        p.m_wValueType = valueType;
        p.m_vValue = value;
        p.m_dwItemFlags = flags;
        if (valueType == VALTYPE_ENUMERATION) p.m_vEnumRange = TextArray({u"1;mA", u"2;bar", u"3;psi"});
        ASSERT_EQ(S_OK, Dtm().Collection().AddParam(p));
    }
    // A readable, not writable byte parameter without descriptor, unit or range.
    static ParInfo Plain() {
        ParInfo p;
        p.m_dwParID = kItem;
        p.m_bsName = "Level";
        p.m_vtDataType = VT_UI1;
        p.m_dwStatus = PS_DEVICEREAD;
        return p;
    }
    std::string Entry(ParInfo p) {
        CComBSTR entry;
        EXPECT_EQ(S_OK, Dtm().GetDtmItemInfoEntry(&p, &entry.m_str));
        return Str(entry);
    }
    static std::string FirstLine(const std::string& entry) { return entry.substr(0, entry.find('\n')); }
};

// Every piece of an entry, byte for byte: escaped name, data type, the write access, the
// semantic part from the protocol, two kinds, the unit as text, the range.
TEST_F(ItemInfoEntry, AFullEntryHasItsPinnedBytes) {
    xt::ComObject<CTestCommClient>* client = nullptr;
    xt::ComObject<CTestCommClient>::CreateInstance(&client);
    client->SetSemanticInfo(u"<S/>\n");
    Dtm().UseClient(static_cast<IxtFdtCommunicationClient4*>(client));
    ParInfo p = Plain();
    p.m_bsName = "Flow & Level";
    p.m_dwStatus = PS_DEVICEREAD | PS_DEVICEWRITE;
    p.m_dwItemKind = 0x3;
    p.m_vUnit = CComVariant(u"mA");
    p.m_vMinValue = CComVariant(BYTE{0});
    p.m_vMaxValue = CComVariant(BYTE{10});
    EXPECT_EQ("<DtmItemInfo fdt:id=\"7001\" fdt:name=\"Flow &amp; Level\" fdt:dataType=\"byte\" itemType=\"specific\"  "
              "fdt:writeAccess=\"1\">\n<S/>\n<ItemKind itemKind=\"alarm\" />\n<ItemKind itemKind=\"analogInput\" />\n"
              "\t<UnitDescription>\n\t\t<fdt:EnumeratorEntry index=\"0\" name=\"mA\"/>\n\t</UnitDescription>\n"
              "\t<RangeDescriptions>\n\t\t<RangeDescription>\n\t\t\t<LowerRangeDescription>\n\t\t\t\t"
              "<fdt:NumberData number=\"0\" />\n\t\t\t</LowerRangeDescription>\n\t\t\t<UpperRangeDescription>\n"
              "\t\t\t\t<fdt:NumberData number=\"10\" />\n\t\t\t</UpperRangeDescription>\n\t\t</RangeDescription>\n"
              "\t</RangeDescriptions>\n</DtmItemInfo>\n",
              Entry(p));
    Dtm().UseClient(nullptr);
    client->Release();
}

// The optional attributes by the status bits and the descriptor (escaped, as the name is).
TEST_F(ItemInfoEntry, TheOptionalAttributesFollowTheStatusAndDescriptor) {
    struct Case {
        DWORD status;
        const char* descriptor;
        const char* firstLine;
    };
    const Case cases[] = {
        {PS_DEVICEREAD, nullptr, "itemType=\"specific\" >"},
        {0, nullptr, "itemType=\"specific\"  fdt:readAccess=\"0\">"},
        {PS_DEVICEWRITE, nullptr, "itemType=\"specific\"  fdt:readAccess=\"0\" fdt:writeAccess=\"1\">"},
        {PS_DEVICEREAD | PS_DEVICEWRITE, nullptr, "itemType=\"specific\"  fdt:writeAccess=\"1\">"},
        {PS_DEVICEREAD, "1 < 2", "itemType=\"specific\"  fdt:descriptor=\"1 &lt; 2\">"},
    };
    for (const Case& c : cases) {
        ParInfo p = Plain();
        p.m_dwStatus = c.status;
        if (c.descriptor) p.m_bsDescriptor = c.descriptor;
        const std::string line = FirstLine(Entry(p));
        EXPECT_EQ(line.size() - std::string(c.firstLine).size(), line.rfind(c.firstLine)) << line;
    }
}

TEST_F(ItemInfoEntry, TheItemKindsAreWrittenInTableOrderOrAsOthers) {
    const std::pair<DWORD, const char*> cases[] = {
        {0, "<ItemKind itemKind=\"others\" />\n"},
        {0x3, "<ItemKind itemKind=\"alarm\" />\n<ItemKind itemKind=\"analogInput\" />\n"},
        {0x2000000 | 0x20000, "<ItemKind itemKind=\"hart\" />\n<ItemKind itemKind=\"tune\" />\n"},
        {0x4000000, "<ItemKind itemKind=\"others\" />\n"},
    };
    for (const auto& [kinds, text] : cases) {
        CComBSTR elements;
        ASSERT_EQ(S_OK, GetItemKindElements(kinds, &elements.m_str));
        EXPECT_EQ(text, Str(elements)) << kinds;
    }
}

// The unit part: a text; an instance item by reference before anything else; the text value of
// a text parameter; the entry of an enumeration; nothing for a number that names no parameter.
TEST_F(ItemInfoEntry, TheUnitPartFollowsItsPrecedence) {
    const std::pair<CComVariant, const char*> cases[] = {
        {CComVariant(u"a\"b"), "<fdt:EnumeratorEntry index=\"0\" name=\"a&quot;b\"/>"},
        {CComVariant(kUnitItem, VT_UI4), "<ItemReference fdt:idref=\"7002\"/>"},
        {CComVariant(kUnitText, VT_UI4), "<fdt:EnumeratorEntry index=\"0\" name=\"m\xc2\xb3/h &amp; more\"/>"},
        {CComVariant(kUnitEnum, VT_UI4), "<fdt:EnumeratorEntry index=\"1\" name=\"bar\"/>"},
        {CComVariant(9999u, VT_UI4), nullptr},
        {CComVariant(3), nullptr},
    };
    for (const auto& [unit, text] : cases) {
        ParInfo p = Plain();
        p.m_vUnit = unit;
        const std::string entry = Entry(p);
        if (text)
            EXPECT_NE(std::string::npos, entry.find(std::string("\t<UnitDescription>\n\t\t") + text)) << entry;
        else
            EXPECT_EQ(std::string::npos, entry.find("UnitDescription")) << entry;
    }
}

TEST_F(ItemInfoEntry, ARangeOnlyForNonEnumerationsWhoseLimitsDiffer) {
    struct Case {
        CComVariant min, max;
        WORD valueType;
        bool range;
    };
    const Case cases[] = {
        {CComVariant(5), CComVariant(5), VALTYPE_DEFAULT, false},
        {CComVariant(5), CComVariant(5.0), VALTYPE_DEFAULT, true},
        {CComVariant(1), CComVariant(3), VALTYPE_ENUMERATION, false},
        {CComVariant(1), CComVariant(3), VALTYPE_BITENUMERATION, false},
        {CComVariant(1), CComVariant(3), VALTYPE_DEFAULT, true},
        {CComVariant(), CComVariant(3), VALTYPE_DEFAULT, false},
    };
    for (const Case& c : cases) {
        ParInfo p = Plain();
        p.m_vMinValue = c.min;
        p.m_vMaxValue = c.max;
        p.m_wValueType = c.valueType;
        const std::string entry = Entry(p);
        EXPECT_EQ(c.range, entry.find("<RangeDescriptions>") != std::string::npos) << entry;
    }
}

// Without the protocol interface the semantic part is one blank, and the entry is well formed.
TEST_F(ItemInfoEntry, WithoutAProtocolPartTheSemanticPartIsABlank) {
    const std::string entry = Entry(Plain());
    EXPECT_EQ(0u, entry.find("<DtmItemInfo fdt:id=\"7001\" fdt:name=\"Level\" fdt:dataType=\"byte\" itemType=\"specific\" "
                             ">\n <ItemKind itemKind=\"others\" />\n</DtmItemInfo>\n"))
        << entry;
    LoadValidatedFdtDocument(Str(CComBSTR(xt::itemlist::kItemInfoListHead)) + entry +
                                 Str(CComBSTR(xt::itemlist::kItemInfoListTail)),
                             {"FDTDataTypesSchema.xml", "DTMItemListSchema.xml"});
}

// A name with markup in it still gives a list a frame can read, with the name as it was.
TEST_F(ItemInfoEntry, ANameWithMarkupParsesBackToItself) {
    ParInfo p = Plain();
    p.m_bsName = "Flow & Level <\"1\">";
    p.m_bsDescriptor = "a&b";
    p.m_vUnit = CComVariant(u"<&>");
    const std::string list = Str(CComBSTR(xt::itemlist::kItemInfoListHead)) + Entry(p) +
                             Str(CComBSTR(xt::itemlist::kItemInfoListTail));
    CComPtr<IXMLDOMDocument2> doc = LoadValidatedFdtDocument(list, {"FDTDataTypesSchema.xml", "DTMItemListSchema.xml"});
    ASSERT_TRUE(doc);
    CComBSTR name, descriptor, unit;
    EXPECT_EQ(S_OK, GetXMLValue(&name, doc, B("//DtmItemInfo/@fdt:name")));
    EXPECT_EQ(S_OK, GetXMLValue(&descriptor, doc, B("//DtmItemInfo/@fdt:descriptor")));
    EXPECT_EQ(S_OK, GetXMLValue(&unit, doc, B("//DtmItemInfo/UnitDescription/fdt:EnumeratorEntry/@name")));
    EXPECT_EQ("Flow & Level <\"1\">", Str(name));
    EXPECT_EQ("a&b", Str(descriptor));
    EXPECT_EQ("<&>", Str(unit));
}

// The list heads and tails, and an item entry, byte for byte.
TEST(ItemListTemplates, TheDocumentPiecesHaveTheirPinnedBytes) {
    EXPECT_EQ(std::u16string(u"<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:DTMItemListSchema.xml\" "
                             u"xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">\n\t<DtmItemInfoList>\n"),
              xt::itemlist::kItemInfoListHead);
    EXPECT_EQ(std::u16string(u"\t</DtmItemInfoList>\n</FDT>\n"), xt::itemlist::kItemInfoListTail);
    EXPECT_EQ(std::u16string(u"\t</DtmItemList>\n</FDT>"), xt::itemlist::kItemListTail);
    CComBSTR entry;
    ASSERT_EQ(S_OK, xt::itemlist::FormatItemEntry(0xFFFFFFFF, CComBSTR(u"2026-01-02T03:04:05"), u"good",
                                                  xt::itemlist::kNoLockError, &entry.m_str));
    EXPECT_EQ("\t<DtmItem fdt:id=\"-1\">\n\t\t<TimeStamp fdt:time=\"2026-01-02T03:04:05\"/>\n\t\t<Quality  "
              "qualityBits=\"good\"/>\n\t\t\t<ItemError>\n\t\t<ItemErrorDescription itemErrorDescription=\"noLock\"/>"
              "\n\t</ItemError>\n\t</DtmItem>\n",
              Str(entry));
}

}  // namespace
}  // namespace xt::test
