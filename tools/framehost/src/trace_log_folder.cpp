#include "trace_log_folder.h"

#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/registry_read.h"

namespace xt::frameprogram {

std::string TraceLogFolderTrouble() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Orvel\\Orvel NEX", 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    // Read as the log reads them: the flags' type is not looked at, and the folder only matters
    // while they are on.
    DWORD flags = 0;
    DWORD size = sizeof flags;
    RegQueryValueExA(key, "LoggingFlags", nullptr, nullptr, reinterpret_cast<BYTE*>(&flags), &size);
    const std::string folder =
        flags == 0 ? std::string() : xt::ReadRegistryString(key, "LoggingPath", 1999).value_or(std::string());
    RegCloseKey(key);
    if (folder.empty()) return {};
    // The folder ends in a separator, as the log puts its file name right after it; a file named
    // so is nothing to the file system ("a-file/"), so the folder is looked up without it.
    std::string path = folder;
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    const DWORD attributes = GetFileAttributesA(path.c_str());
    const std::string named = "the folder the registry names as its LoggingPath, \"" + folder + "\",";
    if (attributes == INVALID_FILE_ATTRIBUTES) return named + " does not exist";
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return named + " is not a folder";
    return {};
}

}  // namespace xt::frameprogram
