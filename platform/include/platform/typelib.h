// Type libraries, recorded in the registry only (no type information is served: the system's
// interfaces are called through their vtables). For a library version 1.0 the record is
//   HKCR\TypeLib\{LIBID}\1.0             (default) = library name
//   HKCR\TypeLib\{LIBID}\1.0\0\linux     (default) = full path of the module holding it
//   HKCR\TypeLib\{LIBID}\1.0\FLAGS       (default) = "0"
//   HKCR\TypeLib\{LIBID}\1.0\HELPDIR     (default) = the module's folder
#pragma once

#include <string>

#include "platform/guid.h"
#include "platform/hresult.h"

namespace xt {
struct TypeLibInfo {
    GUID libid;
    WORD major = 1;
    WORD minor = 0;
    std::string name;
};
XT_EXPORT HRESULT RegisterTypeLibrary(const TypeLibInfo& info, const std::string& modulePath);
// Removes the version's record, and the LIBID's key when no other version is left under it.
XT_EXPORT HRESULT UnRegisterTypeLibrary(const TypeLibInfo& info);
}  // namespace xt
