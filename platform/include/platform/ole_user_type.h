// The user type name of a registered class: the default value of its class id key.
#pragma once

#include "platform/guid.h"
#include "platform/hresult.h"

inline constexpr DWORD USERCLASSTYPE_FULL = 1;
inline constexpr DWORD USERCLASSTYPE_SHORT = 2;
inline constexpr DWORD USERCLASSTYPE_APPNAME = 3;

// *userType gets the name, allocated with CoTaskMemAlloc (the caller frees it). REGDB_E_CLASSNOTREG
// when the class id has no key, REGDB_E_READREGDB when the key has no name; E_INVALIDARG for a
// form other than USERCLASSTYPE_FULL, E_POINTER for a null out pointer.
XT_EXPORT HRESULT OleRegGetUserType(REFCLSID clsid, DWORD form, LPOLESTR* userType);
