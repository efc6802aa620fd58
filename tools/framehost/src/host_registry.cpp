#include "framehost/host_registry.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "dtmreg.h"
#include "platform/registry.h"

namespace xt::frame {
namespace {

// The variables that name the temporary folder, in the order the run takes them.
constexpr const char* kTemporaryFolderVariables[] = {"TMPDIR", "TMP", "TEMP", "TEMPDIR"};

constexpr const char* kRegistryVariable = "XT_REGISTRY_FILE";

bool HasValue(const std::string& key, const char* name) {
    HKEY opened = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
    DWORD type = 0;
    const bool has = RegQueryValueExA(opened, name, nullptr, &type, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(opened);
    return has;
}

void WriteText(const std::string& key, const char* name, const std::string& text) {
    HKEY opened = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened, nullptr) !=
        ERROR_SUCCESS)
        return;
    RegSetValueExA(opened, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>(text.size() + 1));
    RegCloseKey(opened);
}

}  // namespace

std::string HostRegistry::TemporaryFolderTrouble() {
    std::error_code ec;
    const std::filesystem::path temporary = std::filesystem::temp_directory_path(ec);
    // The variables the standard library reads, in its order; none set means /tmp.
    std::string named = "the temporary folder /tmp";
    std::string folder = "/tmp";
    if (const char* variable = TemporaryFolderVariable()) {
        const char* value = std::getenv(variable);
        if (!*value) return std::string(variable) + " is set, but empty";
        named = std::string(variable) + " names \"" + value + "\", which";
        folder = value;
    }
    if (!ec && !temporary.empty()) {
        // A folder the user may not write in, or one on a read-only file system, is there all the
        // same: only making a folder in it tells.
        std::string probe = (temporary / "kestro-frame-XXXXXX").string();
        if (!mkdtemp(probe.data()))
            return named + " is a folder the run cannot write in (" + std::strerror(errno) + ")";
        std::filesystem::remove(probe, ec);
        return {};
    }
    std::error_code status;
    const std::filesystem::file_status found = std::filesystem::status(folder, status);
    if (found.type() == std::filesystem::file_type::not_found) return named + " does not exist";
    if (!status && found.type() != std::filesystem::file_type::directory) return named + " is not a folder";
    return named + " cannot be used: " + (status ? status : ec).message();
}

const char* HostRegistry::TemporaryFolderVariable() {
    for (const char* variable : kTemporaryFolderVariables)
        if (std::getenv(variable)) return variable;
    return nullptr;
}

std::string HostRegistry::TemporaryFolderRemedy() {
    // Unset, the first variable gives way to the next one set: only with all of them unset does
    // the run take /tmp.
    std::vector<std::string> set;
    for (const char* variable : kTemporaryFolderVariables)
        if (std::getenv(variable)) set.emplace_back(variable);
    if (set.empty()) return "set TMPDIR to a folder";
    std::string named = set == std::vector<std::string>{"TMPDIR"} ? "it" : set.front();
    for (std::size_t i = 1; i < set.size(); ++i) named += (i + 1 == set.size() ? " and " : ", ") + set[i];
    return "set TMPDIR to a folder, or unset " + named + " for /tmp";
}

std::unique_ptr<HostRegistry> HostRegistry::Own(const std::vector<std::string>& libraries,
                                                const std::vector<TranslationFolder>& translations, std::string* why) {
    std::error_code ec;
    const std::filesystem::path temporary = std::filesystem::temp_directory_path(ec);
    if (ec) {
        *why = TemporaryFolderTrouble();
        return nullptr;
    }
    std::unique_ptr<HostRegistry> registry(new HostRegistry);
    std::string pattern = (temporary / "kestro-frame-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        *why = "cannot make a folder for the registry file in " + temporary.string() + ": " + std::strerror(errno);
        return nullptr;
    }
    registry->folder_ = pattern;
    registry->file_ = pattern + "/registry.txt";
    if (const char* setting = std::getenv(kRegistryVariable)) {
        registry->hadSetting_ = true;
        registry->setting_ = setting;
    }
    // The process's registry may have read the variable already (a host made before this one):
    // it is told the file, or it would go on writing into the earlier one, making its removed
    // folder again.
    registry->previousFile_ = RegistryFilePath();
    setenv(kRegistryVariable, registry->file_.c_str(), 1);
    UseRegistryFile(registry->file_);

    std::vector<std::string> args{"register"};
    args.insert(args.end(), libraries.begin(), libraries.end());
    std::ostringstream out, err;
    if (dtmreg::Run(args, out, err) != 0) {
        // dtmreg's own words name the library and why ("dtmreg: PATH: reason"), one a line.
        std::string text;
        std::istringstream lines(err.str());
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("dtmreg: ")) line.erase(0, 8);
            text += (text.empty() ? "" : "; ") + line;
        }
        *why = "cannot register the DTM libraries: " + (text.empty() ? std::string("dtmreg failed") : text);
        return nullptr;
    }
    // A build tree has no installed data folder beside its libraries: the host names the sources'.
    for (const TranslationFolder& t : translations)
        if (!t.folder.empty() && std::filesystem::is_directory(t.folder, ec) && !HasValue(t.key, "TranslationPath"))
            WriteText(t.key, "TranslationPath", t.folder + "/");
    return registry;
}

HostRegistry::~HostRegistry() {
    if (hadSetting_) setenv(kRegistryVariable, setting_.c_str(), 1);
    else unsetenv(kRegistryVariable);
    if (!file_.empty()) UseRegistryFile(previousFile_);
    std::error_code ec;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
}

}  // namespace xt::frame
