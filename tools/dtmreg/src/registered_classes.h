// The in-process classes the registry holds, as dtmreg lists them and looks libraries up in it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace dtmreg {

struct RegisteredClass {
    std::string clsid;  // braced, as the key is named
    std::string progId;
    std::string threadingModel;
    std::string library;  // the InprocServer32 path
    std::string description;
};

// Every class with an InprocServer32 path, in key order; nullopt when the registry file cannot
// be read (xt::RegistryFileError says why). A registry without classes gives an empty list.
std::optional<std::vector<RegisteredClass>> RegisteredClasses();

// The path a library is registered under: the file's canonical path, or the path as given when
// it has none.
std::string CanonicalPath(const std::string& path);

// Whether any class names `canonicalLibrary` as its server.
bool ServesAny(const std::vector<RegisteredClass>& classes, const std::string& canonicalLibrary);

}  // namespace dtmreg
