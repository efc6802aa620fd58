/*
 * Exercises the SAFEARRAY calls: shape and bounds, copying of elements, resizing, locking and deep
 * copies. Elements travel either through the put and get calls, which copy them, or through a raw
 * pointer that is valid between SafeArrayAccessData and SafeArrayUnaccessData. That access locks
 * the array, so it has to be given back before the array can be resized or destroyed.
 */
#include "platform/safearray.h"

#include <gtest/gtest.h>

#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"

namespace {
// Destroying is itself a check: an array still locked at the end of its scope fails the test here.
// unique_ptr skips the deleter for a null pointer.
struct ArrayDeleter {
    void operator()(SAFEARRAY* a) const { EXPECT_EQ(SafeArrayDestroy(a), S_OK); }
};
using Array = std::unique_ptr<SAFEARRAY, ArrayDeleter>;

TEST(SafeArray, BoundsDimensionsAndSizes) {
    SAFEARRAYBOUND bounds[] = {{3, -1}, {2, 10}};  // dimension 1: -1..1, dimension 2: 10..11
    Array a(SafeArrayCreate(VT_I4, 2, bounds));
    ASSERT_TRUE(a);
    EXPECT_EQ(SafeArrayGetDim(a.get()), 2u);
    EXPECT_EQ(SafeArrayGetElemsize(a.get()), 4u);
    LONG lo, hi;
    EXPECT_EQ(SafeArrayGetLBound(a.get(), 1, &lo), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(a.get(), 1, &hi), S_OK);
    EXPECT_EQ(lo, -1);
    EXPECT_EQ(hi, 1);
    EXPECT_EQ(SafeArrayGetLBound(a.get(), 2, &lo), S_OK);
    EXPECT_EQ(lo, 10);
    EXPECT_EQ(a->rgsabound[0].lLbound, 10);  // the descriptor keeps the last dimension first
    // Dimensions are numbered from 1, so for two dimensions both 3 and 0 are out of range.
    EXPECT_EQ(SafeArrayGetLBound(a.get(), 3, &lo), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayGetLBound(a.get(), 0, &lo), DISP_E_BADINDEX);
    VARTYPE vt;
    EXPECT_EQ(SafeArrayGetVartype(a.get(), &vt), S_OK);
    EXPECT_EQ(vt, VT_I4);

    // Dimension 1 varies fastest in memory.
    LONG at[] = {0, 11}, value = 99;
    ASSERT_EQ(SafeArrayPutElement(a.get(), at, &value), S_OK);
    LONG* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(a.get(), reinterpret_cast<void**>(&data)), S_OK);
    // Index 0 lies 1 above the lower bound -1, and index 11 lies 1 above 10. Dimension 1 has 3
    // elements, so the offset is 1 + 3 * 1 = 4.
    EXPECT_EQ(data[1 + 3 * 1], 99);
    EXPECT_EQ(SafeArrayUnaccessData(a.get()), S_OK);
    // Each pair steps just outside one dimension, above and below, while the other index stays
    // valid.
    LONG outside[][2] = {{2, 10}, {-2, 10}, {0, 12}, {0, 9}};
    for (auto& idx : outside) EXPECT_EQ(SafeArrayGetElement(a.get(), idx, &value), DISP_E_BADINDEX);
}

TEST(SafeArray, RejectsWhatCannotBeAnArray) {
    SAFEARRAYBOUND b{1, 0};
    EXPECT_EQ(SafeArrayCreate(VT_EMPTY, 1, &b), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_NULL, 1, &b), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_I4, 0, &b), nullptr);
    // The three extents multiply to about 2^96 elements, more than 64 bits can hold. The size
    // calculation must notice the overflow instead of allocating a wrapped, smaller size.
    SAFEARRAYBOUND huge[] = {{0xFFFFFFFFu, 0}, {0xFFFFFFFFu, 0}, {0xFFFFFFFFu, 0}};
    EXPECT_EQ(SafeArrayCreate(VT_VARIANT, 3, huge), nullptr);
}

TEST(SafeArray, ElementsOfBstrAreCopiedInAndOut) {
    Array a(SafeArrayCreateVector(VT_BSTR, 1, 2));
    CComBSTR text(u"first");
    LONG i = 1;
    // For VT_BSTR the string pointer itself is passed, not its address as with VT_I4 above.
    // Reading an element does take the address of the receiving pointer.
    ASSERT_EQ(SafeArrayPutElement(a.get(), &i, text.m_str), S_OK);
    ASSERT_EQ(SafeArrayPutElement(a.get(), &i, text.m_str), S_OK);  // replaces, frees the old copy
    CComBSTR out;
    ASSERT_EQ(SafeArrayGetElement(a.get(), &i, &out), S_OK);
    EXPECT_TRUE(out == text);
    EXPECT_NE(out.m_str, text.m_str);
    // The vector starts at 1, so its indices are 1 and 2, and 0 is outside.
    i = 0;
    EXPECT_EQ(SafeArrayPutElement(a.get(), &i, text.m_str), DISP_E_BADINDEX);
}

TEST(SafeArray, RedimChangesTheLastDimensionAndKeepsElements) {
    Array a(SafeArrayCreateVector(VT_BSTR, 5, 3));
    // The temporary string is freed as soon as the call is over, so the later reads depend on the
    // array's own copy.
    for (LONG i = 5; i < 8; ++i) ASSERT_EQ(SafeArrayPutElement(a.get(), &i, CComBSTR(u"x").m_str), S_OK);
    SAFEARRAYBOUND grow{5, 5};  // keeps the lower bound by passing it
    ASSERT_EQ(SafeArrayRedim(a.get(), &grow), S_OK);
    LONG lo, hi;
    SafeArrayGetLBound(a.get(), 1, &lo);
    SafeArrayGetUBound(a.get(), 1, &hi);
    EXPECT_EQ(lo, 5);
    EXPECT_EQ(hi, 9);
    CComBSTR got;
    LONG i = 7;
    ASSERT_EQ(SafeArrayGetElement(a.get(), &i, &got), S_OK);
    EXPECT_TRUE(got == u"x");
    i = 9;
    // The get call overwrites the pointer without freeing what it held, so the earlier string is
    // released first.
    got.Empty();
    ASSERT_EQ(SafeArrayGetElement(a.get(), &i, &got), S_OK);
    EXPECT_TRUE(!got);  // new elements are empty
    SAFEARRAYBOUND shrink{1, 5};  // frees the dropped BSTRs
    ASSERT_EQ(SafeArrayRedim(a.get(), &shrink), S_OK);
    SafeArrayGetUBound(a.get(), 1, &hi);
    EXPECT_EQ(hi, 5);

    SAFEARRAYBOUND two[] = {{2, 0}, {1, 0}};
    Array m(SafeArrayCreate(VT_I4, 2, two));
    SAFEARRAYBOUND last{3, 0};
    // Dimension 2 grows from one element to three, 0..2, while dimension 1 keeps its bounds 0..1.
    ASSERT_EQ(SafeArrayRedim(m.get(), &last), S_OK);
    SafeArrayGetUBound(m.get(), 2, &hi);
    EXPECT_EQ(hi, 2);
    SafeArrayGetUBound(m.get(), 1, &hi);
    EXPECT_EQ(hi, 1);
}

TEST(SafeArray, LockedArrayIsNotDestroyed) {
    // Held as a plain pointer because SafeArrayDestroy is the call under test and is expected to
    // fail once. The refused calls must leave the array usable.
    SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, 0, 4);
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(a, &data), S_OK);
    EXPECT_EQ(SafeArrayDestroy(a), DISP_E_ARRAYISLOCKED);
    SAFEARRAYBOUND b{8, 0};
    EXPECT_EQ(SafeArrayRedim(a, &b), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnaccessData(a), S_OK);
    // No lock is left to give back, and the failed call must not upset the lock count, or the
    // destroy below would be refused.
    EXPECT_EQ(SafeArrayUnaccessData(a), E_UNEXPECTED);
    EXPECT_EQ(SafeArrayDestroy(a), S_OK);
}

TEST(SafeArray, CopyIsDeep) {
    Array a(SafeArrayCreateVector(VT_VARIANT, 0, 2));
    CComVariant text(u"deep");
    LONG i = 0;
    ASSERT_EQ(SafeArrayPutElement(a.get(), &i, &text), S_OK);
    SAFEARRAY* raw = nullptr;
    ASSERT_EQ(SafeArrayCopy(a.get(), &raw), S_OK);
    Array copy(raw);
    VARIANT* src = nullptr;
    VARIANT* dst = nullptr;
    SafeArrayAccessData(a.get(), reinterpret_cast<void**>(&src));
    SafeArrayAccessData(copy.get(), reinterpret_cast<void**>(&dst));
    // Different pointers show that the string itself was duplicated. With a shared one, both
    // arrays would free the same BSTR.
    EXPECT_NE(src[0].bstrVal, dst[0].bstrVal);
    EXPECT_EQ(std::u16string(dst[0].bstrVal), u"deep");
    // Both arrays are unlocked before their deleters run, which expect S_OK.
    SafeArrayUnaccessData(a.get());
    SafeArrayUnaccessData(copy.get());
    VARTYPE vt;
    EXPECT_EQ(SafeArrayGetVartype(copy.get(), &vt), S_OK);
    EXPECT_EQ(vt, VT_VARIANT);
}
}  // namespace
