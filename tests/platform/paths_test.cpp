// Windows paths of the system's code mapped to Linux paths and back, and existence tests.
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

TEST(Paths, WindowsPathsReachTheLinuxFileSystem) {
    const struct {
        const char* windows;
        const char* linux;
    } cases[] = {
        {"C:\\", "/"},
        {"C:", "/"},
        {"c:\\Logs\\OrvelNex_log.txt", "/Logs/OrvelNex_log.txt"},
        {"D:/data\\x", "/data/x"},
        {"C:relative\\file", "relative/file"},
        {"schemas\\FDTDataTypesSchema.xml", "schemas/FDTDataTypesSchema.xml"},
        {"\\\\server\\share", "//server/share"},
        {"/var/log/dtm", "/var/log/dtm"},  // Linux paths written into settings pass as they are
        {"/home/u\\log.txt", "/home/u/log.txt"},
        {"", ""},
        {"1:\\x", "1:/x"},  // not a drive letter
    };
    for (const auto& c : cases) EXPECT_EQ(xt::ToLinuxPath(c.windows), c.linux) << c.windows;
}

TEST(Paths, LinuxPathsShowInWindowsFormAndMapBack) {
    const struct {
        const char* linux;
        const char* windows;
    } cases[] = {
        {"/", "C:\\"},
        {"/usr/lib/libSlotDtm.so", "C:\\usr\\lib\\libSlotDtm.so"},
        {"docs/manual.pdf", "docs\\manual.pdf"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(xt::ToWindowsPath(c.linux), c.windows) << c.linux;
        EXPECT_EQ(xt::ToLinuxPath(xt::ToWindowsPath(c.linux)), c.linux) << c.linux;
    }
}

TEST(Paths, FileAttributesTellFilesFromFoldersAndNothing) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    const std::string file = (folder / ("xt-paths-" + std::to_string(::getpid()) + ".txt")).string();
    std::ofstream(file) << "x";
    EXPECT_EQ(GetFileAttributesA(folder.c_str()), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesA(xt::ToWindowsPath(folder.string()).c_str()), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_NE(GetFileAttributesA(xt::ToWindowsPath(file).c_str()) &
                  (FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_READONLY),
              0u);
    std::filesystem::remove(file);
    EXPECT_EQ(GetFileAttributesA(file.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesA(nullptr), INVALID_FILE_ATTRIBUTES);
}

TEST(Paths, UserDataFolderFollowsXdgThenHome) {
    const char* savedData = std::getenv("XDG_DATA_HOME");
    const std::string keep = savedData ? savedData : "";
    ::setenv("XDG_DATA_HOME", "/xdg/data", 1);
    EXPECT_EQ(xt::UserDataDirectory(), "/xdg/data/kestro7300-dtms");
    ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
    const char* home = std::getenv("HOME");
    if (home && *home) {
        EXPECT_EQ(xt::UserDataDirectory(), std::string(home) + "/.local/share/kestro7300-dtms");
    }
    if (savedData)
        ::setenv("XDG_DATA_HOME", keep.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
