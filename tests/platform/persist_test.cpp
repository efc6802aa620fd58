// OLE stream persistence by class id.
#include <gtest/gtest.h>

#include "platform/memory_stream.h"
#include "platform/persist.h"

namespace {
TEST(OlePersistence, NullObjectIsTheNilClassIdAndLoadsAsNotRegistered) {
    IStream* stream = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    ASSERT_EQ(OleSaveToStream(nullptr, stream), S_OK);
    EXPECT_EQ(xt::MemoryStream::From(stream)->Content(), std::vector<BYTE>(16, 0));
    ASSERT_EQ(stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr), S_OK);
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(OleLoadFromStream(stream, IID_IUnknown, &object), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
    // A stream that ends inside the class id.
    ASSERT_EQ(stream->Seek(LARGE_INTEGER{4}, STREAM_SEEK_SET, nullptr), S_OK);
    EXPECT_EQ(OleLoadFromStream(stream, IID_IUnknown, &object), STG_E_READFAULT);
    stream->Release();
}
}  // namespace
