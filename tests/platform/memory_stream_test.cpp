/*
 * Exercises the in-memory IStream through its COM interface: reads, writes, seeks, resizing,
 * cloning and copying. The fixture gives each test an empty stream and releases it afterwards; the
 * tests move its one shared position with SeekTo and compare the bytes through MemoryStream::From.
 */
#include "platform/memory_stream.h"

#include <gtest/gtest.h>

namespace {
struct StreamFixture : ::testing::Test {
    IStream* stream = nullptr;
    void SetUp() override { ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK); }
    void TearDown() override { stream->Release(); }
    ULONGLONG SeekTo(LONGLONG move, DWORD origin, HRESULT expected = S_OK) {
        // Starts with all bits set, so a seek that succeeds without reporting its position cannot
        // pass for one that landed at a small offset.
        ULARGE_INTEGER at{~0ull};
        EXPECT_EQ(stream->Seek(LARGE_INTEGER{move}, origin, &at), expected);
        return at.QuadPart;
    }
};

TEST_F(StreamFixture, WriteGrowsReadReportsShortReadsByTheCount) {
    ULONG n = 0;
    ASSERT_EQ(stream->Write("abcdef", 6, &n), S_OK);
    EXPECT_EQ(n, 6u);
    EXPECT_EQ(SeekTo(2, STREAM_SEEK_SET), 2u);
    char buf[8] = {};
    // From position 2 of 6 only four bytes are left, so a request for eight still succeeds and
    // only the count tells. The zeroed buffer ends the text.
    EXPECT_EQ(stream->Read(buf, 8, &n), S_OK);
    EXPECT_EQ(n, 4u);
    EXPECT_STREQ(buf, "cdef");
    EXPECT_EQ(stream->Read(buf, 8, &n), S_OK);
    EXPECT_EQ(n, 0u);
    // Writing past the end leaves zeros in the gap.
    EXPECT_EQ(SeekTo(2, STREAM_SEEK_END), 8u);
    ASSERT_EQ(stream->Write("z", 1, nullptr), S_OK);
    EXPECT_EQ(xt::MemoryStream::From(stream)->Content(),
              (std::vector<BYTE>{'a', 'b', 'c', 'd', 'e', 'f', 0, 0, 'z'}));
    STATSTG st{};
    ASSERT_EQ(stream->Stat(&st, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(st.type, STGTY_STREAM);
    EXPECT_EQ(st.cbSize.QuadPart, 9u);
    EXPECT_EQ(st.pwcsName, nullptr);
}

TEST_F(StreamFixture, SeekRejectsBadMovesAndSetSizeCuts) {
    stream->Write("0123456789", 10, nullptr);
    EXPECT_EQ(SeekTo(-3, STREAM_SEEK_CUR), 7u);
    // Eleven back from the end of ten bytes would land at -1. The next call passes 7, which is no
    // seek origin.
    SeekTo(-11, STREAM_SEEK_END, STG_E_INVALIDFUNCTION);
    SeekTo(0, 7, STG_E_INVALIDFUNCTION);
    ASSERT_EQ(stream->SetSize(ULARGE_INTEGER{4}), S_OK);
    EXPECT_EQ(xt::MemoryStream::From(stream)->Content(), (std::vector<BYTE>{'0', '1', '2', '3'}));
}

TEST_F(StreamFixture, CloneAndCopyToCarryTheBytes) {
    stream->Write("hello", 5, nullptr);
    SeekTo(1, STREAM_SEEK_SET);
    IStream* clone = nullptr;
    ASSERT_EQ(stream->Clone(&clone), S_OK);
    IStream* target = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &target), S_OK);
    ULARGE_INTEGER read{}, written{};
    // The clone starts at the original's position, 1, so three bytes from there are "ell".
    ASSERT_EQ(clone->CopyTo(target, ULARGE_INTEGER{3}, &read, &written), S_OK);
    EXPECT_EQ(read.QuadPart, 3u);
    EXPECT_EQ(written.QuadPart, 3u);
    EXPECT_EQ(xt::MemoryStream::From(target)->Content(), (std::vector<BYTE>{'e', 'l', 'l'}));
    IUnknown* unk = nullptr;
    EXPECT_EQ(clone->QueryInterface(IID_ISequentialStream, reinterpret_cast<void**>(&unk)), S_OK);
    unk->Release();
    clone->Release();
    target->Release();
    EXPECT_EQ(CreateStreamOnHGlobal(reinterpret_cast<HGLOBAL>(1), TRUE, &target), E_INVALIDARG);
}

}  // namespace
