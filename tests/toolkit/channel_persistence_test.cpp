// A channel's part of its DTM's data set: the parameter handler's records, then the version word
// 00 0E 00 00, byte for byte; stored parts that must be refused leave the channel as it was; and
// the roads by which the tag changes reach the channel-parameter document.
//
// The parameter handler's stored form and its PARAMETERS exchange belong to the data-set
// persistence; until that is in the build they answer E_NOTIMPL, and the tests that need them
// say so and skip.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channel_test_fixture.h"
#include "stream_test_support.h"

namespace xt::test {
namespace {

class ChannelPersistence : public ChannelTest {
protected:
    void SetUp() override {
        ChannelTest::SetUp();
        Open(0);
    }
    CComBSTR Tag() {
        CComVariant value;
        EXPECT_EQ(S_OK, channel_->GetParameterValue(CComVariant(1000u), &value));
        return value.vt == VT_BSTR ? CComBSTR(value.bstrVal) : CComBSTR();
    }
    HRESULT SetTag(const char16_t* tag) { return channel_->SetParameterValue(CComVariant(1000u), CComVariant(tag)); }
    // The channel's stored part.
    std::vector<BYTE> Saved(BOOL clearDirty = TRUE) {
        TestStream stream;
        EXPECT_EQ(S_OK, channel_->Save(stream, clearDirty));
        return stream.Bytes();
    }
    // The tag as the frame reads it in the channel-parameter document.
    std::u16string DocumentTag() {
        CComBSTR document;
        EXPECT_EQ(S_OK, channel_->GetChannelParameters(nullptr, nullptr, &document));
        const std::u16string text(document.View());
        const std::size_t at = text.find(u"fdt:tag=\"") + 9;
        return text.substr(at, text.find(u'"', at) - at);
    }
};

#define ASSERT_STORED_FORM(bytes) \
    ASSERT_FALSE((bytes).empty()) << "the parameter handler saved no stored form"

// The stored part of the test channel: its tag parameter as one record, then the version word.
std::vector<BYTE> StoredPart(const char* tag, unsigned version = 0x0E00, DWORD status = PS_DEFAULT) {
    std::vector<BYTE> bytes;
    AppendU16(bytes, VT_I4);  // the record count
    AppendU32(bytes, 1);
    AppendU16(bytes, VT_UI4);  // the id
    AppendU32(bytes, 1000);
    AppendU16(bytes, VT_BSTR);  // the value
    AppendBlock(bytes, tag);
    AppendU16(bytes, VT_UI4);  // the status
    AppendU32(bytes, status);
    AppendU32(bytes, version);
    return bytes;
}

TEST_F(ChannelPersistence, TheObjectsPersistenceAnswers) {
    CLSID clsid{};
    ASSERT_EQ(S_OK, channel_->GetClassID(&clsid));
    EXPECT_EQ(CLSID_TestCommChannel, clsid);
    ULARGE_INTEGER size{};
    ASSERT_EQ(S_OK, channel_->GetSizeMax(&size));
    EXPECT_EQ(4u, size.QuadPart);
    EXPECT_EQ(S_FALSE, channel_->IsDirty());
    EXPECT_EQ(S_OK, channel_->InitNew());
    EXPECT_EQ(S_OK, channel_->IsDirty());
    EXPECT_EQ(E_POINTER, channel_->Load(nullptr));
    EXPECT_EQ(E_POINTER, channel_->Save(nullptr, TRUE));
}

TEST_F(ChannelPersistence, SavesItsParametersThenTheVersionWord) {
    ASSERT_EQ(S_OK, channel_->InitNew());
    const std::vector<BYTE> bytes = Saved(FALSE);
    ASSERT_STORED_FORM(bytes);
    EXPECT_EQ(StoredPart("Channel1"), bytes);
    EXPECT_EQ((std::vector<BYTE>{0x00, 0x0E, 0x00, 0x00}), std::vector<BYTE>(bytes.end() - 4, bytes.end()));
    EXPECT_EQ(S_OK, channel_->IsDirty());  // kept when asked to
    Saved(TRUE);
    EXPECT_EQ(S_FALSE, channel_->IsDirty());
}

TEST_F(ChannelPersistence, LoadsWhatItSavedAndTheFrameSeesTheLoadedTag) {
    ASSERT_EQ(S_OK, SetTag(u"Stored"));
    const std::vector<BYTE> bytes = Saved();
    ASSERT_STORED_FORM(bytes);
    EXPECT_EQ(StoredPart("Stored", 0x0E00, PS_DEFAULT | PS_USERCHANGED), bytes);  // a user's value
    ASSERT_EQ(S_OK, SetTag(u"Changed"));
    EXPECT_EQ(u"Changed", DocumentTag());
    ASSERT_EQ(S_OK, channel_->InitNew());
    for (unsigned version : {0x0E00u, 0u}) {  // a version word up to 0x0E00 is ours
        TestStream stream(StoredPart("Stored", version));
        ASSERT_EQ(S_OK, channel_->Load(stream)) << version;
        EXPECT_EQ(bytes.size(), stream.Position());
        EXPECT_EQ(u"Stored", Tag().View());
        EXPECT_EQ(u"Stored", DocumentTag());  // the data-set load is a road to the tag too
        EXPECT_EQ(S_FALSE, channel_->IsDirty());
        ASSERT_EQ(S_OK, SetTag(u"Changed"));
    }
}

// What follows the parameters must read whole: a later writer's version word, or a part cut
// short anywhere, is refused and the channel keeps its tag and its dirty flag.
TEST_F(ChannelPersistence, ARefusedPartLeavesTheChannelAsItWas) {
    const std::vector<BYTE> good = Saved();
    ASSERT_STORED_FORM(good);
    ASSERT_EQ(S_OK, SetTag(u"Before"));
    ASSERT_EQ(S_OK, channel_->InitNew());
    std::vector<std::vector<BYTE>> refused = {StoredPart("Stored", 0x0E01), StoredPart("Stored", 0xFFFFFFFF)};
    const std::vector<BYTE> whole = StoredPart("Stored");
    for (std::size_t n = 0; n < whole.size(); ++n) refused.emplace_back(whole.begin(), whole.begin() + static_cast<long>(n));
    for (const std::vector<BYTE>& bytes : refused) {
        SCOPED_TRACE(bytes.size());
        TestStream stream(bytes);
        const HRESULT hr = channel_->Load(stream);
        EXPECT_TRUE(FAILED(hr) || hr == S_FALSE) << std::hex << hr;
        EXPECT_EQ(u"Before", Tag().View());
        EXPECT_EQ(u"Before", DocumentTag());
        EXPECT_EQ(S_OK, channel_->IsDirty());
    }
    TestStream higher(StoredPart("Stored", 0x0E01));
    EXPECT_EQ(E_FAIL, channel_->Load(higher));
}

// The PARAMETERS exchange is the third road by which the tag changes.
TEST_F(ChannelPersistence, AnImportedTagReachesTheChannelParameterDocument) {
    ASSERT_EQ(S_OK, SetTag(u"Imported"));  // a user's change: exported as transient
    CComBSTR parameters;
    const HRESULT hr = channel_->PutTransientParametersToXml(&parameters);
    ASSERT_EQ(S_OK, hr);
    ASSERT_EQ(S_OK, SetTag(u"Other"));
    EXPECT_EQ(u"Other", DocumentTag());
    ASSERT_EQ(S_OK, channel_->GetTransientParametersFromXml(parameters));
    EXPECT_EQ(u"Imported", Tag().View());
    EXPECT_EQ(u"Imported", DocumentTag());
}

}  // namespace
}  // namespace xt::test
