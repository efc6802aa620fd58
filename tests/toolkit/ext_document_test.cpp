// The external documents a DTM lists: the fragments of each kind as the frame reads them, which
// entries a device type gets, and where a relative, absolute or URL path leads.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fdt_document.h"
#include "info_dtm_fixture.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/module.h"
#include "xtfdt_extdocument.h"

namespace xt::test {
namespace {

SxtFDT_ExtDocument Entry(int kind, const char16_t* path, const char16_t* devTypeId = u"", int classification = 2,
                         const char16_t* label = u"Manual") {
    SxtFDT_ExtDocument entry;
    entry.m_bsLabel = label;
    entry.m_bsHelp = u"Help";
    entry.m_nClassification = classification;
    entry.m_nLanguageId = 1033;
    entry.m_nKind = kind;
    entry.m_bsPath = path;
    entry.m_bsDevTypeId = devTypeId;
    return entry;
}

SxtFDT_ExtDocument Picture(int kind, int graphicState, const char16_t* path) {
    SxtFDT_ExtDocument entry = Entry(kind, path);
    entry.m_nGraphicState = graphicState;
    return entry;
}

std::u16string TextOf(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

// The folder of the program the toolkit is linked into: where relative paths lead.
std::u16string ProgramFolder() {
    static const char anchor = 0;
    const std::string path = xt::ModulePath(xt::ModuleFromAddress(&anchor));
    return xt::Utf8ToUtf16(path.substr(0, path.rfind('/') + 1));
}

class ExtDocuments : public InfoDtmTest {
protected:
    void SetUp() override { MakeDtm(); }
    // The three answers for a device type, each null or its fragments.
    struct Answers {
        HRESULT hr[3];
        bool null[3];
        std::u16string text[3];
    };
    Answers Ask(const char16_t* devTypeId) {
        CComPtr<IxtFdtExtDocument> documents = Part<IxtFdtExtDocument>();
        Answers a{};
        BSTR out[3] = {reinterpret_cast<BSTR>(1), reinterpret_cast<BSTR>(1), reinterpret_cast<BSTR>(1)};
        CComBSTR id(devTypeId);
        a.hr[0] = documents->GetDtmDocuments(&out[0], id);
        a.hr[1] = documents->GetDeviceBitmaps(&out[1], id);
        a.hr[2] = documents->GetDeviceIcons(&out[2], id);
        for (int i = 0; i < 3; ++i) {
            a.null[i] = out[i] == nullptr;
            a.text[i] = TextOf(out[i]);
            SysFreeString(out[i]);
        }
        return a;
    }
    // Every fragment of a list must be a document of its own the frame can read.
    static void ExpectEachParses(const std::u16string& list) {
        std::size_t from = 0;
        for (std::size_t end; (end = list.find(u'\n', from)) != std::u16string::npos; from = end + 1)
            EXPECT_TRUE(LoadFdtDocument(xt::Utf16ToUtf8(list.substr(from, end - from))));
        EXPECT_EQ(list.size(), from) << "each fragment ends with a line break";
    }
};

TEST_F(ExtDocuments, AnEmptyListGivesNoFragments) {
    Dtm().ListDocuments({});
    const Answers a = Ask(u"A");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(S_OK, a.hr[i]) << i;
        EXPECT_TRUE(a.null[i]) << i;
    }
    EXPECT_EQ(E_POINTER, Part<IxtFdtExtDocument>()->GetDeviceIcons(nullptr, nullptr));
}

// The fragments of each kind, byte for byte, in list order; the classification's text; an
// unknown classification, kind or a missing path leaves the entry out and the others stay.
TEST_F(ExtDocuments, TheFragmentsOfEachKind) {
    SxtFDT_ExtDocument program = Entry(3, u"http://host/setup.exe");
    program.m_bsParameters = u"/q \"x\"";
    Dtm().ListDocuments({
        Entry(1, u"http://host/a.pdf", u"", 1),
        Entry(2, u"https://host/b", u"", 7),  // unknown classification
        Entry(2, u"ftp://host/c.txt", u"", 3, u"A & B <1>"),
        program,
        Entry(6, u"http://host/x"),           // no such kind
        Entry(1, u"", u"", 4),                // no path
        Picture(4, 0, u"file://pics/off.bmp"),
        Picture(4, 1, u"http://pics/on.bmp"),
        Picture(5, 2, u"http://pics/diag.ico"),
        Picture(5, 3, u"http://pics/oem.ico"),
    });
    const Answers a = Ask(u"A");
    EXPECT_EQ(u"<fdt:DtmDocument xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\" label=\"Manual\" help=\"Help\" "
              u"documentClassification=\"help\" documentLanguageId=\"1033\">\t<fdt:DocumentFile "
              u"file=\"http://host/a.pdf\" /></fdt:DtmDocument>\n"
              u"<fdt:DtmDocument xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\" label=\"A &amp; B &lt;1&gt;\" "
              u"help=\"Help\" documentClassification=\"orderingInformation\" documentLanguageId=\"1033\">\t"
              u"<fdt:DocumentUrl url=\"ftp://host/c.txt\" /></fdt:DtmDocument>\n"
              u"<fdt:DtmDocument xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\" label=\"Manual\" help=\"Help\" "
              u"documentClassification=\"technicalDocumentation\" documentLanguageId=\"1033\">\t<fdt:DocumentExe "
              u"file=\"http://host/setup.exe\" parameters=\"/q &quot;x&quot;\" /></fdt:DtmDocument>\n",
              a.text[0]);
    EXPECT_EQ(u"<fdt:DeviceBitmap xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"  path=\"file://pics/off.bmp\" />\n"
              u"<fdt:DeviceBitmap xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\" deviceGraphicState=\"device\" "
              u"path=\"http://pics/on.bmp\" />\n",
              a.text[1]);
    EXPECT_EQ(u"<fdt:DeviceIcon xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\" deviceGraphicState=\"diagnosis\" "
              u"path=\"http://pics/diag.ico\" />\n"
              u"<fdt:DeviceIcon xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\" deviceGraphicState=\"oem\" "
              u"path=\"http://pics/oem.ico\" />\n",
              a.text[2]);
    for (const std::u16string& list : a.text) ExpectEachParses(list);
    const std::size_t second = a.text[0].find(u'\n') + 1;
    CComPtr<IXMLDOMDocument2> doc =
        LoadFdtDocument(xt::Utf16ToUtf8(a.text[0].substr(second, a.text[0].find(u'\n', second) - second)));
    CComPtr<IXMLDOMNode> label;
    ASSERT_EQ(S_OK, doc->selectSingleNode(CComBSTR(u"fdt:DtmDocument/@label"), &label));
    CComBSTR text;
    label->get_text(&text);
    EXPECT_EQ(u"A & B <1>", text.View());
}

// An entry of a device type is written for that type only; one without a type for every one.
TEST_F(ExtDocuments, EntriesAreSelectedByDeviceType) {
    SxtFDT_ExtDocument bitmapOfB = Picture(4, 1, u"http://b.bmp");
    bitmapOfB.m_bsDevTypeId = u"B";
    Dtm().ListDocuments({Entry(2, u"http://a", u"A"), Entry(2, u"http://all"), bitmapOfB});
    auto urls = [](const std::u16string& list) {
        std::vector<std::u16string> found;
        for (std::size_t at = 0; (at = list.find(u"url=\"", at)) != std::u16string::npos; at += 5)
            found.push_back(list.substr(at + 5, list.find(u'"', at + 5) - at - 5));
        return found;
    };
    const Answers a = Ask(u"A");
    EXPECT_EQ((std::vector<std::u16string>{u"http://a", u"http://all"}), urls(a.text[0]));
    EXPECT_TRUE(a.null[1]);
    const Answers b = Ask(u"B");
    EXPECT_EQ((std::vector<std::u16string>{u"http://all"}), urls(b.text[0]));
    EXPECT_NE(std::u16string::npos, b.text[1].find(u"http://b.bmp"));
    EXPECT_EQ((std::vector<std::u16string>{u"http://all"}), urls(Ask(u"a").text[0]));  // case counts
}

// A relative path leads beside the library ("\" read as "/") when something is there, else to
// the library's folder and the file name; a URL of any scheme and an existing absolute path stay
// as given, while one letter before a colon is a drive, not a scheme.
TEST_F(ExtDocuments, DocumentPathsResolveBesideTheLibrary) {
    const std::u16string folder = ProgramFolder();
    ASSERT_FALSE(folder.empty());
    const std::string sub = "extdoc-" + std::to_string(GetCurrentThreadId()) + "-" + std::to_string(GetTickCount64());
    const std::u16string sub16 = xt::Utf8ToUtf16(sub);
    const std::filesystem::path dir = std::filesystem::path(xt::Utf16ToUtf8(folder)) / sub;
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "manual.pdf") << "pdf";
    const std::u16string existing = folder + sub16 + u"/manual.pdf";
    struct Case {
        std::u16string path;
        std::u16string resolved;
    };
    const Case cases[] = {
        {sub16 + u"\\manual.pdf", existing},
        {sub16 + u"/manual.pdf", existing},
        {sub16 + u"\\missing.pdf", folder + u"missing.pdf"},
        {u"docs\\sub\\other.pdf", folder + u"other.pdf"},
        {u"http://host/x.pdf", u"http://host/x.pdf"},
        {u"HTTP://Host/Y.pdf", u"HTTP://Host/Y.pdf"},
        {u"file://share/z.pdf", u"file://share/z.pdf"},
        {u"https://host/manual.pdf", u"https://host/manual.pdf"},
        {u"mailto:service@host", u"mailto:service@host"},
        {u"urn:isbn:0451450523", u"urn:isbn:0451450523"},
        {u"svn+ssh://host/repo/doc.pdf", u"svn+ssh://host/repo/doc.pdf"},
        {u"C:\\nowhere-" + sub16 + u"\\gone.pdf", folder + u"gone.pdf"},
        {existing, existing},
        {u"/nowhere-" + sub16 + u"/gone.pdf", folder + u"gone.pdf"},
    };
    for (const Case& c : cases) {
        CComBSTR resolved;
        resolved.Attach(Dtm().ResolveDocumentPath(CComBSTR(static_cast<int>(c.path.size()), c.path.data())));
        EXPECT_EQ(c.resolved, resolved.View()) << xt::Utf16ToUtf8(c.path);
    }
    Dtm().ListDocuments({Entry(1, (sub16 + u"\\manual.pdf").c_str())});
    EXPECT_NE(std::u16string::npos, Ask(u"A").text[0].find(u"file=\"" + existing + u"\""));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace xt::test
