// Handles: events, threads, windows and timers are 32-bit ids in one process-wide table, so a
// handle fits in a VT_UI4 and comes back unchanged. 0 means "no handle"; an id is never handed
// out twice, so a late signal to a closed handle reaches nobody else's object.
#pragma once

#include "platform/types.h"

using HANDLE = void*;
using LPHANDLE = HANDLE*;
struct HWND__;
using HWND = HWND__*;

// The all-ones value some calls return for failure; never a table id.
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~static_cast<std::uintptr_t>(0));

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// Drops the handle's id from the table; the object lives on while a wait or a running thread
// still holds it. FALSE with ERROR_INVALID_HANDLE for an id that is not (or no longer) in use.
XT_EXPORT BOOL CloseHandle(HANDLE h);

namespace xt {
// The table id a handle carries, and back (what goes into and out of a VT_UI4).
inline DWORD HandleId(const void* h) { return static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(h)); }
inline HANDLE HandleFromId(DWORD id) { return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(id)); }
}  // namespace xt
