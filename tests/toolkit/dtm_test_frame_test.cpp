// The test frame every DTM test stands on: its calls run on its own thread, are recorded with
// their arguments and threads, and are answered as the test asks.
#include <gtest/gtest.h>

#include <string>

#include "platform/ccombstr.h"
#include "platform/thread.h"
#include "test_frame.h"

namespace xt::test {
namespace {

TEST(TestFrame, CallsRunOnTheFrameThreadAndAreAnsweredAsAsked) {
    TestFrame frame(true);
    IFdtContainer* container = frame.Container();
    CComBSTR tag(u"TAG");
    // Starts as false so that the true expected below can only have come from the call.
    VARIANT_BOOL result = VARIANT_FALSE;
    EXPECT_EQ(S_OK, container->LockDataSet(tag, &result));
    EXPECT_EQ(VARIANT_TRUE, result);
    frame.SetAnswer("SaveRequest", S_OK, VARIANT_FALSE);
    EXPECT_EQ(S_OK, container->SaveRequest(tag, &result));
    EXPECT_EQ(VARIANT_FALSE, result);
    // Only the HRESULT is set and checked here; result still holds the false from SaveRequest and
    // proves nothing about this call.
    frame.SetAnswer("UnlockDataSet", E_FAIL);
    EXPECT_EQ(E_FAIL, container->UnlockDataSet(tag, &result));
    CComBSTR folder;
    ASSERT_EQ(S_OK, container->GetXmlSchemaPath(&folder));
    // Compares just the last seven characters, the length of "schemas", so the folders before it
    // don't matter; a shorter path would make substr throw.
    EXPECT_EQ(std::u16string(u"schemas"), std::u16string(folder, folder.Length()).substr(folder.Length() - 7));

    const std::vector<FrameCall> calls = frame.Calls();
    // Stops the test on a wrong count, since the loop indexes the four names by calls.size().
    ASSERT_EQ(4u, calls.size());
    const char* methods[] = {"LockDataSet", "SaveRequest", "UnlockDataSet", "GetXmlSchemaPath"};
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(methods[i], calls[i].method);
        EXPECT_EQ(GetCurrentThreadId(), calls[i].callerThreadId);
        EXPECT_EQ(frame.ThreadId(), calls[i].frameThreadId);
    }
    EXPECT_EQ(std::u16string(u"TAG"), calls[0].args[0]);
}

TEST(TestFrame, AnFdt12FrameOffersNoSecondEventInterface) {
    // Running both versions shows that the refusal depends on the constructor flag.
    for (bool frame121 : {true, false}) {
        TestFrame frame(frame121);
        IDtmEvents2* events2 = nullptr;
        const HRESULT hr = frame.Container()->QueryInterface(IID_IDtmEvents2, reinterpret_cast<void**>(&events2));
        EXPECT_EQ(frame121 ? S_OK : E_NOINTERFACE, hr);
        if (events2) events2->Release();
        IFdtTopology* topology = nullptr;
        // Offered by either version; the assertion keeps a null pointer from reaching Release.
        ASSERT_EQ(S_OK, frame.Container()->QueryInterface(IID_IFdtTopology, reinterpret_cast<void**>(&topology)));
        topology->Release();
    }
}

}  // namespace
}  // namespace xt::test
