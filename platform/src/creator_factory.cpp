/*
 * A class factory built around a creator function and a lock hook: CreateInstance checks the
 * request and leaves the making to the creator, and LockServer passes the hook a step of 1 or -1.
 * The object lives by its reference count, and the Release that brings it to zero deletes it.
 */
#include "platform/creator_factory.h"

#include <new>

IClassFactory* xt::CreatorFactory::Create(ClassCreator create, ServerLockHook lock) {
    return new (std::nothrow) CreatorFactory(create, lock);
}

HRESULT xt::CreatorFactory::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (riid != IUnknown::iid && riid != IClassFactory::iid) return E_NOINTERFACE;
    AddRef();
    *object = static_cast<IClassFactory*>(this);
    return S_OK;
}

ULONG xt::CreatorFactory::AddRef() {
    return refs_.fetch_add(1, std::memory_order_relaxed) + 1;
}

ULONG xt::CreatorFactory::Release() {
    const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
}

HRESULT xt::CreatorFactory::CreateInstance(IUnknown* outer, REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    // An aggregated object must first be asked for IUnknown, as the outer object needs the inner
    // one's own IUnknown to hold it by.
    if (outer && riid != IUnknown::iid) return CLASS_E_NOAGGREGATION;
    if (!create_) return CLASS_E_CLASSNOTAVAILABLE;
    return create_(outer, riid, object);
}

HRESULT xt::CreatorFactory::LockServer(BOOL lock) {
    if (lock_) lock_(lock ? 1 : -1);
    return S_OK;
}
