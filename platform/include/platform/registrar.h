// Registry scripts in the registrar syntax, applied on registration and reverted on
// unregistration:
//
//   HKCR                                  roots: HKCR HKLM HKCU (or their HKEY_ names)
//   {
//       NoRemove CLSID                    a key; flags ForceRemove, NoRemove, Delete
//       {
//           ForceRemove {GUID} = s 'Text' a key with a default value ('s' text, 'd' number)
//           {
//               InprocServer32 = s '%MODULE%'
//               {
//                   val ThreadingModel = s 'Both'   a named value
//               }
//           }
//       }
//   }
//
// Tokens are separated by white space; quoted texts use '' for a quote. %NAME% in a name or a
// value is replaced from the caller's map (%% is a percent sign); replacing happens after the
// script is read, so a replacement text (a library path holding a quote, say) cannot change
// the script's structure.
//
// Registering creates every key and value (a ForceRemove key is first deleted with everything
// below it; a Delete key is only deleted). Unregistering deletes every key the script names,
// with what is below it, except NoRemove keys, which stay and only lose the named values the
// script gives them.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace xt {

struct RegistrarValue {
    std::string name;  // empty for a key's default value
    DWORD type = REG_SZ;
    std::string text;  // REG_SZ
    DWORD number = 0;  // REG_DWORD
};

struct RegistrarKey {
    enum class Flag { None, ForceRemove, NoRemove, Delete };
    std::string name;
    Flag flag = Flag::None;
    std::optional<RegistrarValue> defaultValue;
    std::vector<RegistrarValue> values;
    std::vector<RegistrarKey> keys;
};

struct RegistrarRoot {
    HKEY root = nullptr;
    std::vector<RegistrarKey> keys;
};

struct RegistrarScript {
    std::vector<RegistrarRoot> roots;
};

// Replacement texts by name, without the percent signs; names compare without regard to case.
struct CaseInsensitiveLess {
    bool operator()(const std::string& a, const std::string& b) const;
};
using RegistrarReplacements = std::map<std::string, std::string, CaseInsensitiveLess>;

// The script read, or nullopt with *error saying where and why ("line 3: ...").
XT_EXPORT std::optional<RegistrarScript> ParseRegistrarScript(std::string_view text,
                                                              const RegistrarReplacements& replacements,
                                                              std::string* error);

// Applies a script read before: S_OK, or the failing registry call's HRESULT (what was done
// before the failure stays done).
XT_EXPORT HRESULT ApplyRegistrarScript(const RegistrarScript& script, bool registering);

// Reads and applies in one step; a malformed script gives E_INVALIDARG and changes nothing.
XT_EXPORT HRESULT UpdateRegistryFromScript(std::string_view text, const RegistrarReplacements& replacements,
                                           bool registering, std::string* error = nullptr);

}  // namespace xt
