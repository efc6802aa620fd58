// A registry file of the test's own in a fresh temporary folder, removed afterwards.
#pragma once

#include <filesystem>
#include <random>
#include <string>

#include "platform/registry.h"

namespace xt::test {

class TempFolder {
public:
    TempFolder() {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() / ("xt-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Points the process's registry at an empty file in a temporary folder for the fixture's life.
class TempRegistry {
public:
    TempRegistry() { xt::UseRegistryFile((folder_.Path() / "registry.txt").string()); }
    ~TempRegistry() { xt::UseRegistryFile(std::string()); }
    const std::filesystem::path& Folder() const { return folder_.Path(); }

private:
    TempFolder folder_;
};

}  // namespace xt::test
