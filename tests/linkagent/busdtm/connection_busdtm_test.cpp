// The connection object on the road of a module's HART commands: bound to the communication DTM's
// own gateway channel, the DTM talking to the controller simulator. Going online, HART commands
// through the generic service and their answers, communication errors, the channel's abort of a
// waiting call, going offline, and many callers on one connection with an abort in the middle.
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "busdtm_fixture.h"
#include "connection_fixture.h"
#include "platform/handle.h"
#include "wait_bound.h"
#include "xtfdt_connectionbounds.h"
#include "xtfdt_serialization.h"

namespace xt::test {
namespace {

// Device-specific commands the simulated field device answers with data of its own per command,
// so a caller can tell its answer from another's.
constexpr BYTE kFirstOwnCommand = 150;
constexpr int kCallers = 8;

sim::SimConfig ControllerWithOwnAnswers() {
    sim::SimConfig config = LinkController();
    for (int t = 0; t < kCallers; ++t)
        config.devices.front().scripted[static_cast<std::uint8_t>(kFirstOwnCommand + t)] = {0xA5, static_cast<std::uint8_t>(t)};
    return config;
}

// The hex text of a HART command record, as the module's gateway door hands it to the service.
std::u16string CommandText(DWORD command) {
    COrvelNexRequest request = HartCommandRecord(command, false);
    CComBSTR hex;
    EXPECT_EQ(S_OK, PackToHexImage(request, &hex.m_str));
    return Text(hex);
}
// The HART command a gateway frame carries in its command 77 (card, channel, preambles, then the
// device's frame: delimiter, address, command); -1 for any other frame.
int EmbeddedCommand(const sim::Bytes& frame) {
    if (frame.empty()) return -1;
    const std::size_t at = (frame[0] & 0x80) ? 6 : 2;  // the gateway frame's command
    const std::size_t data = at + 2;
    if (frame.size() <= data + 3 || frame[at] != 77) return -1;
    const std::size_t command = data + 4 + ((frame[data + 3] & 0x80) ? 5 : 1);
    return command < frame.size() ? frame[command] : -1;
}
// The HART answer frame (hex) in the record a service call returned.
std::u16string AnswerFrame(const CComVariant& result) {
    if (result.vt != VT_BSTR) return u"<no text>";
    COrvelNexResponse response;
    if (FAILED(UnpackFromHexImage(result.bstrVal, response)) || !response.m_pRsp) return u"<no response record>";
    return Text(response.m_pRsp->m_bsResultData);
}

class BusDtmConnectionTest : public BusDtmTest {
protected:
    BusDtmConnectionTest() : BusDtmTest(ControllerWithOwnAnswers()) {}

    void SetUp() override {
        BusDtmTest::SetUp();
        MSG msg;
        PeekMessage(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // the waits pump this thread's queue
        conn_ = NewConnection();
        owner_->Position(CComVariant(BYTE{0}), CComVariant(BYTE{3}));  // card 1: control unit, slot 3
    }
    void TearDown() override {
        if (conn_) conn_->SetExternalCommunication(nullptr);
        conn_.Release();
        channel_.Release();
        BusDtmTest::TearDown();
    }

    // The DTM's one channel, as the frame hands it to the module DTM's communication client.
    IFdtCommunication* Channel() {
        if (!channel_) channel_ = FirstChannel(Ask<IDtmChannel>());
        return channel_;
    }
    ULONG OpenConnections() { return OpenConnectionCount(Channel()); }
    // The channel aborts every connection, as its DTM has it do when the controller is lost.
    void AbortConnections() {
        CComPtr<IxtFdtBaseChannel> base;
        Channel()->QueryInterface(IID_IxtFdtBaseChannel, reinterpret_cast<void**>(&base));
        ASSERT_TRUE(base);
        HANDLE done = CreateEvent(nullptr, TRUE, FALSE, nullptr);
        EXPECT_EQ(S_OK, base->PostChannelMessage(CComVariant(XTFDT_MSG_ABORT_CONNECTIONS, VT_UI4),
                                                 CComVariant(xt::HandleId(done), VT_UI4)));
        EXPECT_TRUE(WaitWithMessageLoopTimeout(done, kWaitBoundMs)) << "connections left";
        CloseHandle(done);
    }
    // Waits (bounded) until the simulator holds a command 77 that carries this HART command.
    bool WaitForHartCommand(BYTE command) {
        const ULONGLONG deadline = GetTickCount64() + kWaitBoundMs;
        for (;;) {
            const auto received = sim.Received();
            for (const auto& m : received)
                if (m.messageId == 3 && EmbeddedCommand(m.frame()) == command) return true;
            if (GetTickCount64() >= deadline) return false;
            sim.WaitForReceived(received.size() + 1, std::chrono::milliseconds(100));
        }
    }

    void Bind() {
        CComBSTR id;
        ASSERT_EQ(S_OK, conn_->InitConnection(B(kGateway), owner_->Unknown(), Channel(), B(u"" XT_SCHEMA_DIR), &id));
    }
    // The owner goes online: the connection is made by the channel, on the channel's thread.
    void GoOnline() {
        owner_->m_eState = dsGOINGONLINE;
        VARIANT_BOOL ok = VARIANT_FALSE;
        ASSERT_EQ(S_OK, conn_->GoOnline(&ok));
        ASSERT_EQ(VARIANT_TRUE, ok);
        const auto calls = owner_->WaitForCalls(1);
        ASSERT_EQ(1u, calls.size());
        ASSERT_EQ("COC_ConnectResponse", calls[0].method);
        ASSERT_TRUE(calls[0].success) << Narrow(calls[0].text);
        owner_->m_eState = dsONLINE;
    }
    // Online with the link's time-out and connected.
    void OnlineAndConnected(ULONG timeoutMs) {
        Configure();
        SetParameter(xt::busdtm::PAR_ID_Timeout, CComVariant(timeoutMs, VT_UI4));
        ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE), SetCommunication());
        ASSERT_TRUE(WaitForState(dsONLINE));
        ASSERT_NO_FATAL_FAILURE(Bind());
        ASSERT_NO_FATAL_FAILURE(GoOnline());
    }
    // Online and connected; the controller keeps the next command 0 for 3 s, and the link waits
    // that long for it, so only an abort can end its call before.
    void OnlineWithHeldCommand() {
        ASSERT_NO_FATAL_FAILURE(OnlineAndConnected(20000));
        sim::Misbehaviour slow;
        slow.match.command = 77;
        slow.match.subCommand = 0;
        slow.times = 1;
        // Held far longer than an abort takes on a loaded machine: a call the abort did not end
        // gets the answer (S_OK) once it comes, which the rows tell from the abort's E_FAIL.
        slow.slowMs = 20000;
        sim.AddMisbehaviour(slow);
    }
    HRESULT ServiceCall(const std::u16string& request, CComVariant& out) {
        VARIANT_BOOL ok = VARIANT_FALSE;
        return conn_->BlockingServiceCall(B(u"internal"), CComVariant(request.c_str()), CComVariant(), &out, &ok);
    }

    CComPtr<xt::ComObject<CTestConnectionOwner>> owner_ = CTestConnectionOwner::Create();
    CComPtr<Connection> conn_;
    CComPtr<IFdtCommunication> channel_;
};

// Online, or with communication set only: the module's connect then brings the DTM online first.
class GoingOnlineThroughTheBusDtm : public BusDtmConnectionTest, public ::testing::WithParamInterface<bool> {};

TEST_P(GoingOnlineThroughTheBusDtm, ConnectsAndKeepsTheChannelsReference) {
    Online();
    if (!GetParam()) {
        ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE),
                  Call([](IDtm* d, VARIANT_BOOL* vb) { return d->PrepareToReleaseCommunication(vb); }));
        ASSERT_TRUE(WaitForState(dsCOMMUNICATIONSET));
    }
    ASSERT_NO_FATAL_FAILURE(Bind());
    ASSERT_NO_FATAL_FAILURE(GoOnline());
    EXPECT_EQ(dsONLINE, Dtm().State());
    EXPECT_EQ(36u, conn_->CommReference().Length());
    EXPECT_EQ(1u, OpenConnections());
    EXPECT_TRUE(conn_->PendingInvokeIds().empty());
    BSTR id = nullptr, protocol = nullptr;
    VARIANT_BOOL online = VARIANT_FALSE;
    ASSERT_EQ(S_OK, conn_->GetConnectionInformation(&id, &protocol, &online));
    EXPECT_EQ(VARIANT_TRUE, online);
    SysFreeString(id);
    SysFreeString(protocol);
}

INSTANTIATE_TEST_SUITE_P(BusDtm, GoingOnlineThroughTheBusDtm, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Online" : "CommunicationSet"; });

TEST_F(BusDtmConnectionTest, AHartCommandReturnsTheControllersAnswerAndFailuresComeAsCommError) {
    Online();
    ASSERT_NO_FATAL_FAILURE(Bind());
    ASSERT_NO_FATAL_FAILURE(GoOnline());
    CComVariant out;
    ASSERT_EQ(S_OK, ServiceCall(CommandText(0), out));
    // Command 0 of the device behind card 1: its short-frame answer.
    EXPECT_EQ(u"068000", AnswerFrame(out).substr(0, 6)) << Narrow(AnswerFrame(out));
    // The command reached the card the connection was made for.
    EXPECT_EQ(1, sim.Received().back().frame()[8]);

    // No device on the card's second channel: the controller answers, without the device's
    // bytes, so the call is answered and is no communication error.
    COrvelNexRequest absent = HartCommandRecord(0, false, nullptr, 1);
    CComBSTR absentText;
    ASSERT_EQ(S_OK, PackToHexImage(absent, &absentText.m_str));
    auto call = [&](const std::u16string& request) {
        out.Clear();
        VARIANT_BOOL ok = VARIANT_FALSE;
        EXPECT_EQ(S_OK, conn_->BlockingServiceCall(B(u"internal"), CComVariant(request.c_str()), CComVariant(), &out, &ok));
        EXPECT_EQ(VARIANT_TRUE, ok);
        return U(out);
    };
    EXPECT_NE(u"comm error", call(Text(absentText)));
    // Request data that is no request comes back as the channel's communication error.
    EXPECT_EQ(u"comm error", call(u"XYZ"));
    // A controller that no longer answers: the call that finds it gone, and the call after it, end
    // at once with the clock standing still (so no bound can end them). Each fails: with the
    // channel's communication error, or by the abort of the connection, which the DTM's abort of
    // all connections may bring before that answer, or because the connection is gone.
    sim.SetRefuseConnections(true);
    TestClock clock;
    sim.DropConnections();
    for (const char* which : {"the call that finds the controller gone", "the call after it"}) {
        HRESULT hr = S_FALSE;
        VARIANT_BOOL ok = VARIANT_FALSE;
        out.Clear();
        Caller caller(clock, [&] {
            hr = conn_->BlockingServiceCall(B(u"internal"), CComVariant(Text(absentText).c_str()), CComVariant(), &out, &ok);
        });
        caller.JoinWithin();
        if (hr == S_OK) {
            EXPECT_EQ(VARIANT_TRUE, ok) << which;
            EXPECT_EQ(u"comm error", U(out)) << which;
        } else {
            EXPECT_TRUE(FAILED(hr)) << which;
            EXPECT_EQ(VARIANT_FALSE, ok) << which;
        }
    }
    EXPECT_TRUE(conn_->PendingInvokeIds().empty());
    EXPECT_EQ(0u, conn_->ResultCount());
}

TEST_F(BusDtmConnectionTest, TheChannelsAbortReleasesAWaitingCallAtOnce) {
    ASSERT_NO_FATAL_FAILURE(OnlineWithHeldCommand());

    CComVariant out;
    std::future<HRESULT> calling = std::async(std::launch::async, [&] { return ServiceCall(CommandText(0), out); });
    const bool held = WaitForHartCommand(0);
    EXPECT_TRUE(held) << "the command never reached the controller";
    AbortConnections();
    // Released by the abort (E_FAIL): otherwise the held answer would end it (S_OK), or the call's
    // own 30 s bound; the wait is only a hang guard.
    ASSERT_EQ(std::future_status::ready, calling.wait_for(std::chrono::milliseconds(kWaitBoundMs)))
        << "the call still waits";
    EXPECT_EQ(E_FAIL, calling.get());
    EXPECT_EQ(VT_EMPTY, out.vt);
    const auto methods = owner_->Methods();
    EXPECT_EQ((std::vector<std::string>{"COC_ConnectResponse", "COC_Abort"}), methods);
    EXPECT_EQ(0u, conn_->CommReference().Length());
    EXPECT_TRUE(conn_->PendingInvokeIds().empty());
    // A later call finds no connection.
    out.Clear();
    EXPECT_EQ(E_UNEXPECTED, ServiceCall(CommandText(0), out));
}

// A caller that stops waiting for an answer the controller delays ends its call at once, and the
// communication DTM's polling of that answer with it, which tells the delay. The clock stands
// still, so no bound ends the call or a pause between two polls.
TEST_F(BusDtmConnectionTest, ACallerThatStopsWaitingEndsItsCallAndThePollingOfTheDelayedAnswer) {
    Online();
    ASSERT_NO_FATAL_FAILURE(Bind());
    ASSERT_NO_FATAL_FAILURE(GoOnline());
    sim::Misbehaviour delayed;
    delayed.match.command = 77;
    delayed.delayedForever = true;
    sim.AddMisbehaviour(delayed);
    sim.ClearLogs();
    const std::size_t errorsBefore = FrameErrors().size();
    TestClock clock;
    HANDLE gone = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    HRESULT hr = S_FALSE;
    CComVariant out;
    {
        Caller caller(clock, [&] {
            VARIANT_BOOL ok = VARIANT_FALSE;
            hr = conn_->BlockingServiceCall(B(u"internal"), CComVariant(CommandText(48).c_str()),
                                            CComVariant(xt::HandleId(gone), VT_UI4), &out, &ok);
        });
        // "Delayed response initiated": the link pauses before it asks again, once the answer is out
        // (before, the caller's end would cut the link's wait for that answer).
        ASSERT_TRUE(sim.WaitForReceived(1, std::chrono::milliseconds(kWaitBoundMs)));
        ASSERT_TRUE(sim.WaitForSent(1, std::chrono::milliseconds(kWaitBoundMs)));
        SetEvent(gone);
        caller.JoinWithin();
    }
    CloseHandle(gone);
    EXPECT_EQ(E_FAIL, hr);
    EXPECT_EQ(VT_EMPTY, out.vt);
    EXPECT_TRUE(conn_->PendingInvokeIds().empty());
    EXPECT_TRUE(Dtm().HartServer().WaitForGivenUp(1, kWaitBoundMs)) << "the link still polls";
    Frame().WaitForCallsOf("OnErrorMessage", errorsBefore + 1);
    const std::vector<std::string> errors = FrameErrors();
    ASSERT_EQ(errorsBefore + 1, errors.size());
    EXPECT_TRUE(
        errors.back().starts_with("the controller still delayed its answer to the command to a field device "
                                  "(command 48, carried in the gateway's command 77) after "))
        << errors.back();
    EXPECT_TRUE(errors.back().ends_with(" when the request was given up")) << errors.back();
}

// A call whose own bound passes while the controller holds its command ends the communication
// DTM's wait for the answer at once, and the DTM tells the frame that bound as what ended it; the
// command is not sent again and the session goes on. The link's time-out reaches far beyond the
// test's run: only the call's end can end the link's wait in time.
TEST_F(BusDtmConnectionTest, ACallWhoseBoundPassesEndsTheLinksWaitAndTheBoundIsNamed) {
    ASSERT_NO_FATAL_FAILURE(OnlineAndConnected(kWaitBoundMs));
    sim::Misbehaviour held;
    held.match.command = 77;
    held.match.subCommand = 48;
    held.noAnswer = true;
    sim.AddMisbehaviour(held);
    const std::size_t received = sim.Received().size();
    const unsigned accepted = sim.ConnectionsAccepted();
    const std::size_t errorsBefore = FrameErrors().size();
    TestClock clock;
    CComVariant out;
    auto calling = std::async(std::launch::async, [&] { return ServiceCall(CommandText(48), out); });
    ASSERT_TRUE(sim.WaitForReceived(received + 1, std::chrono::milliseconds(kWaitBoundMs)));
    // The call may not wait yet when the clock first moves: it moves on until the call ended.
    int moves = 0;
    do clock.Advance(xt::connection::kServiceCallWait);
    while (calling.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready && ++moves < 600);
    ASSERT_EQ(std::future_status::ready, calling.wait_for(std::chrono::seconds(0)));
    EXPECT_EQ(E_FAIL, calling.get());
    EXPECT_TRUE(Dtm().HartServer().WaitForGivenUp(1, kWaitBoundMs)) << "the link still waits for the answer";
    Frame().WaitForCallsOf("OnErrorMessage", errorsBefore + 1);
    const std::vector<std::string> errors = FrameErrors();
    ASSERT_EQ(errorsBefore + 1, errors.size());
    EXPECT_TRUE(errors.back().starts_with(
        "the command to a field device (command 48, carried in the gateway's command 77) went unanswered for "))
        << errors.back();
    EXPECT_TRUE(errors.back().ends_with(
        ", when the module DTM stopped waiting for it: a module DTM waits 30.1 s at most for the answer to a command"))
        << errors.back();
    std::size_t sent = 0;
    for (const auto& m : sim.Received()) sent += m.messageId == 3 && EmbeddedCommand(m.frame()) == 48;
    EXPECT_EQ(1u, sent);
    EXPECT_EQ(accepted, sim.ConnectionsAccepted());
    EXPECT_TRUE(Dtm().HartServer().IsSessionOpen());
}

TEST_F(BusDtmConnectionTest, GoingOfflineDisconnectsFromTheChannel) {
    Online();
    ASSERT_NO_FATAL_FAILURE(Bind());
    ASSERT_NO_FATAL_FAILURE(GoOnline());
    ASSERT_EQ(1u, OpenConnections());
    owner_->m_eState = dsGOINGOFFLINE;
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(S_OK, conn_->GoOffline(&result));
    EXPECT_EQ(VARIANT_TRUE, result);
    EXPECT_EQ(0u, conn_->CommReference().Length());
    EXPECT_EQ(0u, OpenConnections());
    const auto calls = owner_->Calls();
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ("COC_DisconnectResponse", calls[1].method);
    EXPECT_TRUE(calls[1].success);
    EXPECT_EQ(u"", calls[1].text);
    EXPECT_TRUE(conn_->PendingInvokeIds().empty());
}

// HART commands from eight threads at once on one connection, as the module's comm threads send
// them; the first caller's third command is held by the controller until the channel aborts the
// connection. Every call gets its own answer, or fails with the abort; a call begun after the
// abort finds no connection.
TEST_F(BusDtmConnectionTest, ManyCallersAtOnceEachGetTheirOwnAnswerOrTheAbort) {
    constexpr int kMaxCalls = 20000;  // a bound only: each caller ends with its first call after the abort
    constexpr int kHeldCall = 2;
    ASSERT_NO_FATAL_FAILURE(OnlineWithHeldCommand());

    struct Outcome {
        BYTE command;
        HRESULT hr;
        std::u16string frame;
        bool commError;
        bool begunAfterAbort;
    };
    std::atomic<bool> aborted{false};
    std::vector<std::vector<Outcome>> outcomes(kCallers);
    std::mutex finishedLock;
    std::condition_variable finishedChanged;
    int finished = 0;
    const auto done = [&] {
        std::lock_guard<std::mutex> hold(finishedLock);
        ++finished;
        finishedChanged.notify_all();
    };
    std::vector<std::thread> callers;
    for (int t = 0; t < kCallers; ++t) {
        callers.emplace_back([&, t] {
            for (int i = 0; i < kMaxCalls; ++i) {
                const BYTE command = (t == 0 && i == kHeldCall) ? 0 : static_cast<BYTE>(kFirstOwnCommand + t);
                const bool after = aborted.load();
                CComVariant out;
                const HRESULT hr = ServiceCall(CommandText(command), out);
                outcomes[t].push_back({command, hr, out.vt == VT_BSTR ? AnswerFrame(out) : u"", U(out) == u"comm error", after});
                if (after) break;
            }
            done();
        });
    }
    const bool held = WaitForHartCommand(0);
    EXPECT_TRUE(held) << "the held command never reached the controller";
    AbortConnections();
    aborted = true;
    {
        // The abort releases every waiting call (the held one with E_FAIL, not the held answer's
        // S_OK): without it they would wait out the answer or their 30 s bound. A hang guard only.
        std::unique_lock<std::mutex> hold(finishedLock);
        EXPECT_TRUE(finishedChanged.wait_for(hold, std::chrono::milliseconds(kWaitBoundMs),
                                             [&] { return finished == kCallers; }))
            << "calls still wait";
    }
    for (std::thread& caller : callers) caller.join();

    int answered = 0;
    for (int t = 0; t < kCallers; ++t) {
        ASSERT_FALSE(outcomes[t].empty());
        // Every caller ran into the abort: its last call was begun after it and found no connection.
        EXPECT_TRUE(outcomes[t].back().begunAfterAbort) << t;
        EXPECT_EQ(E_UNEXPECTED, outcomes[t].back().hr) << t;
        for (std::size_t i = 0; i < outcomes[t].size(); ++i) {
            const Outcome& o = outcomes[t][i];
            if (o.command == 0) {
                EXPECT_EQ(E_FAIL, o.hr) << "the held call ends with the abort";
            } else if (o.hr == S_OK && o.commError) {
                // Finished while the channel aborted: the channel's own answer that the connection is gone.
            } else if (o.hr == S_OK) {
                ++answered;
                // Its own command's answer (a long frame from the device): the device's data for
                // that command.
                EXPECT_EQ(xt::StringFormatW(u"86A6050A1B2C%02X", o.command), o.frame.substr(0, 14)) << t << "/" << i;
                EXPECT_NE(std::u16string::npos, o.frame.find(xt::StringFormatW(u"A5%02X", t), 14)) << t << "/" << i;
            } else {
                EXPECT_TRUE(o.hr == E_FAIL || o.hr == E_UNEXPECTED) << t << "/" << i << " " << std::hex << o.hr;
            }
        }
    }
    EXPECT_GE(answered, 2);  // the held caller's first two
    // The calls held up behind the held one while the controller kept it end with the abort too.
    int released = 0;
    for (const auto& calls : outcomes)
        for (const Outcome& o : calls) released += o.hr == E_FAIL && !o.begunAfterAbort;
    EXPECT_GT(released, 1);
    EXPECT_TRUE(conn_->PendingInvokeIds().empty());
    EXPECT_EQ(0u, conn_->ResultCount());
    EXPECT_EQ((std::vector<std::string>{"COC_ConnectResponse", "COC_Abort"}), owner_->Methods());
}

}  // namespace
}  // namespace xt::test
