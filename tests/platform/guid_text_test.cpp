/*
 * Checks turning GUIDs into text and back, and making new ones. The library's own functions keep
 * bare and braced text strictly apart, the Rpc calls use bare lower-case text, and the Ole calls
 * use braced text. New GUIDs come from a generator that belongs to each thread and must be seeded
 * again after a fork; the thread and fork tests watch for repeats that a shared or copied state
 * would cause.
 */
#include "platform/guid_text.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "thread_test_support.h"

#include "platform/cotaskmem.h"

namespace {
constexpr GUID kSample = MakeGuid("036D1481-387B-11D4-86E1-00E0987270B9");

TEST(GuidText, FormatsUpperCaseWithAndWithoutBraces) {
    EXPECT_EQ(xt::FormatGuid(kSample), "036D1481-387B-11D4-86E1-00E0987270B9");
    EXPECT_EQ(xt::FormatBracedGuid(kSample), "{036D1481-387B-11D4-86E1-00E0987270B9}");
    EXPECT_EQ(xt::FormatBracedGuidW(GUID_NULL), u"{00000000-0000-0000-0000-000000000000}");
}

TEST(GuidText, ParsesEitherCaseInItsOwnFormOnly) {
    EXPECT_EQ(xt::ParseGuid("036d1481-387b-11d4-86e1-00e0987270b9"), kSample);
    EXPECT_EQ(xt::ParseBracedGuid("{036D1481-387B-11D4-86E1-00E0987270B9}"), kSample);
    EXPECT_EQ(xt::ParseGuid(u"036D1481-387B-11D4-86E1-00E0987270B9"), kSample);
}

TEST(GuidText, RejectsMalformedText) {
    // Each entry breaks one rule. The one with the misplaced dash still has the right length of
    // 36, so only a check of the dash positions rejects it.
    const char* bare[] = {
        "",
        "036D1481-387B-11D4-86E1-00E0987270B",     // short
        "036D1481-387B-11D4-86E1-00E0987270B90",   // long
        "036D1481-387B-11D4-86E1-00E0987270BG",    // not hex
        "036D1481+387B-11D4-86E1-00E0987270B9",    // wrong separator
        "036D1481387B-11D4-86E1-00E0987270B9-",    // dash misplaced
        "{036D1481-387B-11D4-86E1-00E0987270B9}",  // braces where none belong
        " 036D1481-387B-11D4-86E1-00E0987270B9",
    };
    for (const char* t : bare) EXPECT_FALSE(xt::ParseGuid(t)) << t;
    const char* braced[] = {
        "036D1481-387B-11D4-86E1-00E0987270B9",    // braces missing
        "{036D1481-387B-11D4-86E1-00E0987270B9",   // closing missing
        "(036D1481-387B-11D4-86E1-00E0987270B9)",  // wrong brackets
        "{036D1481-387B-11D4-86E1-00E0987270BX}",
        "{{036D1481-387B-11D4-86E1-00E0987270B9}}",
    };
    for (const char* t : braced) EXPECT_FALSE(xt::ParseBracedGuid(t)) << t;
}

TEST(GuidText, NewGuidsAreVersion4AndDistinct) {
    const GUID a = xt::NewGuid(), b = xt::NewGuid();
    EXPECT_NE(a, b);
    for (const GUID& g : {a, b}) {
        // The top four bits of Data3 hold the version, 4 for random GUIDs, and the top two bits of
        // Data4[0] hold the variant, binary 10.
        EXPECT_EQ(g.Data3 >> 12, 4);
        EXPECT_EQ(g.Data4[0] & 0xC0, 0x80);
        EXPECT_EQ(xt::ParseGuid(xt::FormatGuid(g)), g);
    }
}

// Each thread seeds its own generator once, from the system; threads never share GUIDs.
TEST(GuidText, EachThreadSeedsItsGeneratorOnce) {
    constexpr int kPerThread = 1000;
    std::vector<GUID> made[2];
    std::size_t seedings[2] = {};
    std::thread threads[2];
    for (int t = 0; t < 2; ++t)
        threads[t] = std::thread([&, t] {
            for (int i = 0; i < kPerThread; ++i) made[t].push_back(xt::NewGuid());
            // The count belongs to the calling thread, so it has to be read inside it. After 1000
            // GUIDs it must still be 1.
            seedings[t] = xt::ThisThreadsGuidSeedings();
        });
    for (auto& t : threads) t.join();
    std::set<std::string> distinct;
    for (const auto& list : made)
        for (const GUID& g : list) {
            EXPECT_EQ(g.Data3 >> 12, 4);
            EXPECT_EQ(g.Data4[0] & 0xC0, 0x80);
            distinct.insert(xt::FormatGuid(g));
        }
    EXPECT_EQ(distinct.size(), 2u * kPerThread);
    EXPECT_EQ(seedings[0], 1u);
    EXPECT_EQ(seedings[1], 1u);
}

// A forked child seeds anew: it does not hand out the GUIDs its parent hands out next.
TEST(GuidText, AForkedChildDoesNotRepeatItsParentsGuids) {
    // Without this call the child would have nothing to inherit, and the test would pass even if
    // seeded state were copied by fork.
    xt::NewGuid();  // the parent's generator is seeded before the fork
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const GUID g = xt::NewGuid();
        const ssize_t n = write(fds[1], &g, sizeof g);
        // _exit ends the child without running the test framework's remaining work or exit
        // handlers in the copied process. The exit code tells the parent whether the whole GUID
        // was written.
        _exit(n == static_cast<ssize_t>(sizeof g) ? 0 : 1);
    }
    // With the parent's write end closed, a child that dies without writing gives end of file, and
    // the read below fails instead of blocking.
    close(fds[1]);
    const GUID parentNext = xt::NewGuid();
    GUID childFirst{};
    pollfd pfd{fds[0], POLLIN, 0};
    // Bounds the wait, since the read alone could block for as long as the child hangs.
    ASSERT_EQ(poll(&pfd, 1, static_cast<int>(xt::test::kBoundMs)), 1);
    ASSERT_EQ(read(fds[0], &childFirst, sizeof childFirst), static_cast<ssize_t>(sizeof childFirst));
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(xt::FormatGuid(childFirst), xt::FormatGuid(parentNext));
}

TEST(GuidText, RpcCallsRoundTripInLowerCase) {
    UUID u;
    ASSERT_EQ(UuidCreate(&u), RPC_S_OK);
    RPC_CSTR text = nullptr;
    ASSERT_EQ(UuidToStringA(&u, &text), RPC_S_OK);
    std::string lower = xt::FormatGuid(u);
    // The cast matters because tolower is undefined for negative char values.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(reinterpret_cast<char*>(text), lower);
    UUID back;
    EXPECT_EQ(UuidFromStringA(text, &back), RPC_S_OK);
    EXPECT_EQ(back, u);
    RPC_STATUS st;
    EXPECT_EQ(UuidCompare(&u, &back, &st), 0);
    // Frees the text and also sets the caller's pointer to null.
    RpcStringFreeA(&text);
    EXPECT_EQ(text, nullptr);

    EXPECT_EQ(UuidFromStringA(nullptr, &back), RPC_S_OK);  // null text: the nil UUID
    EXPECT_TRUE(UuidIsNil(&back, &st));
    unsigned char braced[] = "{036D1481-387B-11D4-86E1-00E0987270B9}";
    EXPECT_EQ(UuidFromStringA(braced, &back), RPC_S_INVALID_STRING_UUID);
}

TEST(GuidText, OleCallsUseBracedText) {
    OLECHAR buf[39];
    // The braced text has 38 characters and the result counts the terminator, hence 39. A buffer
    // of 38 gives 0, and buf must come through that failed call intact because it is parsed next.
    EXPECT_EQ(StringFromGUID2(kSample, buf, 39), 39);
    EXPECT_EQ(std::u16string(buf), u"{036D1481-387B-11D4-86E1-00E0987270B9}");
    EXPECT_EQ(StringFromGUID2(kSample, buf, 38), 0);
    CLSID c;
    EXPECT_EQ(CLSIDFromString(buf, &c), S_OK);
    EXPECT_EQ(c, kSample);
    EXPECT_EQ(CLSIDFromString(u"036D1481-387B-11D4-86E1-00E0987270B9", &c), CO_E_CLASSSTRING);
    IID i;
    EXPECT_EQ(IIDFromString(buf, &i), S_OK);
    // Malformed text gives E_INVALIDARG here, whereas CLSIDFromString answers CO_E_CLASSSTRING.
    EXPECT_EQ(IIDFromString(u"{nonsense}", &i), E_INVALIDARG);
    LPOLESTR s = nullptr;
    ASSERT_EQ(StringFromCLSID(kSample, &s), S_OK);
    EXPECT_EQ(std::u16string(s), buf);
    // The text was allocated for the caller, who must free it with the task allocator.
    CoTaskMemFree(s);
}
}  // namespace
