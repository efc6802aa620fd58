// The frame host's registry of its own, made more than once in one process (as a test program
// does): each is the registry in use while it lives, and each leaves no folder behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "framehost/host_registry.h"
#include "platform/registry.h"
#include "temp_registry.h"

namespace xt::test {
namespace {

using xt::frame::HostRegistry;

std::string TextOf(const std::string& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(HostRegistry, EachOfAProcessIsTheRegistryInUseAndLeavesNoFolder) {
    TempRegistry earlier;  // the registry the process used before: the test's own, never the user's
    const std::string before = xt::RegistryFilePath();
    std::string folders[2];
    for (int round = 0; round < 2; ++round) {
        std::string why;
        std::unique_ptr<HostRegistry> registry = HostRegistry::Own({XT_BUSDTM_PATH}, {}, &why);
        ASSERT_TRUE(registry) << why;
        folders[round] = registry->Folder();
        EXPECT_EQ(registry->File(), xt::RegistryFilePath()) << "round " << round;
        const std::string key = "Software\\HostRegistryRound" + std::to_string(round);
        HKEY opened = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                                 nullptr, &opened, nullptr));
        RegCloseKey(opened);
        EXPECT_NE(std::string::npos, TextOf(registry->File()).find("HostRegistryRound" + std::to_string(round)))
            << "round " << round;
    }
    for (const std::string& folder : folders) EXPECT_FALSE(std::filesystem::exists(folder)) << folder;
    EXPECT_EQ(before, xt::RegistryFilePath());
}

}  // namespace
}  // namespace xt::test
