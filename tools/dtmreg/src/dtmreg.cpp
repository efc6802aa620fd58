/*
 * Runs the three commands of dtmreg: it checks the words, names the registry file, and then
 * registers, unregisters or lists. Registering and unregistering load each library and call its
 * own entry point, and the path it was loaded from then leads to its data folder. A library that
 * fails is reported and the next one is still tried, with the exit status kept at 1. A registry
 * that cannot be read ends the command at once.
 */
#include "dtmreg.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "cli/arguments.h"
#include "data_folders.h"
#include "platform/com_creation.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "registered_classes.h"
#include "registry_trouble.h"

namespace dtmreg {
namespace {

constexpr const char* kUsage =
    "usage: dtmreg register PATH...\n"
    "       dtmreg unregister PATH...\n"
    "       dtmreg list [PATH...]\n"
    "\n"
    "Registers the DTM libraries at PATH (their classes, and the schema and translation folders\n"
    "installed beside them), unregisters them, or lists the registered in-process classes:\n"
    "{CLSID} TAB ProgID TAB threading model TAB library TAB description (\"nothing is registered\"\n"
    "when the registry holds no class).\n"
    "\n"
    "The registry file is $XT_REGISTRY_FILE, else $XDG_DATA_HOME/kestro7300-dtms/registry.txt,\n"
    "else ~/.local/share/kestro7300-dtms/registry.txt; every command names it first.\n"
    "\n"
    "  -h, --help     this text\n"
    "      --version  the version\n";

// Ten characters and the NUL, well within the 16 bytes.
std::string Hex(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

// What a failed read of the registry file is reported as.
int RegistryUnreadable(std::ostream& err) {
    err << "dtmreg: cannot read the registry file: " << xt::RegistryFileError() << "\n";
    return 1;
}

// Why the library did not load: the loader's words, without the path they begin with (the
// path as given, or the file it names), which the line names already.
std::string LoadFailure(const std::string& path) {
    // Has to be read right after the failed load, before another module call can replace the text.
    std::string why = xt::LastModuleError();
    if (why == "no library at \"" + path + "\"") return "no such file";
    // Tries the path as given and then its canonical form, and cuts off the first that matches
    // along with the ": " after it (hence the 2). "./a.so: bad format" becomes "bad format".
    for (const std::string& named : {path, CanonicalPath(path)}) {
        if (!why.starts_with(named + ": ")) continue;
        why.erase(0, named.size() + 2);
        break;
    }
    return why;
}

// Loads the library and calls one of its registration entry points; the library's path as loaded, or "".
std::string CallEntry(const std::string& path, const char* entry, std::ostream& err) {
    // The module is not unloaded here, so ModulePath can still name it at the end.
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module) {
        err << "dtmreg: " << path << ": " << LoadFailure(path) << "\n";
        return {};
    }
    const FARPROC function = GetProcAddress(module, entry);
    if (!function) {
        err << "dtmreg: " << path << ": not a DTM library (it has no " << entry << ")\n";
        return {};
    }
    // DllRegisterServer and DllUnregisterServer share one signature, no arguments and an HRESULT,
    // so a single cast serves both.
    const HRESULT hr = reinterpret_cast<LPFNREGISTERSERVER>(function)();
    if (FAILED(hr)) {
        const std::string why = RegistryTrouble(hr);
        // The brackets make a std::string of the right-hand part first; `entry` is a plain char
        // pointer and could not be added to a literal.
        err << "dtmreg: " << path << ": " << (why.empty() ? entry + (" failed with " + Hex(hr)) : why) << "\n";
        return {};
    }
    return xt::ModulePath(module);
}

int Register(const std::vector<std::string>& paths, std::ostream& out, std::ostream& err) {
    int status = 0;
    for (const std::string& path : paths) {
        const std::string loaded = CallEntry(path, "DllRegisterServer", err);
        if (loaded.empty()) {
            status = 1;
            continue;
        }
        out << "registered " << loaded << "\n";
        // The classes stay registered when a folder value cannot be written; only the exit status
        // tells of it.
        if (!WriteDataFolders(loaded, out, err)) status = 1;
    }
    return status;
}

int Unregister(const std::vector<std::string>& paths, std::ostream& out, std::ostream& err) {
    int status = 0;
    for (const std::string& path : paths) {
        // Read again for every path, because the library before it may have changed the registry.
        const auto before = RegisteredClasses();
        if (!before) return RegistryUnreadable(err);
        // Another copy of the same library may be registered elsewhere under the same class
        // ids: unregistering this one would remove that copy's classes, so it is left alone.
        if (!ServesAny(*before, CanonicalPath(path))) {
            err << "dtmreg: " << path << " is not registered\n";
            status = 1;
            continue;
        }
        const std::string loaded = CallEntry(path, "DllUnregisterServer", err);
        if (loaded.empty()) {
            status = 1;
            continue;
        }
        out << "unregistered " << loaded << "\n";
        // Read once more after the entry point has run, so that the library's own classes do not
        // count as users of the schema folder.
        if (const auto after = RegisteredClasses()) RemoveDataFolders(loaded, *after);
    }
    return status;
}

int List(const std::vector<std::string>& paths, std::ostream& out, std::ostream& err) {
    int status = 0;
    std::vector<std::string> wanted;
    // A path that does not exist is reported here and left out of `wanted`, so it is not reported
    // a second time as unregistered.
    for (const std::string& path : paths) {
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) {
            err << "dtmreg: " << path << ": no such file\n";
            status = 1;
            continue;
        }
        wanted.push_back(CanonicalPath(path));
    }
    const auto classes = RegisteredClasses();
    if (!classes) return RegistryUnreadable(err);
    // With paths given this line is left out, as the loop at the end names each library that is
    // not registered.
    if (classes->empty() && paths.empty()) out << "nothing is registered\n";
    for (const RegisteredClass& c : *classes) {
        // The test is on `paths`, not `wanted`: when none of the given files exists `wanted` is
        // empty, and testing that would list every class instead of none.
        if (!paths.empty() && std::find(wanted.begin(), wanted.end(), c.library) == wanted.end()) continue;
        out << c.clsid << '\t' << c.progId << '\t' << c.threadingModel << '\t' << c.library << '\t' << c.description
            << '\n';
    }
    for (const std::string& library : wanted) {
        // Compares canonical paths as text, so a library reached through a symbolic link is found
        // under the file it points to.
        if (!ServesAny(*classes, library)) {
            err << "dtmreg: " << library << " is not registered\n";
            status = 1;
        }
    }
    return status;
}

}  // namespace

// Everything about the words is checked before the registry file is looked up, so a usage error
// leaves the registry untouched and prints no file name.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    return xt::cli::RunProgram("dtmreg", kUsage, out, err, [&] {
        xt::cli::Arguments words(args);
        const std::string command = words.Take();
        if (command.empty()) throw xt::cli::UsageError("a command is needed: register, unregister or list");
        std::vector<std::string> paths;
        while (!words.Empty()) {
            std::string word = words.Take();
            // Options are refused while the words are gathered, so an unknown option is reported
            // before an unknown command.
            if (word.starts_with("-")) throw xt::cli::UsageError("unknown option \"" + word + "\"");
            paths.push_back(std::move(word));
        }
        if (command != "register" && command != "unregister" && command != "list")
            throw xt::cli::UsageError("unknown command \"" + command + "\" (register, unregister or list)");
        if (command != "list" && paths.empty()) throw xt::cli::UsageError(command + " needs at least one library path");

        const std::string file = xt::RegistryFilePath();
        if (file.empty()) {
            err << "dtmreg: no registry file: set XT_REGISTRY_FILE, or HOME for the per-user one\n";
            return 1;
        }
        out << "registry file " << file << "\n";
        // A file that cannot be read is said once here, not again by every library's step.
        if (!xt::RegistryFileError().empty()) return RegistryUnreadable(err);
        // Both commands that change the registry get here with at least one path; only list may
        // have none.
        if (command == "list") return List(paths, out, err);
        return command == "register" ? Register(paths, out, err) : Unregister(paths, out, err);
    });
}

}  // namespace dtmreg
