// A class factory around a creator function: what the platform's own classes and each
// deliverable's classes are served by.
#pragma once

#include <atomic>

#include "platform/class_factory.h"

namespace xt {
// Makes an instance, aggregated when outer is given (riid must then be IUnknown).
using ClassCreator = HRESULT (*)(IUnknown* outer, REFIID riid, void** object);
// Told of LockServer(TRUE) (+1) and LockServer(FALSE) (-1).
using ServerLockHook = void (*)(int change);

class XT_EXPORT CreatorFactory final : public IClassFactory {
public:
    // A factory holding one reference, or null when out of memory.
    static IClassFactory* Create(ClassCreator create, ServerLockHook lock = nullptr);

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override;
    HRESULT LockServer(BOOL lock) override;

private:
    CreatorFactory(ClassCreator create, ServerLockHook lock) : create_(create), lock_(lock) {}
    ~CreatorFactory() = default;

    std::atomic<ULONG> refs_{1};
    ClassCreator create_;
    ServerLockHook lock_;
};
}  // namespace xt
