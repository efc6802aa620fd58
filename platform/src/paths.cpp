/*
 * Translates paths between the Windows and Linux forms, finds the user's data directory and
 * answers GetFileAttributesA from the Linux file system. The two translations work on text alone
 * and never look at the disk. They are not exact opposites, because the drive letter is lost on
 * the way to Linux.
 */
#include "platform/paths.h"

#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace xt {
namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

bool StartsWithDrive(std::string_view path) {
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

std::string AccountHome() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // pw_dir points into buffer, so the return has to copy it into a string before the buffer
    // goes.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir)
        return {};
    return found->pw_dir;
}

}  // namespace

// "C:\a\b" becomes "/a/b" and a bare "C:" becomes "/", while "C:a" stays relative as "a". All
// drives share the one root.
std::string ToLinuxPath(std::string_view windowsPath) {
    std::string path;
    if (StartsWithDrive(windowsPath)) {
        windowsPath.remove_prefix(2);
        if (windowsPath.empty() || IsSeparator(windowsPath.front())) {
            path.push_back('/');
            windowsPath.remove_prefix(windowsPath.empty() ? 0 : 1);
        }
    }
    for (char c : windowsPath) path += c == '\\' ? '/' : c;
    return path;
}

std::string ToWindowsPath(std::string_view linuxPath) {
    std::string path;
    path.reserve(linuxPath.size() + 2);
    if (linuxPath.starts_with('/')) path.append("C:");
    for (char c : linuxPath) path += c == '/' ? '\\' : c;
    return path;
}

std::string UserDataDirectory() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is passed over, as the XDG base directory rules ask.
    if (dataHome && dataHome[0] == '/') return std::string(dataHome) + "/" + kUserDataFolderName;
    const char* homeVariable = std::getenv("HOME");
    const std::string home = homeVariable && *homeVariable ? std::string(homeVariable) : AccountHome();
    return home.empty() ? std::string() : home + "/.local/share/" + kUserDataFolderName;
}

}  // namespace xt

DWORD GetFileAttributesA(LPCSTR lpFileName) {
    if (!lpFileName) return INVALID_FILE_ATTRIBUTES;
    const std::string path = xt::ToLinuxPath(lpFileName);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return INVALID_FILE_ATTRIBUTES;
    // Directories are settled before the write test, so one that cannot be written is still
    // reported as a directory only.
    if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
    return ::access(path.c_str(), W_OK) == 0 ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}
