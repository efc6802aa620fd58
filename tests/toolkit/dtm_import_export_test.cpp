// The DTM's import and export as the frame makes them: the values document written to the
// frame's stream as 8-bit text in one write and read back, refused outside configured, for an
// observer and without a stream; a stream whose size no values document has is refused before
// anything is read; a character the 8-bit code page lacks travels as a character reference; a
// value no XML document can hold, or a stream that takes no write, fails the export.
#include <string>

#include "dtm_lifecycle_fixture.h"
#include "stream_test_support.h"
#include "variant_text.h"

namespace xt::test {
namespace {

// A stream that tells the size a test gives, takes no write (as a full medium) and records what
// is asked of it.
class SizedStream : public xt::ComClass<IStream, xt::Inherited<ISequentialStream>> {
public:
    ULONGLONG size = 0;
    int reads = 0;
    int writes = 0;
    HRESULT Read(void*, ULONG, ULONG* pcbRead) override {
        ++reads;
        if (pcbRead) *pcbRead = 0;
        return S_OK;
    }
    HRESULT Write(const void*, ULONG, ULONG* pcbWritten) override {
        ++writes;
        if (pcbWritten) *pcbWritten = 0;
        return STG_E_MEDIUMFULL;
    }
    HRESULT Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT Commit(DWORD) override { return E_NOTIMPL; }
    HRESULT Revert() override { return E_NOTIMPL; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT Stat(STATSTG* stat, DWORD) override {
        stat->cbSize.QuadPart = size;
        return S_OK;
    }
    HRESULT Clone(IStream**) override { return E_NOTIMPL; }
};

class ImportExportTest : public LifecycleTest {
protected:
    std::pair<HRESULT, VARIANT_BOOL> Export(IStream* stream) {
        VARIANT_BOOL vb = VARIANT_FALSE;
        const HRESULT hr = OnFrame([&] { return ImportExport()->Export(stream, &vb); });
        return {hr, vb};
    }
    std::pair<HRESULT, VARIANT_BOOL> Import(IStream* stream) {
        VARIANT_BOOL vb = VARIANT_FALSE;
        const HRESULT hr = OnFrame([&] { return ImportExport()->Import(stream, &vb); });
        return {hr, vb};
    }
    CComPtr<IDtmImportExport> ImportExport() {
        CComPtr<IDtmImportExport> sp;
        dtm_->QueryInterface(IID_IDtmImportExport, reinterpret_cast<void**>(&sp));
        return sp;
    }
    std::u16string Tag() {
        CComVariant tag;
        Dtm().GetParamValue(1, &tag);
        return tag.vt == VT_BSTR ? std::u16string(tag.bstrVal, SysStringLen(tag.bstrVal)) : u"?";
    }
    static std::string Text(const std::vector<BYTE>& bytes) { return std::string(bytes.begin(), bytes.end()); }
    // The tag after another was set and the stream was imported from `at`.
    std::u16string TagImportedFrom(const TestStream& stream, LONGLONG at) {
        Dtm().SetParamValue(1, CComVariant(u"other"));
        stream.Seek(at);
        EXPECT_EQ(std::make_pair(S_OK, VARIANT_TRUE), Import(stream));
        return Tag();
    }
};

// The stream holds the handler's values document byte for byte in the 8-bit code page, without a
// NUL, in one write at the stream's position; rewound, it is read back into the values.
TEST_F(ImportExportTest, ExportWritesTheValuesDocumentAndImportReadsItBack) {
    Configured(vsFDT_1_2);
    Dtm().SetParamValue(1, CComVariant(u"Caf\u00e9 <1>"));
    CComBSTR expected;
    ASSERT_EQ(S_OK, Dtm().ExportParamValuesAsXML(&expected.m_str));
    TestStream stream(std::vector<BYTE>{'X'});
    stream.Seek(1);
    ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE), Export(stream));
    const std::string bytes = Text(stream.Bytes());
    EXPECT_EQ("X" + xt::Utf16ToAnsi(expected.View()), bytes);
    EXPECT_EQ(0u, bytes.find("X<?xml version=\"1.0\"?> \r\n<PARAMETERS> \r\n"));
    EXPECT_NE(std::string::npos, bytes.find("<Parameter \r\n\tid    =\"1\" \r\n\tname  =\"")) << bytes;
    EXPECT_NE(std::string::npos, bytes.find("\tvalue =\"Caf\xe9 &lt;1&gt;\" \r\n/> \r\n")) << bytes;
    EXPECT_EQ(std::string::npos, bytes.find('\0'));

    EXPECT_EQ(u"Caf\u00e9 <1>", TagImportedFrom(stream, 1));
}

// A character the code page lacks is written as a character reference, not as "?", and comes
// back as itself; the document is still what the handler's import reads.
TEST_F(ImportExportTest, ACharacterTheCodePageLacksTravelsAsAReference) {
    Configured(vsFDT_1_2);
    Dtm().SetParamValue(1, CComVariant(u"\u03a9-12 \U0001F600"));
    TestStream stream;
    ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE), Export(stream));
    const std::string bytes = Text(stream.Bytes());
    EXPECT_NE(std::string::npos, bytes.find("\tvalue =\"&#937;-12 &#128512;\"")) << bytes;
    EXPECT_EQ(std::string::npos, bytes.find("?-12")) << bytes;
    EXPECT_EQ(u"\u03a9-12 \U0001F600", TagImportedFrom(stream, 0));
}

// A value holding a character no XML 1.0 document can hold would make a stream the import
// refuses whole: the export fails and writes nothing. Characters at the edges of what XML holds
// are exported and come back; a lone surrogate, which the values document already writes as the
// replacement character, comes back as that.
TEST_F(ImportExportTest, AnExportTheImportCannotReadFails) {
    Configured(vsFDT_1_2);
    const std::u16string refused[] = {u"a\u0001b", u"a\uFFFEb", u"a\uFFFF", u"a\x001F", u"\x000B"};
    for (std::size_t i = 0; i < std::size(refused); ++i) {
        Dtm().SetParamValue(1, CComVariant(refused[i].c_str()));
        TestStream stream;
        EXPECT_EQ(std::make_pair(S_FALSE, VARIANT_FALSE), Export(stream)) << "case " << i;
        EXPECT_TRUE(stream.Bytes().empty());
    }
    const std::u16string edges = u"\u0020\uD7FF\uE000\uFFFD\U00010000\U0010FFFF";
    Dtm().SetParamValue(1, CComVariant(edges.c_str()));
    TestStream stream;
    ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE), Export(stream));
    EXPECT_EQ(edges, TagImportedFrom(stream, 0));
    Dtm().SetParamValue(1, CComVariant(u"a\xD800" u"b"));
    TestStream lone;
    ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE), Export(lone));
    EXPECT_EQ(u"a\uFFFDb", TagImportedFrom(lone, 0));
}

// A stream that takes no write fails the export.
TEST_F(ImportExportTest, AStreamThatTakesNoWriteFailsTheExport) {
    Configured(vsFDT_1_2);
    CComPtr<xt::ComObject<SizedStream>> stream;
    xt::ComObject<SizedStream>::CreateInstance(&stream.p);
    EXPECT_EQ(std::make_pair(S_FALSE, VARIANT_FALSE), Export(static_cast<IStream*>(stream.p)));
    EXPECT_EQ(1, stream->writes);
}

// A stream at its end gives the handler's import an empty text; the answer is that import's.
TEST_F(ImportExportTest, AStreamAtItsEndImportsAnEmptyText) {
    Configured(vsFDT_1_2);
    Dtm().SetParamValue(1, CComVariant(u"kept"));
    const HRESULT handler = Dtm().ImportParamValuesAsXML(CComBSTR(0, u""));
    TestStream stream(std::vector<BYTE>{'<', 'x', '/', '>'});
    stream.Seek(4);
    EXPECT_EQ(SUCCEEDED(handler) ? std::make_pair(S_OK, VARIANT_TRUE) : std::make_pair(S_FALSE, VARIANT_FALSE),
              Import(stream));
    EXPECT_EQ(u"kept", Tag());
}

// Refused with S_FALSE in every state but configured, for an observer and without a stream;
// E_POINTER without a result. Nothing is written then.
TEST_F(ImportExportTest, BothAreRefusedOutsideConfiguredForAnObserverAndWithoutAStream) {
    Configured(vsFDT_1_2);
    TestStream stream;
    for (EDtmState state : {dsONLINE, dsCOMMUNICATIONSET, dsRUNNING}) {
        Dtm().PlaceInState(state);
        EXPECT_EQ(std::make_pair(S_FALSE, VARIANT_FALSE), Export(stream)) << state;
        EXPECT_EQ(std::make_pair(S_FALSE, VARIANT_FALSE), Import(stream)) << state;
    }
    Dtm().PlaceInState(dsCONFIGURED);
    EXPECT_EQ(std::make_pair(S_FALSE, VARIANT_FALSE), Export(nullptr));
    EXPECT_EQ(std::make_pair(S_FALSE, VARIANT_FALSE), Import(nullptr));
    EXPECT_EQ(E_POINTER, ImportExport()->Export(stream, nullptr));
    EXPECT_EQ(E_POINTER, ImportExport()->Import(stream, nullptr));
    ASSERT_EQ(S_OK, Dtm().CheckUserLevel(CComVariant(u"observer")));
    EXPECT_EQ(std::make_pair(S_FALSE, VARIANT_FALSE), Export(stream));
    EXPECT_EQ(std::make_pair(S_FALSE, VARIANT_FALSE), Import(stream));
    EXPECT_TRUE(stream.Bytes().empty());
}

// A stream that claims more than a values document can hold (its size wrapping 32 bits, or cut
// by them) is refused before anything is read.
TEST_F(ImportExportTest, AStreamTooLargeIsRefusedUnread) {
    Configured(vsFDT_1_2);
    for (ULONGLONG size : {0xFFFFFFFFull, 0x100000010ull, (64ull << 20) + 1}) {
        CComPtr<xt::ComObject<SizedStream>> stream;
        xt::ComObject<SizedStream>::CreateInstance(&stream.p);
        stream->size = size;
        EXPECT_EQ(std::make_pair(S_FALSE, VARIANT_FALSE), Import(static_cast<IStream*>(stream.p))) << size;
        EXPECT_EQ(0, stream->reads) << size;
    }
    CComPtr<xt::ComObject<SizedStream>> small;
    xt::ComObject<SizedStream>::CreateInstance(&small.p);
    small->size = 16;
    Import(static_cast<IStream*>(small.p));
    EXPECT_EQ(1, small->reads);
}

}  // namespace
}  // namespace xt::test
