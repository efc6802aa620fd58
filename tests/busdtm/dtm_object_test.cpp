// The communication DTM against the controller simulator: communication set by the frame, HART
// commands of module DTMs, the I/O card lookup, its data set, its documents and its trace log.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>

#include "busdtm_fixture.h"
#include "fdt_document.h"
#include "hartipmessage.h"
#include "orvelkestro7300_commandrecords.h"
#include "orvelkestro7300_vendor.h"
#include "platform/guid_text.h"
#include "platform/stream.h"
#include "test_user_interface.h"
#include "wait_bound.h"
#include "xtfdt_commclientinterfaces.h"
#include "xtfdt_variant.h"

namespace xt::test {
namespace {

using namespace xt::busdtm;

// A HART command as a module's HART channel packs it.
CComVariant PackedCommand(DWORD command, bool longFrame, const char16_t* data = nullptr) {
    COrvelNexRequest request = HartCommandRecord(command, longFrame, data);
    CComVariant packed;
    EXPECT_TRUE(request.ToVariant(&packed));
    return packed;
}

// The device's answer a HartServerRequest brought back; empty when the result did not unpack.
std::string DeviceAnswer(const CComVariant& result) {
    COrvelNexHartCmdResponse response;
    if (!response.FromVariant(result)) return "";
    return Narrow(Text(response.m_bsResultData));
}

class BusDtm : public BusDtmTest {};

TEST_F(BusDtm, TheMapAnswersTheCommunicationDtmsInterfaces) {
    for (const IID& iid : {IID_IOrvelNexBusDTM, IID_IDtmDocumentation, IID_IDtmImportExport, IID_IxtFdtBaseDTM,
                           IID_IxtFdtDtmEvents, IID_IDtm, IID_IDtm2, IID_IDtmInformation, IID_IDtmInformation2,
                           IID_IDtmParameter, IID_IFdtEvents, IID_IxtFdtParameterHandler4, IID_IxtFdtParameterInfo,
                           IID_IxtFdtParameterValidation, IID_IxtFdtParametersImportExport, IID_IPersistStreamInit,
                           IID_IPersistPropertyBag, IID_IxtFdtStorageState, IID_IxtFdtExtDocument, IID_IDtmDiagnosis,
                           IID_IDtmOnlineDiagnosis, IID_IDtmSingleInstanceDataAccess, IID_IxtSdaHandler,
                           IID_IDtmActiveXInformation, IID_IxtFdtActiveXContainer, IID_IxtFdtActiveXManagement,
                           IID_IxtFdtTranslation, IID_IxtFdtTranslationEvent, IID_IxtFdtDtmTranslation, IID_IDtmChannel,
                           IID_IxtFdtChannelContainer4, IID_IxtFdtChannelManagement, IID_IxtFdtChannelPersist}) {
        CComPtr<IUnknown> itf;
        EXPECT_EQ(S_OK, dtm_->QueryInterface(iid, reinterpret_cast<void**>(&itf))) << xt::FormatBracedGuid(iid);
    }
    // No parent, so no communication client; no online parameters.
    for (const IID& iid : {IID_IDtmOnlineParameter, IID_IxtFdtCommunicationClient4, IID_IxtFdtCommClientOnlineState,
                           IID_IFdtCommunicationEvents, IID_IDtmSingleDeviceDataAccess, IID_IDtmApplication}) {
        CComPtr<IUnknown> itf;
        EXPECT_EQ(E_NOINTERFACE, dtm_->QueryInterface(iid, reinterpret_cast<void**>(&itf))) << xt::FormatBracedGuid(iid);
    }
    CComPtr<IDispatch> dispatch;
    ASSERT_EQ(S_OK, dtm_->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)));
    EXPECT_EQ(static_cast<IDispatch*>(Ask<IOrvelNexBusDTM>().p), dispatch.p);
}

TEST_F(BusDtm, ItsParametersAreTheCommunicationDtmsTable) {
    struct Row {
        DWORD id;
        const char16_t* name;
        VARTYPE vt;
        CComVariant value;
        DWORD mode;
    };
    // The collection keeps them in numeric order.
    const Row rows[] = {
        {1, u"DTM Tag", VT_BSTR, CComVariant(u"ORVEL Kestro 7300"), 0},
        {2, u"SystemLabel", VT_BSTR, CComVariant(u"ORVEL Kestro 7300"), 0},
        {990, u"Device", VT_BSTR, CComVariant(u"Kestro 7300"), 0},
        {991, u"DeviceType", VT_BSTR, CComVariant(u"QRT Controller"), 0},
        {1001, u"Location", VT_UI4, CComVariant(0x6401A8C0u, VT_UI4), 1},  // 192.168.1.100
        {1002, u"Timeout", VT_UI4, CComVariant(5000u, VT_UI4), 1},
        {1003, u"Use default port", VT_BOOL, CComVariant(true), 1},
        {1004, u"Port", VT_UI2, CComVariant(static_cast<USHORT>(5094)), 1},
        {1005, u"Use default port", VT_BOOL, CComVariant(true), 1},
        {1006, u"Scan Active", VT_BOOL, CComVariant(false), 0},
        {1007, u"ChildDTM was changed", VT_UI4, CComVariant(0u, VT_UI4), 0},
        {1008, u"ID of new deviceDTM", VT_BSTR, CComVariant(u"x"), 0},
        {1009, u"selected channel", VT_BSTR, CComVariant(u"x"), 0},
        {1010, u"DTM was connected successfully", VT_BOOL, CComVariant(false), 1},
        {1011, u"Session start step", VT_UI1, CComVariant(BYTE{0}), 0},
    };
    LONG count = 0;
    ASSERT_EQ(S_OK, Dtm().ParCollCount(&count));
    ASSERT_EQ(static_cast<LONG>(std::size(rows)), count);
    for (LONG i = 0; i < count; ++i) {
        ParInfo info;
        ASSERT_EQ(S_OK, Dtm().ParCollItem(i, &info));
        EXPECT_EQ(rows[i].id, info.m_dwParID) << i;
        EXPECT_EQ(rows[i].name, Text(info.m_bsName)) << rows[i].id;
        EXPECT_EQ(rows[i].vt, info.m_vtDataType) << rows[i].id;
        EXPECT_TRUE(IsVariantEqual(rows[i].value, info.m_vValue)) << rows[i].id;
        EXPECT_EQ(rows[i].mode, info.m_dwMode) << rows[i].id;
    }
    // The time-out is held to 1 to 170 seconds: the controller closes a session that waits longer.
    LONG result = 0;
    for (const auto& [timeout, valid] : {std::pair{999u, false}, {1000u, true}, {170000u, true}, {170001u, false}}) {
        Ask<IxtFdtParameterValidation>()->ValidateValue(CComVariant(1002u, VT_UI4), CComVariant(timeout, VT_UI4), &result);
        EXPECT_EQ(valid, (result & PS_INVALID) == 0) << timeout;
    }
}

TEST_F(BusDtm, TheFrameSeesTheSelectionAndTheDeviceListButTheSetAddressFunctionHidden) {
    Configure();
    CComBSTR functions;
    ASSERT_EQ(S_OK, Ask<IDtm>()->GetFunctions(
                        CComBSTR(u"<?xml version=\"1.0\" ?><FDT xmlns=\"x-schema:FDTOperationPhaseSchema.xml\" "
                                 u"operationPhase=\"engineering\"/>"),
                        &functions));
    const std::string text = Narrow(Text(functions));
    EXPECT_NE(std::string::npos, text.find("ORVEL Kestro 7300 Selection")) << text;
    EXPECT_NE(std::string::npos, text.find("Device List")) << text;
    // The set-address function is opened for a new device DTM only: the frame finds it hidden.
    const size_t setAddress = text.find("fdt:name=\"Set DeviceDTM Address\"");
    ASSERT_NE(std::string::npos, setAddress) << text;
    EXPECT_NE(std::string::npos, text.find("hidden=\"1\"", setAddress)) << text;
    EXPECT_GT(text.find("hidden=\"1\""), setAddress) << text;
}

TEST_F(BusDtm, SetCommunicationOpensTheSessionReadsTheCardsAndSetsTheMasterMode) {
    Configure();
    EXPECT_EQ(std::make_pair(S_OK, VARIANT_TRUE), SetCommunication());
    ASSERT_TRUE(WaitForState(dsONLINE));
    // Session start and the gateway's identity, the card list, then the master mode (primary).
    EXPECT_EQ((std::vector<BYTE>{0, 128, 87}), GatewayCommands());
    const auto pdus = sim.Received();
    EXPECT_EQ(0, pdus.front().messageId);
    EXPECT_EQ(0x01, pdus.back().frame()[8]);
    const IoCardConfig cards = Dtm().Cards();
    ASSERT_EQ(3u, cards.m_IO.size());
    EXPECT_EQ(7, cards.m_IO[2].m_byID);
    EXPECT_EQ(2, cards.m_IO[2].m_byUnit);
    EXPECT_EQ(5, cards.m_IO[2].m_bySlot);
    EXPECT_EQ(VARIANT_TRUE, Parameter(PAR_ID_DtmConnected).boolVal);
    EXPECT_EQ(VARIANT_FALSE, Parameter(PAR_ID_ScanActive).boolVal);
    EXPECT_TRUE(FrameErrors().empty());
    // The card list is read again on request, with the scan marked active meanwhile.
    sim.ClearLogs();
    EXPECT_EQ(S_OK, Ask<IxtFdtDtmEvents>()->DtmMessage(CComVariant(0x2002u, VT_UI4), CComVariant()));
    EXPECT_EQ((std::vector<BYTE>{128}), GatewayCommands());
}

TEST_F(BusDtm, AGatewayThatDoesNotTakeTheMasterModeIsOnlyReported) {
    sim::Gateway gateway;
    gateway.masterMode = sim::MasterModeAnswer::Opposite;
    sim.SetGateway(gateway);
    Configure();
    SetParameter(PAR_ID_Primary, CComVariant(false));
    EXPECT_EQ(std::make_pair(S_OK, VARIANT_TRUE), SetCommunication());
    ASSERT_TRUE(WaitForState(dsONLINE));
    EXPECT_EQ(0x00, sim.Received().back().frame()[8]);  // the secondary master was asked for
    Frame().WaitForCallsOf("OnErrorMessage", 1);
    EXPECT_EQ((std::vector<std::string>{"unable to set master mode"}), FrameErrors());
}

// A gateway that never answers the master mode write: the link sends it on three sessions in turn,
// and has closed the session after the last. The connect succeeds all the same; the DTM goes
// online without starting the session over (its next request opens one), and the user hears once
// what the write met.
TEST_F(BusDtm, AMasterModeNeverAnsweredIsToldOnceAndTheSessionStartRunsOnce) {
    sim::Misbehaviour unanswered;
    unanswered.match.command = 87;
    unanswered.noAnswer = true;
    sim.AddMisbehaviour(unanswered);
    Configure();
    // The time-out of the answers ends each write the controller leaves unanswered; the answers
    // that come take far less.
    SetParameter(xt::busdtm::PAR_ID_Timeout, CComVariant(2000u, VT_UI4));
    EXPECT_EQ(std::make_pair(S_OK, VARIANT_TRUE), SetCommunication());
    ASSERT_TRUE(WaitForState(dsONLINE));
    // One card read, the write on three sessions, each after the gateway's identity.
    EXPECT_EQ((std::vector<BYTE>{0, 128, 87, 0, 87, 0, 87}), GatewayCommands());
    const std::vector<int> ids = MessageIds();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 0), 3) << "session requests";
    EXPECT_EQ(VARIANT_TRUE, Parameter(PAR_ID_DtmConnected).boolVal);
    // What the DTM tells reaches the frame from its own thread: the fence comes after it all.
    Dtm().OnError("%s", "fence");
    Frame().WaitForCallsOf("OnErrorMessage", 2);
    EXPECT_EQ((std::vector<std::string>{"unable to set master mode: the master mode write (command 87) went "
                                        "unanswered 3 times, on three sessions in turn, each for the time-out of "
                                        "2.0 s",
                                        "fence"}),
              FrameErrors());
    // The next request of the online DTM opens a session of its own.
    sim.ClearLogs();
    EXPECT_EQ(S_OK, Ask<IxtFdtDtmEvents>()->DtmMessage(CComVariant(0x2002u, VT_UI4), CComVariant()));
    EXPECT_EQ((std::vector<BYTE>{0, 128}), GatewayCommands());
    EXPECT_EQ(3u, Dtm().Cards().m_IO.size());
}

// A card list that cannot be read ends the session it was asked on: the retry opens a session
// anew and reads the cards, instead of finding a session without them.
TEST_F(BusDtm, AFailedCardReadClosesTheSessionAndTheRetryReadsTheCards) {
    sim::Misbehaviour refused;
    refused.match.command = 128;
    refused.responseCode = 0x40;
    refused.times = 2;  // the link repeats a failed command once
    sim.AddMisbehaviour(refused);
    Configure();
    EXPECT_EQ(std::make_pair(S_FALSE, VARIANT_FALSE), SetCommunication());
    EXPECT_EQ(dsCONFIGURED, Dtm().State());
    // The card read's own message, and the connect's.
    Frame().WaitForCallsOf("OnErrorMessage", 2);
    std::vector<std::string> errors = FrameErrors();
    std::sort(errors.begin(), errors.end());
    EXPECT_EQ((std::vector<std::string>{"Unable to connect to ORVEL Kestro 7300.",
                                        "unable to read IO card configuration: the controller answered the I/O card "
                                        "read (command 128) with response code 64"}),
              errors);
    EXPECT_EQ(VARIANT_FALSE, Parameter(PAR_ID_DtmConnected).boolVal);

    sim.ClearLogs();
    EXPECT_EQ(std::make_pair(S_OK, VARIANT_TRUE), SetCommunication());
    ASSERT_TRUE(WaitForState(dsONLINE));
    EXPECT_EQ((std::vector<BYTE>{0, 128, 87}), GatewayCommands());
    EXPECT_EQ(3u, Dtm().Cards().m_IO.size());
    EXPECT_EQ(VARIANT_TRUE, Parameter(PAR_ID_DtmConnected).boolVal);
}

TEST_F(BusDtm, AControllerThatRefusesConnectionsGives2063AndNoOnline) {
    Configure();
    sim.SetRefuseConnections(true);
    EXPECT_EQ(std::make_pair(S_FALSE, VARIANT_FALSE), SetCommunication());
    EXPECT_EQ(dsCONFIGURED, Dtm().State());
    // The text comes from the DTM's translation (English).
    Frame().WaitForCallsOf("OnErrorMessage", 2);
    EXPECT_EQ((std::vector<std::string>{"unable to connect: connection refused: nothing listens on 127.0.0.1:" +
                                            std::to_string(sim.Port()),
                                        "Unable to connect to ORVEL Kestro 7300."}),
              FrameErrors());
    EXPECT_TRUE(Frame().CallsOf("OnOnlineStateChanged").empty());
}

// The frame takes the DTM offline while its session start waits for the controller (the time-out
// the longest there is): the start ends at once, and nobody is told of a failure, neither of the
// connect nor the user. An error of the test's own, told after, fences the DTM's messages, which
// reach the frame in order from the DTM's thread.
class StartEndedByTheFrame : public BusDtmTest {
protected:
    // The controller leaves the start's message (by its id, or the gateway command it carries)
    // unanswered, the `received`th of the start.
    void EndTheStartWaitingFor(std::optional<std::uint8_t> messageId, std::optional<std::uint8_t> command,
                               std::size_t received) {
        Configure();
        SetParameter(PAR_ID_Timeout, CComVariant(xt::busdtm::kLongestTimeoutMs, VT_UI4));
        sim::Misbehaviour unanswered;
        unanswered.match.messageId = messageId;
        unanswered.match.command = command;
        unanswered.noAnswer = true;
        sim.AddMisbehaviour(unanswered);
        sim.ClearLogs();
        const std::size_t errorsBefore = FrameErrors().size();
        auto start = std::async(std::launch::async, [this] { return SetCommunication(); });
        ASSERT_TRUE(sim.WaitForReceived(received, std::chrono::seconds(10)));
        VARIANT_BOOL vb = VARIANT_FALSE;
        Ask<IDtm>()->PrepareToReleaseCommunication(&vb);  // from the host's thread, as a stopped run does
        if (start.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            sim.DropConnections();  // ends the wait, so that the failed test does not wait out the time-out
            FAIL() << "the start still waits for the controller";
        }
        EXPECT_EQ(std::make_pair(S_FALSE, VARIANT_FALSE), start.get());
        Dtm().OnError("%s", "fence");
        Frame().WaitForCallsOf("OnErrorMessage", errorsBefore + 1);
        const std::vector<std::string> errors = FrameErrors();
        EXPECT_EQ(std::vector<std::string>{"fence"},
                  std::vector<std::string>(errors.begin() + static_cast<std::ptrdiff_t>(errorsBefore), errors.end()));
        // Nothing went online (the frame's call left the DTM with its communication taken as set,
        // for the frame to release it), and no session is left open for nobody.
        EXPECT_EQ(dsCOMMUNICATIONSET, Dtm().State());
        EXPECT_FALSE(Dtm().HartServer().IsSessionOpen());
        EXPECT_EQ(std::make_pair(S_OK, VARIANT_TRUE),
                  Call([](IDtm* d, VARIANT_BOOL* vb) { return d->PrepareToReleaseCommunication(vb); }));
        EXPECT_EQ(std::make_pair(S_OK, VARIANT_TRUE),
                  Call([](IDtm* d, VARIANT_BOOL* vb) { return d->ReleaseCommunication(vb); }));
        EXPECT_EQ(dsCONFIGURED, Dtm().State());
    }
};

TEST_F(StartEndedByTheFrame, WhileTheSessionRequestGoesUnanswered) { EndTheStartWaitingFor(0, std::nullopt, 1); }

TEST_F(StartEndedByTheFrame, WhileTheCardListReadGoesUnanswered) { EndTheStartWaitingFor(std::nullopt, 128, 3); }

// The session is open and the cards read: the start ends all the same, and its session is closed.
TEST_F(StartEndedByTheFrame, WhileTheMasterModeGoesUnanswered) { EndTheStartWaitingFor(std::nullopt, 87, 4); }

// A module's connect finds the DTM going online: the connect message waits on the frame's thread
// for the state itself, serving that thread's calls meanwhile, and returns once it is online.
TEST_F(BusDtm, TheConnectMessageWaitsPumpingUntilTheDtmIsOnline) {
    Online();
    ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE),
              Call([](IDtm* d, VARIANT_BOOL* vb) { return d->PrepareToReleaseCommunication(vb); }));
    ASSERT_TRUE(WaitForState(dsCOMMUNICATIONSET));
    // Another going online holds the DTM (the one this message starts is refused).
    ASSERT_EQ(S_OK, dtm_->SetDTMState(dsGOINGONLINE));
    CComPtr<IxtFdtDtmEvents> events = Ask<IxtFdtDtmEvents>();
    std::promise<void> started;
    EDtmState stateAtReturn = dsNOTHING;
    std::jthread module([&] {
        xt::RunOnThread(Frame().ThreadId(), [&] {
            started.set_value();
            const HRESULT hr = events->DtmMessage(CComVariant(static_cast<int>(DTM_MSG_CONNECT)), CComVariant());
            stateAtReturn = Dtm().State();
            return hr;
        });
    });
    ASSERT_EQ(std::future_status::ready, started.get_future().wait_for(std::chrono::milliseconds(kWaitBoundMs)));
    // This reaches the frame's thread only while the message waits there pumping.
    EXPECT_EQ(S_OK, xt::RunOnThread(Frame().ThreadId(), [&] { return dtm_->SetDTMState(dsONLINE); }));
    module.join();
    EXPECT_EQ(dsONLINE, stateAtReturn);
    dtm_->SetDTMState(dsCOMMUNICATIONSET);
}

TEST_F(BusDtm, HartServerRequestCarriesTheModulesCommandsToTheFieldDevice) {
    Online();
    CComPtr<IOrvelNexBusDTM> bus = Ask<IOrvelNexBusDTM>();
    struct Case {
        const char* name;
        CComVariant request;
        BYTE card;
        HRESULT hr;
        std::string answerStart;  // the device's answer from its delimiter on
    };
    const std::string data245(2 * 245, '0');
    const std::u16string hex245(data245.begin(), data245.end());
    const std::u16string hex244(hex245.substr(2));
    const Case cases[] = {
        {"command 0 by polling address", PackedCommand(0, false), 1, S_OK, "068000"},
        {"command 0 by long address", PackedCommand(0, true), 1, S_OK, "86A6050A1B2C00"},
        {"command 48, long frame", PackedCommand(48, true), 1, S_OK, "86A6050A1B2C3004"},
        // The controller answers for a device that does not: an answer without the device's bytes.
        {"no device behind the card", PackedCommand(0, false), 2, S_OK, ""},
        {"244 data bytes fill command 77", PackedCommand(3, true, hex244.c_str()), 1, S_OK, "86A6050A1B2C03"},
        {"245 data bytes do not fit command 77", PackedCommand(3, true, hex245.c_str()), 1, E_INVALIDARG, ""},
        {"data that is not hex", PackedCommand(3, true, u"0G"), 1, E_FAIL, ""},
    };
    for (const Case& c : cases) {
        CComVariant result;
        EXPECT_EQ(c.hr, bus->HartServerRequest(c.card, c.request, &result)) << c.name;
        if (c.hr != S_OK) continue;
        const std::string answer = DeviceAnswer(result);
        EXPECT_EQ(c.answerStart, answer.substr(0, c.answerStart.size())) << c.name;
        if (c.answerStart.empty()) {
            EXPECT_EQ("", answer) << c.name;
        }
        if (c.answerStart == "068000") {
            EXPECT_NE(std::string::npos, answer.find("0A1B2C")) << c.name;
        }
    }
    // The scripted answer of command 48: status, then its data bytes.
    CComVariant result;
    ASSERT_EQ(S_OK, bus->HartServerRequest(1, PackedCommand(48, true), &result));
    EXPECT_EQ("86A6050A1B2C30040000", DeviceAnswer(result).substr(0, 20));
    EXPECT_EQ("0102", DeviceAnswer(result).substr(20, 4));
    // A record of another type, or no record at all, is refused before anything is sent.
    sim.ClearLogs();
    COrvelNexResponse other;
    other.m_lReqType = OrvelNex_ctHartCmdRsp;
    other.m_pRsp = std::make_unique<COrvelNexHartCmdResponse>();
    other.m_pRsp->m_bsResultData = u"00";
    CComVariant packedOther;
    ASSERT_TRUE(other.ToVariant(&packedOther));
    EXPECT_EQ(E_INVALIDARG, bus->HartServerRequest(1, packedOther, &result));
    EXPECT_EQ(E_INVALIDARG, bus->HartServerRequest(1, CComVariant(u"not packed"), &result));
    EXPECT_TRUE(sim.Received().empty());
    // Only a request the controller leaves unanswered fails.
    sim.SetRefuseConnections(true);
    sim.DropConnections();
    EXPECT_EQ(E_FAIL, bus->HartServerRequest(1, PackedCommand(0, false), &result));
}

// An answer to a device command cut off before its status holds no response code, whatever byte
// stands at its place: it is told as cut off, once until a command passes, and does not use up the
// one report of the gateway refusing the command to field devices.
TEST_F(BusDtm, ACutOffAnswerIsToldAsSuchAndLeavesTheRefusalToBeTold) {
    Online();
    CComPtr<IOrvelNexBusDTM> bus = Ask<IOrvelNexBusDTM>();
    const std::size_t before = FrameErrors().size();
    const std::string command0 = "the command to a field device (command 0, carried in the gateway's command 77)";
    const std::string cutOff = "the answer to " + command0 + " is too short (17 bytes, a HART answer has at least 18)";
    const std::string refused = "the controller answered " + command0 + " with response code 64";
    struct Step {
        std::optional<std::uint8_t> responseCode;  // unset: the device answers
        std::optional<std::size_t> truncateTo;
        HRESULT hr;
    };
    const Step steps[] = {
        {5, 17, E_FAIL},      // a byte other than 64 at the response code's place
        {5, 17, E_FAIL},      // told once
        {std::nullopt, std::nullopt, S_OK},
        {64, 17, E_FAIL},     // 64 at the response code's place
        {64, std::nullopt, S_OK},  // the gateway's refusal: answered without the device's bytes
    };
    for (const Step& step : steps) {
        sim.ClearMisbehaviours();
        if (step.responseCode) {
            sim::Misbehaviour m;
            m.match.command = 77;
            m.responseCode = step.responseCode;
            m.truncateTo = step.truncateTo;
            sim.AddMisbehaviour(m);
        }
        CComVariant result;
        EXPECT_EQ(step.hr, bus->HartServerRequest(1, PackedCommand(0, false), &result));
    }
    sim.ClearMisbehaviours();
    Frame().WaitForCallsOf("OnErrorMessage", before + 3);
    const std::vector<std::string> errors = FrameErrors();
    EXPECT_EQ(std::vector<std::string>(errors.begin() + static_cast<std::ptrdiff_t>(std::min(before, errors.size())),
                                       errors.end()),
              (std::vector<std::string>{cutOff, cutOff, refused}));
}

// A refused or cut-off command is told in its own request's words, though another request's
// failure is the link's last by then, and on the request's own thread, before its caller has the
// answer.
TEST_F(BusDtm, TellsARefusedOrCutOffCommandInItsOwnWordsOnItsOwnThread) {
    Online();
    CComPtr<IOrvelNexBusDTM> bus = Ask<IOrvelNexBusDTM>();
    struct Case {
        std::uint8_t responseCode;
        std::optional<std::size_t> truncateTo;
        HRESULT hr;
        std::string told;
    };
    const Case cases[] = {
        {64, std::nullopt, S_OK,
         "the controller answered the command to a field device (command 3, carried in the gateway's command 77) "
         "with response code 64"},
        {5, 17, E_FAIL,
         "the answer to the command to a field device (command 3, carried in the gateway's command 77) is too short "
         "(17 bytes, a HART answer has at least 18)"},
    };
    for (const Case& c : cases) {
        sim.ClearMisbehaviours();
        sim::Misbehaviour own;  // command 3's answer
        own.match.command = 77;
        own.match.subCommand = 3;
        own.responseCode = c.responseCode;
        own.truncateTo = c.truncateTo;
        sim.AddMisbehaviour(own);
        sim::Misbehaviour other;  // command 1's answer, refused otherwise
        other.match.command = 77;
        other.match.subCommand = 1;
        other.responseCode = 5;
        sim.AddMisbehaviour(other);
        const std::size_t before = Frame().CallsOf("OnErrorMessage").size();
        bool otherRan = false;
        bool sent = false;
        HRESULT hr = E_UNEXPECTED;
        {
            // Asked before the request goes out, and again once the first attempt failed: another
            // thread's command fails meanwhile, and the request gives up its second attempt, so the
            // other's failure stays the link's last.
            const CHartRequestWanted between([&] {
                if (!std::exchange(sent, true)) return true;
                if (!std::exchange(otherRan, true))
                    std::thread([&] {
                        CComVariant result;
                        EXPECT_EQ(S_OK, bus->HartServerRequest(1, PackedCommand(1, true), &result));
                    }).join();
                return false;
            });
            CComVariant result;
            hr = bus->HartServerRequest(1, PackedCommand(3, true), &result);
        }
        EXPECT_TRUE(otherRan);
        EXPECT_EQ(c.hr, hr);
        // The other command's refusal is told too, on its own thread.
        const std::vector<FrameCall> calls = Frame().CallsOf("OnErrorMessage");
        std::vector<std::string> toldHere;
        for (std::size_t i = before; i < calls.size(); ++i)
            if (calls[i].callerThreadId == GetCurrentThreadId()) toldHere.push_back(Narrow(calls[i].args.back()));
        EXPECT_EQ(std::vector<std::string>{c.told}, toldHere);
    }
}

// The gateway's refusal of a command to a device by its long address is that command's failure,
// told once until a command to that device passes: a device DTM that reads a refused device
// cyclically would fill the frame's log. A polling address asked by command 0 is refused so where
// no device is, and a scan asks many of those: they stay untold, but for "not implemented".
TEST_F(BusDtm, TellsARefusedCommandToADeviceByItsLongAddressOnceUntilOnePasses) {
    Online();
    CComPtr<IOrvelNexBusDTM> bus = Ask<IOrvelNexBusDTM>();
    constexpr BYTE kFound = 0x2C;  // the last byte of the long address of the device behind card 1
    constexpr BYTE kOther = 0x2D;  // another device's
    struct Request {
        std::uint8_t command;
        bool longFrame;
        BYTE lastAddressByte;
        std::optional<std::uint8_t> refusedWith;  // unset: the command passes
    };
    struct Case {
        const char* name;
        std::vector<Request> requests;
        std::vector<std::string> told;
    };
    const auto refused = [](int command, int code) {
        return "the controller answered the command to a field device (command " + std::to_string(command) +
               ", carried in the gateway's command 77) with response code " + std::to_string(code);
    };
    const Case cases[] = {
        {"refused twice", {{3, true, kFound, 5}, {3, true, kFound, 5}}, {refused(3, 5)}},
        {"refused, a command to it passes, refused",
         {{3, true, kFound, 5}, {0, true, kFound, std::nullopt}, {3, true, kFound, 5}},
         {refused(3, 5), refused(3, 5)}},
        {"another device refused between",
         {{0, true, kFound, 22}, {0, true, kOther, 22}, {0, true, kFound, 22}},
         {refused(0, 22), refused(0, 22)}},
        {"command 0 by polling address", {{0, false, kFound, 22}, {0, false, kFound, 22}}, {}},
        {"command 0 by polling address, not implemented",
         {{0, false, kFound, 64}, {0, false, kFound, 64}},
         {refused(0, 64)}},
    };
    for (const Case& c : cases) {
        const std::size_t before = FrameErrors().size();
        for (const Request& r : c.requests) {
            sim.ClearMisbehaviours();
            if (r.refusedWith) {
                sim::Misbehaviour m;
                m.match.command = 77;
                m.responseCode = r.refusedWith;
                sim.AddMisbehaviour(m);
            }
            COrvelNexRequest request = HartCommandRecord(r.command, r.longFrame);
            request.m_pReq->m_byAddress3 = r.lastAddressByte;
            CComVariant packed;
            ASSERT_TRUE(request.ToVariant(&packed));
            CComVariant result;
            EXPECT_EQ(S_OK, bus->HartServerRequest(1, packed, &result)) << c.name;
            EXPECT_EQ(DeviceAnswer(result).empty(), r.refusedWith.has_value()) << c.name;
        }
        // What the DTM tells reaches the frame from its own thread: a fence told after the
        // requests comes after everything they told.
        Dtm().OnError("%s", "fence");
        Frame().WaitForCallsOf("OnErrorMessage", before + c.told.size() + 1);
        std::vector<std::string> told = c.told;
        told.push_back("fence");
        const std::vector<std::string> errors = FrameErrors();
        EXPECT_EQ(told, std::vector<std::string>(errors.begin() + static_cast<std::ptrdiff_t>(before), errors.end()))
            << c.name;
        // Commands that pass open the next reports of the device's refusal and of "not implemented".
        sim.ClearMisbehaviours();
        for (const bool longFrame : {true, false}) {
            CComVariant result;
            EXPECT_EQ(S_OK, bus->HartServerRequest(1, PackedCommand(0, longFrame), &result)) << c.name;
        }
    }
}

TEST_F(BusDtm, GetIoCardIdFindsTheFirstCardOfAUnitAndSlot) {
    sim.SetCards({{4, sim::kModuleType73K1200G, 1, 1}, {5, sim::kModuleType73K2400G, 1, 1}});
    Online();
    CComPtr<IOrvelNexBusDTM> bus = Ask<IOrvelNexBusDTM>();
    ULONG type = 99;
    BYTE id = 99;
    EXPECT_EQ(S_OK, bus->GetIoCardID(1, 1, &type, &id));
    EXPECT_EQ(4, id);
    EXPECT_EQ(0x17272A3Fu, type);
    EXPECT_EQ(E_INVALIDARG, bus->GetIoCardID(6, 36, &type, &id));
    EXPECT_EQ(0u, type);
    EXPECT_EQ(255, id);
    EXPECT_EQ(E_INVALIDARG, bus->GetIoCardID(1, 1, nullptr, &id));
}

// ---- the data set ----

std::vector<BYTE> Bytes(IStream* stream) {
    CComVariant bytes;
    EXPECT_EQ(S_OK, StreamToVariantArray(stream, &bytes));
    const BYTE* data = static_cast<const BYTE*>(bytes.parray->pvData);
    return std::vector<BYTE>(data, data + bytes.parray->rgsabound[0].cElements);
}
CComPtr<IStream> StreamOf(const std::vector<BYTE>& bytes) {
    CComPtr<IStream> stream;
    CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
    stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
    return stream;
}
// The string block of a text: byte count with the terminator, UTF-16, terminator.
std::vector<BYTE> Block(const std::u16string& text) {
    const DWORD size = static_cast<DWORD>(2 * (text.size() + 1));
    std::vector<BYTE> block{BYTE(size), BYTE(size >> 8), BYTE(size >> 16), BYTE(size >> 24)};
    for (char16_t c : text) {
        block.push_back(BYTE(c));
        block.push_back(BYTE(c >> 8));
    }
    block.insert(block.end(), {0, 0});
    return block;
}

TEST_F(BusDtm, ANewDataSetSavesWithItsFormatIdAndDtmVersionAndLoadsBack) {
    Configure();
    SetParameter(PAR_ID_Location, CComVariant(0x0302010Au, VT_UI4));
    CComPtr<IStream> stream;
    ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &stream));
    ASSERT_EQ(S_OK, Ask<IPersistStreamInit>()->Save(stream, TRUE));
    const std::vector<BYTE> saved = Bytes(stream);
    // Item 2, the format id, then item 3: the DTM version "1.1" as a VT_BSTR VARIANT.
    std::vector<BYTE> expected = Block(kDataSetFormatId);
    const std::vector<BYTE> version{0x08, 0x00, 0x08, 0x00, 0x00, 0x00, '1', 0, '.', 0, '1', 0, 0, 0};
    expected.insert(expected.end(), version.begin(), version.end());
    const auto at = std::search(saved.begin(), saved.end(), expected.begin(), expected.end());
    ASSERT_NE(saved.end(), at);
    // Item 1 before it: the device type's string block.
    const DWORD deviceTypeBlock = saved[0] | saved[1] << 8 | saved[2] << 16 | DWORD(saved[3]) << 24;
    EXPECT_EQ(4 + deviceTypeBlock, static_cast<DWORD>(at - saved.begin()));

    // Another object takes it whole: parameters and the one channel.
    CComPtr<IxtFdtBaseDTM> other;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_OrvelNexBusDTM, nullptr, CLSCTX_INPROC_SERVER, IID_IxtFdtBaseDTM,
                                     reinterpret_cast<void**>(&other)));
    CComPtr<IPersistStreamInit> persist;
    other->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist));
    ASSERT_EQ(S_OK, persist->Load(StreamOf(saved)));
    auto& loaded = *static_cast<COrvelNexBusDTM*>(other.p);
    CComVariant location;
    loaded.GetParameterValue(CComVariant(PAR_ID_Location, VT_UI4), &location);
    EXPECT_EQ(0x0302010Au, location.ulVal);
    CComPtr<IxtFdtChannelManagement> channels;
    other->QueryInterface(IID_IxtFdtChannelManagement, reinterpret_cast<void**>(&channels));
    CComVariant channelCount;
    ASSERT_EQ(S_OK, channels->GetChannelCount(&channelCount));
    EXPECT_EQ(1u, channelCount.ulVal);
    // A new channel container over it has again exactly the one channel.
    CComPtr<IxtFdtChannelContainer4> container;
    other->QueryInterface(IID_IxtFdtChannelContainer4, reinterpret_cast<void**>(&container));
    VARIANT_BOOL vbNew = VARIANT_FALSE;
    ASSERT_EQ(S_OK, container->InitNewChannelContainer(&vbNew));
    EXPECT_EQ(VARIANT_TRUE, vbNew);
    ASSERT_EQ(S_OK, channels->GetChannelCount(&channelCount));
    EXPECT_EQ(1u, channelCount.ulVal);

    // The toolkit's own format id (or any other) is not this DTM's data set.
    std::vector<BYTE> foreign = saved;
    const std::vector<BYTE> toolkitId = Block(u"7CFF6541-FAFC-4F3C-A618-6447EF4E9611");
    std::copy(toolkitId.begin(), toolkitId.end(), foreign.begin() + (at - saved.begin()));
    CComPtr<IxtFdtBaseDTM> third;
    CoCreateInstance(CLSID_OrvelNexBusDTM, nullptr, CLSCTX_INPROC_SERVER, IID_IxtFdtBaseDTM,
                     reinterpret_cast<void**>(&third));
    CComPtr<IPersistStreamInit> thirdPersist;
    third->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&thirdPersist));
    EXPECT_EQ(E_FAIL, thirdPersist->Load(StreamOf(foreign)));
}

TEST_F(BusDtm, TheDtmVersionStepLeavesAnIntegerForTheNextRead) {
    struct Case {
        CComVariant item;
        ULONGLONG positionAfter;
    } cases[] = {{CComVariant(u"1.1"), 14}, {CComVariant(7), 0}};
    for (const Case& c : cases) {
        CComPtr<IStream> stream;
        CreateStreamOnHGlobal(nullptr, TRUE, &stream);
        CFdtVariant(c.item).WriteToStream(stream);
        stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
        EXPECT_EQ(S_OK, Dtm().ReadDtmVersion(stream));
        ULARGE_INTEGER position{};
        stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_CUR, &position);
        EXPECT_EQ(c.positionAfter, position.QuadPart) << c.item.vt;
    }
}

// ---- documents ----

TEST_F(BusDtm, GetParametersGivesTheParameterDocumentOnceConfigured) {
    Running();
    CComBSTR none;
    EXPECT_EQ(S_FALSE, Ask<IDtmParameter>()->GetParameters(CComBSTR(u"/FDT"), &none));
    EXPECT_EQ(nullptr, none.m_str);
    Configure();
    SetParameter(eTagID, CComVariant(u"Bus <1> & \"2\""));
    CComBSTR document;
    ASSERT_EQ(S_OK, Ask<IDtmParameter>()->GetParameters(CComBSTR(u"/FDT"), &document));
    const std::string text = Narrow(Text(document));
    EXPECT_EQ(0u, text.find("<?xml version=\"1.0\"?> <FDT xmlns\t\t\t\t=\"x-schema:DTMParameterSchema.xml\" "
                            "\txmlns:fdt\t\t\t=\"x-schema:FDTDataTypesSchema.xml\" \tfdt:storageState\t=\"transient\" "
                            "\tfdt:dataSetState\t=\"validModified\"> \t<fdt:DtmDeviceType>"))
        << text;
    EXPECT_NE(std::string::npos,
              text.find("\t<DtmDevice fdt:tag=\"Bus &lt;1&gt; &amp; &quot;2&quot;\"> \t<fdt:ChannelReferences>"))
        << text;
    EXPECT_NE(std::string::npos,
              text.find("\t<BusInformation>\n<UserDefinedBus />\n</BusInformation>\t</DtmDevice> </FDT> "));
    LoadValidatedFdtDocument(text, {"FDTDataTypesSchema.xml", "DTMParameterSchema.xml"});
}

TEST_F(BusDtm, TheInformationDocumentNamesTheDeviceTypeAndTheTranslationsLanguages) {
    Configure();
    CComBSTR information;
    ASSERT_EQ(S_OK, Ask<IDtmInformation>()->GetInformation(&information));
    const std::string text = Narrow(Text(information));
    auto document = LoadValidatedFdtDocument(
        text, {"FDTDataTypesSchema.xml", "DTMInformationSchema.xml", "FDTApplicationIdSchema.xml"});
    CComBSTR name, vendor, languages, icon;
    GetXMLValue(&name, document, CComBSTR(u"FDT/DtmInfo/DtmDeviceTypes/fdt:DtmDeviceType/fdt:VersionInformation/@name"));
    GetXMLValue(&vendor, document, CComBSTR(u"FDT/DtmInfo/fdt:VersionInformation/@vendor"));
    GetXMLValue(&icon, document, CComBSTR(u"//fdt:DeviceIcon/@path"));
    EXPECT_EQ(u"ORVEL Kestro 7300 BusDTM", Text(name));
    EXPECT_EQ(kOrvelVendorName, Text(vendor));
    EXPECT_EQ(std::string(XT_BUSDTM_TRANSLATIONS_DIR) + "\\\\OrvelKestro7300controllerBusDTM.ico", Narrow(Text(icon)));
    CComPtr<IXMLDOMNodeList> ids;
    document->selectNodes(CComBSTR(u"//fdt:SupportedLanguages/fdt:LanguageId/@languageId"), &ids);
    LONG count = 0;
    ids->get_length(&count);
    EXPECT_EQ(2, count);
    EXPECT_EQ(std::string::npos, text.find("DtmSchemaPaths"));
    EXPECT_EQ(std::string::npos, text.find("DataSetFormats"));

    CComBSTR identification;
    EXPECT_EQ(S_OK, Ask<IDtmInformation2>()->GetDeviceIdentificationInformation(nullptr, nullptr, &identification));
    EXPECT_EQ(u"<?xml version=\"1.0\"?><FDT xmlns=\"x-schema:DTMDeviceTypeIdentSchema.xml\" "
              u"xmlns:ident=\"x-schema:DTMIdentSchema.xml\"><DeviceIdentifications></DeviceIdentifications></FDT>",
              Text(identification));
}

TEST_F(BusDtm, AnFdt121FrameLearnsTheSchemaFolderAndTheDataSetFormat) {
    Running(vsFDT_1_2_1);
    CComBSTR information;
    ASSERT_EQ(S_OK, Ask<IDtmInformation>()->GetInformation(&information));
    auto document = LoadValidatedFdtDocument(
        Narrow(Text(information)), {"FDTDataTypesSchema.xml", "DTMInformationSchema.xml", "FDTApplicationIdSchema.xml"});
    CComBSTR path, dataSet, release;
    GetXMLValue(&path, document, CComBSTR(u"FDT/DtmInfo/DtmSchemaPaths/DtmSchemaPath/@fdt:path"));
    GetXMLValue(&dataSet, document, CComBSTR(u"//fdt:DataSetFormats/fdt:Current/@dataSetID"));
    GetXMLValue(&release, document, CComBSTR(u"FDT/DtmInfo/FDTVersion/@release"));
    EXPECT_EQ(std::string(XT_BUSDTM_TRANSLATIONS_DIR) + "\\XML Schemas", Narrow(Text(path)));
    EXPECT_EQ(kDataSetFormatId, Text(dataSet));
    EXPECT_EQ(u"1", Text(release));
}

TEST_F(BusDtm, TheFunctionDocumentationHasTheDtmsOwnHead) {
    CComBSTR document;
    ASSERT_EQ(S_OK, Dtm().BuildFunctionDocumentation(CComBSTR(u" <DocumentVariable/>"), &document));
    EXPECT_EQ(u"<?xml version=\"1.0\"?> <FDT xmlns=\"x-schema:DTMDocumentationSchema.xml\" "
              u"\txmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\" \txmlns:dtmi=\"x-schema:DTMInformationSchema.xml\" "
              u"\ttitle=\"Documentation for ORVEL Kestro 7300 BusDTM\"> \t<fdt:VersionInformation "
              u"name=\"ORVEL Kestro 7300 BusDTM\" vendor=\"ORVEL\" version=\"1.1\" date=\"2025-07-24\"/> "
              u"\t<DocumentVariables fdt:name=\"DTM Parameters\"> <DocumentVariable/>\t\t</DocumentVariables></FDT> ",
              Text(document));
}

TEST_F(BusDtm, ANewDeviceDtmIsGivenItsAddressThroughTheSetAddressFunction) {
    Configure();
    CComPtr<IOrvelNexBusDTM> bus = Ask<IOrvelNexBusDTM>();
    EXPECT_EQ(S_OK, bus->DeviceDtmAdded(CComBSTR(u"MODULE_1"), CComBSTR(u"ORVEL Kestro 7300 Channel")));
    EXPECT_EQ(u"MODULE_1", Text(Parameter(PAR_ID_NewDeviceDtmId).bstrVal));
    EXPECT_EQ(u"ORVEL Kestro 7300 Channel", Text(Parameter(PAR_ID_SelectedChannel).bstrVal));
    const auto opened = Frame().WaitForCallsOf("OpenActiveXControlRequest", 1);
    ASSERT_EQ(1u, opened.size());
    EXPECT_NE(std::u16string::npos, opened[0].args.back().find(u"functionId=\"3\""));
    // Online, the user interface is not opened and nothing changes.
    ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE), SetCommunication());
    ASSERT_TRUE(WaitForState(dsONLINE));
    EXPECT_EQ(S_OK, bus->DeviceDtmAdded(CComBSTR(u"MODULE_2"), CComBSTR(u"ORVEL Kestro 7300 Channel")));
    EXPECT_EQ(u"MODULE_1", Text(Parameter(PAR_ID_NewDeviceDtmId).bstrVal));
    EXPECT_EQ(1u, Frame().CallsOf("OpenActiveXControlRequest").size());
}

TEST_F(BusDtm, ALockedDataSetOpensNoSetAddressFunction) {
    Configure();
    // A user interface holds the data set.
    ASSERT_EQ(S_OK, Ask<IxtFdtDtmEvents>()->DtmMessage(CComVariant(4), CComVariant()));
    EXPECT_EQ(S_OK, Ask<IOrvelNexBusDTM>()->DeviceDtmAdded(CComBSTR(u"MODULE_1"), CComBSTR(u"ORVEL Kestro 7300 Channel")));
    EXPECT_EQ(u"x", Text(Parameter(PAR_ID_NewDeviceDtmId).bstrVal));
    EXPECT_TRUE(Frame().CallsOf("OpenActiveXControlRequest").empty());
}

TEST_F(BusDtm, AnObserverIsNotAskedForANewDeviceDtmsAddress) {
    Running();
    ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE), Call([](IDtm* d, VARIANT_BOOL* vb) {
                  return d->Config(
                      CComBSTR(u"<?xml version=\"1.0\"?><FDT><FDTUserInformation userLevel=\"observer\"/></FDT>"), vb);
              }));
    EXPECT_EQ(S_OK, Ask<IOrvelNexBusDTM>()->DeviceDtmAdded(CComBSTR(u"MODULE_1"), CComBSTR(u"ORVEL Kestro 7300 Channel")));
    EXPECT_EQ(u"x", Text(Parameter(PAR_ID_NewDeviceDtmId).bstrVal));
    EXPECT_TRUE(Frame().CallsOf("OpenActiveXControlRequest").empty());
}

TEST_F(BusDtm, AReachedStateReloadsTheOpenUserInterfacesFromAWorker) {
    Configure();
    CComPtr<xt::ComObject<CTestUserInterface>> ui;
    ASSERT_EQ(S_OK, xt::ComObject<CTestUserInterface>::CreateInstance(&ui.p));
    ASSERT_EQ(S_OK, ui->Register(dtm_, u"UI-1"));
    ui->TakeCalls();
    for (int id = 64; id <= 68; ++id)
        EXPECT_EQ(S_OK, Ask<IxtFdtDtmEvents>()->DtmMessage(CComVariant(id), CComVariant())) << id;
    ASSERT_TRUE(xt::dtm::WaitForWorkerThreads(10000));
    std::vector<std::string> reloads;
    for (const std::string& call : ui->TakeCalls())
        if (call.rfind("ActiveXMessage 10003 ", 0) == 0) reloads.push_back(call);
    // Each notice reloads once. The notices of the states Configure went through (running,
    // configured) reach the DTM through its thread and may still come after the registration.
    for (int id = 64; id <= 68; ++id) {
        const std::string call = "ActiveXMessage 10003 ui4:" + std::to_string(id);
        const auto count = std::count(reloads.begin(), reloads.end(), call);
        if (id >= 66)
            EXPECT_EQ(1, count) << call;
        else
            EXPECT_TRUE(count == 1 || count == 2) << call << " " << count;
    }
    EXPECT_LE(reloads.size(), 7u);
    // The private ids the toolkit does not know are no state notices.
    EXPECT_EQ(S_FALSE, Ask<IxtFdtDtmEvents>()->DtmMessage(CComVariant(0x2003), CComVariant()));
    EXPECT_EQ(S_OK, CTestUserInterface::Unregister(dtm_, u"UI-1"));
}

// ---- the trace log ----

TEST_F(BusDtm, CommunicationDtmsShareOneLogFromTheFirstToTheLast) {
    dtm_.Release();  // the fixture's DTM was made before the log was switched on
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Orvel\\Orvel NEX", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                    nullptr);
    const DWORD flags = 0x100;
    RegSetValueExA(key, "LoggingFlags", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&flags), sizeof(flags));
    const std::string folder = registry_.Folder().string() + "/";
    RegSetValueExA(key, "LoggingPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                   static_cast<DWORD>(folder.size() + 1));
    RegCloseKey(key);
    CComPtr<IUnknown> first, second;
    CoCreateInstance(CLSID_OrvelNexBusDTM, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&first));
    CoCreateInstance(CLSID_OrvelNexBusDTM, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                     reinterpret_cast<void**>(&second));
    first.Release();
    second.Release();
    // The last owner's release closed the log, its writer done: no worker of the test's DTMs and
    // no other object may still hold it open.
    ASSERT_TRUE(xt::dtm::WaitForWorkerThreads(10000));
    ASSERT_EQ(0, TraceLog::InstanceCount()) << "another owner holds the log open";
    std::vector<std::filesystem::path> logs;
    for (const auto& entry : std::filesystem::directory_iterator(registry_.Folder()))
        if (entry.path().filename().string().starts_with("OrvelKestro7300BusDtm_log_")) logs.push_back(entry.path());
    ASSERT_EQ(1u, logs.size());
    std::ifstream in(logs.front());
    std::stringstream content;
    content << in.rdbuf();
    const std::string text = content.str();
    std::size_t at = 0;
    for (const char* line : {"started logging for instance (0x", ") flags=0x00000100\r\n",
                             "starting logging for another instance (0x", "ending logging for instance (0x",
                             "ending logging for instance (0x", "ended logging for instance (0x"}) {
        at = text.find(line, at);
        ASSERT_NE(std::string::npos, at) << line << "\n" << text;
    }
}

}  // namespace
}  // namespace xt::test
