// The step of its session start the communication DTM keeps for the frame, read as the controller
// receives each message of the start: the session request and the gateway's identity, the I/O card
// read, the master mode write (also its sends on new sessions), and no step once the start is
// over, nor for a card read the DTM makes outside a start.
#include <gtest/gtest.h>

#include <mutex>
#include <utility>
#include <vector>

#include "busdtm_fixture.h"

namespace xt::test {
namespace {

using namespace xt::busdtm;

// A message as the controller received it: its id, the gateway's command where it carries one
// (-1 otherwise), and the step the DTM named as it came.
struct Seen {
    int messageId = -1;
    int command = -1;
    int step = -1;
    bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << "{id " << s.messageId << ", command " << s.command << ", step " << s.step << "}";
}

class SessionStartStepTest : public BusDtmTest {
protected:
    SessionStartStepTest() {
        // On the connection's thread, before the message is answered: the start is still at it.
        sim.SetObserver([this](const sim::ReceivedMessage& m) {
            std::lock_guard hold(lock_);
            if (!handler_) return;
            Seen seen{m.messageId, -1, -1};
            const auto frame = m.frame();
            const std::size_t at = !frame.empty() && frame[0] == 0x82 ? 6 : 2;  // long or short frame
            if (m.messageId == 3 && frame.size() > at) seen.command = frame[at];
            CComVariant step;
            if (SUCCEEDED(handler_->GetParameterValue(CComVariant(PAR_ID_SessionStartStep, VT_UI4), &step)) &&
                step.vt == VT_UI1)
                seen.step = step.bVal;
            seen_.push_back(seen);
        });
    }
    void Watch() {
        std::lock_guard hold(lock_);
        handler_ = Ask<IxtFdtParameterHandler4>();
    }
    std::vector<Seen> SeenSoFar() {
        std::lock_guard hold(lock_);
        handler_.Release();
        return seen_;
    }
    int StepNow() {
        const CComVariant step = Parameter(PAR_ID_SessionStartStep);
        return step.vt == VT_UI1 ? step.bVal : -1;
    }

private:
    std::mutex lock_;
    CComPtr<IxtFdtParameterHandler4> handler_;
    std::vector<Seen> seen_;
};

constexpr int kNone = static_cast<int>(SessionStartStep::None);
constexpr int kSession = static_cast<int>(SessionStartStep::SessionRequest);
constexpr int kCards = static_cast<int>(SessionStartStep::CardRead);
constexpr int kMasterMode = static_cast<int>(SessionStartStep::MasterModeWrite);

TEST_F(SessionStartStepTest, EachMessageOfTheStartComesWhileTheDtmNamesItsStep) {
    Configure();
    EXPECT_EQ(kNone, StepNow());
    Watch();
    EXPECT_EQ(std::make_pair(S_OK, VARIANT_TRUE), SetCommunication());
    ASSERT_TRUE(WaitForState(dsONLINE));
    EXPECT_EQ(kNone, StepNow());
    // A card read of the online DTM is no start.
    Watch();
    EXPECT_EQ(S_OK, Ask<IxtFdtDtmEvents>()->DtmMessage(CComVariant(DTM_MSG_SCAN, VT_UI4), CComVariant()));
    EXPECT_EQ((std::vector<Seen>{{0, -1, kSession},
                                 {3, 0, kSession},
                                 {3, 128, kCards},
                                 {3, 87, kMasterMode},
                                 {3, 128, kNone}}),
              SeenSoFar());
}

// The write the controller never answers goes out on three sessions: their session requests are
// the write's, not a start of their own.
TEST_F(SessionStartStepTest, TheSessionsOfAMasterModeWriteBelongToTheWrite) {
    sim::Misbehaviour unanswered;
    unanswered.match.command = 87;
    unanswered.noAnswer = true;
    sim.AddMisbehaviour(unanswered);
    Configure();
    // Each write's answer is awaited this long; the answers that come take far less.
    SetParameter(PAR_ID_Timeout, CComVariant(1000u, VT_UI4));
    Watch();
    EXPECT_EQ(std::make_pair(S_OK, VARIANT_TRUE), SetCommunication());
    ASSERT_TRUE(WaitForState(dsONLINE));
    EXPECT_EQ(kNone, StepNow());
    std::vector<Seen> seen = SeenSoFar();
    // The closes of the sessions the unanswered writes leave are not this test's.
    std::erase_if(seen, [](const Seen& s) { return s.messageId == 1; });
    EXPECT_EQ((std::vector<Seen>{{0, -1, kSession},
                                 {3, 0, kSession},
                                 {3, 128, kCards},
                                 {3, 87, kMasterMode},
                                 {0, -1, kMasterMode},
                                 {3, 0, kMasterMode},
                                 {3, 87, kMasterMode},
                                 {0, -1, kMasterMode},
                                 {3, 0, kMasterMode},
                                 {3, 87, kMasterMode}}),
              seen);
}

// A start that fails at a step leaves no step behind.
TEST_F(SessionStartStepTest, AFailedStartLeavesNoStep) {
    sim::Misbehaviour refused;
    refused.match.command = 128;
    refused.responseCode = 0x40;
    sim.AddMisbehaviour(refused);
    Configure();
    EXPECT_EQ(std::make_pair(S_FALSE, VARIANT_FALSE), SetCommunication());
    EXPECT_EQ(kNone, StepNow());
}

}  // namespace
}  // namespace xt::test
