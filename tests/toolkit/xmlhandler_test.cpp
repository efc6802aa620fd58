/*
 * Tests the handler base class that finds schema files, keeps them in a cache and loads documents
 * against it. A test lays out temporary folders and, where needed, a registry value, then drives
 * an Owner, which derives from the handler and collects its error reports. InitializeSchemaCache
 * has to run before documents can be loaded. A load that fails for want of a schema takes the file
 * name from the parse error, searches for it, adds it and tries again. The tests judge return
 * codes, success flags and the collected reports.
 */
#include "xtfdt_xmlhandlerimpl.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "temp_registry.h"
#include "xml_text.h"

namespace fs = std::filesystem;

namespace {

using xt::test::B;
using xt::test::Utf8;

// The tests only copy from this folder; everything they change lies in the temporary ones.
const fs::path kSchemaDir = XT_SCHEMA_DIR;

// The handler's owner: records what the handler reports.
class Owner : public CxtFDTXMLHandlerImpl<Owner> {
public:
    static const char* const* XMLSchemaList() { return s_list; }
    void OnError(const char* format, ...) {
        // The arguments are formatted at once, since they are gone when the call returns.
        va_list args;
        va_start(args, format);
        errors.push_back(xt::StringFormatVA(format, args));
        va_end(args);
    }
    // Makes the folder the handler has settled on visible to the tests.
    std::string SchemaFolder() const { return xt::Utf16ToUtf8(m_bsSchemaPath.View()); }
    void ReportParseErrors(bool on) { m_bReportParseErrors = on ? TRUE : FALSE; }

    // Shared by all owners, because XMLSchemaList is static. It must be set before
    // InitializeSchemaCache, and SetUp puts it back so that one test's choice does not reach the
    // next.
    static inline const char* const* s_list = nullptr;
    std::vector<std::string> errors;
};

// An empty name ends each list, so the number of entries need not be passed.
const char* const kDataTypesOnly[] = {"FDTDataTypesSchema.xml", ""};
const char* const kDataTypesAndState[] = {"FDTDataTypesSchema.xml", "DTMStateSchema.xml", ""};

class XmlHandler : public ::testing::Test {
protected:
    void SetUp() override {
        frame_ = temp_.Path() / "frame";
        registryFolder_ = temp_.Path() / "registry";
        fs::create_directories(frame_);
        fs::create_directories(registryFolder_);
        Owner::s_list = kDataTypesOnly;
    }

    // A copy of one of the project's schema files, under another name when asked.
    static void CopySchema(const std::string& name, const fs::path& folder, const std::string& as = "") {
        fs::create_directories(folder);
        fs::copy_file(kSchemaDir / name, folder / (as.empty() ? name : as), fs::copy_options::overwrite_existing);
    }
    static void WriteFile(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        // The stream is a temporary, so the file is written and closed when this statement ends
        // and can be read by the next.
        std::ofstream(file, std::ios::binary) << text;
    }
    static void SetRegistryFolder(const std::string& folder) {
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, xt::xmlhandler::kSchemaPathsKey, 0, nullptr, 0,
                                                 KEY_ALL_ACCESS, nullptr, &key, nullptr));
        // Writes the value that names the schema folder; the size includes the closing NUL.
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "value0", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                                                static_cast<DWORD>(folder.size() + 1)));
        RegCloseKey(key);
    }
    static void ClearRegistryFolder() {
        HKEY key = nullptr;
        // The key must exist already, so this helper works only after SetRegistryFolder. The value
        // alone is removed and the key stays.
        ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, xt::xmlhandler::kSchemaPathsKey, 0, KEY_ALL_ACCESS, &key));
        RegDeleteValueA(key, "value0");
        RegCloseKey(key);
    }
    // Gives the found path, or an empty text when nothing was found. The expected code is a
    // parameter because a miss is S_FALSE and not an error.
    std::string Search(const std::string& folder, const std::string& name, HRESULT expected = S_OK) {
        CComBSTR path;
        EXPECT_EQ(expected, owner_.SearchSchemaFile(B(folder), B(name), &path)) << folder << " " << name;
        return Utf8(path);
    }

    // Members are destroyed in reverse order, so the owner goes first, while the temporary folders
    // and the registry are still there.
    xt::test::TempRegistry registry_;
    xt::test::TempFolder temp_;
    fs::path frame_;
    fs::path registryFolder_;
    Owner owner_;
};

TEST_F(XmlHandler, WithoutAnySchemaFolderInitializationReportsEachSchemaAndSucceeds) {
    Owner::s_list = kDataTypesAndState;
    // Missing schema files do not make the call fail. The 00000001 in both reports is S_FALSE, the
    // code a search gives for a file it did not find.
    EXPECT_EQ(S_OK, owner_.InitializeSchemaCache(B(frame_.string())));
    const std::vector<std::string> expected = {
        "::InitializeSchemaCache\nProblems while loading schema \"FDTDataTypesSchema.xml\".\n"
        "IXMLDOMSchemaCollection->add() returns 00000001.",
        "::InitializeSchemaCache\nProblems while loading schema \"DTMStateSchema.xml\".\n"
        "IXMLDOMSchemaCollection->add() returns 00000001."};
    EXPECT_EQ(expected, owner_.errors);
    CComPtr<IXMLDOMDocument2> doc;
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(S_OK, owner_.LoadXMLDocument(B("<a/>"), &doc, &ok));  // the cache stays usable
    EXPECT_EQ(VARIANT_TRUE, ok);
}

TEST_F(XmlHandler, FrameFolderComesBeforeTheRegistryFolder) {
    CopySchema("FDTDataTypesSchema.xml", frame_);
    // This file could not be loaded as a schema, so the empty error list below proves that the
    // copy in the frame folder was taken and this one left alone.
    WriteFile(registryFolder_ / "FDTDataTypesSchema.xml", "not a schema");
    SetRegistryFolder(registryFolder_.string());
    EXPECT_EQ(S_OK, owner_.InitializeSchemaCache(B(frame_.string())));
    // The message part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(owner_.errors.empty()) << owner_.errors.front();
    EXPECT_EQ(frame_.string(), owner_.SchemaFolder());
}

TEST_F(XmlHandler, RegistryFolderBecomesTheSchemaFolder) {
    Owner::s_list = kDataTypesAndState;
    CopySchema("FDTDataTypesSchema.xml", registryFolder_);
    // One schema lies a level deeper, so the search must go into subfolders of the registry folder
    // too.
    CopySchema("DTMStateSchema.xml", registryFolder_ / "states");
    // This schema is not in the owner's list. Initialization leaves it out, which lets AddSchema
    // below report it as newly added.
    CopySchema("FDTApplicationIdSchema.xml", registryFolder_);
    SetRegistryFolder(registryFolder_.string());
    // With no frame folder given, the registry folder is the one place left to look.
    EXPECT_EQ(S_OK, owner_.InitializeSchemaCache(nullptr));
    EXPECT_TRUE(owner_.errors.empty()) << owner_.errors.front();
    EXPECT_EQ(registryFolder_.string(), owner_.SchemaFolder());
    // Later searches start in the schema folder, with or without the registry.
    ClearRegistryFolder();
    BOOL added = FALSE;
    // The registry value is gone by now, so the file can be found only through the folder
    // remembered during initialization.
    EXPECT_EQ(S_OK, owner_.AddSchema(B("FDTApplicationIdSchema.xml"), &added));
    EXPECT_TRUE(added);
}

// Only a string value of at most 512 bytes (NUL included) names the registry folder.
TEST_F(XmlHandler, RegistryFolderValueMustBeAShortString) {
    CopySchema("FDTDataTypesSchema.xml", registryFolder_);
    const std::string folder = registryFolder_.string();
    // The folder, a slash and the filling make 601 characters, 602 bytes with the NUL. The
    // subtraction is unsigned, so the temporary folder's path must be shorter than 600.
    const std::string longFolder = folder + "/" + std::string(600 - folder.size(), 'x');
    const struct {
        DWORD type;
        std::string text;
        bool used;
    } cases[] = {
        {REG_SZ, folder, true},
        {REG_EXPAND_SZ, folder, true},
        {REG_BINARY, folder, false},
        {REG_SZ, longFolder, false},
    };
    for (const auto& c : cases) {
        // A new owner for each case keeps the errors of one case out of the next.
        Owner owner;
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, xt::xmlhandler::kSchemaPathsKey, 0, nullptr, 0,
                                                 KEY_ALL_ACCESS, nullptr, &key, nullptr));
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "value0", 0, c.type, reinterpret_cast<const BYTE*>(c.text.c_str()),
                                                static_cast<DWORD>(c.text.size() + 1)));
        RegCloseKey(key);
        EXPECT_EQ(S_OK, owner.InitializeSchemaCache(nullptr));
        // The one schema in the list lies only in the registry folder, so an empty error list
        // means that the value was used.
        EXPECT_EQ(c.used, owner.errors.empty()) << c.type << " " << c.text.size();
    }
}

TEST_F(XmlHandler, SearchFindsFilesDepthFirstWithoutDoubledSeparators) {
    WriteFile(frame_ / "Top.xml", "<x/>");
    WriteFile(frame_ / "a" / "Top.xml", "<x/>");
    WriteFile(frame_ / "a" / "b" / "Deep.xml", "<x/>");
    WriteFile(frame_ / "b" / "Deep.xml", "<x/>");
    WriteFile(frame_ / "c" / "d" / "e" / "Deeper.xml", "<x/>");
    fs::create_directories(frame_ / "Folder.xml");
    const std::string f = frame_.string();
    // A subfolder is searched to its end before the next one starts: Deep.xml is found in a/b
    // although b holds one a level higher. A backslash is put between folder and name unless the
    // folder already ends in a separator of either kind, and letter case in the name does not
    // matter.
    const struct {
        std::string folder, name, found;
    } cases[] = {
        {f, "Top.xml", f + "\\Top.xml"},                           // the folder's own file wins
        {f + "\\", "Top.xml", f + "\\Top.xml"},                    // no second separator
        {f + "/", "Top.xml", f + "/Top.xml"},
        {f, "top.XML", f + "\\Top.xml"},                           // the name as the file system writes it
        {f, "Deep.xml", f + "\\a\\b\\Deep.xml"},                   // two levels down, earlier subfolder first
        {f + "\\c", "Deeper.xml", f + "\\c\\d\\e\\Deeper.xml"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.found, Search(c.folder, c.name)) << c.folder << " " << c.name;
    EXPECT_EQ("", Search(f, "Missing.xml", S_FALSE));
    EXPECT_EQ("", Search(f, "Folder.xml", S_FALSE));  // a folder is no file
    // A folder that does not exist counts as one without the file.
    EXPECT_EQ("", Search(f + "/none", "Top.xml", S_FALSE));
    CComBSTR path;
    EXPECT_EQ(E_INVALIDARG, owner_.SearchSchemaFile(nullptr, B("Top.xml"), &path));
    EXPECT_EQ(E_INVALIDARG, owner_.SearchSchemaFile(B(f), B(""), &path));
    EXPECT_EQ(E_INVALIDARG, owner_.SearchSchemaFile(B(f), B("Top.xml"), nullptr));
}

// A link to a folder is not followed, so a link back up the tree cannot loop.
TEST_F(XmlHandler, SearchDoesNotFollowLinksToFolders) {
    WriteFile(temp_.Path() / "elsewhere" / "Linked.xml", "<x/>");
    // This link points to its own parent folder, so a search that followed it would go round in a
    // circle.
    fs::create_directory_symlink(frame_, frame_ / "loop");
    fs::create_directory_symlink(temp_.Path() / "elsewhere", frame_ / "link");
    // The file can be reached only through the second link, so a miss shows that the link was not
    // entered.
    EXPECT_EQ("", Search(frame_.string(), "Linked.xml", S_FALSE));
}

TEST_F(XmlHandler, MissingSchemaIsAddedOnTheFlyAndTheDocumentParses) {
    CopySchema("FDTDataTypesSchema.xml", frame_);
    // The file is two levels down and not in the owner's list, so it is absent from the cache
    // until a document asks for it.
    CopySchema("FDTApplicationIdSchema.xml", frame_ / "more" / "schemas");
    ASSERT_EQ(S_OK, owner_.InitializeSchemaCache(B(frame_.string())));
    CComPtr<IXMLDOMDocument2> doc;
    VARIANT_BOOL ok = VARIANT_FALSE;
    // The first parse fails for the missing schema. The handler finds it by name, adds it and
    // parses again, and the failure it has mended is not reported.
    EXPECT_EQ(S_OK, owner_.LoadXMLDocument(B("<FDT xmlns:appId=\"x-schema:FDTApplicationIdSchema.xml\">"
                                             "<appId:ApplicationId applicationId=\"fdtDiagnosis\"/></FDT>"),
                                           &doc, &ok));
    EXPECT_EQ(VARIANT_TRUE, ok);
    ASSERT_TRUE(doc);
    EXPECT_TRUE(owner_.errors.empty());
    // The added schema validates: a value outside its enumeration is refused.
    ok = VARIANT_TRUE;
    // A refused document still gives S_OK, so the caller has to look at the flag.
    EXPECT_EQ(S_OK, owner_.LoadXMLDocument(B("<FDT xmlns:appId=\"x-schema:FDTApplicationIdSchema.xml\">"
                                             "<appId:ApplicationId applicationId=\"other\"/></FDT>"),
                                           &doc, &ok));
    EXPECT_EQ(VARIANT_FALSE, ok);
}

TEST_F(XmlHandler, DocumentThatIsNotWellFormedIsReportedWithCodeLineAndColumn) {
    CopySchema("FDTDataTypesSchema.xml", frame_);
    ASSERT_EQ(S_OK, owner_.InitializeSchemaCache(B(frame_.string())));
    CComPtr<IXMLDOMDocument2> before;
    ASSERT_EQ(S_OK, xt::CreateXmlDocument(&before));
    // A plain pointer without a reference of its own; before keeps the document alive. If the load
    // replaced it, the comparison below would see a different address.
    IXMLDOMDocument2* doc = before;
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(S_OK, owner_.LoadXMLDocument(B("<FDT>\n  <a></FDT>"), &doc, &ok));
    EXPECT_EQ(VARIANT_FALSE, ok);
    EXPECT_EQ(before.p, doc);  // left as it was
    ASSERT_EQ(1u, owner_.errors.size());
    // In the extended grammar the dot also matches line ends, so the reason at the end may run
    // over several lines.
    static const std::regex report("::LoadXMLDocument \\(ParseError\\)\nError 0x[0-9a-f]{8}\nLine 2, Column [1-9][0-9]*\n\n.+",
                                   std::regex::extended);
    EXPECT_TRUE(std::regex_match(owner_.errors[0], report)) << owner_.errors[0];

    owner_.ReportParseErrors(false);
    // With reports switched off the same kind of failure gives S_FALSE instead of S_OK and adds
    // nothing to the list, so the return code is then the sign of it.
    EXPECT_EQ(S_FALSE, owner_.LoadXMLDocument(B("<FDT>"), &doc, &ok));
    EXPECT_EQ(1u, owner_.errors.size());
}

// A reason naming Foo-Bar.xml makes the search look for Bar.xml; once Bar.xml is in the cache a
// further pass adds nothing new, and the load gives up instead of retrying for ever.
TEST_F(XmlHandler, RetriesEndWhenAPassAddsNoNewSchema) {
    CopySchema("FDTDataTypesSchema.xml", frame_);
    CopySchema("FDTApplicationIdSchema.xml", frame_, "Bar.xml");
    ASSERT_EQ(S_OK, owner_.InitializeSchemaCache(B(frame_.string())));
    CComPtr<IXMLDOMDocument2> doc;
    VARIANT_BOOL ok = VARIANT_TRUE;
    // The name is read back from .xml to the hyphen, which gives Bar.xml. Adding that file does
    // not supply the namespace Foo-Bar.xml, so the next parse fails for the same reason.
    EXPECT_EQ(S_OK, owner_.LoadXMLDocument(B("<FDT xmlns:x=\"x-schema:Foo-Bar.xml\"><x:E/></FDT>"), &doc, &ok));
    EXPECT_EQ(VARIANT_FALSE, ok);
    EXPECT_FALSE(doc);
    // However many passes were made, the failure is reported once.
    ASSERT_EQ(1u, owner_.errors.size());
    EXPECT_NE(std::string::npos, owner_.errors[0].find("Error 0x800c0006")) << owner_.errors[0];
    EXPECT_NE(std::string::npos, owner_.errors[0].find("Foo-Bar.xml"));
}

TEST_F(XmlHandler, AddMissingSchemasReadsTheReasonsSchemaNames) {
    CopySchema("FDTApplicationIdSchema.xml", frame_ / "sub");
    ASSERT_EQ(S_OK, owner_.InitializeSchemaCache(B(frame_.string())));
    CComPtr<IXMLDOMDocument2> doc;
    ASSERT_EQ(S_OK, xt::CreateXmlDocument(&doc));
    CComPtr<IXMLDOMSchemaCollection> cache;
    ASSERT_EQ(S_OK, xt::CreateSchemaCache(&cache));
    ASSERT_EQ(S_OK, doc->putref_schemas(CComVariant(static_cast<IUnknown*>(cache.p))));
    VARIANT_BOOL ok = VARIANT_TRUE, added = VARIANT_TRUE;
    // The parse is meant to fail, because the document's own schema cache is empty. Its parse
    // error names the file that the next call has to find.
    doc->loadXML(B("<a xmlns:x=\"x-schema:FDTApplicationIdSchema.xml\"/>"), &ok);
    EXPECT_EQ(S_OK, owner_.AddMissingSchemas(doc, &added));
    EXPECT_EQ(VARIANT_TRUE, added);
    // The document is not parsed again in between, so both calls read the same reason, and the
    // answer changes only because the schema is now held.
    EXPECT_EQ(S_OK, owner_.AddMissingSchemas(doc, &added));  // already held: nothing new
    EXPECT_EQ(VARIANT_FALSE, added);
    doc->loadXML(B("<a><b></a>"), &ok);  // not a missing schema
    // Three outcomes can be told apart: S_OK with true for a schema added, S_OK with false for one
    // already held, and S_FALSE for an error that has nothing to do with schemas.
    EXPECT_EQ(S_FALSE, owner_.AddMissingSchemas(doc, &added));
    EXPECT_EQ(VARIANT_FALSE, added);

    bool anyXml = false;
    // The hyphen cuts Foo-Bar.xml to Bar.xml. From x.xmlzY_1.xml come x.xml and Y_1.xml, the z
    // between them belonging to neither, and the bare .xml at the end gives no name.
    const std::vector<std::u16string> names = xt::xmlhandler::SchemaNamesIn(u"a Foo-Bar.xml, x.xmlzY_1.xml .xml", anyXml);
    EXPECT_TRUE(anyXml);
    EXPECT_EQ((std::vector<std::u16string>{u"Bar.xml", u"x.xml", u"Y_1.xml"}), names);
    // The flag is still true from the call before, so the false below shows that each call sets it
    // afresh.
    xt::xmlhandler::SchemaNamesIn(u"nothing here", anyXml);
    EXPECT_FALSE(anyXml);
}

TEST_F(XmlHandler, LoadingNeedsTheCacheAndADocumentText) {
    CComPtr<IXMLDOMDocument2> doc;
    VARIANT_BOOL ok = VARIANT_FALSE;
    // Before initialization there is no cache, and even a good text is refused with E_POINTER.
    EXPECT_EQ(E_POINTER, owner_.LoadXMLDocument(B("<a/>"), &doc, &ok));
    // The frame folder is empty here, but that leads only to a report; the cache exists afterwards
    // and the argument checks can be reached.
    ASSERT_EQ(S_OK, owner_.InitializeSchemaCache(B(frame_.string())));
    EXPECT_EQ(E_INVALIDARG, owner_.LoadXMLDocument(nullptr, &doc, &ok));
    EXPECT_EQ(E_POINTER, owner_.LoadXMLDocument(B("<a/>"), nullptr, &ok));
}

}  // namespace
