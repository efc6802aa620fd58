// kestro-frame's address change against a controller killed at one of the change's commands 0
// (the look for a device at polling address 9, or at the device at 5), before command 6, each
// line stamped as it comes: the release after the loss ends within what its notice promises and
// releases every DTM, and no module DTM goes online once the communication DTM has gone offline.
// What the run says of the failed change is not looked at here.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controller_sim/config_parser.h"
#include "controller_sim/controller_sim.h"
#include "program_runner.h"
#include "stamped_lines.h"

namespace xt::test {
namespace {

// The polling address of a command 0 by short frame that a message carries through command 77 to
// card 1's channel 0; -1 for any other message.
int Command0PollingAddressOnCard1Channel0(const sim::ReceivedMessage& m) {
    const auto frame = m.frame();
    constexpr std::size_t kCard = 8, kChannel = 9, kDelimiter = 11;  // after the gateway frame's head
    if (m.messageId != 3 || frame.size() <= kDelimiter + 2 || !(frame[0] & 0x80) || frame[6] != 77) return -1;
    if (frame[kCard] != 1 || frame[kChannel] != 0 || (frame[kDelimiter] & 0x80) || frame[kDelimiter + 2] != 0)
        return -1;
    return frame[kDelimiter + 1] & 0x3F;
}

// The demo's controller moving its device at polling address 5 of card 1's channel 0 to 9, killed
// (its connections dropped, new ones refused) as the first command 0 to `killedAt` comes: the
// frame's scans ask polling addresses 0 to 3 only, so that command is the change's.
StampedRun ChangeAddressKilledAt(int killedAt) {
    sim::ControllerSim controller(sim::LoadConfigFile(XT_DEMO_CONFIG));
    auto killed = std::make_shared<std::atomic<bool>>(false);
    controller.SetObserver([&controller, killedAt, killed](const sim::ReceivedMessage& m) {
        if (Command0PollingAddressOnCard1Channel0(m) != killedAt || killed->exchange(true)) return;
        controller.SetRefuseConnections(true);
        controller.DropConnections();
    });
    controller.Start();
    const auto started = std::chrono::steady_clock::now();
    Program run(XT_KESTRO_FRAME_PROGRAM, {"--controller", "127.0.0.1:" + std::to_string(controller.Port()),
                                          "--scan-to", "3", "--timeout", "2000", "--change-address", "5", "9"});
    StampedRun stamped = ReadStamped(run, started);
    controller.Stop();
    return stamped;
}

// A notice as it was said: its first line and the lines below it indented further.
std::string NoticeFrom(const StampedRun& run, const StampedLine& first) {
    const std::size_t indent = first.text.find_first_not_of(' ');
    std::string text = first.text;
    for (auto l = run.lines.begin() + (&first - run.lines.data()) + 1; l != run.lines.end(); ++l) {
        const std::size_t words = l->text.find_first_not_of(' ');
        if (words <= indent) break;
        text.append(1, ' ').append(l->text, words, std::string::npos);
    }
    return text;
}

// The seconds a release notice promises at most: its requests' longest bound, then its close's.
std::optional<double> PromiseOf(const std::string& notice) {
    std::vector<double> bounds;
    for (std::size_t at = notice.find(" s"); at != std::string::npos; at = notice.find(" s", at + 1)) {
        const std::size_t start = notice.find_last_not_of("0123456789.", at - 1) + 1;
        if (start < at) bounds.push_back(std::stod(notice.substr(start, at - start)));
    }
    if (bounds.empty()) return std::nullopt;
    const double close = bounds.back();
    bounds.pop_back();
    return close + (bounds.empty() ? 0.0 : *std::max_element(bounds.begin(), bounds.end()));
}

class AddressChangeLossRelease : public ::testing::TestWithParam<int> {};

TEST_P(AddressChangeLossRelease, EndsWithinTheReleasesPromiseReleasingEveryDtm) {
    const StampedRun run = ChangeAddressKilledAt(GetParam());
    const std::string out = run.Text();
    ASSERT_TRUE(run.outputEnded) << out;
    EXPECT_EQ(1, run.status) << out;
    // Every DTM released, none of their objects left.
    for (const char* tag : {"MODULE-U0-S3", "MODULE-U2-S11", "KESTRO-7300"})
        EXPECT_TRUE(run.FirstStartingWith(std::string("Released ") + tag)) << tag << "\n" << out;
    EXPECT_FALSE(Has(out, "unreleased")) << out;
    EXPECT_FALSE(Has(out, "still alive")) << out;
    // Once the communication DTM went offline for the loss, no module DTM goes online below it.
    const auto offline = std::find_if(run.lines.begin(), run.lines.end(),
                                      [](const StampedLine& l) { return l.text == "  [KESTRO-7300] offline"; });
    ASSERT_NE(run.lines.end(), offline) << out;
    for (auto l = offline; l != run.lines.end(); ++l) EXPECT_FALSE(Has(l->text, "] online")) << l->text << "\n" << out;
    // The release begins after the run's last step, with an empty line, and ends with the
    // communication DTM's: within what its notice promises, when it lasted long enough for one.
    const StampedLine* last = run.FirstStartingWith("Released KESTRO-7300");
    ASSERT_TRUE(last) << out;
    auto begun = std::find_if(std::make_reverse_iterator(run.lines.begin() + (last - run.lines.data())),
                              run.lines.rend(), [](const StampedLine& l) { return l.text.empty(); });
    ASSERT_NE(run.lines.rend(), begun) << out;
    if (const StampedLine* notice = run.FirstStartingWith("  waiting for the release: ")) {
        const std::optional<double> promise = PromiseOf(NoticeFrom(run, *notice));
        ASSERT_TRUE(promise) << out;
        EXPECT_LE(SecondsOf(last->at - begun->at), *promise) << out;
    }
}

INSTANTIATE_TEST_SUITE_P(KilledAtTheChangesCommand0To, AddressChangeLossRelease, ::testing::Values(9, 5),
                         [](const ::testing::TestParamInfo<int>& p) {
                             return "PollingAddress" + std::to_string(p.param);
                         });

}  // namespace
}  // namespace xt::test
