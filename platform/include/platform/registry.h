// The registry: keys with typed values under HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER, with
// HKEY_CLASSES_ROOT being HKEY_LOCAL_MACHINE\Software\Classes seen through its own root. The
// functions keep their Windows names, signatures, values and 8-bit text; the unsuffixed names
// are the 8-bit forms.
//
// The keys live in one text file (see xt::RegistryFilePath), shared by every process of the
// user: each change is written at once, atomically and under a file lock, so two processes
// writing at the same time lose nothing. Names compare without regard to case (ASCII and
// Windows-1252 letters) and keep the case they were first written in.
//
// An HKEY names its key by path: when another handle or process deletes the key, calls through
// the handle fail with ERROR_KEY_DELETED. A handle refuses what its access mask does not grant
// with ERROR_ACCESS_DENIED; deleting a subkey needs KEY_CREATE_SUB_KEY on the handle, so a key
// opened for reading changes nothing. When the file cannot be read or is malformed, every call
// that needs it fails with ERROR_BADDB and the file is left as it is (xt::RegistryFileError
// says why, and so does one line on stderr). The keys that hold HKEY_CLASSES_ROOT
// (HKLM\Software, HKLM\Software\Classes) cannot be deleted.
#pragma once

#include <string>

#include "platform/hresult.h"
#include "platform/types.h"

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;
using ACCESS_MASK = DWORD;
using LSTATUS = LONG;
using LPDWORD = DWORD*;
using LPBYTE = BYTE*;

// Only accepted and ignored here (no security descriptors, no last-write times), so a forward
// declaration is all these functions need.
struct SECURITY_ATTRIBUTES;
struct FILETIME;

// The predefined keys, with their Windows handle values.
#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(0x80000000))))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(0x80000001))))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(0x80000002))))

// Value types.
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_DWORD_LITTLE_ENDIAN = 4;
inline constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
inline constexpr DWORD REG_LINK = 6;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_QWORD = 11;
inline constexpr DWORD REG_QWORD_LITTLE_ENDIAN = 11;

// Access rights.
inline constexpr REGSAM DELETE = 0x00010000;
inline constexpr REGSAM READ_CONTROL = 0x00020000;
inline constexpr REGSAM STANDARD_RIGHTS_READ = READ_CONTROL;
inline constexpr REGSAM STANDARD_RIGHTS_WRITE = READ_CONTROL;
inline constexpr REGSAM STANDARD_RIGHTS_ALL = 0x001F0000;
inline constexpr REGSAM MAXIMUM_ALLOWED = 0x02000000;
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_CREATE_LINK = 0x0020;
inline constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
inline constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
inline constexpr REGSAM KEY_READ =
    (STANDARD_RIGHTS_READ | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY) & ~SYNCHRONIZE;
inline constexpr REGSAM KEY_WRITE =
    (STANDARD_RIGHTS_WRITE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY) & ~SYNCHRONIZE;
inline constexpr REGSAM KEY_EXECUTE = KEY_READ;
inline constexpr REGSAM KEY_ALL_ACCESS =
    (STANDARD_RIGHTS_ALL | KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_ENUMERATE_SUB_KEYS |
     KEY_NOTIFY | KEY_CREATE_LINK) &
    ~SYNCHRONIZE;

// RegCreateKeyEx options (a volatile key is kept like any other) and dispositions.
inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_OPTION_VOLATILE = 1;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Win32 errors of the registry that hresult.h does not hold.
inline constexpr DWORD ERROR_BAD_PATHNAME = 161;
inline constexpr DWORD ERROR_BADDB = 1009;

XT_EXPORT LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
XT_EXPORT LONG RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions,
                               REGSAM samDesired, SECURITY_ATTRIBUTES* lpSecurityAttributes, PHKEY phkResult,
                               LPDWORD lpdwDisposition);
// The short forms open and create with all access.
XT_EXPORT LONG RegOpenKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult);
XT_EXPORT LONG RegCreateKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult);
XT_EXPORT LONG RegCloseKey(HKEY hKey);
// Every change is on disk when its call returns: nothing to flush.
XT_EXPORT LONG RegFlushKey(HKEY hKey);

// The size contract: *lpcbData holds the buffer's size in bytes and receives the value's size
// (a REG_SZ as it was stored, normally with its NUL). A null lpData asks for the size only; a
// buffer too small gives ERROR_MORE_DATA with the needed size and leaves the buffer alone.
XT_EXPORT LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                LPBYTE lpData, LPDWORD lpcbData);
XT_EXPORT LONG RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                              DWORD cbData);
XT_EXPORT LONG RegDeleteValueA(HKEY hKey, LPCSTR lpValueName);
// Deletes a key without subkeys (ERROR_ACCESS_DENIED when it has some); lpSubKey names it and
// cannot be empty.
XT_EXPORT LONG RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey);
// Deletes a key with everything below it; a null or empty lpSubKey empties hKey's own key.
XT_EXPORT LONG RegDeleteTreeA(HKEY hKey, LPCSTR lpSubKey);

// Enumerations by index from 0 until ERROR_NO_MORE_ITEMS. Subkeys come in case-insensitive
// name order, values in the order they were first written. Name sizes are in characters: in,
// the buffer with room for the NUL; out, the name without it.
XT_EXPORT LONG RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                             LPSTR lpClass, LPDWORD lpcchClass, FILETIME* lpftLastWriteTime);
XT_EXPORT LONG RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName,
                             LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
// Counts and longest names (characters, without the NUL) and data (bytes) of a key. Keys have
// no class, security descriptor or last-write time here: those come back empty or untouched.
XT_EXPORT LONG RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                                LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                                LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                                LPDWORD lpcbSecurityDescriptor, FILETIME* lpftLastWriteTime);

// 8-bit text is the only text of these calls: the unsuffixed names are the A forms.
inline constexpr auto& RegOpenKeyEx = RegOpenKeyExA;
inline constexpr auto& RegCreateKeyEx = RegCreateKeyExA;
inline constexpr auto& RegOpenKey = RegOpenKeyA;
inline constexpr auto& RegCreateKey = RegCreateKeyA;
inline constexpr auto& RegQueryValueEx = RegQueryValueExA;
inline constexpr auto& RegSetValueEx = RegSetValueExA;
inline constexpr auto& RegDeleteValue = RegDeleteValueA;
inline constexpr auto& RegDeleteKey = RegDeleteKeyA;
inline constexpr auto& RegDeleteTree = RegDeleteTreeA;
inline constexpr auto& RegEnumKeyEx = RegEnumKeyExA;
inline constexpr auto& RegEnumValue = RegEnumValueA;
inline constexpr auto& RegQueryInfoKey = RegQueryInfoKeyA;

namespace xt {

// Windows' limits on names, in characters without the terminating NUL.
inline constexpr DWORD kMaxKeyNameLength = 255;
inline constexpr DWORD kMaxValueNameLength = 16383;
// Windows' limit on how deep keys nest below a root. It also bounds what reading a damaged or
// hostile registry file can build: the file's text and its writing grow with the square of the depth.
inline constexpr std::size_t kMaxKeyDepth = 512;

// The environment variable that names the registry file. Without it the file is
// <user data folder>/registry.txt (see UserDataDirectory in platform/paths.h).
inline constexpr const char* kRegistryFileVariable = "XT_REGISTRY_FILE";

// The file the registry is kept in (empty when none can be found: calls fail with ERROR_BADDB).
XT_EXPORT std::string RegistryFilePath();
// Points the registry at another file, dropping what was read from the old one (open handles
// stay valid: they name keys by path). An empty path goes back to the variable or the default.
// The variable is read once, at the registry's first use: a program that makes a registry file
// of its own after that (the frame host does) names it here.
XT_EXPORT void UseRegistryFile(const std::string& path);
// Why the registry file cannot be used ("<file>:<line>: <reason>"), or empty when it can.
XT_EXPORT std::string RegistryFileError();
// Why the last change this process made could not be written to the registry file (the calls
// that made it failed with ERROR_CANTWRITE): "<file>: <the step and file that failed>: <reason>",
// or empty when the last change was written.
XT_EXPORT std::string RegistryWriteError();
// Whether the registry says on stderr why its file cannot be used (on unless turned off). A
// program that names that trouble itself, from RegistryFileError, turns it off so that a
// person reads it once.
XT_EXPORT void SetRegistryTroubleOnStderr(bool say);

}  // namespace xt
