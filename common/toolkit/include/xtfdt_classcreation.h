// Making toolkit classes by class id (the DTM thread class, and DTM classes in tests). One seam
// for the process's class creation: classes are registered with a creator and made by id.
#pragma once

#include "platform/guid.h"
#include "platform/unknown.h"

namespace xt::toolkit {
// Makes an instance, aggregated when outer is given (riid must then be IUnknown).
using ClassCreator = HRESULT (*)(IUnknown* outer, REFIID riid, void** object);

// Serves the class inside the process; returns a cookie for RevokeClassCreator (0 when create
// is null).
DWORD RegisterClassCreator(REFCLSID clsid, ClassCreator create);
HRESULT RevokeClassCreator(DWORD cookie);
// An unaggregated instance of the class; REGDB_E_CLASSNOTREG for a class nobody serves.
HRESULT CreateClassInstance(REFCLSID clsid, REFIID riid, void** object);
}  // namespace xt::toolkit
