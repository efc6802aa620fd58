// SAFEARRAY with Windows' layout and rules.
//
// Dimensions: SafeArrayCreate takes the bounds in dimension order (rgsabound[0] is dimension 1),
// and index vectors (Get/PutElement, PtrOfIndex) list the indices in that same order. The
// descriptor keeps its bounds reversed, as Windows does: psa->rgsabound[0] is the last
// dimension. Elements lie with dimension 1 varying fastest. SafeArrayRedim changes the last
// dimension (psa->rgsabound[0]), the only one that can change without moving elements; it takes
// the new bound whole, lower bound included, so a caller keeps the lower bound by passing it.
#pragma once

#include "platform/variant.h"

struct SAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
};
using LPSAFEARRAYBOUND = SAFEARRAYBOUND*;

struct SAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    PVOID pvData;
    SAFEARRAYBOUND rgsabound[1];
};
using LPSAFEARRAY = SAFEARRAY*;

inline constexpr USHORT FADF_AUTO = 0x0001;
inline constexpr USHORT FADF_STATIC = 0x0002;
inline constexpr USHORT FADF_EMBEDDED = 0x0004;
inline constexpr USHORT FADF_FIXEDSIZE = 0x0010;
inline constexpr USHORT FADF_RECORD = 0x0020;
inline constexpr USHORT FADF_HAVEIID = 0x0040;
inline constexpr USHORT FADF_HAVEVARTYPE = 0x0080;
inline constexpr USHORT FADF_BSTR = 0x0100;
inline constexpr USHORT FADF_UNKNOWN = 0x0200;
inline constexpr USHORT FADF_DISPATCH = 0x0400;
inline constexpr USHORT FADF_VARIANT = 0x0800;

// Null for an element type an array cannot hold (VT_EMPTY, VT_NULL, ...), a zero dimension count,
// or a size that does not fit memory.
XT_EXPORT SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound);
XT_EXPORT SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);
// DISP_E_ARRAYISLOCKED while locked (AccessData without UnaccessData); the array stays.
XT_EXPORT HRESULT SafeArrayDestroy(SAFEARRAY* psa);
XT_EXPORT UINT SafeArrayGetDim(SAFEARRAY* psa);
XT_EXPORT UINT SafeArrayGetElemsize(SAFEARRAY* psa);
// nDim counts from 1; DISP_E_BADINDEX outside 1..cDims.
XT_EXPORT HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound);
XT_EXPORT HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound);
// Copies out: a BSTR is duplicated, a VARIANT deep-copied (into a VARIANT that is cleared
// first), an interface gets a reference. DISP_E_BADINDEX outside the bounds.
XT_EXPORT HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
// Copies in, freeing the old element. `pv` is the BSTR itself for VT_BSTR arrays, the
// interface pointer itself for interface arrays, a pointer to the value otherwise.
XT_EXPORT HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
XT_EXPORT HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData);
XT_EXPORT HRESULT SafeArrayRedim(SAFEARRAY* psa, SAFEARRAYBOUND* psaboundNew);
XT_EXPORT HRESULT SafeArrayLock(SAFEARRAY* psa);
XT_EXPORT HRESULT SafeArrayUnlock(SAFEARRAY* psa);
XT_EXPORT HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData);
XT_EXPORT HRESULT SafeArrayUnaccessData(SAFEARRAY* psa);
// Deep copy; a null array copies to null.
XT_EXPORT HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut);
XT_EXPORT HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt);
