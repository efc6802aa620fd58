/*
 * Checks the resources attached to a module and the handles by which modules are known. The
 * fixture attaches a table of strings and data to the test program's own module and detaches it
 * after each test, and lookups then go through the usual resource calls. The remaining tests load
 * libraries by path, compare handles and paths, and look at the error text kept after a failed
 * load.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/module.h"
#include "platform/resources.h"

namespace {

constexpr xt::StringResource kStrings[] = {{104, "Scanning ..."}, {7, "caf\xe9"}};
const xt::DataResource kData[] = {{"REGISTRY", 150, "HKCR\n{\n}\n"}, {RT_HTML, 2010, "<html/>"}};
const xt::ResourceTable kTable{kStrings, kData};

class ModuleResources : public testing::Test {
protected:
    void SetUp() override {
        // The table is a static object of this program, so its address leads to the program's own
        // module.
        self = xt::ModuleFromAddress(&kTable);
        ASSERT_NE(self, nullptr);
        xt::AttachResources(self, &kTable);
    }
    void TearDown() override { xt::AttachResources(self, nullptr); }
    HMODULE self = nullptr;
};

TEST_F(ModuleResources, StringsById) {
    char buffer[64];
    EXPECT_EQ(LoadStringA(self, 104, buffer, sizeof buffer), 12);
    EXPECT_STREQ(buffer, "Scanning ...");
    // Five bytes hold four characters and the terminator; the result counts only the characters.
    EXPECT_EQ(LoadStringA(self, 104, buffer, 5), 4);  // cut short, always NUL-ended
    EXPECT_STREQ(buffer, "Scan");
    // The byte 0xE9 counts as one character and comes back unchanged.
    EXPECT_EQ(LoadStringA(self, 7, buffer, sizeof buffer), 4);
    EXPECT_STREQ(buffer, "caf\xe9");
    // An unknown id also empties the buffer, so text from the previous call does not linger.
    EXPECT_EQ(LoadStringA(self, 105, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(LoadStringA(self, 104, buffer, 0), 0);
}

TEST_F(ModuleResources, DataByNumberAndType) {
    struct Case {
        LPCSTR type;
        WORD id;
        const char* bytes;
    };
    // Type names match regardless of case, and both type and number have to fit: 150 exists as
    // REGISTRY but not as RT_HTML. A null in bytes marks a lookup that must fail.
    for (const Case& c :
         {Case{"REGISTRY", 150, "HKCR\n{\n}\n"}, Case{"registry", 150, "HKCR\n{\n}\n"},
          Case{RT_HTML, 2010, "<html/>"}, Case{RT_HTML, 150, nullptr}, Case{"REGISTRY", 151, nullptr}}) {
        HRSRC found = FindResourceA(self, MAKEINTRESOURCEA(c.id), c.type);
        if (!c.bytes) {
            EXPECT_EQ(found, nullptr);
            continue;
        }
        ASSERT_NE(found, nullptr);
        const auto* bytes = static_cast<const char*>(LockResource(LoadResource(self, found)));
        // The length comes from SizeofResource, so this also shows that no terminator is counted.
        EXPECT_EQ(std::string(bytes, SizeofResource(self, found)), c.bytes);
    }
    EXPECT_EQ(FindResourceA(self, "NAMED", "REGISTRY"), nullptr);
}

TEST(Modules, OneHandlePerFileItsPathAndNoUnloading) {
    // LoadLibraryA is itself part of the platform library, so its address identifies that module.
    HMODULE platform = xt::ModuleFromAddress(reinterpret_cast<const void*>(&LoadLibraryA));
    ASSERT_NE(platform, nullptr);
    const std::string path = xt::ModulePath(platform);
    EXPECT_EQ(std::filesystem::path(path).filename(), "libplatform.so");
    EXPECT_EQ(LoadLibraryA(path.c_str()), platform);
    EXPECT_EQ(GetProcAddress(platform, "NoSuchFunction"), nullptr);
    EXPECT_EQ(FreeLibrary(platform), TRUE);
    // FreeLibrary reported success, yet the module is still loaded under the same handle.
    EXPECT_EQ(LoadLibraryA(path.c_str()), platform);

    char buffer[4096];
    EXPECT_EQ(GetModuleFileNameA(platform, buffer, sizeof buffer), path.size());
    EXPECT_EQ(buffer, path);
    // A return value equal to the buffer size signals a cut path: of the 4 bytes, three hold
    // characters and one the terminator.
    EXPECT_EQ(GetModuleFileNameA(platform, buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer), path.substr(0, 3));
    EXPECT_EQ(GetModuleFileNameA(nullptr, buffer, sizeof buffer), xt::ModulePath(nullptr).size());
    EXPECT_EQ(GetModuleFileNameA(reinterpret_cast<HMODULE>(buffer), buffer, sizeof buffer), 0u);
}

TEST(Modules, AMissingLibrarySaysWhy) {
    EXPECT_EQ(LoadLibraryA("/nowhere/libNothing.so"), nullptr);
    EXPECT_EQ(xt::LastModuleError(), "no library at \"/nowhere/libNothing.so\"");
    const std::string notElf = std::filesystem::temp_directory_path() / "xt-not-a-library.so";
    {
        std::FILE* f = std::fopen(notElf.c_str(), "w");
        std::fputs("text", f);
        std::fclose(f);
    }
    EXPECT_EQ(LoadLibraryA(notElf.c_str()), nullptr);
    // The reason is only required to be present, since its wording for a file that is no library
    // is not fixed here.
    EXPECT_FALSE(xt::LastModuleError().empty());
    std::filesystem::remove(notElf);
}

}  // namespace
