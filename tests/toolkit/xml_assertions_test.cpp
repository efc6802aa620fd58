// The assertion lines the XML helpers write for failed checks carry the texts the log has always
// shown for them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "temp_registry.h"
#include "xml_text.h"
#include "xtfdt_tracelog.h"
#include "xtfdt_xmlfunctions.h"
#include "xtfdt_xmlhandlerimpl.h"

namespace {

using xt::test::B;

// The expressions of the log's assertion lines, in order.
std::vector<std::string> AssertionTexts(const std::filesystem::path& folder) {
    std::vector<std::string> texts;
    // Texts keep their order within one file, but directory_iterator promises no order between
    // files, so comparing whole lists relies on the folder holding a single log.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (!entry.path().filename().string().starts_with("XmlAssert_")) continue;
        // Binary mode keeps the CR LF pairs that the pattern asks for.
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        // The one group takes what follows the line number and its colon, up to the CR.
        static const std::regex line("ASSERTION in [^\\r]* \\([0-9]+\\): ([^\\r]*)\\r\\n");
        // The iterator refers into this string and to the pattern, so both must outlive the loop;
        // a temporary would not do.
        const std::string text = content.str();
        for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it)
            texts.push_back((*it)[1]);
    }
    return texts;
}

// Opens the trace log in the temporary registry's folder; assertions are always written.
void StartLog(xt::test::TempRegistry& registry, void* owner) {
    HKEY key = nullptr;
    // An ASSERT in a helper leaves only the helper, and the calling test goes on.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Orvel\\Orvel NEX", 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, &key, nullptr));
    const DWORD flags = xt::trace::kStateAndActivity;  // opens the log; assertions are always written
    RegSetValueExA(key, "LoggingFlags", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&flags), sizeof flags);
    const std::string folder = registry.Folder().string();
    // The size of a REG_SZ value counts the closing NUL, hence the added one.
    RegSetValueExA(key, "LoggingPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                   static_cast<DWORD>(folder.size() + 1));
    RegCloseKey(key);
    // The settings have to be in the registry by now. AssertionTexts picks files by the prefix of
    // this name, so the two must change together, and the owner's address is needed again for
    // Stop.
    TraceLog::Start(owner, "\\XmlAssert_%08X_%08X.txt");
    ASSERT_TRUE(TraceLog::IsOpen());
}

// A handler owner that only needs to exist.
class SilentOwner : public CxtFDTXMLHandlerImpl<SilentOwner> {
public:
    static const char* const* XMLSchemaList() {
        static const char* const kNone[] = {""};
        return kNone;
    }
    // Reports are dropped, since the tests look only at the log.
    void OnError(const char*, ...) {}
};

TEST(XmlAssertions, FailedChecksWriteTheirTexts) {
    xt::test::TempRegistry registry;
    int owner = 0;
    StartLog(registry, &owner);
    {
        // The block ends the document, the nodes and the holder while the log is still open, so
        // whatever they write on the way out is caught too.
        CComPtr<IXMLDOMDocument2> doc;
        VARIANT_BOOL ok = VARIANT_FALSE;
        xml_LoadDocument(B("<r><p/></r>"), &doc, &ok);
        CComPtr<IXMLDOMNode> root, node;
        doc->selectSingleNode(B("r"), &root);
        VARIANT value;
        VariantInit(&value);
        // From here each call but the successful select fails on purpose, and the calls' order
        // fixes the order of the expected texts. Six failing calls give eight texts, so a call may
        // write more than one.
        xml_GetParam(root, B("Missing"), &value, VT_BSTR);
        xml_AddElement(doc, B("r/Missing"), B("Q"), B(""), &node);
        xml_AppendFragmentList(doc, root, B("<A/>"), nullptr, &node);
        xml_InsertFragmentListAfter(doc, root, B("<A>"), B(""), &node);
        CComPtr<IXMLDOMDocument2> broken;
        xml_LoadDocument(B("<a>"), &broken, &ok);
        CDtmForSystemTag holder(nullptr, B("tag"));
    }
    // The log is stopped before the folder is read, so the files no longer change.
    TraceLog::Stop(&owner);
    const std::vector<std::string> expected = {
        "(((HRESULT)(hRes)) >= 0) && (spSubNode.p != 0)",
        "((HRESULT)0L) == hRes",
        "0 != bsNameSpace",
        "((VARIANT_BOOL)0) != vbSuccess",
        "((HRESULT)0L) == hRes",
        "((VARIANT_BOOL)-1) == vbSuccess",
        "((HRESULT)0L) == hRes",
        "m_spTopo",
    };
    EXPECT_EQ(expected, AssertionTexts(registry.Folder()));
}

// The schema search checks its arguments in order, each with the text the log has always shown.
TEST(XmlAssertions, SchemaSearchChecksWriteTheirTexts) {
    xt::test::TempRegistry registry;
    int owner = 0;
    StartLog(registry, &owner);
    {
        SilentOwner handler;
        CComBSTR path;
        // Each call has one bad argument. Four calls give exactly four texts, so a refused
        // argument is logged once and nothing after it is.
        EXPECT_EQ(E_INVALIDARG, handler.SearchSchemaFile(nullptr, B("a.xml"), &path));
        EXPECT_EQ(E_INVALIDARG, handler.SearchSchemaFile(B("/"), nullptr, &path));
        EXPECT_EQ(E_INVALIDARG, handler.SearchSchemaFile(B("/"), B(""), &path));
        EXPECT_EQ(E_INVALIDARG, handler.SearchSchemaFile(B("/"), B("a.xml"), nullptr));
    }
    TraceLog::Stop(&owner);
    const std::vector<std::string> expected = {"bsSchemaPath != 0", "bsSchemaName != 0",
                                               "SysStringLen(bsSchemaName) >0", "pbsSchemaFilePath != 0"};
    EXPECT_EQ(expected, AssertionTexts(registry.Folder()));
}

}  // namespace
