/*
 * Builds arrays from two heap blocks, one for the descriptor with its type prefix and one for the
 * elements, and controls access to them. The feature flags derived from the element type decide
 * how elements are copied and released, so creation, copying, resizing and destruction all rely on
 * them. Bounds are stored in reverse order of dimension, and index look-ups turn them round again.
 * The lock count in the descriptor makes resizing and destroying refuse while it is not zero.
 */
#include "platform/safearray.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {
// The element type sits in the 16 bytes before the descriptor (where Windows keeps an IID or a
// VARTYPE), so the descriptor itself keeps Windows' layout.
constexpr std::size_t kPrefix = 16;

// SAFEARRAY already contains one bound, so 3 dimensions add room for two more. At least one
// dimension is required, or the subtraction wraps.
std::size_t DescriptorBytes(UINT cDims) { return sizeof(SAFEARRAY) + (cDims - 1) * sizeof(SAFEARRAYBOUND); }

// A type without a flag is plain data: its elements are copied as bytes and need no release.
USHORT FeaturesOf(VARTYPE vt) {
    switch (vt) {
        case VT_BSTR: return FADF_BSTR;
        case VT_UNKNOWN: return FADF_UNKNOWN;
        case VT_DISPATCH: return FADF_DISPATCH;
        case VT_VARIANT: return FADF_VARIANT;
        default: return 0;
    }
}

VARTYPE StoredType(const SAFEARRAY* psa) {
    DWORD vt;
    // The type fills the last four bytes of the prefix, directly before the descriptor, where
    // NewDescriptor put it.
    std::memcpy(&vt, reinterpret_cast<const char*>(psa) - sizeof vt, sizeof vt);
    return static_cast<VARTYPE>(vt);
}

std::atomic_ref<ULONG> Locks(SAFEARRAY* psa) { return std::atomic_ref<ULONG>(psa->cLocks); }

// Elements in the array; false when the product overflows what memory can hold.
bool CountElements(const SAFEARRAY* psa, std::size_t& count) {
    count = 1;
    for (USHORT i = 0; i < psa->cDims; ++i) {
        const std::size_t n = psa->rgsabound[i].cElements;
        // Dividing avoids the overflow it tests for, and the test of n avoids a division by zero.
        // With a 64-bit size_t, 16-byte elements and bounds of 2^31 and 2^29, the second round
        // compares 2^31 with a limit of 2^31 - 1 and fails.
        if (n && count > std::numeric_limits<std::size_t>::max() / n / psa->cbElements) return false;
        count *= n;
    }
    return true;
}

void* ElementAt(SAFEARRAY* psa, std::size_t i) { return static_cast<char*>(psa->pvData) + i * psa->cbElements; }

// Releases the elements from `from` up to but not including `to`. BSTR and interface slots are set
// to null afterwards, so releasing them again does nothing.
void ReleaseElements(SAFEARRAY* psa, std::size_t from, std::size_t to) {
    const USHORT f = psa->fFeatures;
    for (std::size_t i = from; i < to; ++i) {
        void* e = ElementAt(psa, i);
        if (f & FADF_BSTR) {
            BSTR* b = static_cast<BSTR*>(e);
            SysFreeString(*b);
            *b = nullptr;
        } else if (f & (FADF_UNKNOWN | FADF_DISPATCH)) {
            IUnknown** u = static_cast<IUnknown**>(e);
            if (*u) (*u)->Release();
            *u = nullptr;
        } else if (f & FADF_VARIANT) {
            VariantClear(static_cast<VARIANT*>(e));
        }
    }
}

// Copies one element from `src` (the element's own storage) into fresh storage at `dst`.
HRESULT CopyElement(USHORT features, ULONG size, void* dst, const void* src) {
    if (features & FADF_BSTR) {
        const BSTR s = *static_cast<const BSTR*>(src);
        BSTR copy = xt::CopyBstr(s);
        // A null BSTR is a valid value and copies as null; only a null copy of a real string means
        // that memory ran out.
        if (s && !copy) return E_OUTOFMEMORY;
        *static_cast<BSTR*>(dst) = copy;
    } else if (features & (FADF_UNKNOWN | FADF_DISPATCH)) {
        IUnknown* u = *static_cast<IUnknown* const*>(src);
        if (u) u->AddRef();
        *static_cast<IUnknown**>(dst) = u;
    } else if (features & FADF_VARIANT) {
        // VariantCopy clears its destination first, so fresh storage must be made a valid empty
        // VARIANT before it.
        VariantInit(static_cast<VARIANT*>(dst));
        return VariantCopy(static_cast<VARIANT*>(dst), static_cast<const VARIANT*>(src));
    } else {
        std::memcpy(dst, src, size);
    }
    return S_OK;
}

// Offset of the element the index vector names (indices in dimension order); false outside.
bool OffsetOf(const SAFEARRAY* psa, const LONG* indices, std::size_t& offset) {
    offset = 0;
    std::size_t stride = 1;
    for (USHORT d = 0; d < psa->cDims; ++d) {
        // The first index varies fastest, and its bound is stored last. For dimensions of 3 and 4
        // with lower bounds of 0, the indices {2, 1} give 2 * 1 + 1 * 3 = 5.
        const SAFEARRAYBOUND& b = psa->rgsabound[psa->cDims - 1 - d];
        // The difference is taken in 64 bits because a large index less a negative lower bound can
        // exceed a LONG.
        const LONGLONG rel = static_cast<LONGLONG>(indices[d]) - b.lLbound;
        if (rel < 0 || rel >= static_cast<LONGLONG>(b.cElements)) return false;
        offset += static_cast<std::size_t>(rel) * stride;
        stride *= b.cElements;
    }
    return true;
}

// Holds the array's lock while an element is read or written.
class LockScope {
public:
    explicit LockScope(SAFEARRAY* psa) : psa_(psa) { SafeArrayLock(psa_); }
    ~LockScope() { SafeArrayUnlock(psa_); }
    // A copy would unlock a second time for a single lock.
    LockScope(const LockScope&) = delete;
    LockScope& operator=(const LockScope&) = delete;

private:
    SAFEARRAY* psa_;
};

SAFEARRAY* NewDescriptor(VARTYPE vt, UINT cDims) {
    // Zeroed memory gives the descriptor a lock count of 0 and a null data pointer. The block
    // starts before the returned pointer, so it must be freed through FreeDescriptor.
    auto* block = static_cast<char*>(std::calloc(1, kPrefix + DescriptorBytes(cDims)));
    if (!block) return nullptr;
    auto* psa = reinterpret_cast<SAFEARRAY*>(block + kPrefix);
    const DWORD stored = vt;
    std::memcpy(reinterpret_cast<char*>(psa) - sizeof stored, &stored, sizeof stored);
    psa->cDims = static_cast<USHORT>(cDims);
    psa->cbElements = xt::ValueSize(vt);
    psa->fFeatures = static_cast<USHORT>(FADF_HAVEVARTYPE | FeaturesOf(vt));
    return psa;
}

void FreeDescriptor(SAFEARRAY* psa) { std::free(reinterpret_cast<char*>(psa) - kPrefix); }
}  // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) {
    // cDims must fit the descriptor's USHORT, and a type without a size is refused because
    // CountElements divides by the element size.
    if (cDims == 0 || cDims > 0xFFFF || !rgsabound || xt::ValueSize(vt) == 0) return nullptr;
    SAFEARRAY* psa = NewDescriptor(vt, cDims);
    if (!psa) return nullptr;
    for (UINT d = 0; d < cDims; ++d) psa->rgsabound[cDims - 1 - d] = rgsabound[d];
    std::size_t count;
    // An empty array still gets room for one element, so pvData is not null. Zeroed elements are
    // valid as they stand: null strings, null interfaces and empty VARIANTs.
    if (!CountElements(psa, count) || !(psa->pvData = std::calloc(count ? count : 1, psa->cbElements))) {
        FreeDescriptor(psa);
        return nullptr;
    }
    return psa;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
    SAFEARRAYBOUND bound{cElements, lLbound};
    return SafeArrayCreate(vt, 1, &bound);
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
    if (!psa) return S_OK;
    if (Locks(psa).load() != 0) return DISP_E_ARRAYISLOCKED;
    std::size_t count;
    // The result can be ignored, since creating and resizing keep only bounds for which this count
    // succeeded.
    CountElements(psa, count);
    ReleaseElements(psa, 0, count);
    std::free(psa->pvData);
    FreeDescriptor(psa);
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* psa) { return psa ? psa->cDims : 0; }
UINT SafeArrayGetElemsize(SAFEARRAY* psa) { return psa ? psa->cbElements : 0; }

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
    if (!psa || !plLbound) return E_INVALIDARG;
    // Dimensions count from 1, and dimension 1 is the last bound stored.
    if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
    *plLbound = psa->rgsabound[psa->cDims - nDim].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
    if (!psa || !plUbound) return E_INVALIDARG;
    if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
    // An empty dimension has an upper bound one below its lower: a lower bound of 0 with 0
    // elements gives -1.
    const SAFEARRAYBOUND& b = psa->rgsabound[psa->cDims - nDim];
    *plUbound = static_cast<LONG>(static_cast<LONGLONG>(b.lLbound) + b.cElements - 1);
    return S_OK;
}

HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData) {
    if (!psa || !rgIndices || !ppvData) return E_INVALIDARG;
    std::size_t offset;
    // The pointer leads straight into the data block, so it lasts only until the array is resized
    // or destroyed.
    if (!OffsetOf(psa, rgIndices, offset)) return DISP_E_BADINDEX;
    *ppvData = ElementAt(psa, offset);
    return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
    if (!pv) return E_INVALIDARG;
    void* element;
    if (const HRESULT hr = SafeArrayPtrOfIndex(psa, rgIndices, &element); FAILED(hr)) return hr;
    LockScope lock(psa);
    // VariantCopy clears what pv holds, so the caller must pass an initialised VARIANT. For the
    // other types CopyElement overwrites pv without releasing its old content.
    if (psa->fFeatures & FADF_VARIANT) return VariantCopy(static_cast<VARIANT*>(pv), static_cast<VARIANT*>(element));
    return CopyElement(psa->fFeatures, psa->cbElements, pv, element);
}

HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
    void* element;
    if (const HRESULT hr = SafeArrayPtrOfIndex(psa, rgIndices, &element); FAILED(hr)) return hr;
    LockScope lock(psa);
    const USHORT f = psa->fFeatures;
    if (f & FADF_VARIANT) {
        if (!pv) return E_INVALIDARG;
        return VariantCopy(static_cast<VARIANT*>(element), static_cast<VARIANT*>(pv));
    }
    if (f & (FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH)) {
        // The caller passes the BSTR or interface pointer itself, not its address.
        void* fresh;
        // The new value is copied before the old one is released. A failed copy thus leaves the
        // element intact, and an element's own BSTR can be put back into it.
        if (const HRESULT hr = CopyElement(f, psa->cbElements, &fresh, &pv); FAILED(hr)) return hr;
        // ReleaseElements works on indices, so the address is turned back into one.
        const std::size_t index = static_cast<std::size_t>(static_cast<char*>(element) - static_cast<char*>(psa->pvData)) / psa->cbElements;
        ReleaseElements(psa, index, index + 1);
        std::memcpy(element, &fresh, sizeof fresh);
        return S_OK;
    }
    if (!pv) return E_INVALIDARG;
    std::memcpy(element, pv, psa->cbElements);
    return S_OK;
}

HRESULT SafeArrayRedim(SAFEARRAY* psa, SAFEARRAYBOUND* psaboundNew) {
    if (!psa || !psaboundNew) return E_INVALIDARG;
    if (Locks(psa).load() != 0) return DISP_E_ARRAYISLOCKED;
    std::size_t oldCount, newCount;
    CountElements(psa, oldCount);
    // Only the last dimension can change. It varies slowest, so the other elements keep their
    // offsets: going from 3 by 4 to 3 by 6 keeps elements 0 to 11 and zeroes 12 to 17.
    const SAFEARRAYBOUND old = psa->rgsabound[0];
    psa->rgsabound[0] = *psaboundNew;
    if (!CountElements(psa, newCount)) {
        psa->rgsabound[0] = old;
        return E_OUTOFMEMORY;
    }
    // The elements cut off must be released while they are still in the block, as realloc would
    // drop their strings and references.
    if (newCount < oldCount) ReleaseElements(psa, newCount, oldCount);
    // One element is the least asked for, since realloc to zero bytes may free the block.
    void* data = std::realloc(psa->pvData, (newCount ? newCount : 1) * psa->cbElements);
    if (!data) {
        // Shrinking cannot fail here (realloc to less keeps the block); growing leaves all as was.
        psa->rgsabound[0] = old;
        return E_OUTOFMEMORY;
    }
    psa->pvData = data;
    // realloc leaves the added bytes undefined, and a later release would take them for pointers.
    if (newCount > oldCount) std::memset(ElementAt(psa, oldCount), 0, (newCount - oldCount) * psa->cbElements);
    return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* psa) {
    if (!psa) return E_INVALIDARG;
    Locks(psa).fetch_add(1);
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
    if (!psa) return E_INVALIDARG;
    // A plain decrement could wrap below zero. The loop swaps in n - 1 only if the count is still
    // n; a failed exchange reloads n and tests it for zero again.
    ULONG n = Locks(psa).load();
    do {
        if (n == 0) return E_UNEXPECTED;
    } while (!Locks(psa).compare_exchange_weak(n, n - 1));
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
    if (!psa || !ppvData) return E_INVALIDARG;
    // The lock outlasts this call until SafeArrayUnaccessData, and keeps SafeArrayRedim and
    // SafeArrayDestroy from taking the block away meanwhile.
    SafeArrayLock(psa);
    *ppvData = psa->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) { return SafeArrayUnlock(psa); }

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
    if (!ppsaOut) return E_INVALIDARG;
    *ppsaOut = nullptr;
    if (!psa) return S_OK;
    SAFEARRAY* copy = NewDescriptor(StoredType(psa), psa->cDims);
    if (!copy) return E_OUTOFMEMORY;
    std::memcpy(copy->rgsabound, psa->rgsabound, psa->cDims * sizeof(SAFEARRAYBOUND));
    copy->fFeatures = psa->fFeatures;
    copy->cbElements = psa->cbElements;
    std::size_t count;
    CountElements(psa, count);
    if (!(copy->pvData = std::calloc(count ? count : 1, copy->cbElements))) {
        FreeDescriptor(copy);
        return E_OUTOFMEMORY;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (const HRESULT hr = CopyElement(psa->fFeatures, psa->cbElements, ElementAt(copy, i), ElementAt(psa, i));
            FAILED(hr)) {
            SafeArrayDestroy(copy);  // elements not yet copied are zero, which releases as nothing
            return hr;
        }
    }
    *ppsaOut = copy;
    return S_OK;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
    if (!psa || !pvt) return E_INVALIDARG;
    // Without this flag the bytes before the descriptor cannot be taken for a type.
    if (!(psa->fFeatures & FADF_HAVEVARTYPE)) return E_INVALIDARG;
    *pvt = StoredType(psa);
    return S_OK;
}
