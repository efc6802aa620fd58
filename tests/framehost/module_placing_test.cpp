// kestro-frame's placing of a module DTM: while the DTM is placed and goes online, a placing that
// lasts says what the host waits for and the host's bound for it (twice the time-out), and the
// host waits for the DTM that long.
#include "module_placing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/apartment.h"
#include "stdout_lines.h"
#include "wait_bound.h"

namespace xt::frameprogram {
namespace {

TEST(ModulePlacing, APlacingThatLastsSaysWhatItWaitsForAndWaitsThatLong) {
    using Clock = std::chrono::steady_clock;
    struct Case {
        const char* name;
        bool goesOnline;  // the module DTM's thread tells the frame it is online once placed
    };
    const Case cases[] = {{"online once placed", true}, {"never online", false}};
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    for (const Case& c : cases) {
        xt::frame::FrameHost host(u"", [](const std::string&) {});
        const xt::frame::IoCardInfo card{1, xt::frame::kModuleType73K1200G, 0, 3};
        bool told = false;
        std::optional<Clock::time_point> placed;
        Clock::duration waited{};
        std::vector<std::string> said;
        ModulePlacing placing;
        {
            xt::test::StdoutLines out;
            std::string why;
            placing = PlaceModuleDtm(
                host, card, 2000,
                [&](std::string*) {
                    // The placing lasts until the host said what it waits for (a bound far above
                    // any load): then the module DTM's thread tells the frame it is online, or never.
                    told = out.WaitForLineStarting("  waiting for ", std::chrono::milliseconds(xt::test::kWaitBoundMs));
                    if (c.goesOnline) {
                        VARIANT_BOOL result = VARIANT_TRUE;
                        host.Events().Begin({"OnOnlineStateChanged", {u"MODULE-U0-S3", u"true"}, 0, 0}, &result);
                    }
                    placed = Clock::now();
                    return true;
                },
                &why);
            waited = Clock::now() - placed.value_or(Clock::time_point{});
            said = out.End();
        }
        // A DTM that never goes online is waited for the whole bound the notice promised, not one
        // time-out of it: the wait's own clock ends it, and a loaded machine only lengthens it.
        EXPECT_TRUE(placed) << c.name;
        if (!c.goesOnline) {
            EXPECT_GE(waited, std::chrono::milliseconds(4000)) << c.name;
        }
        EXPECT_TRUE(told) << c.name;
        EXPECT_TRUE(placing.placed) << c.name;
        EXPECT_EQ(c.goesOnline, placing.online) << c.name;
        ASSERT_FALSE(said.empty()) << c.name;
        EXPECT_EQ("  waiting for MODULE-U0-S3 to be placed and go online (up to 4.0 s)", said.front()) << c.name;
    }
    CoUninitialize();
}

}  // namespace
}  // namespace xt::frameprogram
