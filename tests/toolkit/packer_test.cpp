// Records packed into VARIANT arrays, lists of records, and packed records in streams.
#include <gtest/gtest.h>

#include <list>
#include <vector>

#include "platform/ccomvariant.h"
#include "platform/safearray.h"
#include "stream_test_support.h"
#include "xtfdt_serialization.h"

using xt::test::Append;
using xt::test::AppendBlock;
using xt::test::AppendU32;
using xt::test::TestStream;

namespace {
// Packs to an array of zero elements. On unpack it consumes nothing, so it succeeds on a longer
// array without looking at its elements.
struct Empty : CxtVAPacker {
    bool Serialize() override { return true; }
};

// Has a member of each kind the test packs. The order of the fields in Serialize fixes the element
// index the tests use: flag is 0, dword is 2, text is 4, nested is 6.
struct Everything : CxtVAPacker {
    bool flag = false;
    BYTE byte = 0;
    DWORD dword = 0;
    LONG number = 0;
    CComBSTR text;
    CComVariant any;
    SProgressEvent nested;
    bool Serialize() override {
        // The same chain runs for packing and for unpacking. It stops at the first field that
        // fails, so the fields after it are not touched; changing the order changes the packed
        // layout in both directions.
        return SerializeField(flag) && SerializeField(byte) && SerializeField(dword) && SerializeField(number) &&
               SerializeField(text) && SerializeField(any) && SerializeField(nested);
    }
};

// SafeArrayGetElement copies the VARIANT out, so the result owns its text or nested array and does
// not depend on packed staying alive. A failed read is reported and gives an empty variant.
CComVariant Element(const VARIANT& packed, LONG index) {
    CComVariant element;
    EXPECT_EQ(SafeArrayGetElement(packed.parray, &index, &element), S_OK);
    return element;
}

// SafeArrayPutElement stores a copy and releases the element it overwrites, so value still frees
// its own content on return. A failed ASSERT leaves only this helper, not the calling test.
void Replace(VARIANT& packed, LONG index, CComVariant value) {
    ASSERT_EQ(SafeArrayPutElement(packed.parray, &index, &value), S_OK);
}

TEST(CxtVAPacker, ElementsByMemberType) {
    Everything record;
    record.flag = true;
    record.byte = 0xAB;
    record.dword = 4000000000u;
    record.number = -5;
    // The length is passed because a constructor that takes only the pointer would stop at the
    // NUL.
    record.text = CComBSTR(3, u"a\0b");
    record.any = CComVariant(2.5);
    record.nested.m_bsTitle = u"t";
    record.nested.m_nPercent = 50;
    CComVariant packed;
    ASSERT_TRUE(record.ToVariant(&packed));
    ASSERT_EQ(packed.vt, VT_ARRAY | VT_VARIANT);
    ASSERT_EQ(packed.parray->rgsabound[0].cElements, 7u);
    EXPECT_EQ(Element(packed, 0), CComVariant(true));
    // VARIANT_TRUE has all 16 bits set, which reads as -1. A packed 1 would also be non-zero, but
    // it is not the form expected here.
    EXPECT_EQ(Element(packed, 0).boolVal, -1);
    EXPECT_EQ(Element(packed, 1), CComVariant(static_cast<BYTE>(0xAB)));
    EXPECT_EQ(Element(packed, 2), CComVariant(4000000000u));
    EXPECT_EQ(Element(packed, 3), CComVariant(-5));
    EXPECT_EQ(SysStringLen(Element(packed, 4).bstrVal), 3u);  // embedded NUL packed
    EXPECT_EQ(Element(packed, 5), CComVariant(2.5));
    // A nested record takes a single element of the outer array, as an array of its own, rather
    // than spreading its members over several.
    EXPECT_EQ(Element(packed, 6).vt, VT_ARRAY | VT_VARIANT);

    Everything back;
    ASSERT_TRUE(back.FromVariant(packed));
    EXPECT_TRUE(back.flag);
    EXPECT_EQ(back.byte, 0xAB);
    EXPECT_EQ(back.dword, 4000000000u);
    EXPECT_EQ(back.number, -5);
    EXPECT_EQ(back.text.View(), u"a");  // up to the first NUL
    EXPECT_EQ(back.any, CComVariant(2.5));
    EXPECT_EQ(back.nested.m_bsTitle.View(), u"t");
    EXPECT_EQ(back.nested.m_nPercent, 50);

    Everything nullText;
    ASSERT_TRUE(nullText.ToVariant(&packed));
    // A text without a string keeps the type VT_BSTR with a null pointer instead of becoming
    // VT_EMPTY. Unpacking it replaces the "a" that back.text holds from the earlier unpack.
    EXPECT_EQ(Element(packed, 4).vt, VT_BSTR);
    EXPECT_EQ(Element(packed, 4).bstrVal, nullptr);
    ASSERT_TRUE(back.FromVariant(packed));
    EXPECT_EQ(back.text.m_str, nullptr);
}

// Everything, with the number of elements its unpack has not reached.
struct Watched : Everything {
    // Makes the packer's own count available to the test. A stop at element 2 of 7 leaves 5
    // unread, the failing element included.
    ULONG Unread() const { return RemainingElements(); }
};

TEST(CxtVAPacker, NoConversionOnUnpack) {
    Everything record;
    record.flag = true;
    record.byte = 0x5A;
    record.number = 9;
    CComVariant packed;
    ASSERT_TRUE(record.ToVariant(&packed));
    // The number 5 would fit a DWORD, so the refusal comes from the type tag alone.
    Replace(packed, 2, CComVariant(5));  // a DWORD member from a VT_I4
    Watched back;
    // 77 is neither the default 0 nor the packed 5, so finding it afterwards shows that the member
    // was not written.
    back.dword = 77;
    EXPECT_FALSE(back.FromVariant(packed));
    // The members before the failing one keep what they unpacked, the failing one and those
    // after it keep their values, and the index stays on the failing element (element 2 of 7).
    EXPECT_TRUE(back.flag);
    EXPECT_EQ(back.byte, 0x5A);
    EXPECT_EQ(back.dword, 77u);
    EXPECT_EQ(back.number, 0);
    EXPECT_EQ(back.Unread(), 5u);
    Replace(packed, 2, CComVariant(5u));
    // Element 2 has its right type again, which leaves element 0 as the only cause of failure.
    // VT_I2 and VT_BOOL are both 16 bits wide, yet a short 1 is not taken as a flag.
    Replace(packed, 0, CComVariant(static_cast<SHORT>(1)));
    EXPECT_FALSE(back.FromVariant(packed));
    EXPECT_FALSE(back.FromVariant(CComVariant(1)));

    Empty empty;
    CComVariant none;
    ASSERT_TRUE(empty.ToVariant(&none));
    EXPECT_EQ(none.parray->rgsabound[0].cElements, 0u);
    EXPECT_TRUE(empty.FromVariant(packed));  // extra elements are ignored
    EXPECT_FALSE(empty.ToVariant(nullptr));
}

TEST(CxtVAPacker, ListsOfRecords) {
    std::vector<SProgressEvent> list(2);
    list[0].m_bsTitle = u"a";
    list[1].m_nPercent = 7;
    CComVariant packed;
    // Each record becomes one element holding its own array, so the outer bound is the number of
    // records, not of members.
    ASSERT_EQ(PackVector(list, &packed), S_OK);
    EXPECT_EQ(packed.parray->rgsabound[0].cElements, 2u);
    std::list<SProgressEvent> back;
    // The list was packed from a vector and is read into a std::list: the packed form does not
    // depend on the container.
    ASSERT_EQ(UnpackVector(&back, packed), S_OK);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back.front().m_bsTitle.View(), u"a");
    EXPECT_EQ(back.back().m_nPercent, 7);
    // An empty variant stands for a list without records. The call succeeds and removes the two
    // records read before, whereas a variant holding text is an invalid argument.
    EXPECT_EQ(UnpackVector(&back, CComVariant()), S_OK);
    EXPECT_TRUE(back.empty());
    EXPECT_EQ(UnpackVector(&back, CComVariant(u"x")), E_INVALIDARG);
    // The outer array stays valid and only its second element is no record. The first record is
    // therefore already in the list when the call fails.
    Replace(packed, 1, CComVariant(3));
    EXPECT_EQ(UnpackVector(&back, packed), E_FAIL);
    EXPECT_EQ(back.size(), 1u);  // records before the failing element stay
    EXPECT_EQ(PackVector(list, nullptr), E_POINTER);
}

TEST(CxtVAPacker, ArraysOfMoreDimensionsAreRefused) {
    // A record and a list must both refuse this array, and neither target may be changed by the
    // attempt.
    const CComVariant square = xt::test::MakeSquareArray();
    SProgressEvent record;
    EXPECT_FALSE(record.FromVariant(square));
    EXPECT_EQ(record.m_bsTitle.m_str, nullptr);
    std::vector<SProgressEvent> list;
    EXPECT_EQ(UnpackVector(&list, square), E_INVALIDARG);
    EXPECT_TRUE(list.empty());
}

// The two count members must agree with the sizes of their arrays, here 2 entries and 1 layer,
// because ToVariant refuses a record where they differ.
FDT::SxtFDT_FDT_BusCategory SampleCategory() {
    FDT::SxtFDT_FDT_BusCategory category;
    category.m_bsText1 = u"A";
    category.m_bFlag1 = true;
    category.m_dwCommunicationTypeEntryCount = 2;
    category.m_plCommunicationTypeEntryArray = {1, -2};
    category.m_dwPhysicalLayerCount = 1;
    category.m_psPhysicalLayerArray.resize(1);
    category.m_psPhysicalLayerArray[0].m_bsText1 = u"P";
    category.m_psPhysicalLayerArray[0].m_bFlag = true;
    return category;
}

// The packed record in its stream form, worked out by hand from the member order.
std::vector<BYTE> SampleCategoryBytes() {
    // Each value starts with its VARTYPE in two little-endian bytes. 0x200C is VT_ARRAY (0x2000)
    // with VT_VARIANT (0x000C), and the element count follows in four bytes.
    std::vector<BYTE> b = {0x0C, 0x20};
    AppendU32(b, 10);  // 5 members, 2 entries, flag, count, 1 layer
    Append(b, {0x08, 0x00});
    AppendBlock(b, "A");
    // VT_BOOL is 0x000B, and true is written as the 16-bit VARIANT_TRUE, FF FF.
    Append(b, {0x0B, 0x00, 0xFF, 0xFF});
    Append(b, {0x08, 0x00, 0x00, 0x00, 0x00, 0x00});  // null text
    Append(b, {0x0B, 0x00, 0x00, 0x00});
    // The count is a VT_UI4 (0x0013), while the entries after it are VT_I4 (0x0003). The second
    // entry, -2, is FE FF FF FF in two's complement.
    Append(b, {0x13, 0x00, 0x02, 0x00, 0x00, 0x00});
    Append(b, {0x03, 0x00, 0x01, 0x00, 0x00, 0x00});
    Append(b, {0x03, 0x00, 0xFE, 0xFF, 0xFF, 0xFF});
    Append(b, {0x0B, 0x00, 0x00, 0x00});
    Append(b, {0x13, 0x00, 0x01, 0x00, 0x00, 0x00});
    // The layer is a nested array with its own type tag and count. Its 3 elements are the text
    // "P", a true flag and a null text.
    Append(b, {0x0C, 0x20});
    AppendU32(b, 3);
    Append(b, {0x08, 0x00});
    AppendBlock(b, "P");
    Append(b, {0x0B, 0x00, 0xFF, 0xFF});
    Append(b, {0x08, 0x00, 0x00, 0x00, 0x00, 0x00});
    return b;
}

TEST(PackedRecords, GoldenBytesOfABusCategory) {
    CComVariant packed;
    FDT::SxtFDT_FDT_BusCategory category = SampleCategory();
    ASSERT_TRUE(category.ToVariant(&packed));
    TestStream stream;
    ASSERT_EQ(WriteVariantToStream(stream, packed), S_OK);
    EXPECT_EQ(stream.Bytes(), SampleCategoryBytes());

    // Reads the bytes made by hand instead of those just written, so a mistake shared by writer
    // and reader cannot cancel out.
    TestStream input(SampleCategoryBytes());
    CComVariant read;
    ASSERT_EQ(ReadVariantFromStream(input, &read), S_OK);
    FDT::SxtFDT_FDT_BusCategory back;
    ASSERT_TRUE(back.FromVariant(read));
    EXPECT_EQ(back.m_plCommunicationTypeEntryArray, (std::vector<LONG>{1, -2}));
    ASSERT_EQ(back.m_psPhysicalLayerArray.size(), 1u);
    EXPECT_EQ(back.m_psPhysicalLayerArray[0].m_bsText1.View(), u"P");
    EXPECT_TRUE(back.m_psPhysicalLayerArray[0].m_bFlag);

    SProgressEvent progress;
    progress.m_bsTitle = u"T";
    progress.m_nPercent = 3;
    progress.m_bShow = true;
    CComVariant packedProgress;
    ASSERT_TRUE(progress.ToVariant(&packedProgress));
    std::vector<BYTE> expected = {0x0C, 0x20, 0x03, 0x00, 0x00, 0x00, 0x08, 0x00};
    AppendBlock(expected, "T");
    Append(expected, {0x03, 0x00, 0x03, 0x00, 0x00, 0x00, 0x0B, 0x00, 0xFF, 0xFF});
    TestStream progressStream;
    ASSERT_EQ(WriteVariantToStream(progressStream, packedProgress), S_OK);
    EXPECT_EQ(progressStream.Bytes(), expected);
}

TEST(PackedRecords, CountsFromOutsideAreBounded) {
    FDT::SxtFDT_FDT_BusCategory category = SampleCategory();
    CComVariant packed;
    ASSERT_TRUE(category.ToVariant(&packed));
    // With 3, the third entry would have to come from element 7, which is the VT_BOOL flag. At
    // four bytes an entry, 0x40000000 entries make 2^32 bytes, which wraps to 0 in 32 bits, so a
    // size computed that way would look small.
    for (DWORD count : {3u, 0x40000000u, 0xFFFFFFFFu}) {
        Replace(packed, 4, CComVariant(count));  // the entry count
        FDT::SxtFDT_FDT_BusCategory back;
        EXPECT_FALSE(back.FromVariant(packed)) << count;
    }
    // Restores the true entry count, so that the layer count at element 8 is the only wrong one.
    // Just one element follows it.
    Replace(packed, 4, CComVariant(2u));
    Replace(packed, 8, CComVariant(0x40000000u));  // the layer count
    FDT::SxtFDT_FDT_BusCategory back;
    EXPECT_FALSE(back.FromVariant(packed));
    // A count that does not match its array is not packed.
    category.m_dwCommunicationTypeEntryCount = 5;
    EXPECT_FALSE(category.ToVariant(&packed));
}
}  // namespace
