// The frame host's release ends within its bound when the frame thread is held (a user
// interface's handler waiting on a DTM) and never takes the close of the user interfaces: it
// goes on, says so and answers that not all was released cleanly.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "framehost/frame_host.h"
#include "platform/sync.h"

namespace {

constexpr DWORD kTestBoundMs = 60000;

TEST(FrameReleaseBound, AHeldFrameThreadDoesNotHoldTheRelease) {
    std::vector<std::string> said;
    xt::frame::FrameHost host(u"", [&said](const std::string& line) { said.push_back(line); });
    host.SetUserInterfacesCloseBound(50);
    HANDLE entered = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE letGo = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Holds the frame thread in a wait that serves nothing until the release has returned.
    std::thread holder([&] {
        host.GetFrame().Run([&] {
            SetEvent(entered);
            return WaitForSingleObject(letGo, kTestBoundMs) == WAIT_OBJECT_0 ? S_OK : E_FAIL;
        });
    });
    const bool held = WaitForSingleObject(entered, kTestBoundMs) == WAIT_OBJECT_0;
    std::future<bool> release;
    bool ended = false;
    if (held) {
        release = std::async(std::launch::async, [&host] { return host.ReleaseAll(); });
        ended = release.wait_for(std::chrono::milliseconds(kTestBoundMs)) == std::future_status::ready;
    }
    SetEvent(letGo);
    holder.join();
    ASSERT_TRUE(held);
    ASSERT_TRUE(ended) << "the release waited for the held frame thread";
    EXPECT_FALSE(release.get());
    EXPECT_EQ(said, std::vector<std::string>{
                        "User interfaces not closed: the frame's thread did not take their close within 50 ms"});
    // The close the frame thread takes late finds the frame alive.
    EXPECT_EQ(S_OK, host.GetFrame().Run([] { return S_OK; }));
    CloseHandle(letGo);
    CloseHandle(entered);
}

}  // namespace
