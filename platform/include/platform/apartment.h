// Apartments and marshalling. CoInitialize records the calling thread's kind and gives it a
// message queue. Marshalling hands over the same pointer through a stream that holds a
// reference, so calls run on the calling thread; apartment-bound objects guard themselves by
// running their bodies on their home thread (xt::RunOnThread).
#pragma once

#include "platform/stream.h"

inline constexpr DWORD COINIT_MULTITHREADED = 0x0;
inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
inline constexpr DWORD COINIT_DISABLE_OLE1DDE = 0x4;
inline constexpr DWORD COINIT_SPEED_OVER_MEMORY = 0x8;

inline constexpr DWORD MSHCTX_LOCAL = 0;
inline constexpr DWORD MSHCTX_NOSHAREDMEM = 1;
inline constexpr DWORD MSHCTX_DIFFERENTMACHINE = 2;
inline constexpr DWORD MSHCTX_INPROC = 3;
inline constexpr DWORD MSHLFLAGS_NORMAL = 0;
inline constexpr DWORD MSHLFLAGS_TABLESTRONG = 1;
inline constexpr DWORD MSHLFLAGS_TABLEWEAK = 2;

inline constexpr HRESULT CO_E_OBJNOTCONNECTED = MakeHResult(0x800401FDu);

// S_OK the first time on a thread, S_FALSE again for the same kind (each success needs its
// CoUninitialize), RPC_E_CHANGED_MODE for the other kind.
XT_EXPORT HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
XT_EXPORT HRESULT CoInitialize(LPVOID reserved);
XT_EXPORT void CoUninitialize();

// Writes a reference to riid of obj into the stream (a memory stream; E_INVALIDARG for others),
// which holds that reference until CoReleaseMarshalData or until the stream is released.
XT_EXPORT HRESULT CoMarshalInterface(IStream* stream, REFIID riid, IUnknown* obj, DWORD destContext,
                                     LPVOID destContextData, DWORD marshalFlags);
// Reads the reference back (the same pointer, with a reference of the caller's own). The data
// stays: after a Seek to the start it unmarshals again.
XT_EXPORT HRESULT CoUnmarshalInterface(IStream* stream, REFIID riid, LPVOID* ppv);
// Reads marshal data and releases the reference the stream held for it.
XT_EXPORT HRESULT CoReleaseMarshalData(IStream* stream);
// A new stream, positioned at its start, holding obj marshalled for riid.
XT_EXPORT HRESULT CoMarshalInterThreadInterfaceInStream(REFIID riid, LPUNKNOWN obj, LPSTREAM* stream);
// Unmarshals and releases the stream (consumed, whether or not unmarshalling succeeded).
XT_EXPORT HRESULT CoGetInterfaceAndReleaseStream(LPSTREAM stream, REFIID riid, LPVOID* ppv);

namespace xt {
enum class Apartment { None, SingleThreaded, MultiThreaded };
// The calling thread's apartment kind, from its CoInitialize calls.
XT_EXPORT Apartment CurrentApartment();
}  // namespace xt
