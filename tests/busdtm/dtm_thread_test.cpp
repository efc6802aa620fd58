// The communication DTM's thread class: the toolkit's DTM thread, whose events it takes by any
// number type and whose unknown events are no failure.
#include <gtest/gtest.h>

#include "busdtm_fixture.h"

namespace xt::test {
namespace {

TEST(BusDtmThread, EventIdsAreNumbersOfAnyTypeAndUnknownOnesAreNoFailure) {
    BusDtmClasses classes;
    CComPtr<IxtFdtDtmThread> thread;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_CustomDtmThread, nullptr, CLSCTX_INPROC_SERVER, IID_IxtFdtDtmThread,
                                     reinterpret_cast<void**>(&thread)));
    CComPtr<IUnknown> own;
    EXPECT_EQ(S_OK, thread->QueryInterface(IID_ICustomDtmThread, reinterpret_cast<void**>(&own)));
    CComVariant out;
    // Event 34 is none the toolkit knows: answered, not failed.
    EXPECT_EQ(S_OK, thread->HandleEvent(CComVariant(34u, VT_UI4), CComVariant(), &out));
    EXPECT_EQ(DISP_E_TYPEMISMATCH, thread->HandleEvent(CComVariant(u"ten"), CComVariant(), &out));
    // Going online (10) without a DTM is refused the same way however the id is given.
    const HRESULT byNumber = thread->HandleEvent(CComVariant(10u, VT_UI4), CComVariant(), &out);
    EXPECT_TRUE(FAILED(byNumber));
    EXPECT_EQ(byNumber, thread->HandleEvent(CComVariant(10), CComVariant(), &out));
    EXPECT_EQ(byNumber, thread->HandleEvent(CComVariant(u"10"), CComVariant(), &out));
}

}  // namespace
}  // namespace xt::test
