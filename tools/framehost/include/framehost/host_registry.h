// The registry the frame host runs with: by default a registry file of its own, in a temporary
// folder removed at the end, into which the DTM libraries are registered as an installer would;
// or the user's registry, with the libraries already installed there.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace xt::frame {

struct TranslationFolder {
    std::string key;     // the DTM's key below HKLM
    std::string folder;  // written as its TranslationPath when the registration left none
};

class HostRegistry {
public:
    // A registry file of the host's own with the libraries registered in it; null with the
    // reason when the temporary folder cannot be made, or a library does not load or does not
    // register.
    static std::unique_ptr<HostRegistry> Own(const std::vector<std::string>& libraries,
                                             const std::vector<TranslationFolder>& translations, std::string* why);
    // Why no folder for a registry file of the host's own can be made where the environment
    // names the temporary folder (TMPDIR, or TMP, TEMP, TEMPDIR): it names nothing, a file, a
    // folder that does not exist or one the run cannot write in. Empty when it can.
    static std::string TemporaryFolderTrouble();
    // The variable that names the temporary folder (the first of TMPDIR, TMP, TEMP, TEMPDIR that
    // is set); null when none is, and the folder is /tmp.
    static const char* TemporaryFolderVariable();
    // What mends a trouble of the temporary folder ("set TMPDIR to a folder, or unset it for /tmp";
    // with TMP set too, "... or unset TMPDIR and TMP for /tmp": unset, TMPDIR gives way to TMP).
    static std::string TemporaryFolderRemedy();
    ~HostRegistry();  // the file and its folder go, the process's registry and its setting are restored
    HostRegistry(const HostRegistry&) = delete;
    HostRegistry& operator=(const HostRegistry&) = delete;

    const std::string& File() const { return file_; }
    // The temporary folder that holds the file (and its lock), removed with it.
    const std::string& Folder() const { return folder_; }

private:
    HostRegistry() = default;
    std::string folder_;
    std::string file_;
    bool hadSetting_ = false;
    std::string setting_;
    std::string previousFile_;  // the file the process's registry used before
};

}  // namespace xt::frame
