/*
 * Checks that a marshalled interface pointer travels through a stream unchanged and that the
 * stream's data owns one reference to the object until that data is released or consumed. Counter
 * is the marshalled object, and its count is what the tests measure after a marshal, an unmarshal
 * or a release. A stream is read from its current position, so the tests rewind it before they
 * read the same data again.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "platform/apartment.h"
#include "platform/memory_stream.h"
#include "thread_test_support.h"

namespace {
struct ICounter : IUnknown {
    static constexpr IID iid = MakeGuid("5B0C8E0A-6F1D-4C2A-9E3B-2D4F6A8C0E11");
    virtual ULONG Count() = 0;

protected:
    ~ICounter() = default;
};

// Counts its references; never deleted by them, so the count can be read at the end.
class Counter final : public ICounter {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid != IID_IUnknown && riid != ICounter::iid) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = static_cast<ICounter*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    ULONG Count() override { return refs; }
    // Starts at 1 for the test's own reference, so 2 means that a stream holds one as well and 3
    // that an unmarshalled pointer adds another.
    std::atomic<ULONG> refs{1};
};

// A failed assertion here returns from this helper only; the calling test runs on.
void Rewind(IStream* s) { ASSERT_EQ(s->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr), S_OK); }
}  // namespace

TEST(Marshal, SamePointerThroughAStreamThatHoldsAReference) {
    Counter obj;
    IStream* stream = nullptr;
    ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(ICounter::iid, &obj, &stream), S_OK);
    EXPECT_EQ(obj.refs, 2u);  // the stream's
    for (int round = 0; round < 2; ++round) {  // unmarshals again after a seek to the start
        ICounter* got = nullptr;
        ASSERT_EQ(CoUnmarshalInterface(stream, ICounter::iid, reinterpret_cast<void**>(&got)), S_OK);
        EXPECT_EQ(got, static_cast<ICounter*>(&obj));
        EXPECT_EQ(obj.refs, 3u);
        got->Release();
        Rewind(stream);
    }
    // Consumed on another thread: same pointer, and the stream (with its reference) is gone.
    ICounter* got = nullptr;
    ASSERT_TRUE(xt::test::RunOnNewThread([&] {
        EXPECT_EQ(CoGetInterfaceAndReleaseStream(stream, ICounter::iid, reinterpret_cast<void**>(&got)), S_OK);
    }));
    EXPECT_EQ(got, static_cast<ICounter*>(&obj));
    // The test's own reference and the one now held by got remain.
    EXPECT_EQ(obj.refs, 2u);
    got->Release();
}

TEST(Marshal, ReleaseMarshalDataDropsTheHeldReference) {
    Counter obj;
    IStream* stream = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    ASSERT_EQ(CoMarshalInterface(stream, IID_IUnknown, &obj, MSHCTX_INPROC, nullptr, MSHLFLAGS_NORMAL), S_OK);
    EXPECT_EQ(obj.refs, 2u);
    Rewind(stream);
    EXPECT_EQ(CoReleaseMarshalData(stream), S_OK);
    EXPECT_EQ(obj.refs, 1u);
    Rewind(stream);
    IUnknown* got = nullptr;
    // The bytes are still in the stream, but the reference behind them was given up, so reading
    // them again must fail and leave got null.
    EXPECT_EQ(CoUnmarshalInterface(stream, IID_IUnknown, reinterpret_cast<void**>(&got)), CO_E_OBJNOTCONNECTED);
    EXPECT_EQ(got, nullptr);
    stream->Release();
}

TEST(Marshal, RejectsDataTheStreamDoesNotBackUp) {
    Counter obj;
    auto pointer = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(static_cast<IUnknown*>(&obj)));
    // The first four bytes are the tag and the object's address fills the last eight, offsets 20
    // to 27; the bytes between stay zero.
    BYTE forged[28] = {'X', 'T', 'M', 'I'};
    std::memcpy(forged + 20, &pointer, 8);
    BYTE badMagic[28] = {'X', 'T', 'M', 'J'};
    struct Case {
        const BYTE* bytes;
        ULONG size;
        HRESULT expected;
    };
    // At 27 bytes the address lacks its last byte and the read runs short. badMagic has the full
    // length but differs in its fourth letter.
    const Case cases[] = {
        {forged, 28, CO_E_OBJNOTCONNECTED},  // names an object the stream holds no reference to
        {forged, 27, STG_E_READFAULT},
        {badMagic, 28, E_INVALIDARG},
    };
    for (const Case& c : cases) {
        IStream* stream = nullptr;
        ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
        stream->Write(c.bytes, c.size, nullptr);
        Rewind(stream);
        IUnknown* got = nullptr;
        EXPECT_EQ(CoUnmarshalInterface(stream, IID_IUnknown, reinterpret_cast<void**>(&got)), c.expected);
        EXPECT_EQ(got, nullptr);
        stream->Release();
    }
    // No refused read may have changed the object's count.
    EXPECT_EQ(obj.refs, 1u);
}
