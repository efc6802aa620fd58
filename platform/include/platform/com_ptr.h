// Owning interface pointers. CComPtr<T> holds one reference; CComQIPtr<T> asks for T when
// assigned from another interface.
#pragma once

#include <memory>
#include <utility>

#include "platform/unknown.h"

template <class T>
class CComPtr {
public:
    T* p = nullptr;

    CComPtr() = default;
    CComPtr(std::nullptr_t) {}
    CComPtr(T* raw) : p(raw) {
        if (p) p->AddRef();
    }
    CComPtr(const CComPtr& other) : CComPtr(other.p) {}
    CComPtr(CComPtr&& other) noexcept : p(std::exchange(other.p, nullptr)) {}
    ~CComPtr() { Release(); }

    CComPtr& operator=(T* raw) {
        if (raw) raw->AddRef();  // before releasing: raw may be kept alive only by us
        T* old = std::exchange(p, raw);
        if (old) old->Release();
        return *this;
    }
    CComPtr& operator=(const CComPtr& other) { return *this = other.p; }
    CComPtr& operator=(CComPtr&& other) noexcept {
        if (this != std::addressof(other)) Attach(other.Detach());
        return *this;
    }

    operator T*() const { return p; }
    T& operator*() const { return *p; }
    T* operator->() const { return p; }
    // For out-parameters: the pointer must be empty, or its reference would leak.
    T** operator&() { return &p; }
    bool operator!() const { return p == nullptr; }

    void Release() {
        if (T* old = std::exchange(p, nullptr)) old->Release();
    }
    void Attach(T* raw) {
        T* old = std::exchange(p, raw);
        if (old) old->Release();
    }
    T* Detach() { return std::exchange(p, nullptr); }
    HRESULT CopyTo(T** out) const {
        if (!out) return E_POINTER;
        *out = p;
        if (p) p->AddRef();
        return S_OK;
    }
    template <class Q>
    HRESULT QueryInterface(Q** out) const {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!p) return E_POINTER;
        return p->QueryInterface(xt::IidOf<Q>(), reinterpret_cast<void**>(out));
    }
    // Equal identity: both answer the same IUnknown.
    bool IsEqualObject(IUnknown* other) const {
        if (!p || !other) return static_cast<IUnknown*>(p) == other;
        CComPtr<IUnknown> a, b;
        p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a.p));
        other->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b.p));
        return a.p == b.p;
    }
};

template <class T>
class CComQIPtr : public CComPtr<T> {
public:
    CComQIPtr() = default;
    CComQIPtr(std::nullptr_t) {}
    CComQIPtr(T* raw) : CComPtr<T>(raw) {}
    CComQIPtr(const CComQIPtr& other) : CComPtr<T>(other.p) {}
    template <class U>
    CComQIPtr(U* other) {
        Query(other);
    }
    template <class U>
    CComQIPtr(const CComPtr<U>& other) {
        Query(other.p);
    }

    CComQIPtr& operator=(T* raw) {
        CComPtr<T>::operator=(raw);
        return *this;
    }
    CComQIPtr& operator=(const CComQIPtr& other) {
        CComPtr<T>::operator=(other.p);
        return *this;
    }
    template <class U>
    CComQIPtr& operator=(U* other) {
        Query(other);
        return *this;
    }
    template <class U>
    CComQIPtr& operator=(const CComPtr<U>& other) {
        Query(other.p);
        return *this;
    }

private:
    template <class U>
    void Query(U* other) {
        T* got = nullptr;
        if (other) other->QueryInterface(xt::IidOf<T>(), reinterpret_cast<void**>(&got));
        this->Attach(got);
    }
};

namespace xt {
// Holds a reference on an object while one of its own handlers runs, so that a Release by the
// handler (or by whoever it calls) cannot destroy the object under it.
template <class I>
class KeepAlive {
public:
    explicit KeepAlive(I* self) : self_(self) { self_->AddRef(); }
    ~KeepAlive() { self_->Release(); }
    KeepAlive(const KeepAlive&) = delete;
    KeepAlive& operator=(const KeepAlive&) = delete;

private:
    I* self_;
};
}  // namespace xt
