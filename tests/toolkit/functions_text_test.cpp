// Formatting, separated texts, GUID texts and the pumping wait.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/ccombstr.h"
#include "platform/message.h"
#include "platform/pumping_wait.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "xtfdt_functions.h"

namespace {

// These tests hold the free text functions to fixed inputs, results and error codes: building
// formatted texts, cutting separated texts apart, turning GUIDs into text and back, and waiting on
// a handle while the thread keeps serving calls. Results mostly come back through a BSTR pointer,
// so the tests hand over the address of a CComBSTR or of its m_str and then read the text from
// that wrapper. The separator functions change their input text in place, which makes a walk over
// a list a loop on one variable. The last test needs a second thread, because the waiting thread
// cannot signal its own event.
TEST(FormatFdtBSTR, GrowsItsCapacityAndGivesUpAtTheLimit) {
    // The width is also the expected length, since %*d pads the single digit 7 with blanks.
    // 0x7FFFF (524287) characters still succeed and 0x80000 (524288) fail, so these two rows pin
    // the limit from both sides.
    const struct {
        int width;
        HRESULT hr;
    } cases[] = {{10, S_OK}, {600, S_OK}, {5000, S_OK}, {0x7FFFF, S_OK}, {0x80000, E_FAIL}, {700000, E_FAIL}};
    for (const auto& c : cases) {
        CComBSTR out;
        EXPECT_EQ(FormatFdtBSTR(&out, u"%*d", c.width, 7), c.hr) << c.width;
        if (c.hr == S_OK) {
            EXPECT_EQ(out.Length(), static_cast<unsigned>(c.width));
            // The digit stands at the very end of the padding, so finding it there shows that the
            // text was not cut short.
            EXPECT_EQ(out.View().back(), u'7');
        } else {
            EXPECT_EQ(out.m_str, nullptr);
        }
    }
    CComBSTR out;
    // 4000000000 lies above the signed 32-bit maximum of 2147483647, so a signed reading would
    // print a negative number. %08lX fills ABCD up to eight digits.
    ASSERT_EQ(FormatFdtBSTR(&out, u"<%s %lu %08lX>", u"abc", 4000000000u, 0xABCDu), S_OK);
    EXPECT_EQ(out.View(), u"<abc 4000000000 0000ABCD>");
    EXPECT_EQ(FormatFdtBSTR(&out, nullptr), E_INVALIDARG);
    EXPECT_EQ(FormatFdtBSTR(nullptr, u"x"), E_POINTER);
}

TEST(FormatString, WholeTextOrTheErrorText) {
    EXPECT_EQ(FormatString("%s-%d", "a", 5), "a-5");
    EXPECT_EQ(FormatString("%*d", 10000, 1).size(), 10000u);
    // Beyond the limit the caller gets the fixed error text and no shortened result, so failure
    // shows only by comparing with kFormatStringTooLong.
    EXPECT_EQ(FormatString("%*d", 3000000, 1), kFormatStringTooLong);
    EXPECT_EQ(FormatString(nullptr), "");
}

TEST(FormatUtcTimeString, HasTheFixedShape) {
    CComBSTR text;
    // Attach takes over the BSTR that the function returns, and the wrapper frees it; assigning it
    // would copy the text and leave the first one unfreed.
    text.Attach(FormatUtcTimeString());
    // The time itself changes from run to run, so only the length and three separator positions
    // can be checked.
    ASSERT_EQ(text.Length(), 19u);
    EXPECT_EQ(text.View()[4], u'-');
    EXPECT_EQ(text.View()[10], u'T');
    EXPECT_EQ(text.View()[16], u':');
}

TEST(SeparatedTexts, TokensRestAndLast) {
    // last turns TRUE as soon as nothing remains behind the cut: "abc;" ends after one token just
    // as "abc" does, with no empty token to follow. A leading separator does give an empty token,
    // as ";b" shows.
    const struct {
        const char16_t* text;
        std::u16string token, rest;
        BOOL last;
    } cases[] = {
        {u"a;b;c", u"a", u"b;c", FALSE},
        {u";b", u"", u"b", FALSE},
        {u"abc", u"abc", u"", TRUE},
        {u"abc;", u"abc", u"", TRUE},
        {u"a,b;c", u"a", u"b;c", FALSE},
    };
    for (const auto& c : cases) {
        // The starting values "old" and 7 are neither an expected token nor a BOOL constant, so
        // the call has to write both.
        CComBSTR text(c.text), token(u"old");
        BOOL last = 7;
        ASSERT_EQ(GetNextSeperatedString(&text.m_str, u";,", &token.m_str, &last), S_OK);
        EXPECT_EQ(token.View(), c.token) << std::string(c.token.begin(), c.token.end());
        EXPECT_EQ(text.View(), c.rest);
        EXPECT_EQ(last, c.last);
    }
    // The whole walk over a;b;c.
    CComBSTR text(u"a;b;c"), token;
    std::u16string seen;
    BOOL last = FALSE;
    // The passes yield a, b and c, leaving "b;c", "c" and "" in text; last is TRUE with c, so the
    // loop must use the token before testing it.
    while (!last) {
        ASSERT_EQ(GetNextSeperatedString(&text.m_str, u";", &token.m_str, &last), S_OK);
        seen += token.View();
    }
    EXPECT_EQ(seen, u"abc");
    // An empty text leaves the token as it was.
    CComBSTR empty(u""), kept(u"kept");
    EXPECT_EQ(GetNextSeperatedString(&empty.m_str, u";", &kept.m_str, &last), S_OK);
    EXPECT_EQ(kept.View(), u"kept");
    EXPECT_EQ(GetNextSeperatedString(nullptr, u";", &kept.m_str, &last), E_POINTER);

    CComBSTR spaced(u" a b-c ");
    // The second argument is a set of characters, removed wherever they stand: at the start, in
    // the middle and at the end.
    ASSERT_EQ(KillSeperators(&spaced.m_str, u" -"), S_OK);
    EXPECT_EQ(spaced.View(), u"abc");
    EXPECT_EQ(KillSeperators(nullptr, u" "), E_POINTER);
}

TEST(GuidTexts, UpperCaseWithoutBracesAndBack) {
    const GUID id = MakeGuid("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9");
    CComBSTR text;
    ASSERT_EQ(UuidToBSTR(&id, &text.m_str), S_OK);
    EXPECT_EQ(text.View(), u"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
    GUID back{};
    ASSERT_EQ(BSTRToUuid(text, &back), S_OK);
    EXPECT_EQ(back, id);
    CComBSTR lower(u"0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9");
    ASSERT_EQ(BSTRToUuid(lower, &back), S_OK);
    EXPECT_EQ(back, id);
    CComBSTR braced(u"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
    EXPECT_EQ(BSTRToUuid(braced, &back), HRESULT_FROM_WIN32(RPC_S_INVALID_STRING_UUID));
    // A null text counts as success and overwrites the id that back still holds from the call
    // before.
    ASSERT_EQ(BSTRToUuid(nullptr, &back), S_OK);
    EXPECT_EQ(back, GUID{});
    EXPECT_EQ(BSTRToUuid(text, nullptr), E_POINTER);
    EXPECT_EQ(UuidToBSTR(nullptr, &text.m_str), E_POINTER);
}

TEST(GuidTexts, InvokeIdsAreNewUpperCaseGuids) {
    CComBSTR first, second;
    ASSERT_EQ(CreateInvokeId(&first.m_str), S_OK);
    ASSERT_EQ(CreateInvokeId(&second.m_str), S_OK);
    EXPECT_NE(first.View(), second.View());
    ASSERT_EQ(first.Length(), 36u);
    for (std::size_t i = 0; i < 36; ++i) {
        const OLECHAR c = first.View()[i];
        // Groups of 8, 4, 4, 4 and 12 digits put the dashes at 8, 13, 18 and 23, which makes 36
        // characters in all.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const bool digit = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F');
        EXPECT_TRUE(dash ? c == u'-' : digit) << i;
    }
}

TEST(WaitWithMessageLoopTimeout, SignalledAtOnceOrTimesOut) {
    // The event is manual-reset and starts signalled, so a successful wait leaves it signalled and
    // ResetEvent is needed before the second case. A timeout of 0 only polls.
    HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    EXPECT_TRUE(WaitWithMessageLoopTimeout(event, 0));
    ResetEvent(event);
    EXPECT_FALSE(WaitWithMessageLoopTimeout(event, 0));
    CloseHandle(event);
}

TEST(WaitWithMessageLoopTimeout, ServesCallsToTheWaitingThread) {
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the waiting thread has its queue from here on
    const DWORD waiter = GetCurrentThreadId();
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Another thread asks the waiting thread to signal the event: only a wait that keeps serving
    // the thread's calls can see it signalled.
    std::thread caller([&] { xt::RunOnThread(waiter, [&] { return SetEvent(event) ? S_OK : E_FAIL; }); });
    EXPECT_TRUE(WaitWithMessageLoopTimeout(event, 10000));
    // The thread's lambda uses event by reference, so the thread must have ended before the handle
    // is closed.
    caller.join();
    CloseHandle(event);
}
}  // namespace
