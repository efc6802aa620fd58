/*
 * Reads the description of one function from an open registry key into a record. The fields first
 * hold their defaults, and each value found in the key then replaces one of them, so a missing
 * value is no error. The exception is ProgID: a key without it yields no record.
 */
#include "xtfdt_functionregistry.h"

#include "platform/codepage.h"
#include "platform/guid_text.h"
#include "platform/registry_read.h"
#include "xtfdt_defines.h"

namespace xt::functions {
namespace {
// Text values are read into buffers of these sizes, in bytes with the NUL.
constexpr DWORD kMaxTextBytes = 10000;
constexpr DWORD kMaxClassIdBytes = 64;

// Leaves *pText alone when the value cannot be read, which is how the defaults survive.
void ReadText(HKEY hKey, const char* valueName, std::string* pText) {
    if (std::optional<std::string> text = xt::ReadRegistryString(hKey, valueName, kMaxTextBytes))
        *pText = std::move(*text);
}
template <class Field>
void ReadNumber(HKEY hKey, const char* valueName, Field* pField) {
    // The registry delivers a DWORD; the cast fits it to the type of the field, and no range is
    // checked here.
    if (std::optional<DWORD> value = xt::ReadRegistryDword(hKey, valueName)) *pField = static_cast<Field>(*value);
}
// A class id in braces, as the registry writes them.
std::optional<CLSID> ReadClassId(HKEY hKey) {
    // A braced class id has 38 characters, 39 bytes with the NUL, so the limit of 64 is ample.
    std::optional<std::string> text = xt::ReadRegistryString(hKey, "ClassID", kMaxClassIdBytes);
    // CLSIDFromString also accepts a ProgID and would look it up; the test for the brace restricts
    // the value to a written-out id.
    if (!text || text->empty() || text->front() != '{') return std::nullopt;
    CLSID clsid{};
    if (FAILED(CLSIDFromString(xt::AnsiToUtf16(*text).c_str(), &clsid))) return std::nullopt;
    return clsid;
}
}  // namespace

std::optional<RegistryFunction> ReadRegistryFunction(const char* keyName, HKEY hKey) {
    if (!XT_CHECK(keyName, "0 != ptcKeyName")) return std::nullopt;
    RegistryFunction function;
    function.strName = keyName;
    // The key name serves as the label until a Label value replaces it.
    function.strLabel = keyName;
    std::optional<std::string> progId = xt::ReadRegistryString(hKey, "ProgID", kMaxTextBytes);
    if (!progId) return std::nullopt;
    function.strProgId = std::move(*progId);
    // Stays empty when the id is missing or malformed; the function is still returned with its
    // ProgID.
    function.clsid = ReadClassId(hKey);
    ReadText(hKey, "Label", &function.strLabel);
    ReadText(hKey, "Help", &function.strHelp);
    ReadNumber(hKey, "FunctionType", &function.nFuncType);
    ReadNumber(hKey, "ApplicationID", &function.nApplicationId);
    ReadNumber(hKey, "UserLevel", &function.dwMinUserLevel);
    ReadNumber(hKey, "Printable", &function.bPrintable);
    // The spelling is part of the stored value name and has to match the registry exactly.
    ReadNumber(hKey, "Resizeable", &function.bResizable);
    ReadNumber(hKey, "Concealed", &function.bConcealed);
    ReadNumber(hKey, "OperationPhase", &function.dwOperationPhases);
    ReadText(hKey, "IconName", &function.strIconName);
    ReadText(hKey, "Translation", &function.strTranslation);
    return function;
}
}  // namespace xt::functions
