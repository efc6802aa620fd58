// A folder in which this process cannot make a folder, for tests of a temporary folder the user
// cannot write in. Permissions do not stop root, so where a folder of the test's own that it may
// not write in takes a new folder all the same, a folder of the kernel's stands in, which refuses
// a new folder to root too (sysfs; procfs where no sysfs is mounted).
#pragma once

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace xt::test {

class UnwritableFolder {
public:
    // The test's own folder is made below `parent`, and removed with this.
    explicit UnwritableFolder(const std::filesystem::path& parent) {
        std::string own = (parent / "unwritable-XXXXXX").string();
        if (!::mkdtemp(own.data())) return;
        own_ = own;
        std::filesystem::permissions(own_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        for (const std::string& folder : {own_, std::string("/sys"), std::string("/proc")}) {
            std::string probe = folder + "/probe-XXXXXX";
            if (!::mkdtemp(probe.data())) {
                folder_ = folder;
                reason_ = std::strerror(errno);
                return;
            }
            std::filesystem::remove(probe);
        }
    }
    ~UnwritableFolder() {
        std::error_code ignored;
        if (!own_.empty()) std::filesystem::remove(own_, ignored);
    }
    UnwritableFolder(const UnwritableFolder&) = delete;
    UnwritableFolder& operator=(const UnwritableFolder&) = delete;

    // Whether a folder was found: none where this process can make a folder anywhere it looked.
    bool Found() const { return !folder_.empty(); }
    const std::string& Folder() const { return folder_; }
    // As the system words the refusal ("Permission denied").
    const std::string& Reason() const { return reason_; }

private:
    std::string own_;
    std::string folder_;
    std::string reason_;
};

}  // namespace xt::test
