// The frame host's release ends within its bounds when the frame thread is held (a user
// interface's handler waiting on a DTM, a DTM call that waits) and never takes what the release
// queues for it: it goes on, says what it left and why, and answers that not all was released
// cleanly. What the frame thread takes late finds all it uses alive.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "framehost/frame_host.h"
#include "platform/com_object.h"
#include "platform/sync.h"
#include "stub_dtm.h"

namespace {

constexpr DWORD kTestBoundMs = 60000;

// A DTM that agrees to every step and records the release calls it takes. Given an event to wait
// for, its first release call holds the frame thread until the event is set, serving nothing.
class ReleaseRecordingDtm : public xt::test::StubDtm {
public:
    HANDLE holdUntil = nullptr;
    std::vector<std::string> calls;

    HRESULT PrepareToRelease(VARIANT_BOOL* result) override { return Take("release", result); }
    HRESULT PrepareToReleaseCommunication(VARIANT_BOOL* result) override { return Take("offline", result); }
    HRESULT ReleaseCommunication(VARIANT_BOOL* result) override { return Take("communication released", result); }

private:
    HRESULT Take(const char* call, VARIANT_BOOL* result) {
        calls.emplace_back(call);
        if (holdUntil && calls.size() == 1) WaitForSingleObject(holdUntil, kTestBoundMs);
        return Answer(result, true);
    }
};

struct HeldRelease {
    bool ended = false;  // within the test's bound
    bool released = false;
};

// Runs the host's release on a thread of its own while hold keeps the frame thread from serving
// it; lets the frame thread go once the release returned (or the test's bound passed), then has
// it run all that was queued for it.
HeldRelease ReleaseWhileHeld(xt::frame::FrameHost& host, HANDLE letGo, const std::function<void()>& hold) {
    HeldRelease outcome;
    hold();
    std::future<bool> release = std::async(std::launch::async, [&host] { return host.ReleaseAll(); });
    outcome.ended = release.wait_for(std::chrono::milliseconds(kTestBoundMs)) == std::future_status::ready;
    SetEvent(letGo);
    outcome.released = release.get();
    EXPECT_EQ(S_OK, host.GetFrame().Run([] { return S_OK; }));
    return outcome;
}

// Holds the frame thread in a wait that serves nothing until letGo is set; joined by the caller.
std::thread HoldFrameThread(xt::frame::FrameHost& host, HANDLE letGo) {
    HANDLE entered = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::thread holder([&host, entered, letGo] {
        host.GetFrame().Run([&] {
            SetEvent(entered);
            return WaitForSingleObject(letGo, kTestBoundMs) == WAIT_OBJECT_0 ? S_OK : E_FAIL;
        });
    });
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(entered, kTestBoundMs));
    CloseHandle(entered);
    return holder;
}

TEST(FrameReleaseBound, AHeldFrameThreadDoesNotHoldTheRelease) {
    std::vector<std::string> said;
    xt::frame::FrameHost host(u"", [&said](const std::string& line) { said.push_back(line); });
    host.SetUserInterfacesCloseBound(50);
    HANDLE letGo = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::thread holder;
    // The close the frame thread takes late finds the frame alive.
    const HeldRelease outcome = ReleaseWhileHeld(host, letGo, [&] { holder = HoldFrameThread(host, letGo); });
    holder.join();
    EXPECT_TRUE(outcome.ended) << "the release waited for the held frame thread";
    EXPECT_FALSE(outcome.released);
    EXPECT_EQ(said, std::vector<std::string>{
                        "User interfaces not closed: the frame's thread did not take their close within 50 ms"});
    CloseHandle(letGo);
}

// The frame thread is held before the release begins, or by the first call the release makes to a
// DTM. That call waits its bound and leaves its DTM unreleased; the frame thread still held, the
// calls after it are not queued, so the release does not wait a bound for each. The call the frame
// thread takes late still has its DTM, and the DTMs are let go once it ran.
TEST(FrameReleaseBound, DtmsLeftUnreleasedWhenTheFrameThreadIsHeldSayWhy) {
    enum class Holder { ARunBeforeTheRelease, TheFirstReleaseCall };
    struct Case {
        Holder holder;
        std::vector<std::string> said;
    };
    const std::vector<std::string> leftUnreleased = {
        "Left Device unreleased (the frame's thread did not finish the release within 50 ms)",
        "Left Module1 unreleased (the release was not asked for: the frame's thread is held, it did not finish the "
        "release of Device within 50 ms)",
    };
    std::vector<std::string> withUserInterfaces = leftUnreleased;
    withUserInterfaces.insert(withUserInterfaces.begin(),
                              "User interfaces not closed: the frame's thread did not take their close within 50 ms");
    const Case cases[] = {
        {Holder::ARunBeforeTheRelease, withUserInterfaces},
        {Holder::TheFirstReleaseCall, leftUnreleased},
    };
    for (const Case& c : cases) {
        const bool before = c.holder == Holder::ARunBeforeTheRelease;
        SCOPED_TRACE(before ? "a run before the release" : "the first release call");
        std::vector<std::string> said;
        xt::frame::FrameHost host(u"", [&said](const std::string& line) { said.push_back(line); });
        // A bound the test is about is a small one only where the frame thread never answers.
        host.SetUserInterfacesCloseBound(before ? 50 : kTestBoundMs);
        host.SetDtmReleaseCallBound(50);
        HANDLE letGo = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        xt::ComObject<ReleaseRecordingDtm>* module = nullptr;
        xt::ComObject<ReleaseRecordingDtm>* device = nullptr;
        ASSERT_EQ(S_OK, xt::ComObject<ReleaseRecordingDtm>::CreateInstance(&module));
        ASSERT_EQ(S_OK, xt::ComObject<ReleaseRecordingDtm>::CreateInstance(&device));
        if (!before) device->holdUntil = letGo;
        std::string why;
        ASSERT_TRUE(host.Place({u"Test.Module", u"Module1", u"", u"", u""}, static_cast<IDtm*>(module), &why)) << why;
        ASSERT_TRUE(host.SetCommunication(u"Module1", nullptr, &why)) << why;
        ASSERT_TRUE(host.Place({u"Test.Device", u"Device", u"", u"", u""}, static_cast<IDtm*>(device), &why)) << why;

        std::thread holder;
        const HeldRelease outcome = ReleaseWhileHeld(host, letGo, [&] {
            if (before) holder = HoldFrameThread(host, letGo);
        });
        if (holder.joinable()) holder.join();
        EXPECT_TRUE(outcome.ended) << "the release waited for the held frame thread";
        EXPECT_FALSE(outcome.released);
        EXPECT_EQ(c.said, said);
        EXPECT_TRUE(host.Events().Nodes().empty());
        // The release the frame thread took late ran on the DTM it was queued for; the DTM left
        // alone was asked nothing. Neither is held by the host or a queued call any more.
        EXPECT_EQ(std::vector<std::string>{"release"}, device->calls);
        EXPECT_TRUE(module->calls.empty());
        EXPECT_EQ(0u, device->Release());
        EXPECT_EQ(0u, module->Release());
        CloseHandle(letGo);
    }
}

}  // namespace
