// COM objects from an ordered interface map. A class lists its interfaces as the template
// arguments of xt::ComClass, in order; xt::ComObject<T> (the most derived class) writes the
// reference counting and QueryInterface once for all of them. QueryInterface answers IUnknown and
// exactly what the map lists: asking for a base interface of a listed one (IDispatch under a
// dual) is refused unless the map lists it too.
//
// Entry kinds:
//   I                  the class implements I and answers it
//   xt::Dual<I>        as I, with the IDispatch slots answered E_NOTIMPL (xt::DispatchImpl)
//   xt::DispatchVia<I> answers IDispatch with the named dual I (listed elsewhere in the map)
//   xt::Inherited<I>   answers I, a base interface of another entry (IXMLDOMNode under
//                      IXMLDOMElement), through that entry; adds no base of its own
//   xt::Chain<B>       B's map spliced in here (B derives from its own xt::ComClass)
//   xt::Delegate<I>    I is answered by another object: T::DelegateFor(std::type_identity<I>)
//                      returns its IUnknown (an aggregated inner's non-delegating unknown or a
//                      member), or null while there is none
//   xt::OfferedIf<I>   the class implements I but answers it only while
//                      T::Offers(std::type_identity<I>) is true
//   xt::Function<I>    I is answered by a function of the class:
//                      T::AnswerFor(std::type_identity<I>, riid, out) returns the result, which
//                      ends the search either way (S_OK with *out set and referenced, or a failure)
//
// Aggregation: created with an outer unknown, the object's IUnknown methods forward to the outer
// object (one identity, one reference count), and the caller gets the non-delegating inner
// unknown, which answers the map's interfaces.
#pragma once

#include <atomic>
#include <limits>
#include <new>
#include <optional>
#include <type_traits>

#include "platform/dispatch.h"
#include "platform/unknown.h"

namespace xt {
template <class I>
struct Dual {};
template <class I>
struct DispatchVia {};
template <class I>
struct Inherited {};
template <class B>
struct Chain {};
template <class I>
struct Delegate {};
template <class I>
struct OfferedIf {};
template <class I>
struct Function {};

template <class... Entries>
struct InterfaceList {};

// State every COM object carries once, however many maps it chains: the controlling unknown and
// the construction hooks.
class ComRoot {
public:
    // The object's identity: the outer object when aggregated, else the object's own.
    IUnknown* ControllingUnknown() const { return controlling_; }

    // Called once the object holds a reference; a failure destroys the object.
    HRESULT FinalConstruct() { return S_OK; }
    // Called before destruction, while members are whole.
    void FinalRelease() {}

protected:
    ComRoot() = default;
    virtual ~ComRoot() = default;

private:
    template <class T>
    friend class ComObject;
    IUnknown* controlling_ = nullptr;
};

namespace detail {
template <class E>
struct NoBase {};

template <class E>
struct BaseOf {
    using type = E;  // a plain interface
};
template <class I>
struct BaseOf<Dual<I>> {
    using type = DispatchImpl<I>;
};
template <class B>
struct BaseOf<Chain<B>> {
    using type = B;
};
template <class I>
struct BaseOf<OfferedIf<I>> {
    using type = I;
};
template <class I>
struct BaseOf<DispatchVia<I>> {
    using type = NoBase<DispatchVia<I>>;
};
template <class I>
struct BaseOf<Inherited<I>> {
    using type = NoBase<Inherited<I>>;
};
template <class I>
struct BaseOf<Delegate<I>> {
    using type = NoBase<Delegate<I>>;
};
template <class I>
struct BaseOf<Function<I>> {
    using type = NoBase<Function<I>>;
};

// How one entry answers: nullopt when the IID is not this entry's; otherwise the result, with
// *out set and a reference taken.
template <class T, class E>
struct Answer {
    static std::optional<HRESULT> For(T& self, REFIID riid, void** out) {
        if (riid != E::iid) return std::nullopt;
        E* itf = static_cast<E*>(&self);
        itf->AddRef();
        *out = itf;
        return S_OK;
    }
};
template <class T, class I>
struct Answer<T, Dual<I>> : Answer<T, I> {};
template <class T, class I>
struct Answer<T, DispatchVia<I>> {
    static std::optional<HRESULT> For(T& self, REFIID riid, void** out) {
        if (riid != IDispatch::iid) return std::nullopt;
        IDispatch* itf = static_cast<I*>(&self);
        itf->AddRef();
        *out = itf;
        return S_OK;
    }
};
template <class T, class I>
struct Answer<T, Inherited<I>> : Answer<T, I> {};
template <class T, class I>
struct Answer<T, OfferedIf<I>> {
    static std::optional<HRESULT> For(T& self, REFIID riid, void** out) {
        if (riid != I::iid || !self.Offers(std::type_identity<I>{})) return std::nullopt;
        return Answer<T, I>::For(self, riid, out);
    }
};
template <class T, class I>
struct Answer<T, Delegate<I>> {
    static std::optional<HRESULT> For(T& self, REFIID riid, void** out) {
        if (riid != I::iid) return std::nullopt;
        IUnknown* target = self.DelegateFor(std::type_identity<I>{});
        if (!target) return std::nullopt;
        return target->QueryInterface(riid, out);
    }
};
template <class T, class I>
struct Answer<T, Function<I>> {
    static std::optional<HRESULT> For(T& self, REFIID riid, void** out) {
        if (riid != I::iid) return std::nullopt;
        return self.AnswerFor(std::type_identity<I>{}, riid, out);
    }
};
template <class T, class... Es>
std::optional<HRESULT> AnswerFromList(T& self, REFIID riid, void** out, InterfaceList<Es...>*);
template <class T, class B>
struct Answer<T, Chain<B>> {
    static std::optional<HRESULT> For(T& self, REFIID riid, void** out) {
        return AnswerFromList(self, riid, out, static_cast<typename B::InterfaceMap*>(nullptr));
    }
};

// First entry that answers, in map order.
template <class T, class... Es>
std::optional<HRESULT> AnswerFromList(T& self, REFIID riid, void** out, InterfaceList<Es...>*) {
    std::optional<HRESULT> hr;
    ((hr = Answer<T, Es>::For(self, riid, out)) || ...);
    return hr;
}
}  // namespace detail

// Base of a COM class: derives from the map's interfaces (and chained bases) and records the map.
template <class... Entries>
class ComClass : public virtual ComRoot, public detail::BaseOf<Entries>::type... {
public:
    using InterfaceMap = InterfaceList<Entries...>;
};

// The most derived class of every COM object: T with IUnknown written for its whole map.
template <class T>
class ComObject final : public T {
public:
    // Creates an object, aggregated when `outer` is given (then riid must be IUnknown and the
    // caller gets the inner unknown).
    static HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** out) {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (outer && riid != IUnknown::iid) return CLASS_E_NOAGGREGATION;
        auto* obj = new (std::nothrow) ComObject(outer);
        if (!obj) return E_OUTOFMEMORY;
        obj->inner_.AddRef();  // FinalConstruct may hand the object around
        HRESULT hr = obj->FinalConstruct();
        if (SUCCEEDED(hr)) hr = obj->inner_.QueryInterface(riid, out);
        obj->inner_.Release();  // destroys the object on failure
        return hr;
    }
    // Creates an unaggregated object for code that needs the class itself; *out holds one reference.
    static HRESULT CreateInstance(ComObject** out) {
        if (!out) return E_POINTER;
        *out = nullptr;
        IUnknown* identity = nullptr;
        const HRESULT hr = CreateInstance(nullptr, IUnknown::iid, reinterpret_cast<void**>(&identity));
        if (FAILED(hr)) return hr;
        *out = &static_cast<Inner*>(identity)->owner_;  // unaggregated, the identity is the inner unknown
        return S_OK;
    }

    HRESULT QueryInterface(REFIID riid, void** out) override { return this->ControllingUnknown()->QueryInterface(riid, out); }
    ULONG AddRef() override { return this->ControllingUnknown()->AddRef(); }
    ULONG Release() override { return this->ControllingUnknown()->Release(); }

    // The non-delegating unknown (the outer object of an aggregate holds this one).
    IUnknown* InnerUnknown() { return &inner_; }

private:
    explicit ComObject(IUnknown* outer) : inner_(*this) { this->controlling_ = outer ? outer : &inner_; }
    ~ComObject() override = default;

    class Inner final : public IUnknown {
    public:
        explicit Inner(ComObject& owner) : owner_(owner) {}
        HRESULT QueryInterface(REFIID riid, void** out) override {
            if (!out) return E_POINTER;
            *out = nullptr;
            if (riid == IUnknown::iid) {
                AddRef();
                *out = static_cast<IUnknown*>(this);
                return S_OK;
            }
            T& self = owner_;
            const auto hr = detail::AnswerFromList(self, riid, out, static_cast<typename T::InterfaceMap*>(nullptr));
            return hr ? *hr : E_NOINTERFACE;
        }
        ULONG AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
        ULONG Release() override {
            const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
            if (left == 0) {
                // A hold that FinalRelease takes and drops must not destroy the object twice.
                refs_.store(std::numeric_limits<ULONG>::max() / 2, std::memory_order_relaxed);
                owner_.FinalRelease();
                delete &owner_;
            }
            return left;
        }

        ComObject& owner_;

    private:
        std::atomic<ULONG> refs_{0};
    };

    Inner inner_;
};
}  // namespace xt
