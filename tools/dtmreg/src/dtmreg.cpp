#include "dtmreg.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>

#include "platform/com_creation.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "platform/registry_read.h"

namespace dtmreg {
namespace {

constexpr const char* kUsage = "usage: dtmreg register|unregister PATH... | dtmreg list [PATH...]\n";

std::string Hex(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

std::optional<std::string> Text(HKEY parent, const std::string& path, const char* name) {
    return xt::ReadRegistryText(parent, path.c_str(), name);
}

std::string Canonical(const std::string& path) {
    std::error_code ec;
    const auto canonical = std::filesystem::canonical(path, ec);
    return ec ? path : canonical.string();
}

int CallEntry(const std::string& path, const char* entry, const char* done, std::ostream& out,
              std::ostream& err) {
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module) {
        err << "dtmreg: " << path << ": " << xt::LastModuleError() << "\n";
        return 1;
    }
    const FARPROC function = GetProcAddress(module, entry);
    if (!function) {
        err << "dtmreg: " << path << ": no " << entry << " (not a deliverable)\n";
        return 1;
    }
    const HRESULT hr = reinterpret_cast<LPFNREGISTERSERVER>(function)();
    if (FAILED(hr)) {
        err << "dtmreg: " << path << ": " << entry << " failed with " << Hex(hr) << "\n";
        return 1;
    }
    out << done << " " << xt::ModulePath(module) << "\n";
    return 0;
}

int List(const std::vector<std::string>& paths, std::ostream& out) {
    std::vector<std::string> wanted;
    for (const auto& p : paths) wanted.push_back(Canonical(p));
    HKEY classes = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID", 0, KEY_READ, &classes) != ERROR_SUCCESS) return 0;
    char name[xt::kMaxKeyNameLength + 1];
    for (DWORD index = 0;; ++index) {
        DWORD length = sizeof name;
        if (RegEnumKeyExA(classes, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        const std::string server = std::string(name) + "\\InprocServer32";
        const auto library = Text(classes, server, nullptr);
        if (!library) continue;
        if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), *library) == wanted.end()) continue;
        out << name << '\t' << Text(classes, std::string(name) + "\\ProgID", nullptr).value_or("") << '\t'
            << Text(classes, server, "ThreadingModel").value_or("") << '\t' << *library << '\t'
            << Text(classes, name, nullptr).value_or("") << '\n';
    }
    RegCloseKey(classes);
    return 0;
}

}  // namespace

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.empty()) {
        err << kUsage;
        return 2;
    }
    const std::string& command = args[0];
    const std::vector<std::string> paths(args.begin() + 1, args.end());
    if (command == "list") return List(paths, out);
    const bool registering = command == "register";
    if ((!registering && command != "unregister") || paths.empty()) {
        err << kUsage;
        return 2;
    }
    int status = 0;
    for (const auto& path : paths) {
        const int one = registering ? CallEntry(path, "DllRegisterServer", "registered", out, err)
                                    : CallEntry(path, "DllUnregisterServer", "unregistered", out, err);
        if (one != 0) status = one;
    }
    return status;
}

}  // namespace dtmreg
