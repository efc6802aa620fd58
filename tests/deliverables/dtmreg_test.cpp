#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "deliverable_fixture.h"
#include "dtmreg.h"
#include "platform/com_ptr.h"
#include "platform/guid_text.h"
#include "xtfdt_functions_enum.h"
#include "xtfdt_xmlhandlerimpl.h"

// The translation key the toolkit's GetMainTranslationPath reads in this program: SlotDtm's.
const char* const g_szMainTranslationKey = "Software\\Orvel\\ORVEL Kestro 7300\\HART SlotDtm\\";

namespace {

namespace fs = std::filesystem;

struct Result {
    int status;
    std::string out;
    std::string err;
};
Result Dtmreg(std::vector<std::string> args) {
    std::ostringstream out, err;
    const int status = dtmreg::Run(args, out, err);
    return {status, out.str(), err.str()};
}

std::string RegistryLine() { return "registry file " + xt::RegistryFilePath() + "\n"; }
const std::string kNoDataFolder =
    "  no data folder beside it (../share/kestro7300-dtms): schema and translation folders left as they are\n";

TEST(Dtmreg, RegistersListsAndUnregistersADeliverable) {
    xt::test::TempRegistry registry;
    const std::string path = xt::test::Deliverable(XT_LINKAGENT_PATH).Path();
    Result r = Dtmreg({"register", XT_LINKAGENT_PATH});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, RegistryLine() + "registered " + path + "\n" + kNoDataFolder);
    const std::string line =
        "{1D19FCC9-40CF-48B4-B06D-09273689BB38}\tOrvelKestro7300.OrvelKestro7300Connection.1\tFree\t" + path +
        "\tORVEL Kestro 7300 Connection\n";
    EXPECT_EQ(Dtmreg({"list"}).out, RegistryLine() + line);
    EXPECT_EQ(Dtmreg({"list", XT_LINKAGENT_PATH}).out, RegistryLine() + line);
    r = Dtmreg({"unregister", XT_LINKAGENT_PATH});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, RegistryLine() + "unregistered " + path + "\n");
    EXPECT_EQ(Dtmreg({"list"}).out, RegistryLine() + "nothing is registered\n");
}

TEST(Dtmreg, ListsEveryClassOfSeveralDeliverables) {
    xt::test::TempRegistry registry;
    ASSERT_EQ(Dtmreg({"register", XT_SLOTDTM_PATH, XT_BUSDTM_PATH}).status, 0);
    const std::string listing = Dtmreg({"list"}).out;
    EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 1 + 15);
    EXPECT_NE(listing.find("{861BEC74-2F46-480E-A3AC-B84C6B825A78}\tOrvelKestro7300.OrvelHartDTM.1\tFree\t"),
              std::string::npos);
    EXPECT_NE(
        listing.find("{BDFA0559-9171-4087-803C-9F1F2F21717A}\tOrvelKestro7300.BusDTM__DeviceListCtrl.1\tApartment\t"),
        std::string::npos);
}

// Once registered, the communication DTM's classes are made by class id as a frame makes them:
// the library is found through the registry and serves its DTM, channel and thread classes; its
// three user interfaces too.
TEST(Dtmreg, TheRegisteredBusDtmServesItsClassesByClassId) {
    xt::test::TempRegistry registry;
    ASSERT_EQ(Dtmreg({"register", XT_BUSDTM_PATH}).status, 0);
    struct Case {
        CLSID clsid;
        IID iid;  // an interface only that class answers
    };
    for (const Case& c : {Case{MakeGuid("A63F9D27-8227-43E8-8680-00477172A617"),
                               MakeGuid("E23B4A2D-0AC2-4E4C-B8BC-9EFCDBB01B8B")},  // IOrvelNexBusDTM
                          Case{MakeGuid("E320982C-B6E0-49ED-8AE6-E5DBB7C50A45"),
                               MakeGuid("039ECFC4-9CA8-44E6-944D-B37F288A34D8")},  // IFdtCommunication
                          Case{MakeGuid("10F06CD7-DD1E-4541-BE12-93323B3214A4"),
                               MakeGuid("AA18E16F-74E8-4E04-8881-4D03C4934931")},  // IxtFdtDtmThread
                          Case{MakeGuid("C5CE35AD-5AB6-4B9F-862A-5525DD65DD5A"),
                               MakeGuid("07F3AA25-CDC1-478D-80BB-BB8575FE2861")},  // INoSpecialInterface
                          Case{MakeGuid("BDFA0559-9171-4087-803C-9F1F2F21717A"),
                               MakeGuid("07F3AA25-CDC1-478D-80BB-BB8575FE2861")},
                          Case{MakeGuid("9438544C-8344-4D9E-BAB5-FBC12A13FD5A"),
                               MakeGuid("07F3AA25-CDC1-478D-80BB-BB8575FE2861")}}) {
        CComPtr<IUnknown> object;
        EXPECT_EQ(CoCreateInstance(c.clsid, nullptr, CLSCTX_ALL, c.iid, reinterpret_cast<void**>(&object)), S_OK)
            << xt::FormatBracedGuid(c.clsid);
    }
    ASSERT_EQ(Dtmreg({"unregister", XT_BUSDTM_PATH}).status, 0);
}

TEST(Dtmreg, TheRegisteredSlotDtmServesItsClassesByClassId) {
    xt::test::TempRegistry registry;
    ASSERT_EQ(Dtmreg({"register", XT_SLOTDTM_PATH}).status, 0);
    struct Case {
        CLSID clsid;
        IID iid;  // an interface only that class answers
    };
    for (const Case& c : {Case{MakeGuid("861BEC74-2F46-480E-A3AC-B84C6B825A78"),
                               MakeGuid("8D8C7F5C-AACC-4610-AEE4-6FC9737C0F9D")},  // IHartGateway
                          Case{MakeGuid("C4C30B86-99D3-4776-A69D-B6741EF509CC"),
                               MakeGuid("F4986D15-D624-4132-9AEE-9A82A2AEE36B")},  // IHartCommChannel
                          Case{MakeGuid("C559ED52-EB6C-4CFC-B4D2-0B517EBD7DBB"),
                               MakeGuid("AA18E16F-74E8-4E04-8881-4D03C4934931")},  // IxtFdtDtmThread
                          Case{MakeGuid("AED5344A-F142-4C52-926D-790B2A739061"),
                               MakeGuid("81DEBA15-819C-465C-894C-FD8188FE5742")},  // INoSpecialInterface
                          Case{MakeGuid("0B6BBC6B-1144-427A-A7B1-3205AC41601F"),
                               MakeGuid("81DEBA15-819C-465C-894C-FD8188FE5742")},  // INoSpecialInterface
                          Case{MakeGuid("B41314E9-98E5-4EBB-8A75-7E6A93E899FB"),
                               MakeGuid("81DEBA15-819C-465C-894C-FD8188FE5742")},  // INoSpecialInterface
                          Case{MakeGuid("12C8B928-C2A4-4488-BB69-9FF7C8ACD61E"),
                               MakeGuid("81DEBA15-819C-465C-894C-FD8188FE5742")},  // INoSpecialInterface
                          Case{MakeGuid("9957B660-DA04-4D58-8435-4D896D7505AC"),
                               MakeGuid("81DEBA15-819C-465C-894C-FD8188FE5742")},  // INoSpecialInterface
                          Case{MakeGuid("5431A449-8A49-42DF-B00B-06B09AAC2F1E"),
                               MakeGuid("81DEBA15-819C-465C-894C-FD8188FE5742")}}) {  // INoSpecialInterface
        CComPtr<IUnknown> object;
        EXPECT_EQ(CoCreateInstance(c.clsid, nullptr, CLSCTX_ALL, c.iid, reinterpret_cast<void**>(&object)), S_OK)
            << xt::FormatBracedGuid(c.clsid);
    }
    ASSERT_EQ(Dtmreg({"unregister", XT_SLOTDTM_PATH}).status, 0);
}

// Each failure names the library and ends non-zero; the other paths of the command still run.
TEST(Dtmreg, ReportsLibrariesItCannotUseOrThatAreNotRegistered) {
    xt::test::TempRegistry registry;
    ASSERT_EQ(Dtmreg({"register", XT_BUSDTM_PATH}).status, 0);
    const std::string slot = xt::test::Deliverable(XT_SLOTDTM_PATH).Path();
    const xt::test::TempFolder folder;
    const std::string text = (folder.Path() / "libText.so").string();
    // Longer than an ELF header, so that the loader reads one and refuses it.
    std::ofstream(text) << std::string(100, 'x') << "\n";
    // The loader names the file it opened, not the path as given.
    const std::string roundabout = (folder.Path() / "." / "libText.so").string();
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    for (const Case& c : {
             // The path once, then the loader's reason.
             Case{{"register", "/nowhere/libX.so"}, "dtmreg: /nowhere/libX.so: no such file\n"},
             Case{{"register", text}, "dtmreg: " + text + ": invalid ELF header\n"},
             Case{{"register", roundabout}, "dtmreg: " + roundabout + ": invalid ELF header\n"},
             // A library, but none of the DTMs'.
             Case{{"register", XT_PLATFORM_PATH},
                  "dtmreg: " XT_PLATFORM_PATH ": not a DTM library (it has no DllRegisterServer)\n"},
             Case{{"list", "/nowhere/libX.so"}, "dtmreg: /nowhere/libX.so: no such file\n"},
             Case{{"list", XT_SLOTDTM_PATH}, "dtmreg: " + slot + " is not registered\n"},
             // SlotDtm is not registered: its DllUnregisterServer is not called.
             Case{{"unregister", XT_SLOTDTM_PATH, XT_BUSDTM_PATH}, "dtmreg: " XT_SLOTDTM_PATH " is not registered\n"},
         }) {
        const Result r = Dtmreg(c.args);
        EXPECT_EQ(r.status, 1) << c.args[0];
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_EQ(Dtmreg({"list"}).out, RegistryLine() + "nothing is registered\n") << "BusDTM was unregistered after SlotDtm was refused";
}

TEST(Dtmreg, AnUnreadableRegistryFileFailsEveryCommand) {
    xt::test::TempRegistry registry;
    std::ofstream(xt::RegistryFilePath()) << "not a registry file\n";
    for (const char* command : {"list", "unregister", "register"}) {
        const Result r = Dtmreg({command, XT_LINKAGENT_PATH});
        EXPECT_EQ(r.status, 1) << command;
        // Said once, before any library is loaded.
        EXPECT_EQ(r.err.rfind("dtmreg: cannot read the registry file: " + xt::RegistryFilePath() +
                                  ": line 1: not a registry file",
                              0),
                  0u)
            << command << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << command << ": " << r.err;
    }
}

// A registry file that can be read but not written: the library is named with the file and why,
// and the registry keeps what it held. (A folder where the file's lock goes stops even root.)
TEST(Dtmreg, ARegistryFileItCannotWriteIsNamedWithWhy) {
    xt::test::TempRegistry registry;
    ASSERT_EQ(Dtmreg({"register", XT_LINKAGENT_PATH}).status, 0);
    const std::string before = Dtmreg({"list"}).out;
    const std::string file = xt::RegistryFilePath();
    fs::remove(file + ".lock");
    ASSERT_TRUE(fs::create_directory(file + ".lock"));
    const std::string why =
        ": cannot write the registry file: " + file + ": its lock file " + file + ".lock: Is a directory\n";
    for (const char* command : {"unregister", "register"}) {
        const Result r = Dtmreg({command, XT_LINKAGENT_PATH});
        EXPECT_EQ(r.status, 1) << command;
        EXPECT_EQ(r.out, RegistryLine()) << command;
        EXPECT_EQ(r.err, "dtmreg: " XT_LINKAGENT_PATH + why) << command;
    }
    EXPECT_EQ(Dtmreg({"list"}).out, before);
    fs::remove(file + ".lock");
    EXPECT_EQ(Dtmreg({"unregister", XT_LINKAGENT_PATH}).status, 0);
}

// An installed tree in a temporary folder: lib/ with copies of the deliverables, and the data
// folder beside it.
class InstalledTree {
public:
    explicit InstalledTree(const fs::path& prefix) : prefix_(prefix) {
        fs::create_directories(prefix_ / "lib");
        fs::create_directories(Data() / "schemas");
        fs::create_directories(Data() / "translations");
    }
    std::string Library(const char* built) const {
        const fs::path copy = prefix_ / "lib" / fs::path(built).filename();
        fs::copy_file(built, copy, fs::copy_options::overwrite_existing);
        return copy.string();
    }
    fs::path Data() const { return prefix_ / "share" / "kestro7300-dtms"; }

private:
    fs::path prefix_;
};

std::string TranslationFolderTheDtmReads() {
    CComBSTR folder;
    EXPECT_EQ(GetMainTranslationPath(&folder.m_str), S_OK);
    return xt::Utf16ToUtf8(folder.View());
}

TEST(Dtmreg, PointsTheDtmsAtTheDataFolderInstalledBesideThemUntilUnregistered) {
    xt::test::TempRegistry registry;
    const InstalledTree tree(registry.Folder() / "prefix");
    const std::string slot = tree.Library(XT_SLOTDTM_PATH);
    const std::string link = tree.Library(XT_LINKAGENT_PATH);
    const std::string schemas = (tree.Data() / "schemas").string();
    const std::string translations = (tree.Data() / "translations").string();

    const Result r = Dtmreg({"register", slot, link});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, RegistryLine() + "registered " + slot + "\n  schema folder " + schemas +
                         "\n  translation folder " + translations + "\nregistered " + link + "\n  schema folder " +
                         schemas + "\n");
    // Read back as the DTMs read them.
    EXPECT_EQ(xt::xmlhandler::RegistrySchemaFolder(), schemas);
    EXPECT_EQ(TranslationFolderTheDtmReads(), translations + "\\");

    // The schema folder stays while a library of the same tree is registered.
    ASSERT_EQ(Dtmreg({"unregister", slot}).status, 0);
    EXPECT_EQ(TranslationFolderTheDtmReads(), "");
    EXPECT_EQ(xt::xmlhandler::RegistrySchemaFolder(), schemas);
    ASSERT_EQ(Dtmreg({"unregister", link}).status, 0);
    EXPECT_EQ(xt::xmlhandler::RegistrySchemaFolder(), "");
    HKEY left = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Orvel", 0, KEY_READ, &left), LONG{ERROR_FILE_NOT_FOUND})
        << "the keys emptied by unregistering are removed";
}

// The DTMs read at most 259 bytes of a translation folder: a longer one is refused, not written
// for the DTM to ignore.
TEST(Dtmreg, RefusesAFolderTooLongForTheDtmsToRead) {
    xt::test::TempRegistry registry;
    const fs::path deep = registry.Folder() / std::string(120, 'p') / std::string(120, 'q');
    const InstalledTree tree(deep);
    const Result r = Dtmreg({"register", tree.Library(XT_SLOTDTM_PATH)});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("is longer than the 259 bytes the DTMs read"), std::string::npos) << r.err;
    EXPECT_EQ(TranslationFolderTheDtmReads(), "");
}

}  // namespace
