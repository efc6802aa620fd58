// The channel collection the platform serves: channels by name and by position, in the order
// they were added, each held until it is removed or the collection goes.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/ccomvariant.h"
#include "platform/channel_collection.h"
#include "platform/com_creation.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"

namespace {

// A channel that counts its own references.
class Counted : public xt::ComClass<xt::Dual<IChannelCollection>> {
public:
    // The collection's tests need only the object's identity and reference count, so both methods
    // are stubs.
    HRESULT Item(VARIANT*, IUnknown**) override { return E_NOTIMPL; }
    HRESULT get_Count(LONG*) override { return E_NOTIMPL; }
};

// Owns one reference to its object from construction to destruction. Whatever the count shows
// above that one is held by the collection, which is what HeldElsewhere reports.
struct Channel {
    Channel() { xt::ComObject<Counted>::CreateInstance(&object); }
    ~Channel() {
        if (object) object->Release();
    }
    IDispatch* Dispatch() const { return static_cast<IChannelCollection*>(object); }
    // What the collection hands out: the channel's identity.
    IUnknown* Identity() const { return object->InnerUnknown(); }
    // References beyond the test's own.
    ULONG HeldElsewhere() const {
        // Release returns the count that remains, so the pair reads it without changing it. With
        // the collection holding one reference the count goes 2, 3, 2, and taking off the test's
        // own leaves 1.
        object->AddRef();
        return object->Release() - 1;
    }
    xt::ComObject<Counted>* object = nullptr;
};

// Holds one collection through two interfaces: adding, removing and lookup by name go through
// management_, position and count through collection_. The collection lives until both pointers
// are released.
class ChannelCollectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CoCreateInstance(CLSID_ChannelCollection, nullptr, CLSCTX_ALL, IID_IChannelCollectionManagement,
                                   reinterpret_cast<void**>(&management_)),
                  S_OK);
        ASSERT_EQ(management_.QueryInterface(&collection_), S_OK);
    }
    HRESULT Add(const Channel& channel, const char16_t* name) {
        CComVariant key(name);
        return management_->Add(channel.Dispatch(), &key);
    }
    // Checks the result code itself, so a caller expecting a refusal passes the code and compares
    // the returned pointer with null.
    IUnknown* ByName(const char16_t* name, HRESULT expected = S_OK) {
        CComVariant key(name);
        CComPtr<IUnknown> found;
        EXPECT_EQ(management_->Lookup(&key, &found), expected);
        return found;  // the channels keep their objects alive
    }
    IUnknown* ByPosition(const VARIANT& position, HRESULT expected = S_OK) {
        CComVariant index(position);
        CComPtr<IUnknown> found;
        EXPECT_EQ(collection_->Item(&index, &found), expected);
        return found;
    }
    LONG Count() {
        // Starts at -1 so that a count that was never filled in cannot pass for an empty
        // collection.
        LONG count = -1;
        EXPECT_EQ(collection_->get_Count(&count), S_OK);
        return count;
    }

    CComPtr<IChannelCollectionManagement> management_;
    CComPtr<IChannelCollection> collection_;
};

TEST_F(ChannelCollectionTest, ServedByThePlatformAndNotAggregatable) {
    CComPtr<IUnknown> aggregated;
    // A non-null outer object is a request for aggregation. IUnknown is asked for because it is
    // the one interface such a request may name, so the choice of interface is no ground for
    // refusal.
    EXPECT_EQ(CoCreateInstance(CLSID_ChannelCollection, management_, CLSCTX_ALL, IID_IUnknown,
                               reinterpret_cast<void**>(&aggregated)),
              CLASS_E_NOAGGREGATION);
}

TEST_F(ChannelCollectionTest, FindsChannelsByNameAndByPositionInTheOrderAdded) {
    Channel a, b, c;
    ASSERT_EQ(Add(a, u"Channel1"), S_OK);
    ASSERT_EQ(Add(b, u"Channel2"), S_OK);
    ASSERT_EQ(Add(c, u"Channel3"), S_OK);
    EXPECT_EQ(Count(), 3);
    EXPECT_EQ(ByName(u"Channel2"), b.Identity());
    EXPECT_EQ(ByPosition(CComVariant(1)), a.Identity());
    // A position may come as a signed or an unsigned integer; the line above passes an int, this
    // one VT_UI4.
    EXPECT_EQ(ByPosition(CComVariant(3u, VT_UI4)), c.Identity());
    // Names compare with letter case; positions count from 1 to the count.
    EXPECT_EQ(ByName(u"channel2", E_INVALIDARG), nullptr);
    // With three channels the valid positions are 1 to 3, so 0 and 4 are the nearest ones outside.
    EXPECT_EQ(ByPosition(CComVariant(0), E_INVALIDARG), nullptr);
    EXPECT_EQ(ByPosition(CComVariant(4), E_INVALIDARG), nullptr);
    EXPECT_EQ(ByPosition(CComVariant(u"x"), E_INVALIDARG), nullptr);
    // Lookup takes names only: 2 would be a valid position here, yet as a key it is refused.
    CComVariant numberKey(2);
    CComPtr<IUnknown> found;
    EXPECT_EQ(management_->Lookup(&numberKey, &found), E_INVALIDARG);
}

TEST_F(ChannelCollectionTest, ANameHoldsOneChannel) {
    Channel a, b;
    ASSERT_EQ(Add(a, u"Channel1"), S_OK);
    EXPECT_EQ(Add(b, u"Channel1"), E_INVALIDARG);
    EXPECT_EQ(Count(), 1);
    // A refused channel must not keep a reference, or it would outlive its owner.
    EXPECT_EQ(b.HeldElsewhere(), 0u);
    CComVariant key(u"Channel2");
    // The key is unused, so the missing channel alone causes this failure.
    EXPECT_EQ(management_->Add(nullptr, &key), E_POINTER);
}

TEST_F(ChannelCollectionTest, RemovingLetsGoOfTheChannelAndKeepsTheOthersInOrder) {
    Channel a, b, c;
    Add(a, u"Channel1");
    Add(b, u"Channel2");
    Add(c, u"Channel3");
    // Being added costs a channel exactly one reference, which Remove has to give back.
    EXPECT_EQ(b.HeldElsewhere(), 1u);
    CComVariant key(u"Channel2");
    ASSERT_EQ(management_->Remove(&key), S_OK);
    EXPECT_EQ(b.HeldElsewhere(), 0u);
    EXPECT_EQ(management_->Remove(&key), E_INVALIDARG);
    EXPECT_EQ(Count(), 2);
    // Positions close up after a removal: c was third and is now second.
    EXPECT_EQ(ByPosition(CComVariant(2)), c.Identity());
}

TEST_F(ChannelCollectionTest, TheCollectionLetsGoOfItsChannelsWhenItGoes) {
    Channel a, b;
    Add(a, u"Channel1");
    Add(b, u"Channel2");
    // Both pointers refer to the same collection, so it goes, and drops its channels, only with
    // the second release.
    management_.Release();
    collection_.Release();
    EXPECT_EQ(a.HeldElsewhere(), 0u);
    EXPECT_EQ(b.HeldElsewhere(), 0u);
}

}  // namespace
