/*
 * Checks how ComObject makes COM objects and how they answer QueryInterface from the entries
 * listed in ComClass: plain and dual interfaces, a chained base, a conditional entry, a function,
 * and an aggregated inner object. The classes it creates derive from Counted, which keeps g_live,
 * and the fixture expects that count back at zero, so a reference too many fails the test that
 * leaked it. Make returns a held interface, while Ask only tests for one and gives back what it
 * got. The remaining tests cover the smart pointers and the reference count, across threads too.
 */
#include "platform/com_object.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/class_factory.h"
#include "platform/com_ptr.h"

namespace {
struct IAlpha : IUnknown {
    static constexpr IID iid = MakeGuid("6A1F0001-0000-4000-8000-000000000001");
    virtual int Alpha() = 0;
};
struct IBeta : IUnknown {
    static constexpr IID iid = MakeGuid("6A1F0001-0000-4000-8000-000000000002");
    virtual int Beta() = 0;
};
struct IGamma : IUnknown {
    static constexpr IID iid = MakeGuid("6A1F0001-0000-4000-8000-000000000003");
    virtual int Gamma() = 0;
};
struct IDualDelta : IDispatch {
    static constexpr IID iid = MakeGuid("6A1F0001-0000-4000-8000-000000000004");
    virtual int Delta() = 0;
};

int g_live = 0;  // objects alive; each test ends with none

// A base of each class created here, so an object whose construction fails later is counted out
// again by its destructor.
struct Counted {
    Counted() { ++g_live; }
    ~Counted() { --g_live; }
};

class Plain : public xt::ComClass<IAlpha, IBeta>, Counted {
public:
    int Alpha() override { return 1; }
    int Beta() override { return 2; }
};

// The check is not fatal: after a failed creation the caller gets a null pointer, which
// Release-on-exit handles but a call through it would not.
template <class T, class I>
CComPtr<I> Make(IUnknown* outer = nullptr) {
    CComPtr<I> p;
    EXPECT_EQ(S_OK, xt::ComObject<T>::CreateInstance(outer, xt::IidOf<I>(), reinterpret_cast<void**>(&p)));
    return p;
}

// out starts non-null, so a refusal passes only if QueryInterface itself cleared it. On success
// the reference gained is dropped at once, which leaves the object's count as it was.
HRESULT Ask(IUnknown* obj, REFIID iid) {
    void* out = reinterpret_cast<void*>(1);
    const HRESULT hr = obj->QueryInterface(iid, &out);
    if (SUCCEEDED(hr)) static_cast<IUnknown*>(out)->Release();
    else EXPECT_EQ(out, nullptr);
    return hr;
}

class ComObjectTest : public ::testing::Test {
protected:
    // Runs after the test body has returned, when its smart pointers have already let go.
    void TearDown() override { EXPECT_EQ(g_live, 0); }
};

TEST_F(ComObjectTest, AnswersExactlyItsMapAndIUnknown) {
    CComPtr<IAlpha> a = Make<Plain, IAlpha>();
    struct Case {
        const IID& iid;
        HRESULT hr;
    } cases[] = {{IUnknown::iid, S_OK},         {IAlpha::iid, S_OK},         {IBeta::iid, S_OK},
                 {IGamma::iid, E_NOINTERFACE}, {IDispatch::iid, E_NOINTERFACE}, {IClassFactory::iid, E_NOINTERFACE}};
    for (const Case& c : cases) EXPECT_EQ(Ask(a, c.iid), c.hr);
}

TEST_F(ComObjectTest, OneIdentityAndAtomicCount) {
    CComPtr<IAlpha> a = Make<Plain, IAlpha>();
    CComQIPtr<IBeta> b(a);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->Beta(), 2);
    // Two interfaces are the same object when both give the same IUnknown pointer.
    EXPECT_TRUE(a.IsEqualObject(b));
    EXPECT_EQ(a->AddRef(), 3u);  // a, b and this one
    EXPECT_EQ(a->Release(), 2u);
    b.Release();
    EXPECT_EQ(g_live, 1);
    a.Release();
}

// IDispatch can be reached only through a dual interface, so DispatchVia names the one that
// answers for it.
class WithDual : public xt::ComClass<IAlpha, xt::Dual<IDualDelta>, xt::DispatchVia<IDualDelta>>, Counted {
public:
    int Alpha() override { return 1; }
    int Delta() override { return 4; }
};

TEST_F(ComObjectTest, DispatchAnsweredByNamedDualWhoseInvokeIsNotImplemented) {
    CComPtr<IAlpha> a = Make<WithDual, IAlpha>();
    CComQIPtr<IDualDelta> dual(a);
    CComQIPtr<IDispatch> disp(a);
    ASSERT_TRUE(dual && disp);
    EXPECT_EQ(static_cast<IDispatch*>(dual.p), disp.p);
    EXPECT_EQ(disp->Invoke(0, IID_NULL, 0, 0, nullptr, nullptr, nullptr, nullptr), E_NOTIMPL);
    // Starts at 7 so that the zero below must have been written by the call.
    UINT count = 7;
    EXPECT_EQ(disp->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
}

class ToolkitBase : public xt::ComClass<IAlpha> {
public:
    int Alpha() override { return 10; }
};
// The chain adds the base's entries to its own: IBeta is found here, IAlpha in ToolkitBase's map.
// Only this class is counted, as the base is not created by itself.
class Derived : public xt::ComClass<IBeta, xt::Chain<ToolkitBase>>, Counted {
public:
    int Beta() override { return 20; }
};

TEST_F(ComObjectTest, ChainedBaseMapAnswersToo) {
    CComPtr<IBeta> b = Make<Derived, IBeta>();
    CComQIPtr<IAlpha> a(b);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Alpha(), 10);
    EXPECT_EQ(Ask(b, IGamma::iid), E_NOINTERFACE);
}

class Conditional : public xt::ComClass<IAlpha, xt::OfferedIf<IBeta>>, Counted {
public:
    int Alpha() override { return 1; }
    int Beta() override { return 2; }
    // The tag argument carries only a type, so a class with several conditional entries can have
    // one overload for each.
    bool Offers(std::type_identity<IBeta>) const { return offerBeta; }
    bool offerBeta = false;
};

TEST_F(ComObjectTest, ConditionalEntryOnlyWhileItsConditionHolds) {
    // Created through the concrete type so that the test can reach offerBeta. The new object comes
    // with one reference, which Attach below takes over without adding another.
    xt::ComObject<Conditional>* obj = nullptr;
    ASSERT_EQ(xt::ComObject<Conditional>::CreateInstance(&obj), S_OK);
    CComPtr<IAlpha> a;
    a.Attach(obj);
    EXPECT_EQ(Ask(a, IBeta::iid), E_NOINTERFACE);
    obj->offerBeta = true;
    EXPECT_EQ(Ask(a, IBeta::iid), S_OK);
}

// Aggregated inside Outer: answers IBeta; its IUnknown goes to the outer object.
class InnerBeta : public xt::ComClass<IBeta>, Counted {
public:
    int Beta() override { return 30; }
};

class Outer : public xt::ComClass<IAlpha, xt::Delegate<IBeta>>, Counted {
public:
    // The inner object is created with this object's controlling unknown, and the pointer kept is
    // the inner's own IUnknown, the one interface that does not lead back to the outer object.
    HRESULT FinalConstruct() {
        return xt::ComObject<InnerBeta>::CreateInstance(ControllingUnknown(), IUnknown::iid,
                                                        reinterpret_cast<void**>(&inner_));
    }
    int Alpha() override { return 3; }
    IUnknown* DelegateFor(std::type_identity<IBeta>) { return inner_; }

private:
    CComPtr<IUnknown> inner_;
};

TEST_F(ComObjectTest, AggregatedObjectAnswersThroughOuterAndSharesItsCount) {
    CComPtr<IAlpha> a = Make<Outer, IAlpha>();
    // The outer object and the inner one it made.
    EXPECT_EQ(g_live, 2);
    CComQIPtr<IBeta> b(a);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->Beta(), 30);
    // The inner's own interface goes to the outer object: its identity, its other interfaces.
    EXPECT_TRUE(b.IsEqualObject(a));
    CComQIPtr<IAlpha> back(b);
    // Back through the inner's IBeta to the very pointer the test began with.
    EXPECT_EQ(back.p, a.p);
    EXPECT_EQ(Ask(b, IGamma::iid), E_NOINTERFACE);
    // One count: a, b and back hold the outer object.
    EXPECT_EQ(b->AddRef(), 4u);
    EXPECT_EQ(a->Release(), 3u);
}

TEST_F(ComObjectTest, AggregationAsksForIUnknownOnly) {
    CComPtr<IAlpha> outer = Make<Plain, IAlpha>();
    void* out = nullptr;
    // Any other interface would already delegate to the outer object, and the creator would have
    // no way to hold the inner itself.
    EXPECT_EQ(xt::ComObject<InnerBeta>::CreateInstance(outer, IBeta::iid, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
    // The inner unknown answers for the inner object, not through the outer one.
    CComPtr<IUnknown> inner;
    ASSERT_EQ(xt::ComObject<InnerBeta>::CreateInstance(outer, IUnknown::iid, reinterpret_cast<void**>(&inner)), S_OK);
    EXPECT_EQ(Ask(inner, IBeta::iid), S_OK);
    // The outer object does have IAlpha, so this refusal shows that the question did not reach it.
    EXPECT_EQ(Ask(inner, IAlpha::iid), E_NOINTERFACE);
}

// Answers IBeta through a function that lends another object's interface, or refuses it.
class Lending : public xt::ComClass<IAlpha, xt::Function<IBeta>, IGamma>, Counted {
public:
    int Alpha() override { return 4; }
    int Gamma() override { return 5; }
    // The reference that the lent object's QueryInterface adds belongs to the caller; lent itself
    // holds none.
    HRESULT AnswerFor(std::type_identity<IBeta>, REFIID riid, void** out) {
        ++asked;
        if (!lent) return E_NOINTERFACE;
        return lent->QueryInterface(riid, out);
    }
    IUnknown* lent = nullptr;
    int asked = 0;
};

TEST_F(ComObjectTest, FunctionEntryAnswersWithWhatItsFunctionGives) {
    xt::ComObject<Lending>* obj = nullptr;
    ASSERT_EQ(xt::ComObject<Lending>::CreateInstance(&obj), S_OK);
    CComPtr<IAlpha> a;
    a.Attach(obj);
    EXPECT_EQ(Ask(a, IBeta::iid), E_NOINTERFACE);  // the function's refusal ends the search
    CComPtr<IBeta> other = Make<Plain, IBeta>();
    obj->lent = other;
    CComPtr<IBeta> b;
    ASSERT_EQ(a->QueryInterface(IBeta::iid, reinterpret_cast<void**>(&b)), S_OK);
    EXPECT_EQ(b.p, other.p);
    EXPECT_EQ(Ask(a, IGamma::iid), S_OK);  // other entries are not the function's
    // The two requests for IBeta, one refused and one answered; IGamma did not go through the
    // function.
    EXPECT_EQ(obj->asked, 2);
    // other is destroyed before a, so the bare pointer is cleared while its object still lives.
    obj->lent = nullptr;
}

class FailingConstruct : public xt::ComClass<IAlpha>, Counted {
public:
    HRESULT FinalConstruct() { return E_FAIL; }
    int Alpha() override { return 0; }
};

// The fixture's check of g_live shows that the half-made object was destroyed.
TEST_F(ComObjectTest, FailedConstructionDestroysTheObject) {
    void* out = nullptr;
    EXPECT_EQ(xt::ComObject<FailingConstruct>::CreateInstance(nullptr, IAlpha::iid, &out), E_FAIL);
    EXPECT_EQ(out, nullptr);
}

// A handler whose call drops the last outside reference still finishes on a whole object.
class SelfReleasing : public xt::ComClass<IAlpha>, Counted {
public:
    int Alpha() override {
        // Must come before the Release below. The count goes from 1 to 2, the Release takes it
        // back to 1, and value is read before hold lets go and destroys the object.
        xt::KeepAlive<IAlpha> hold(this);
        owner->Release();
        owner = nullptr;
        return value;
    }
    IAlpha* owner = nullptr;
    int value = 5;
};

TEST_F(ComObjectTest, ObjectSurvivesItsOwnHandler) {
    xt::ComObject<SelfReleasing>* obj = nullptr;
    ASSERT_EQ(xt::ComObject<SelfReleasing>::CreateInstance(&obj), S_OK);
    // The creation reference now belongs to owner, so no smart pointer takes it. After the call
    // obj points at a destroyed object.
    obj->owner = obj;
    EXPECT_EQ(obj->Alpha(), 5);
}

TEST_F(ComObjectTest, SmartPointerOperations) {
    CComPtr<IAlpha> a = Make<Plain, IAlpha>();
    IAlpha* raw = nullptr;
    EXPECT_EQ(a.CopyTo(&raw), S_OK);
    CComPtr<IAlpha> b;
    b.Attach(raw);
    EXPECT_EQ(b, a.p);
    IBeta* beta = nullptr;
    EXPECT_EQ(b.QueryInterface(&beta), S_OK);
    beta->Release();
    IAlpha* detached = b.Detach();
    EXPECT_EQ(b, nullptr);
    // b gave up its reference without releasing it, so this drops it by hand and leaves only the
    // one in a.
    EXPECT_EQ(detached->Release(), 1u);
    CComQIPtr<IGamma> none(a);
    EXPECT_FALSE(none);
    a = a;  // self-assignment keeps the object
    EXPECT_EQ(a->Alpha(), 1);
}
}  // namespace

namespace {
TEST_F(ComObjectTest, CountIsSafeAcrossThreads) {
    CComPtr<IAlpha> a = Make<Plain, IAlpha>();
    // Captures the bare pointer without a reference; a keeps the object alive until both threads
    // are joined.
    auto churn = [p = a.p] {
        for (int i = 0; i < 2000; ++i) CComPtr<IAlpha> hold(p);
    };
    std::thread t1(churn), t2(churn);
    t1.join();
    t2.join();
    // The reference in a plus this one. Any update lost among the threads' 4000 pairs would shift
    // the number.
    EXPECT_EQ(a->AddRef(), 2u);
    a->Release();
}
}  // namespace
