// Thread-local storage slots: a process-wide numbered slot that holds one pointer per thread.
// They live in the platform library, which is never unloaded, so code in a library that frames
// load and unload (the DTMs) can keep per-thread records without thread-local storage of its own.
#pragma once

#include "platform/types.h"

// What TlsAlloc answers when every slot is taken.
inline constexpr DWORD TLS_OUT_OF_INDEXES = 0xFFFFFFFFu;
// How many slots the process has.
inline constexpr DWORD TLS_SLOT_COUNT = 1088;

// A free slot, reading null in every thread until a thread sets it; TLS_OUT_OF_INDEXES with
// ERROR_NO_MORE_ITEMS when none is left.
XT_EXPORT DWORD TlsAlloc();
// Gives the slot back; what any thread kept in it is gone. FALSE with ERROR_INVALID_PARAMETER for
// a slot that is not allocated.
XT_EXPORT BOOL TlsFree(DWORD index);
// The calling thread's value (null when it set none since the slot was allocated), with the last
// error ERROR_SUCCESS so that a null value tells from a failure; null with
// ERROR_INVALID_PARAMETER for an index beyond the slots.
XT_EXPORT LPVOID TlsGetValue(DWORD index);
// Sets the calling thread's value; FALSE with ERROR_INVALID_PARAMETER for an index beyond the
// slots, or ERROR_NOT_ENOUGH_MEMORY when the thread's storage cannot grow.
XT_EXPORT BOOL TlsSetValue(DWORD index, LPVOID value);
