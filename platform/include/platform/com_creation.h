// Making objects by class id. A class is found, in this order:
//  1. among the process's own classes (xt::RegisterProcessClass, CoRegisterClassObject, and the
//     classes the platform itself serves: the component categories manager, the XML DOM
//     document, the XML schema cache, the channel collection and the HART tables);
//  2. through the registry: HKCR\CLSID\{clsid}\InprocServer32's default value names the library,
//     which is loaded once (LoadLibraryA, never unloaded) and asked by its DllGetClassObject.
// ProgIDs map to class ids through HKCR\<ProgID>\CLSID (or the ProgID named by its CurVer).
#pragma once

#include "platform/creator_factory.h"
#include "platform/module.h"

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
inline constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
inline constexpr DWORD CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
inline constexpr DWORD CLSCTX_ALL = CLSCTX_SERVER | CLSCTX_INPROC_HANDLER;

inline constexpr DWORD REGCLS_SINGLEUSE = 0;
inline constexpr DWORD REGCLS_MULTIPLEUSE = 1;

inline constexpr HRESULT CO_E_DLLNOTFOUND = MakeHResult(0x800401F8u);
inline constexpr HRESULT CO_E_ERRORINDLL = MakeHResult(0x800401F9u);

// The four entry points of a library that serves classes.
using LPFNGETCLASSOBJECT = HRESULT (*)(REFCLSID clsid, REFIID riid, LPVOID* object);
using LPFNCANUNLOADNOW = HRESULT (*)();
using LPFNREGISTERSERVER = HRESULT (*)();

// REGDB_E_CLASSNOTREG for a class found nowhere or asked for out of process only;
// CO_E_DLLNOTFOUND when its library cannot be loaded; CO_E_ERRORINDLL when it lacks the export.
XT_EXPORT HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsctx, LPVOID serverInfo, REFIID riid,
                                   LPVOID* object);
XT_EXPORT HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD clsctx, REFIID riid,
                                   LPVOID* object);
// CO_E_CLASSSTRING for an unknown ProgID.
XT_EXPORT HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);
// The class's ProgID as CoTaskMem text; REGDB_E_CLASSNOTREG when it has none.
XT_EXPORT HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId);
// Makes a factory the process's own for the class, before any registry entry; *cookie revokes it.
XT_EXPORT HRESULT CoRegisterClassObject(REFCLSID clsid, LPUNKNOWN factory, DWORD clsctx, DWORD flags,
                                        DWORD* cookie);
XT_EXPORT HRESULT CoRevokeClassObject(DWORD cookie);
// Libraries are never unloaded (see platform/module.h): nothing to do.
XT_EXPORT void CoFreeUnusedLibraries();

namespace xt {
// Serves the class from inside the process through a factory around `create`; returns the
// cookie for RevokeProcessClass (0 when `create` is null).
XT_EXPORT DWORD RegisterProcessClass(REFCLSID clsid, ClassCreator create);
XT_EXPORT HRESULT RevokeProcessClass(DWORD cookie);
}  // namespace xt
