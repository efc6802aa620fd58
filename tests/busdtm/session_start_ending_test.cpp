// The frame's endings of the communication DTM's session starts (taking it offline, releasing it)
// and what they leave: a prepare the DTM refused leaves it online with its session to be started
// again, one that took effect keeps starts refused until a connect is asked again, and a connect
// the frame ended after it was asked does not go online, however far it had come.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "busdtm_fixture.h"
#include "hartipmessage.h"
#include "orvelkestro7300_commandrecords.h"
#include "test_user_interface.h"
#include "wait_bound.h"

namespace xt::test {
namespace {

using namespace xt::busdtm;

constexpr const char16_t* kUserInterface = u"UI-ENDING";
constexpr const char* kStartRefused = "the session start was given up: the communication DTM is being taken offline";

using FrameStep = std::function<HRESULT(IDtm*, VARIANT_BOOL*)>;

// What a user interface of the DTM is told when a flag of the DTM is set.
std::string FlagSet(DWORD id) {
    return "ActiveXMessage " + std::to_string(AXMSG_PARAM_CHANGED) + " [ui4:" + std::to_string(id) + ", bool:-1]";
}

// Command 0 to the device at polling address 0 of a card, as a module's HART channel packs it.
CComVariant Command0() {
    COrvelNexRequest request = HartCommandRecord(0, false);
    CComVariant packed;
    EXPECT_TRUE(request.ToVariant(&packed));
    return packed;
}

bool StartsRefused(COrvelNexBusDTM& dtm) {
    return WaitForSingleObject(dtm.HartServer().SessionStartsRefused(), 0) == WAIT_OBJECT_0;
}

class SessionStartEnding : public BusDtmTest {
protected:
    void TearDown() override {
        if (ui_) CTestUserInterface::Unregister(dtm_, kUserInterface);
        BusDtmTest::TearDown();
    }

    // The first time the DTM tells its user interface `notice`, the frame takes the DTM offline on
    // the frame's thread: the DTM's step that told it goes on only once the frame's call is over.
    void TakeOfflineOn(const std::string& notice) {
        ui_ = MakeUserInterface();
        ASSERT_EQ(S_OK, ui_->Register(dtm_, kUserInterface));
        ui_->OnCall([this, notice](const std::string& call) {
            if (call != notice || ended_.exchange(true)) return;
            endedWith_ = Call([](IDtm* d, VARIANT_BOOL* vb) { return d->PrepareToReleaseCommunication(vb); });
        });
    }
    // The frame's SetCommunication from a thread of the frame's other than its own, which stays
    // free for the frame's further calls.
    std::future<std::pair<HRESULT, VARIANT_BOOL>> SetCommunicationAside() {
        CComPtr<IDtm> idtm = Ask<IDtm>();
        return std::async(std::launch::async, [idtm] {
            VARIANT_BOOL vb = VARIANT_FALSE;
            const HRESULT hr = idtm->SetCommunication(nullptr, &vb);
            return std::make_pair(hr, vb);
        });
    }

    CComPtr<TestUserInterface> ui_;
    std::atomic<bool> ended_{false};
    std::optional<std::pair<HRESULT, VARIANT_BOOL>> endedWith_;
};

// A prepare of the frame's that the DTM refuses while online: it keeps its communication and stays
// online.
struct RefusedPrepare {
    const char* name;
    FrameStep call;
    HRESULT refusedWith;
};

void PrintTo(const RefusedPrepare& prepare, std::ostream* out) { *out << prepare.name; }

class RefusedPrepareLeavingTheDtmOnline : public SessionStartEnding,
                                          public ::testing::WithParamInterface<RefusedPrepare> {};

// The session that drops after such a prepare, its controller gone, is a loss like any other: the
// user hears of it and the DTM goes offline; the request fails for the lost controller, not for
// a start refused.
TEST_P(RefusedPrepareLeavingTheDtmOnline, LeavesALostSessionToldAndTheDtmGoingOffline) {
    Online();
    EXPECT_EQ(std::make_pair(GetParam().refusedWith, VARIANT_FALSE), Call(GetParam().call));
    ASSERT_EQ(dsONLINE, Dtm().State());
    EXPECT_FALSE(StartsRefused(Dtm()));

    sim.SetRefuseConnections(true);
    sim.DropConnections();
    CComVariant result;
    EXPECT_EQ(E_FAIL, Ask<IOrvelNexBusDTM>()->HartServerRequest(1, Command0(), &result));
    EXPECT_NE(kStartRefused, Dtm().HartServer().LastFailure());
    EXPECT_TRUE(WaitForState(dsCOMMUNICATIONSET)) << "the DTM stays online without a session";
    Frame().WaitForCallsOf("OnErrorMessage", 1);
    EXPECT_EQ((std::vector<std::string>{"The connection to ORVEL Kestro 7300 seems to be disturbed.\n\nAll "
                                        "connections will be closed and the communication DTM is going offline."}),
              FrameErrors());
}

INSTANTIATE_TEST_SUITE_P(
    BusDtm, RefusedPrepareLeavingTheDtmOnline,
    ::testing::Values(RefusedPrepare{"ReleaseWhileCommunicationIsSet",
                                     [](IDtm* d, VARIANT_BOOL* vb) { return d->PrepareToRelease(vb); }, S_FALSE},
                      RefusedPrepare{"CommunicationReleaseWithoutAPlaceForItsResult",
                                     [](IDtm* d, VARIANT_BOOL*) { return d->PrepareToReleaseCommunication(nullptr); },
                                     E_INVALIDARG}),
    [](const auto& info) { return std::string(info.param.name); });

// A prepare the DTM refused after one that took it offline leaves the first one's ending standing:
// starts stay refused until a connect is asked again.
TEST_F(SessionStartEnding, APrepareTheDtmRefusedLeavesAnEarlierEndingStanding) {
    Online();
    ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE),
              Call([](IDtm* d, VARIANT_BOOL* vb) { return d->PrepareToReleaseCommunication(vb); }));
    ASSERT_TRUE(WaitForState(dsCOMMUNICATIONSET));
    EXPECT_EQ(std::make_pair(S_FALSE, VARIANT_FALSE),
              Call([](IDtm* d, VARIANT_BOOL* vb) { return d->PrepareToRelease(vb); }));
    EXPECT_TRUE(StartsRefused(Dtm()));
}

// The frame takes the DTM offline as its SetCommunication has opened the session and set its
// communication, before the connect that takes it online begins: that connect ends at once, and
// the DTM does not go online on a session nobody wants.
TEST_F(SessionStartEnding, AConnectEndedBeforeItsStartBeganDoesNotGoOnline) {
    Configure();
    TakeOfflineOn("SetDTMState " + std::to_string(dsCOMMUNICATIONSET));
    auto connect = SetCommunicationAside();
    ASSERT_EQ(std::future_status::ready, connect.wait_for(std::chrono::milliseconds(kWaitBoundMs)));
    EXPECT_EQ(std::make_pair(S_OK, VARIANT_TRUE), connect.get());
    EXPECT_EQ(std::make_pair(S_OK, VARIANT_TRUE), endedWith_.value_or(std::make_pair(E_FAIL, VARIANT_FALSE)));
    // Going online would have begun before SetCommunication returned.
    EXPECT_EQ(dsCOMMUNICATIONSET, Dtm().State());
}

// The frame's call that takes the DTM offline comes and goes while the connect's start is between
// two of its steps (it has allowed starts and not yet connected): the refusal lasts beyond the
// call, so the start ends at its next step instead of waiting for a controller that never answers,
// its time-out the longest there is.
TEST_F(SessionStartEnding, AStartTheFrameEndedBetweenItsStepsEndsAtItsNextStep) {
    Configure();
    SetParameter(PAR_ID_Timeout, CComVariant(kLongestTimeoutMs, VT_UI4));
    sim::Misbehaviour unanswered;
    unanswered.match.messageId = 0;
    unanswered.noAnswer = true;
    sim.AddMisbehaviour(unanswered);
    TakeOfflineOn(FlagSet(PAR_ID_ScanActive));
    sim.ClearLogs();
    auto connect = SetCommunicationAside();
    if (connect.wait_for(std::chrono::milliseconds(kWaitBoundMs)) != std::future_status::ready) {
        sim.DropConnections();  // ends the wait, so that the failed test does not wait out the time-out
        FAIL() << "the start still waits for the controller";
    }
    EXPECT_EQ(std::make_pair(S_FALSE, VARIANT_FALSE), connect.get());
    EXPECT_EQ(std::make_pair(S_OK, VARIANT_TRUE), endedWith_.value_or(std::make_pair(E_FAIL, VARIANT_FALSE)));
    EXPECT_EQ(0u, sim.ConnectionsAccepted());
    EXPECT_EQ(kStartRefused, Dtm().HartServer().LastFailure());
}

}  // namespace
}  // namespace xt::test
