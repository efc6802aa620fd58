// kestro-frame's placing of a module DTM: while the DTM is placed and goes online, a placing that
// lasts says what the host waits for and the host's bound for it (twice the time-out).
#include "module_placing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/apartment.h"
#include "stdout_lines.h"

namespace xt::frameprogram {
namespace {

TEST(ModulePlacing, APlacingThatLastsSaysWhatItWaitsForAndTheBound) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    {
        xt::frame::FrameHost host(u"", [](const std::string&) {});
        const xt::frame::IoCardInfo card{1, xt::frame::kModuleType73K1200G, 0, 3};
        bool told = false;
        std::vector<std::string> said;
        ModulePlacing placing;
        {
            xt::test::StdoutLines out;
            std::string why;
            placing = PlaceModuleDtm(
                host, card, 2000,
                [&](std::string*) {
                    // The placing lasts until the host said what it waits for (a bound far above
                    // any load): then the module DTM's thread tells the frame it is online.
                    told = out.WaitForLineStarting("  waiting for ", std::chrono::seconds(30));
                    VARIANT_BOOL result = VARIANT_TRUE;
                    host.Events().Begin({"OnOnlineStateChanged", {u"MODULE-U0-S3", u"true"}, 0, 0}, &result);
                    return true;
                },
                &why);
            said = out.End();
        }
        EXPECT_TRUE(told);
        EXPECT_TRUE(placing.placed);
        EXPECT_TRUE(placing.online);
        ASSERT_FALSE(said.empty());
        EXPECT_EQ("  waiting for MODULE-U0-S3 to be placed and go online (up to 4.0 s)", said.front());
    }
    CoUninitialize();
}

}  // namespace
}  // namespace xt::frameprogram
