// Function definitions kept in the registry below a DTM's key: one subkey per function, its
// values naming the function's user interface and what the function list shows of it. The
// function container (xtfdt_basefunctioncontainerimpl.h) appends them to its function table.
#pragma once

#include <optional>
#include <string>

#include "platform/guid.h"
#include "platform/registry.h"
#include "xtfdt_functionlist.h"

namespace xt::functions {
// The key below HKEY_LOCAL_MACHINE whose subkeys the container reads.
inline constexpr const char* kFunctionsRegistryKey = "Software\\Orvel\\ORVEL Kestro 7300\\HART SlotDtm";
// Longest subkey name that is read, in characters with its NUL: a longer one ends the walk.
inline constexpr DWORD kMaxFunctionKeyName = 99;

// One function as its registry key defines it; what a value does not give keeps its default.
struct RegistryFunction {
    int nFuncType = eActiveXFunction;
    int nApplicationId = 0;
    std::string strName;   // the key's name
    std::string strLabel;  // the key's name unless "Label" gives one
    std::string strHelp;
    std::string strIconName;
    BYTE byFlags = FUNC_ENABLED;
    DWORD dwMinUserLevel = 1;
    DWORD dwOperationPhases = 0xFFFFFFFF;
    BOOL bConcealed = FALSE;
    std::optional<CLSID> clsid;
    std::string strProgId;
    BOOL bPrintable = FALSE;
    BOOL bResizable = TRUE;
    std::string strTranslation;  // path of the function's translation fragment; empty: none
};

// Reads the values of one function's key (left open). No function without a "ProgID".
std::optional<RegistryFunction> ReadRegistryFunction(const char* keyName, HKEY hKey);
}  // namespace xt::functions
