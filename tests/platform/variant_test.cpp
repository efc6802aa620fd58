/*
 * Checks value ownership in the VARIANT functions and in the CComVariant wrapper. A copy is judged
 * by comparing pointers: an owned string or array must get a new address, while a by-reference
 * value must keep the old one. COM pointers are judged by reference count instead, with NewProbe
 * supplying an object held once by its CComPtr and Refs reading the count after each step.
 * Compile-time checks pin the memory layout and type codes first.
 */
#include "platform/variant.h"

#include <gtest/gtest.h>

#include <cstddef>

#include "platform/ccomvariant.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/safearray.h"

namespace {
static_assert(sizeof(VARIANT) == 24);
static_assert(offsetof(VARIANT, lVal) == 8 && offsetof(VARIANT, bstrVal) == 8);
static_assert(VT_UI8 == 21 && VT_INT == 22 && VT_UINT == 23 && VT_ARRAY == 0x2000 && VT_BYREF == 0x4000);

struct IProbe : IUnknown {
    static constexpr IID iid = MakeGuid("6A1F0002-0000-4000-8000-000000000001");
};
class Probe : public xt::ComClass<IProbe> {};

CComPtr<IUnknown> NewProbe() {
    CComPtr<IUnknown> p;
    EXPECT_EQ(xt::ComObject<Probe>::CreateInstance(nullptr, IUnknown::iid, reinterpret_cast<void**>(&p)), S_OK);
    return p;
}

// IUnknown offers no way to read the count, so this adds a reference and returns what Release
// reports: with one holder the count goes 1, 2, 1. The result is exact only while no other thread
// uses the object.
ULONG Refs(IUnknown* p) {
    p->AddRef();
    return p->Release();
}

TEST(Variant, CopyIsDeep) {
    VARIANT src, dst;
    VariantInit(&src);
    VariantInit(&dst);
    src.vt = VT_BSTR;
    src.bstrVal = SysAllocString(u"text");
    ASSERT_EQ(VariantCopy(&dst, &src), S_OK);
    EXPECT_NE(dst.bstrVal, src.bstrVal);
    EXPECT_EQ(std::u16string(dst.bstrVal), u"text");
    // Copying over a held value frees the old one (ASan would report the leak).
    CComPtr<IUnknown> probe = NewProbe();
    VariantClear(&src);
    src.vt = VT_UNKNOWN;
    src.punkVal = probe;
    // Storing the raw pointer takes no reference, so src gets its own here for the later
    // VariantClear to give back.
    probe->AddRef();
    ASSERT_EQ(VariantCopy(&dst, &src), S_OK);
    EXPECT_EQ(dst.punkVal, probe.p);
    // The three holders are probe, src and dst.
    EXPECT_EQ(Refs(probe), 3u);
    VariantClear(&dst);
    VariantClear(&src);
    EXPECT_EQ(Refs(probe), 1u);
    EXPECT_EQ(dst.vt, VT_EMPTY);
}

TEST(Variant, ArrayOfVariantsCopiesDeep) {
    SAFEARRAY* original = SafeArrayCreateVector(VT_VARIANT, 0, 2);
    CComVariant text(u"inner");
    LONG i = 1;
    ASSERT_EQ(SafeArrayPutElement(original, &i, &text), S_OK);
    CComVariant holder(original);  // a copy: the original is ours to destroy
    EXPECT_EQ(SafeArrayDestroy(original), S_OK);
    CComVariant copy(holder);
    ASSERT_EQ(copy.vt, VT_ARRAY | VT_VARIANT);
    EXPECT_NE(copy.parray, holder.parray);
    CComVariant got;
    // The original array is already destroyed, so the element read here has survived two copies
    // and the end of its first owner.
    ASSERT_EQ(SafeArrayGetElement(copy.parray, &i, &got), S_OK);
    EXPECT_TRUE(got == text);
}

TEST(Variant, CopyIndFollowsTheReference) {
    LONG value = 42;
    VARIANT ref;
    VariantInit(&ref);
    ref.vt = VT_I4 | VT_BYREF;
    ref.plVal = &value;
    CComVariant plain;
    ASSERT_EQ(VariantCopy(&plain, &ref), S_OK);
    EXPECT_EQ(plain.plVal, &value);  // a reference stays a reference
    // plain still holds the reference from the copy above; this call replaces it with the value
    // found through plVal.
    ASSERT_EQ(VariantCopyInd(&plain, &ref), S_OK);
    EXPECT_EQ(plain.vt, VT_I4);
    EXPECT_EQ(plain.lVal, 42);
    BSTR text = SysAllocString(u"by ref");
    ref.vt = VT_BSTR | VT_BYREF;
    ref.pbstrVal = &text;
    ASSERT_EQ(VariantCopyInd(&plain, &ref), S_OK);
    EXPECT_NE(plain.bstrVal, text);
    EXPECT_EQ(std::u16string(plain.bstrVal), u"by ref");
    // A by-reference VARIANT does not own its target, so the string is freed here and ref needs no
    // clearing.
    SysFreeString(text);
}

TEST(Variant, RejectsTypesAVariantCannotHold) {
    // VT_VARIANT is refused on its own, although an array of it is accepted in
    // ArrayOfVariantsCopiesDeep.
    VARTYPE bad[] = {15, VT_VOID, VT_RECORD, VT_VECTOR | VT_I4, VT_ARRAY | VT_EMPTY, VT_VARIANT, 0x8003};
    for (VARTYPE t : bad) {
        VARIANT v, d;
        VariantInit(&v);
        VariantInit(&d);
        v.vt = t;
        EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE) << t;
        EXPECT_EQ(VariantCopy(&d, &v), DISP_E_BADVARTYPE) << t;
    }
}

TEST(CComVariant, ConstructorsGiveWindowsTypes) {
    const DWORD dw = 7;
    const LONG l = -7;
    struct Case {
        CComVariant v;
        VARTYPE vt;
    } cases[] = {{CComVariant(true), VT_BOOL},    {CComVariant(dw), VT_UI4},         {CComVariant(l), VT_I4},
                 {CComVariant(BYTE{1}), VT_UI1},  {CComVariant(SHORT{1}), VT_I2},    {CComVariant(LONGLONG{1}), VT_I8},
                 {CComVariant(ULONGLONG{1}), VT_UI8}, {CComVariant(1.5f), VT_R4},    {CComVariant(1.5), VT_R8},
                 {CComVariant(1.5, VT_DATE), VT_DATE}, {CComVariant(u"w"), VT_BSTR}, {CComVariant("a"), VT_BSTR},
                 {CComVariant(5, VT_ERROR), VT_ERROR}, {CComVariant(5u, VT_UINT), VT_UINT}};
    for (const Case& c : cases) EXPECT_EQ(c.v.vt, c.vt);
    EXPECT_EQ(CComVariant(true).boolVal, VARIANT_TRUE);
    EXPECT_EQ(CComVariant(dw).ulVal, 7u);
    // Byte 0x80 is the euro sign in Windows code page 1252, so a conversion as UTF-8 or Latin-1
    // would fail here.
    EXPECT_EQ(std::u16string(CComVariant("\x80").bstrVal), u"\u20AC");
}

TEST(CComVariant, AttachDetachAndAssign) {
    CComPtr<IUnknown> probe = NewProbe();
    CComVariant a(probe.p);
    EXPECT_EQ(Refs(probe), 2u);
    VARIANT raw;
    VariantInit(&raw);
    // Detach moves the reference into raw without counting, which leaves a empty.
    ASSERT_EQ(a.Detach(&raw), S_OK);
    EXPECT_EQ(a.vt, VT_EMPTY);
    CComVariant b;
    ASSERT_EQ(b.Attach(&raw), S_OK);
    EXPECT_EQ(raw.vt, VT_EMPTY);
    // Assigning a number must first release the pointer b holds, which takes the count from 2 to
    // 1.
    b = 3;
    EXPECT_EQ(Refs(probe), 1u);
    EXPECT_EQ(b.vt, VT_I4);
    b = CComBSTR(u"x");
    BSTR out = nullptr;
    ASSERT_EQ(b.CopyTo(&out), S_OK);
    EXPECT_EQ(std::u16string(out), u"x");
    SysFreeString(out);
}
}  // namespace
