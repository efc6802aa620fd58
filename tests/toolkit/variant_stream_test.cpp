// The VARIANT stream form: golden bytes of every type, the string block and its limits, and
// malformed streams failing cleanly.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/ccomvariant.h"
#include "platform/persist.h"
#include "platform/safearray.h"
#include "stream_test_support.h"
#include "xtfdt_functions_hex.h"
#include "xtfdt_serialization.h"
#include "xtfdt_stream_form.h"
#include "xtfdt_variant.h"

using xt::test::Append;
using xt::test::AppendBlock;
using xt::test::AppendU16;
using xt::test::AppendU32;
using xt::test::MakeArray;
using xt::test::TestStream;

namespace {
// Returns the bytes even when the write fails, so a test can check how much reached the stream
// before the error. The expected result is checked here, not by the caller.
std::vector<BYTE> Written(const VARIANT& value, HRESULT expected = S_OK) {
    TestStream stream;
    EXPECT_EQ(WriteVariantToStream(stream, value), expected);
    return stream.Bytes();
}

// Builds the array by way of hex text. An empty vector gives an array of zero elements, which the
// golden cases rely on.
CComVariant ByteArrayOf(std::vector<BYTE> bytes) {
    CComVariant v;
    std::u16string hex = xt::fdt::HexText(bytes.data(), bytes.size());
    HexBstrToByteArray(&v, CComBSTR(hex.c_str()), TRUE);
    return v;
}

// One value with the exact bytes it must produce. The bytes begin with the 16-bit type tag, low
// byte first, and the payload follows.
struct Golden {
    const char* name;
    CComVariant value;
    std::vector<BYTE> bytes;
};

std::vector<Golden> GoldenCases() {
    std::vector<Golden> cases;
    auto add = [&](const char* name, CComVariant value, std::vector<BYTE> bytes) {
        cases.push_back({name, std::move(value), std::move(bytes)});
    };
    add("I4 5", CComVariant(5), {0x03, 0x00, 0x05, 0x00, 0x00, 0x00});
    add("I1", CComVariant(static_cast<char>(-2)), {0x10, 0x00, 0xFE});
    add("UI1", CComVariant(static_cast<BYTE>(0xAB)), {0x11, 0x00, 0xAB});
    add("I2", CComVariant(static_cast<SHORT>(-2)), {0x02, 0x00, 0xFE, 0xFF});
    add("UI2", CComVariant(static_cast<USHORT>(0x1234)), {0x12, 0x00, 0x34, 0x12});
    // True is stored as VARIANT_TRUE, which is -1 in 16 bits, hence FF FF and not 01 00.
    add("BOOL", CComVariant(true), {0x0B, 0x00, 0xFF, 0xFF});
    add("UI4", CComVariant(0x01020304u), {0x13, 0x00, 0x04, 0x03, 0x02, 0x01});
    add("INT", CComVariant(-1, VT_INT), {0x16, 0x00, 0xFF, 0xFF, 0xFF, 0xFF});
    add("UINT", CComVariant(7u, VT_UINT), {0x17, 0x00, 0x07, 0x00, 0x00, 0x00});
    add("ERROR", CComVariant(static_cast<int>(0x80004005u), VT_ERROR), {0x0A, 0x00, 0x05, 0x40, 0x00, 0x80});
    add("R4", CComVariant(1.0f), {0x04, 0x00, 0x00, 0x00, 0x80, 0x3F});
    add("R8", CComVariant(1.0), {0x05, 0x00, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F});
    add("DATE", CComVariant(2.5, VT_DATE), {0x07, 0x00, 0, 0, 0, 0, 0, 0, 0x04, 0x40});
    CY cy{};
    // A CY counts ten-thousandths, so 10000 is one currency unit. In hex it is 0x2710, stored as
    // 10 27 and six zero bytes.
    cy.int64 = 10000;
    add("CY", CComVariant(cy), {0x06, 0x00, 0x10, 0x27, 0, 0, 0, 0, 0, 0});
    add("I8", CComVariant(static_cast<LONGLONG>(-1)), {0x14, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    add("UI8", CComVariant(static_cast<ULONGLONG>(0x0102030405060708ull)), {0x15, 0x00, 8, 7, 6, 5, 4, 3, 2, 1});
    // The count is in bytes and includes the terminator: two characters of two bytes plus two for
    // the terminator make 6.
    std::vector<BYTE> ab = {0x08, 0x00, 0x06, 0x00, 0x00, 0x00, 0x41, 0x00, 0x42, 0x00, 0x00, 0x00};
    add("BSTR AB", CComVariant(u"AB"), ab);
    CComVariant nullText;
    nullText.vt = VT_BSTR;
    // A null BSTR is a zero count with nothing after it, which keeps it apart from an empty text,
    // whose count is 2 for the terminator.
    add("BSTR null", nullText, {0x08, 0x00, 0x00, 0x00, 0x00, 0x00});
    // VT_EMPTY still carries a string block after its tag, and the reader has to consume it to end
    // at the right position.
    std::vector<BYTE> empty = {0x00, 0x00};
    AppendBlock(empty, "");
    add("EMPTY", CComVariant(), empty);
    CComVariant dec;
    CComVariant decText(u"-1.5");
    // The decimal is made by converting text, and its stream form is text again, held in a string
    // block.
    VariantChangeType(&dec, &decText, 0, VT_DECIMAL);
    std::vector<BYTE> decimal = {0x0E, 0x00};
    AppendBlock(decimal, "-1.5");
    add("DECIMAL", dec, decimal);
    // A byte array does not use the count-and-elements form of the other arrays. After the tag
    // 0x2011 comes a single string block with the bytes as hex text.
    std::vector<BYTE> bytes = {0x11, 0x20};
    AppendBlock(bytes, "01AB");
    add("UI1 array", ByteArrayOf({0x01, 0xAB}), bytes);
    std::vector<BYTE> noBytes = {0x11, 0x20};
    AppendBlock(noBytes, "");
    add("empty UI1 array", ByteArrayOf({}), noBytes);
    // Elements of a VARIANT array carry their own tags, since their types may differ: the count 2,
    // then a whole I4 form, then a whole BSTR form.
    std::vector<BYTE> variants = {0x0C, 0x20, 0x02, 0x00, 0x00, 0x00, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x08, 0x00};
    AppendBlock(variants, "x");
    add("VARIANT array", MakeArray(VT_VARIANT, {CComVariant(1), CComVariant(u"x")}), variants);
    // In a typed array the element type stands once in the array tag, so the values follow the
    // count without tags of their own.
    std::vector<BYTE> ints = {0x03, 0x20, 0x02, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00};
    add("I4 array", MakeArray(VT_I4, {CComVariant(3), CComVariant(4)}), ints);
    add("empty I4 array", MakeArray(VT_I4, {}), {0x03, 0x20, 0x00, 0x00, 0x00, 0x00});
    add("empty VARIANT array", MakeArray(VT_VARIANT, {}), {0x0C, 0x20, 0x00, 0x00, 0x00, 0x00});
    // Text elements are string blocks of varying size, one after another, again without tags.
    std::vector<BYTE> texts = {0x08, 0x20, 0x02, 0x00, 0x00, 0x00};
    AppendBlock(texts, "a");
    AppendBlock(texts, "bc");
    add("BSTR array", MakeArray(VT_BSTR, {CComVariant(u"a"), CComVariant(u"bc")}), texts);
    std::vector<BYTE> object = {0x0D, 0x00};
    // A null object is the tag and a class id of 16 zero bytes, 18 bytes in all.
    object.resize(18, 0);
    CComVariant nullObject;
    nullObject.vt = VT_UNKNOWN;
    add("null UNKNOWN", nullObject, object);
    // Changing the shared vector is fine here because add takes its arguments by value, so the
    // UNKNOWN case keeps its own copy.
    object[0] = 0x09;
    nullObject.vt = VT_DISPATCH;
    add("null DISPATCH", nullObject, object);
    return cases;
}

TEST(VariantStream, GoldenBytesAndRoundTrip) {
    for (const Golden& c : GoldenCases()) {
        EXPECT_EQ(Written(c.value), c.bytes) << c.name;
        TestStream stream(c.bytes);
        // The 99 must be replaced, so a read that reports success without storing anything is
        // caught by the type check or the rewrite below.
        CComVariant back(99);
        const HRESULT hr = ReadVariantFromStream(stream, &back);
        if (c.value.vt == (VT_ARRAY | VT_UI1) && c.value.parray->rgsabound[0].cElements == 0) {
            EXPECT_EQ(hr, S_FALSE) << c.name;  // an empty byte array reads back as nothing
            EXPECT_EQ(back.vt, VT_EMPTY);
            continue;
        }
        ASSERT_EQ(hr, S_OK) << c.name;
        // The reader must consume exactly its own bytes. Values nested in an array follow each
        // other directly, so one byte too many or too few would shift the next one.
        EXPECT_EQ(stream.Position(), c.bytes.size()) << c.name;
        EXPECT_EQ(back.vt, c.value.vt) << c.name;
        // Writing the value again compares contents of any type, arrays and texts included,
        // without a comparison for each type.
        EXPECT_EQ(Written(back), c.bytes) << c.name;
    }
}

TEST(VariantStream, WriteFailures) {
    // Two dimensions have no stream form. The tag goes out before the shape is checked, so the
    // failed write leaves two bytes behind.
    SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
    CComVariant square;
    square.vt = VT_ARRAY | VT_I4;
    square.parray = SafeArrayCreate(VT_I4, 2, bounds);
    EXPECT_EQ(Written(square, E_INVALIDARG), (std::vector<BYTE>{0x03, 0x20}));  // after the tag
    CComVariant null;
    null.vt = VT_NULL;
    // VT_NULL fails the same way: its tag is already written when the type turns out to have no
    // payload form.
    EXPECT_EQ(Written(null, DISP_E_TYPEMISMATCH), (std::vector<BYTE>{0x01, 0x00}));
    // For an array whose element type cannot be written, only the result is checked here, not the
    // bytes left behind.
    CComVariant decimals;
    decimals.vt = VT_ARRAY | VT_DECIMAL;
    decimals.parray = SafeArrayCreateVector(VT_DECIMAL, 0, 1);
    Written(decimals, E_INVALIDARG);
    EXPECT_EQ(WriteVariantToStream(nullptr, CComVariant(1)), E_INVALIDARG);
}

TEST(StringBlock, LimitsAndTheRewind) {
    // The count must be large enough for a terminator, must not exceed 0x100000 and must match
    // data that ends in one. A count over the limit gives E_ACCESSDENIED, so callers can tell it
    // from the E_FAIL of a damaged or short block.
    const struct {
        std::vector<BYTE> bytes;
        HRESULT hr;
    } cases[] = {
        {{0, 0, 0, 0}, S_OK},                              // null string
        {{2, 0, 0, 0, 0, 0}, S_OK},                        // empty string
        {{1, 0, 0, 0, 0}, E_FAIL},                         // 1 byte
        {{0x01, 0x00, 0x10, 0x00}, E_ACCESSDENIED},        // 0x100001
        {{0xFF, 0xFF, 0xFF, 0xFF}, E_ACCESSDENIED},
        {{0x00, 0x00, 0x10, 0x00, 0, 0}, E_FAIL},          // 0x100000: allowed, but the stream ends
        {{4, 0, 0, 0, 0x41, 0x00, 0x01, 0x00}, E_FAIL},    // no terminator
        {{4, 0, 0, 0, 0x41}, E_FAIL},                      // short read
        {{4, 0}, E_FAIL},                                  // short count
    };
    for (const auto& c : cases) {
        // Two leading bytes make the start of the block differ from the start of the stream, so a
        // rewind to zero would not pass for a rewind to the block.
        std::vector<BYTE> bytes = {0xEE, 0xEE};  // something before the block
        bytes.insert(bytes.end(), c.bytes.begin(), c.bytes.end());
        TestStream stream(bytes);
        stream.Seek(2);
        // A deliberately invalid pointer: a successful read must overwrite it, with null for the
        // null string, before SysFreeString is called below.
        BSTR text = reinterpret_cast<BSTR>(1);
        EXPECT_EQ(xt::fdt::ReadStringBlock(stream, &text), c.hr) << c.bytes.size();
        if (SUCCEEDED(c.hr)) {
            EXPECT_EQ(stream.Position(), bytes.size());
            SysFreeString(text);
        } else {
            EXPECT_EQ(stream.Position(), 2u);  // back where the block began
        }
    }
}

TEST(VariantStream, TooLongTextLeavesEmptyAndRewindsToTheTag) {
    // One filler byte, the BSTR tag at position 1 and the count 0x100001 at position 3. The two
    // readers differ in which of these positions they return to.
    std::vector<BYTE> bytes = {0xEE, 0x08, 0x00, 0x01, 0x00, 0x10, 0x00};
    TestStream stream(bytes);
    stream.Seek(1);
    CComVariant value(5);
    EXPECT_EQ(ReadVariantFromStream(stream, &value), E_ACCESSDENIED);
    EXPECT_EQ(value.vt, VT_EMPTY);
    EXPECT_EQ(stream.Position(), 1u);

    // CFdtVariant goes back to the block only.
    stream.Seek(1);
    // Here the tag stays consumed, so the position ends at 1 + 2 = 3, whereas
    // ReadVariantFromStream above went back to 1.
    CFdtVariant fdt(5u);
    EXPECT_EQ(fdt.ReadFromStream(stream), E_ACCESSDENIED);
    EXPECT_EQ(fdt.vt, VT_EMPTY);
    EXPECT_EQ(stream.Position(), 3u);
    std::vector<BYTE> one = {0x08, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00};
    TestStream oneByte(one);
    EXPECT_EQ(fdt.ReadFromStream(oneByte), E_FAIL);
}

// A stream form that nests a VARIANT array `depth` times around a VT_I4.
std::vector<BYTE> Nested(int depth) {
    // Each level adds six bytes, the tag 0x200C and a count of 1, and the innermost VT_I4 adds six
    // more. Depth 100000 therefore makes 600006 bytes.
    std::vector<BYTE> bytes;
    for (int i = 0; i < depth; ++i) Append(bytes, {0x0C, 0x20, 0x01, 0x00, 0x00, 0x00});
    Append(bytes, {0x03, 0x00, 0x07, 0x00, 0x00, 0x00});
    return bytes;
}

TEST(VariantStream, MalformedStreamsFailCleanly) {
    // Every prefix of every valid form fails (or, for whole values, succeeds) without reading past the end.
    for (const Golden& c : GoldenCases()) {
        // The loop stops before the full length, so each stream lacks at least its last byte and
        // the read has to fail.
        for (std::size_t n = 0; n < c.bytes.size(); ++n) {
            TestStream stream(std::vector<BYTE>(c.bytes.begin(), c.bytes.begin() + static_cast<long>(n)));
            CComVariant value(1);
            EXPECT_TRUE(FAILED(ReadVariantFromStream(stream, &value))) << c.name << " prefix " << n;
            EXPECT_EQ(value.vt, VT_EMPTY) << c.name << " prefix " << n;
            // CFdtVariant reads the same prefix after a rewind. For arrays the check is looser and
            // accepts a value that is not empty.
            CFdtVariant fdt(1u);
            stream.Seek(0);
            if (n < c.bytes.size()) fdt.ReadFromStream(stream);
            EXPECT_TRUE(fdt.vt == VT_EMPTY || c.value.vt & VT_ARRAY) << c.name;
        }
        // Every length and count field flipped to large values.
        for (std::size_t at = 2; at + 4 <= c.bytes.size(); ++at) {
            // The four bytes move through the payload one offset at a time, so they hit counts,
            // text and nested tags alike. 0x00100000 is the largest block allowed, and 0x40000000
            // elements of four bytes make 2^32, which wraps to 0 in 32-bit arithmetic.
            for (unsigned flipped : {0xFFFFFFFFu, 0x7FFFFFFFu, 0x00100000u, 0x40000000u}) {
                std::vector<BYTE> bytes = c.bytes;
                std::memcpy(&bytes[at], &flipped, 4);
                TestStream stream(bytes);
                CComVariant value;
                // The result is ignored because some changes, such as those inside a plain number,
                // still give a valid form.
                ReadVariantFromStream(stream, &value);  // must not crash, leak or over-read
            }
        }
    }
    // Huge element counts are refused before anything is allocated.
    for (VARTYPE element : {VT_I4, VT_R8, VT_BSTR, VT_VARIANT, VT_UNKNOWN}) {
        std::vector<BYTE> bytes;
        AppendU16(bytes, VT_ARRAY | element);
        // Four bytes of data follow a count of 0x40000000, so the count has to be compared with
        // what the stream can still supply.
        AppendU32(bytes, 0x40000000u);
        Append(bytes, {1, 2, 3, 4});
        TestStream stream(bytes);
        CComVariant value;
        EXPECT_EQ(ReadVariantFromStream(stream, &value), E_FAIL) << element;
    }
    // Types a VARIANT cannot hold and other flags.
    for (unsigned tag : {0x4003u, 0x1003u, 0x600Cu, 0x2010u | 0x4000u, 0x0FFFu, 0x000Cu}) {
        // The tags include by-reference and vector flags, an unknown type number, and VT_VARIANT
        // without the array flag, which is valid as an element type but not as a value.
        std::vector<BYTE> bytes;
        AppendU16(bytes, tag);
        // A well-formed block follows the tag, so the failure does not come merely from an empty
        // stream.
        AppendBlock(bytes, "1");
        TestStream stream(bytes);
        CComVariant value;
        EXPECT_TRUE(FAILED(ReadVariantFromStream(stream, &value))) << tag;
        EXPECT_EQ(value.vt, VT_EMPTY) << tag;
    }
}

TEST(VariantStream, NestingIsBounded) {
    // The limit itself is allowed and one level more is refused, which fixes the bound as
    // inclusive.
    TestStream shallow(Nested(xt::fdt::kMaxNestedArrays));
    CComVariant value;
    ASSERT_EQ(ReadVariantFromStream(shallow, &value), S_OK);
    TestStream deep(Nested(xt::fdt::kMaxNestedArrays + 1));
    EXPECT_EQ(ReadVariantFromStream(deep, &value), E_FAIL);
    // The value still held the array from the shallow read, so the failed read must have cleared
    // it.
    EXPECT_EQ(value.vt, VT_EMPTY);
    // Reading nested arrays by recursion without a bound could exhaust the stack on such input.
    // The depth check has to stop it long before the innermost value.
    TestStream veryDeep(Nested(100000));
    EXPECT_EQ(ReadVariantFromStream(veryDeep, &value), E_FAIL);
}

TEST(VariantStream, ObjectsWithAClassIdAreRefused) {
    std::vector<BYTE> bytes = {0x0D, 0x00};
    const GUID some = MakeGuid("12345678-1234-1234-1234-123456789ABC");
    bytes.resize(18);
    // The class id fills bytes 2 to 17. All zeros there would mean a null object, and any other id
    // names an object that the reader does not create.
    std::memcpy(&bytes[2], &some, 16);
    TestStream stream(bytes);
    CComVariant value;
    EXPECT_EQ(ReadVariantFromStream(stream, &value), E_FAIL);
    EXPECT_EQ(value.vt, VT_EMPTY);
    // Both readers must refuse the same bytes, so the second starts again at the tag.
    stream.Seek(0);
    CFdtVariant fdt;
    EXPECT_EQ(fdt.ReadFromStream(stream), E_FAIL);
    EXPECT_EQ(fdt.vt, VT_EMPTY);
}

// An object that saves two bytes after its class id.
struct SavedObject : IPersistStream {
    static constexpr GUID kClass = MakeGuid("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
    // Switches off the IPersistStream answer of QueryInterface, so one object can play both the
    // storable and the unstorable case.
    bool persists = true;
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        *ppv = nullptr;
        // One pointer serves both interfaces, because IPersistStream derives from IUnknown in a
        // single chain.
        if (riid == IID_IUnknown || (persists && riid == IID_IPersistStream)) *ppv = this;
        return *ppv ? S_OK : E_NOINTERFACE;
    }
    // The counts are fixed because the object lives on the test's stack and must not be deleted by
    // a Release.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetClassID(CLSID* clsid) override { return *clsid = kClass, S_OK; }
    HRESULT IsDirty() override { return S_FALSE; }
    HRESULT Load(IStream*) override { return E_NOTIMPL; }
    // Writes just its own two bytes. The class id in front of them comes from the writer, which
    // asks GetClassID for it.
    HRESULT Save(IStream* stream, BOOL) override {
        const BYTE data[2] = {0xCA, 0xFE};
        return stream->Write(data, 2, nullptr);
    }
    HRESULT GetSizeMax(ULARGE_INTEGER* size) override { return size->QuadPart = 2, S_OK; }
};

TEST(VariantStream, ObjectsAreSavedByClassId) {
    SavedObject object;
    // A plain VARIANT has no destructor, so it borrows the stack object without touching its
    // reference count.
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_UNKNOWN;
    value.punkVal = &object;
    std::vector<BYTE> expected = {0x0D, 0x00};
    // Two tag bytes and sixteen for the class id, after which the object's own data begins.
    expected.resize(18);
    std::memcpy(&expected[2], &SavedObject::kClass, 16);
    Append(expected, {0xCA, 0xFE});
    EXPECT_EQ(Written(value), expected);
    TestStream stream(expected);
    CComVariant back;
    EXPECT_EQ(ReadVariantFromStream(stream, &back), E_FAIL);  // stored objects are not created
    // Without IPersistStream there is no class id to ask for, so the write ends after the tag.
    object.persists = false;
    EXPECT_EQ(Written(value, E_NOINTERFACE), (std::vector<BYTE>{0x0D, 0x00}));
}

TEST(StreamToVariantArray, BytesOfAMemoryStreamAndBack) {
    TestStream stream(std::vector<BYTE>{1, 2, 3});
    // The position is moved to 2, yet all three bytes must arrive: the conversion takes the whole
    // stream, not the rest of it.
    stream.Seek(2);
    CComVariant bytes;
    ASSERT_EQ(StreamToVariantArray(stream, &bytes), S_OK);
    EXPECT_EQ(bytes.parray->rgsabound[0].cElements, 3u);
    IStream* copy = nullptr;
    ASSERT_EQ(VariantArrayToStream(bytes, &copy), S_OK);
    EXPECT_EQ(xt::MemoryStream::From(copy)->Content(), (std::vector<BYTE>{1, 2, 3}));
    ULARGE_INTEGER at{};
    // Seeking by zero from the current position only reports it. The new stream must stand at its
    // start, ready to be read.
    copy->Seek(LARGE_INTEGER{0}, STREAM_SEEK_CUR, &at);
    EXPECT_EQ(at.QuadPart, 0u);
    copy->Release();

    TestStream empty;
    CComVariant none;
    // An empty stream gives a byte array of zero elements, not VT_EMPTY, so it can be turned back
    // into a stream below.
    ASSERT_EQ(StreamToVariantArray(empty, &none), S_OK);
    EXPECT_EQ(none.vt, VT_ARRAY | VT_UI1);
    IStream* emptyCopy = nullptr;
    ASSERT_EQ(VariantArrayToStream(none, &emptyCopy), S_OK);
    EXPECT_TRUE(xt::MemoryStream::From(emptyCopy)->Content().empty());
    emptyCopy->Release();
    EXPECT_EQ(VariantArrayToStream(CComVariant(1), &emptyCopy), E_FAIL);
}
}  // namespace
