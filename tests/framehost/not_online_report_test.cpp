// kestro-frame's account of a communication DTM that did not go online: the cause the DTM told
// comes before the release, which says what it waits for, and the session of the host's own, asked
// only where the DTM told no cause, promises a bound near where it ends.
#include "not_online_report.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controller_sim/controller_sim.h"
#include "frame_wait_checks.h"
#include "framehost/road.h"
#include "platform/apartment.h"
#include "platform/com_object.h"
#include "small_controller.h"
#include "stdout_lines.h"
#include "stub_dtm.h"

namespace xt::frameprogram {
namespace {

constexpr DWORD kLoopback = 0x0100007F;  // 127.0.0.1, first octet in the low byte

// The communication DTM as the host left it after its going online failed: it agrees to every step
// of its release, the first of which runs `whileReleased` first.
class NotOnlineDtm : public xt::test::StubDtm {
public:
    std::function<void()> whileReleased;

    HRESULT PrepareToRelease(VARIANT_BOOL* result) override {
        if (whileReleased) whileReleased();
        return Answer(result, true);
    }
    HRESULT PrepareToReleaseCommunication(VARIANT_BOOL* result) override { return Answer(result, true); }
    HRESULT ReleaseCommunication(VARIANT_BOOL* result) override { return Answer(result, true); }
};

// A frame host with the DTM placed as the communication DTM, which told the frame `told`.
class NotOnline : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        host_ = std::make_unique<xt::frame::FrameHost>(u"", [](const std::string&) {});
        ASSERT_EQ(S_OK, xt::ComObject<NotOnlineDtm>::CreateInstance(&dtm_));
        std::string why;
        ASSERT_TRUE(host_->Place({u"", xt::frame::kBusDtmTag, u"", u"", u""}, static_cast<IDtm*>(dtm_), &why)) << why;
    }
    void TearDown() override {
        host_.reset();
        if (dtm_) {
            EXPECT_EQ(0u, dtm_->Release());
        }
        CoUninitialize();
    }
    void Told(const char16_t* error) {
        VARIANT_BOOL result = VARIANT_TRUE;
        host_->Events().Begin({"OnErrorMessage", {xt::frame::kBusDtmTag, error}, 0, 0}, &result);
    }
    // The lines the account printed of a going online that failed so.
    std::vector<std::string> Report(const Options& o, const std::string& why = "the communication was refused by the DTM") {
        xt::test::StdoutLines out;
        // The release lasts until the host said what it waits for (a bound far above any load).
        if (holdRelease_)
            dtm_->whileReleased = [&] {
                released_ = out.WaitForLineStarting("  waiting for the release: ", std::chrono::seconds(30));
            };
        ReportNotOnline(*host_, o, kLoopback, why);
        return out.End();
    }

    std::unique_ptr<xt::frame::FrameHost> host_;
    xt::ComObject<NotOnlineDtm>* dtm_ = nullptr;
    bool holdRelease_ = false;
    bool released_ = false;
};

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// The DTM gave up going online with its cause and left no request: the verdict comes where the
// going online failed, before the release, and a release that lasts says it waits for the
// session's close alone, not for the requests of a time-out of 60 s each that no longer run.
TEST_F(NotOnline, TheVerdictTheDtmToldComesBeforeTheReleaseThatSaysWhatItWaitsFor) {
    Told(u"unable to connect: connected, but the session request went unanswered");
    holdRelease_ = true;
    Options o;
    o.timeoutMs = 60000;
    const std::vector<std::string> lines = Report(o);
    EXPECT_TRUE(released_) << Joined(lines);
    ASSERT_GE(lines.size(), 2u) << Joined(lines);
    EXPECT_EQ("Not online: no answer (a time-out of 60.0 s for each answer, on the communication DTM's session): "
              "connected, but the session request went unanswered",
              lines[0]);
    EXPECT_EQ("  waiting for the release: the communication DTM closes its session, its answer awaited up to 2.0 s",
              lines[1]);
}

// The DTM told no cause, its going online outlasted the host's wait: the host asks the controller
// on a session of its own, which reads the cards. The controller leaves the read and each session's close unanswered: the read goes out
// three times, each on a session of its own, and the notice's bound is near where the session ends.
TEST_F(NotOnline, TheHostsOwnSessionPromisesABoundNearWhereItEnds) {
    sim::SimConfig config = xt::test::SmallController();
    for (const bool close : {false, true}) {
        sim::Misbehaviour unanswered;
        unanswered.noAnswer = true;
        if (close) {
            unanswered.match.messageId = 1;
        } else {
            unanswered.match.command = 128;
        }
        config.misbehaviours.push_back(unanswered);
    }
    sim::ControllerSim controller(config);
    controller.Start();
    Options o;
    o.timeoutMs = 1000;
    o.controller.port = controller.Port();
    const auto began = std::chrono::steady_clock::now();
    const std::vector<std::string> lines = Report(o, "the communication DTM did not go online");
    const auto road = std::chrono::steady_clock::now() - began;
    const std::string out = Joined(lines);
    const std::optional<double> promised =
        xt::test::BoundPromised(lines, "asking the controller once more, on a session of the host's own (a time-out of "
                                       "1.0 s for each answer");
    ASSERT_TRUE(promised) << out;
    xt::test::ExpectPromiseNearTheRoad(*promised, road, out);
    EXPECT_TRUE(xt::test::Has(out, "\nNot online: no answer (a time-out of 1.0 s for each answer, the DTM's and the "
                                   "host's own): the I/O card read (command 128) went unanswered 3 times"))
        << out;
}

}  // namespace
}  // namespace xt::frameprogram
