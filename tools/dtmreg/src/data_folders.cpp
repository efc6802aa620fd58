/*
 * Writes and removes the registry values that tell the DTMs where their schemas and translations
 * lie. Both directions start from the library's canonical path, derive the data folder from it and
 * build the same folder texts, so removal can recognise what registration wrote. The schema value
 * is shared by all the libraries, while each translation value belongs to one. Removal therefore
 * needs the list of classes as it stands after the library was unregistered.
 */
#include "data_folders.h"

#include "dtmreg.h"

#include <filesystem>
#include <optional>
#include <string>

#include "platform/registry.h"
#include "platform/registry_read.h"
#include "registry_trouble.h"

namespace dtmreg {
namespace {

// Where the XML document handler of every DTM reads its second schema folder from.
constexpr const char* kSchemaPathsKey = "Software\\Orvel\\Orvel NEX\\XML\\SchemaPaths";
// A single value for every DTM: registering a library from another tree replaces it with that
// tree's folder.
constexpr const char* kSchemaPathValue = "value0";
// The DTMs read the schema folder into 512 bytes and a translation folder into 260, each with
// its NUL: a longer path would be ignored by them, so it is refused here.
constexpr std::size_t kMaxSchemaFolderLength = 511;
constexpr std::size_t kMaxTranslationFolderLength = 259;
constexpr const char* kTranslationPathValue = "TranslationPath";

// The key each DTM library reads its translation folder from (the one the DTM's code names).
struct TranslationKey {
    // Compared with the whole file name, case included, so a renamed library gets no translation
    // folder.
    const char* library;
    // Ends in a backslash, which DeleteEmptyKeys strips before it looks for the parent.
    const char* key;
};
constexpr TranslationKey kTranslationKeys[] = {
    {"libSlotDtm.so", "Software\\Orvel\\ORVEL Kestro 7300\\HART SlotDtm\\"},
    {"libBusDTM.so", "Software\\Orvel\\ORVEL Kestro 7300\\HART BusDTM\\"},
};

const char* TranslationKeyOf(const std::string& canonicalLibrary) {
    const std::string file = std::filesystem::path(canonicalLibrary).filename().string();
    for (const TranslationKey& k : kTranslationKeys)
        if (file == k.library) return k.key;
    return nullptr;
}

// Used both to write the value and to compare it on removal; if the two texts differed, the value
// would never be removed.
std::string SchemaFolder(const std::string& data) { return data + "/schemas"; }
std::string TranslationFolder(const std::string& data) { return data + "/translations"; }

bool WriteText(const char* key, const char* value, const std::string& text, std::ostream& err) {
    HKEY handle = nullptr;
    LONG status = RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr);
    if (status == ERROR_SUCCESS) {
        // The size counts the closing NUL, as REG_SZ data needs: a text of 3 bytes is stored as 4.
        status = RegSetValueExA(handle, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                static_cast<DWORD>(text.size() + 1));
        RegCloseKey(handle);
    }
    if (status != ERROR_SUCCESS) {
        const std::string why = RegistryTrouble(HRESULT_FROM_WIN32(static_cast<DWORD>(status)));
        err << "dtmreg: cannot write HKLM\\" << key << " \"" << value
            << "\": " << (why.empty() ? "error " + std::to_string(status) : why) << "\n";
        return false;
    }
    return true;
}

bool FitsFor(const std::string& folder, std::size_t limit, const char* what, std::ostream& err) {
    // The limit itself still fits: a schema folder of 511 bytes is accepted, one of 512 refused.
    if (folder.size() <= limit) return true;
    err << "dtmreg: the " << what << " " << folder << " is longer than the " << limit
        << " bytes the DTMs read: install into a shorter prefix\n";
    return false;
}

// Deletes the key when it holds nothing, then each parent that is left empty, up to "Software".
void DeleteEmptyKeys(std::string key) {
    while (!key.empty() && key.back() == '\\') key.pop_back();
    // `cut` marks where the parent's name ends. Once SchemaPaths is deleted, the key is shortened
    // to "Software\Orvel\Orvel NEX\XML" and tried next. A name without a backslash ends the loop,
    // which is why "Software" itself is never deleted.
    for (auto cut = key.rfind('\\'); cut != std::string::npos; cut = key.rfind('\\')) {
        HKEY handle = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return;
        DWORD subkeys = 0, values = 0;
        const LONG status = RegQueryInfoKeyA(handle, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                                             nullptr, nullptr, nullptr, nullptr);
        RegCloseKey(handle);
        // The first key that still holds something ends the climb, since its parents then hold at
        // least that key.
        if (status != ERROR_SUCCESS || subkeys != 0 || values != 0) return;
        if (RegDeleteKeyA(HKEY_LOCAL_MACHINE, key.c_str()) != ERROR_SUCCESS) return;
        key.resize(cut);
    }
}

// Deletes the value when it still holds `expected`.
void RemoveIfStill(const char* key, const char* value, const std::string& expected) {
    // A missing value reads as nullopt, which equals no string, so it ends here too. A value that
    // now names another tree's folder is kept.
    if (xt::ReadRegistryText(HKEY_LOCAL_MACHINE, key, value) != expected) return;
    HKEY handle = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_SET_VALUE, &handle) != ERROR_SUCCESS) return;
    RegDeleteValueA(handle, value);
    RegCloseKey(handle);
    // If the value could not be deleted, its key still counts one value and stays.
    DeleteEmptyKeys(key);
}

}  // namespace

std::optional<std::string> RegisteredSchemaFolder() {
    return xt::ReadRegistryText(HKEY_LOCAL_MACHINE, kSchemaPathsKey, kSchemaPathValue);
}

std::string DataFolderBeside(const std::string& canonicalLibrary) {
    // Only a folder that holds "schemas" counts as a data folder. Resolving the path at the end
    // removes the ".." steps, so libraries of one tree give the same text and RemoveDataFolders
    // can compare them.
    const std::filesystem::path data = std::filesystem::path(canonicalLibrary).parent_path() / XT_LIBRARY_TO_DATA;
    std::error_code ec;
    if (!std::filesystem::is_directory(data / "schemas", ec)) return {};
    return CanonicalPath(data.string());
}

bool WriteDataFolders(const std::string& canonicalLibrary, std::ostream& out, std::ostream& err) {
    const std::string data = DataFolderBeside(canonicalLibrary);
    if (data.empty()) {
        out << "  no data folder beside it (" XT_LIBRARY_TO_DATA "): schema and translation folders left as they are\n";
        return true;
    }
    // The schema folder is written first and stays written when the translation folder fails
    // afterwards.
    const std::string schemas = SchemaFolder(data);
    if (!FitsFor(schemas, kMaxSchemaFolderLength, "schema folder", err) ||
        !WriteText(kSchemaPathsKey, kSchemaPathValue, schemas, err))
        return false;
    out << "  schema folder " << schemas << "\n";
    const char* key = TranslationKeyOf(canonicalLibrary);
    // A library that is not in the table has no translation key; that is a success, not a failure.
    if (!key) return true;
    const std::string translations = TranslationFolder(data);
    if (!FitsFor(translations, kMaxTranslationFolderLength, "translation folder", err) ||
        !WriteText(key, kTranslationPathValue, translations, err))
        return false;
    out << "  translation folder " << translations << "\n";
    return true;
}

void RemoveDataFolders(const std::string& canonicalLibrary, const std::vector<RegisteredClass>& stillRegistered) {
    const std::string data = DataFolderBeside(canonicalLibrary);
    if (data.empty()) return;
    if (const char* key = TranslationKeyOf(canonicalLibrary))
        RemoveIfStill(key, kTranslationPathValue, TranslationFolder(data));
    // One remaining class from the same data folder is enough to keep the schema folder. The list
    // must no longer hold the library's own classes, or they would keep it as well.
    for (const RegisteredClass& c : stillRegistered)
        if (DataFolderBeside(c.library) == data) return;
    RemoveIfStill(kSchemaPathsKey, kSchemaPathValue, SchemaFolder(data));
}

}  // namespace dtmreg
