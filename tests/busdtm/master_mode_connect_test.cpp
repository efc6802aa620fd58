// The communication DTM's connect at its master mode write: a gateway that answers without taking
// the mode is served all the same, and the user hears why; a controller lost with the write leaves
// the DTM offline on every road that starts a session, and the user hears the loss first, then
// what the write met.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "busdtm_fixture.h"
#include "received_commands.h"

namespace xt::test {
namespace {

using namespace xt::busdtm;

const std::string kDisturbed =
    "The connection to ORVEL Kestro 7300 seems to be disturbed.\n\nAll connections will be closed and the "
    "communication DTM is going offline.";
const std::string kUnableToConnect = "Unable to connect to ORVEL Kestro 7300.";
const std::string kLostAtTheWrite = "unable to set master mode, the connection to the controller is lost: ";

// Once armed, the controller vanishes as the next master mode write reaches it: it drops its
// connections, the write's among them, and takes no new one. The write fails at once, and so
// does the new session the link tries for it: no time-out is waited for.
class MasterModeConnect : public BusDtmTest {
protected:
    MasterModeConnect() {
        sim.SetObserver([this, armed = armed_](const sim::ReceivedMessage& m) {
            if (GatewayCommand(m) != HART_CMD_WRITE_IO_SYSTEM_MASTER_MODE || !armed->exchange(false)) return;
            sim.SetRefuseConnections(true);
            sim.DropConnections();
        });
    }

    // The online states the frame was told of that were "online".
    std::size_t OnlineTold() {
        const std::vector<FrameCall> calls = Frame().CallsOf("OnOnlineStateChanged");
        return static_cast<std::size_t>(std::count_if(calls.begin(), calls.end(), [](const FrameCall& c) {
            return !c.args.empty() && c.args.back() == u"true";
        }));
    }

    // The errors the DTM told since `before`, once what it tells from its threads has come: the
    // notice of the disturbed connection comes from a worker thread, and the DTM's messages reach
    // the frame in order, so an error of the test's own told after them fences them.
    std::vector<std::string> ErrorsSince(std::size_t before) {
        EXPECT_TRUE(xt::dtm::WaitForWorkerThreads(kWaitBoundMs));
        const std::string fence = "fence " + std::to_string(++fences_);
        Dtm().OnError("%s", fence.c_str());
        std::vector<std::string> errors = FrameErrors();
        while (std::find(errors.begin(), errors.end(), fence) == errors.end()) {
            // Each wait is bounded, and ends on the next message the frame is told.
            if (Frame().WaitForCallsOf("OnErrorMessage", errors.size() + 1).size() <= errors.size()) break;
            errors = FrameErrors();
        }
        errors.erase(errors.begin(), errors.begin() + static_cast<std::ptrdiff_t>(std::min(before, errors.size())));
        EXPECT_TRUE(!errors.empty() && errors.back() == fence) << "the DTM's messages did not all come";
        if (!errors.empty() && errors.back() == fence) errors.pop_back();
        std::sort(errors.begin(), errors.end());
        return errors;
    }

    std::shared_ptr<std::atomic<bool>> armed_ = std::make_shared<std::atomic<bool>>(false);
    unsigned fences_ = 0;
};

class ControllerLostAtTheWrite;

// Each road that starts a session and writes the master mode: the frame's SetCommunication, and a
// module DTM's connect once the DTM lost its controller and went offline (the controller is back,
// and vanishes again at the write). What comes before the road, the road with its result, and the
// state the DTM stays in.
struct Road {
    const char* name;
    void (ControllerLostAtTheWrite::*before)();
    HRESULT (ControllerLostAtTheWrite::*start)();
    HRESULT result;
    EDtmState stays;
};

void PrintTo(const Road& road, std::ostream* out) { *out << road.name; }

class ControllerLostAtTheWrite : public MasterModeConnect, public ::testing::WithParamInterface<Road> {
public:
    void Configured() { Configure(); }
    // SetCommunication's result where the DTM refused its communication.
    HRESULT SetCommunicationRefused() {
        const auto [hr, vb] = SetCommunication();
        return vb == VARIANT_FALSE ? hr : E_UNEXPECTED;
    }
    void OfflineAfterALoss() {
        Online();
        sim.SetRefuseConnections(true);
        sim.DropConnections();
        EXPECT_EQ(E_FAIL,
                  Ask<IxtFdtDtmEvents>()->DtmMessage(CComVariant(static_cast<int>(DTM_MSG_SCAN)), CComVariant()));
        ASSERT_TRUE(WaitForState(dsCOMMUNICATIONSET));
        ErrorsSince(0);  // what the DTM tells of this loss comes before the road's
        sim.SetRefuseConnections(false);
    }
    // As the gateway channel asks for a module DTM's connect, on the frame's thread.
    HRESULT ModuleConnect() {
        CComPtr<IxtFdtDtmEvents> events = Ask<IxtFdtDtmEvents>();
        return xt::RunOnThread(Frame().ThreadId(), [&] {
            return events->DtmMessage(CComVariant(static_cast<int>(DTM_MSG_CONNECT)), CComVariant());
        });
    }
};

// The connect fails and the DTM does not go online on the session the write was lost with; the
// user hears the loss with what the write met (its send, then the new session that could not be
// started), beside the disturbed connection and the failed connect.
TEST_P(ControllerLostAtTheWrite, KeepsTheDtmOfflineAndTellsTheLossThenTheWrite) {
    const Road& road = GetParam();
    (this->*road.before)();
    const std::size_t onlineBefore = OnlineTold();
    const CComVariant connectedBefore = Parameter(PAR_ID_DtmConnected);
    const std::size_t errorsBefore = FrameErrors().size();
    *armed_ = true;
    EXPECT_EQ(road.result, (this->*road.start)());
    const std::vector<std::string> errors = ErrorsSince(errorsBefore);
    EXPECT_EQ(road.stays, Dtm().State());
    EXPECT_EQ(onlineBefore, OnlineTold()) << "the DTM went online on the lost session";
    // Set once the DTM first connected, never taken back: the road sets it no more.
    EXPECT_EQ(connectedBefore.boolVal, Parameter(PAR_ID_DtmConnected).boolVal);
    ASSERT_EQ(3u, errors.size());
    EXPECT_EQ(kDisturbed, errors[0]);
    EXPECT_EQ(kUnableToConnect, errors[1]);
    EXPECT_TRUE(errors[2].starts_with(kLostAtTheWrite + "the peer closed the connection instead of answering the "
                                                        "master mode write (command 87)"))
        << errors[2];
    EXPECT_TRUE(
        errors[2].ends_with("; then connection refused: nothing listens on 127.0.0.1:" + std::to_string(sim.Port())))
        << errors[2];
}

INSTANTIATE_TEST_SUITE_P(BusDtm, ControllerLostAtTheWrite,
                         ::testing::Values(Road{"SetCommunication", &ControllerLostAtTheWrite::Configured,
                                                &ControllerLostAtTheWrite::SetCommunicationRefused, S_FALSE,
                                                dsCONFIGURED},
                                           Road{"ModuleConnectAfterALoss", &ControllerLostAtTheWrite::OfflineAfterALoss,
                                                &ControllerLostAtTheWrite::ModuleConnect, S_FALSE, dsCOMMUNICATIONSET}),
                         [](const auto& info) { return std::string(info.param.name); });

// A gateway that answers the write with a refusal is there all the same: the connect succeeds, the
// DTM goes online, and the user hears what the gateway answered.
TEST_F(MasterModeConnect, ARefusedWriteStillConnects) {
    sim::Misbehaviour refused;
    refused.match.command = HART_CMD_WRITE_IO_SYSTEM_MASTER_MODE;
    refused.responseCode = 64;
    sim.AddMisbehaviour(refused);
    Configure();
    EXPECT_EQ(std::make_pair(S_OK, VARIANT_TRUE), SetCommunication());
    ASSERT_TRUE(WaitForState(dsONLINE));
    EXPECT_EQ(VARIANT_TRUE, Parameter(PAR_ID_DtmConnected).boolVal);
    EXPECT_EQ((std::vector<std::string>{"unable to set master mode: the controller answered the master mode write "
                                        "(command 87) with response code 64"}),
              ErrorsSince(0));
}

}  // namespace
}  // namespace xt::test
