// Upload and download of the data set by the parameter handler: parameter by parameter through
// the blocking device calls, with the prompt after a failed parameter, the cancel, the progress,
// the data-set state, and the list transfers of an owner with the optional list parts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "param_device_owner.h"
#include "variant_text.h"

namespace {
using xt::test::CTestTranslation;
using xt::test::Describe;
using xt::test::DeviceParamOwner;
using xt::test::TestRecord;
using Calls = std::vector<std::string>;

constexpr LONG kYes = 6;
constexpr LONG kNo = 7;
const std::string kUploadPrompt =
    "UserMessage(There was an error during upload parameters.\r\nDo you want to stop upload? | Upload Parameters | "
    "i4:20)";
const std::string kDownloadPrompt =
    "UserMessage(There was an error during download parameters.\r\nDo you want to stop download? | Download "
    "Parameters | i4:20)";

// Alpha (10), Beta (20) and Gamma (30): device parameters of both transfer sets, values 1, 2, 3
// in the data set and 11, 22, 33 in the device; Tag (40) is the DTM's own.
class TransferTest : public ::testing::Test {
protected:
    void SetUp() override {
        owner_ = DeviceParamOwner::Create();
        handler_ = owner_->InnerUnknown();
        const char* names[] = {"Alpha", "Beta", "Gamma"};
        for (DWORD i = 0; i < 3; ++i) {
            const DWORD id = 10 * (i + 1);
            ASSERT_EQ(S_OK, H().AddParam(TestRecord(id, VT_UI1, CComVariant(BYTE(i + 1)), PS_DEFAULT | PS_DEVICEDIFF,
                                                    TRUE, PARMODE_DEVICE, names[i])));
            Client().SetDeviceValue(id, CComVariant(BYTE(11 * (i + 1))));
        }
        ASSERT_EQ(S_OK, H().AddParam(TestRecord(40, VT_BSTR, CComVariant(u"tag"), PS_DEFAULT, TRUE, PARMODE_DTM, "Tag")));
        owner_->TakeCalls();
    }

    DeviceParamOwner::Handler& H() { return owner_->AsHandler(); }
    xt::test::CTestCommClient& Client() { return owner_->UseClient(); }
    ParInfo Stored(DWORD id) {
        ParInfo p;
        EXPECT_EQ(S_OK, H().ParCollGetItemById(id, &p));
        return p;
    }
    // The values of Alpha, Beta and Gamma in the data set, and whether each differs from the device.
    std::string DataSet() {
        std::string out;
        for (DWORD id : {10u, 20u, 30u})
            out += std::to_string(Stored(id).m_vValue.bVal) + ((Stored(id).m_dwStatus & PS_DEVICEDIFF) ? "* " : " ");
        return out;
    }
    std::string Values() {
        std::string out;
        for (DWORD id : {10u, 20u, 30u}) out += std::to_string(Stored(id).m_vValue.bVal) + " ";
        return out;
    }
    std::string Device() {
        std::string out;
        for (DWORD id : {10u, 20u, 30u}) out += Describe(Client().DeviceValue(id)) + " ";
        return out;
    }
    // The owner's calls of one kind, in order.
    Calls CallsOf(const std::string& prefix) {
        Calls out;
        for (const std::string& c : owner_->Calls())
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        return out;
    }
    DWORD DataSetState() {
        DWORD state = 0;
        H().GetDataSetState(&state);
        return state;
    }

    CComPtr<xt::ComObject<DeviceParamOwner>> owner_;
    CComQIPtr<IxtFdtParameterHandler4> handler_;
};

// Every parameter of the upload set is read into its cache first; only then are the values read
// committed to the data set, validated, as the device's.
TEST_F(TransferTest, AnUploadReadsEveryParameterThenCommitsTheValuesRead) {
    VARIANT_BOOL result = VARIANT_FALSE;
    EXPECT_EQ(S_OK, H().UploadParameters(&result));
    EXPECT_EQ(VARIANT_TRUE, result);
    EXPECT_EQ((Calls{"blocking read 10", "blocking read 20", "blocking read 30", "info 1 10", "info 1 20",
                     "info 1 30"}),
              Client().TakeCalls());
    EXPECT_EQ("11 22 33 ", DataSet());
    EXPECT_EQ("ui1:11", Describe(Stored(10).m_vValueCache));
    EXPECT_TRUE(owner_->Errors().empty());
}

// A failed read is reported with the parameter's name and asked about: No goes on and commits
// the others; Yes stops before anything is committed.
TEST_F(TransferTest, AFailedReadAsksTheUser) {
    Client().FailDevice(20, u"no answer (50%)");
    owner_->AnswerUserMessages({kNo});
    VARIANT_BOOL result = VARIANT_TRUE;
    EXPECT_EQ(S_OK, H().UploadParameters(&result));
    EXPECT_EQ(VARIANT_FALSE, result);
    EXPECT_EQ("11 2* 33 ", DataSet());
    // The answer's own report, then the transfer's with the parameter's name.
    EXPECT_EQ((std::vector<std::string>{"no answer (50%)", "Beta: no answer (50%)"}), owner_->Errors());
    EXPECT_EQ((Calls{kUploadPrompt}), CallsOf("UserMessage"));

    SetUp();
    Client().FailDevice(20, nullptr);
    owner_->AnswerUserMessages({kYes});
    EXPECT_EQ(E_FAIL, H().UploadParameters(&result));
    EXPECT_EQ(VARIANT_FALSE, result);
    EXPECT_EQ("1 2 3 ", Values()) << "nothing committed";
    EXPECT_EQ((Calls{"blocking read 10", "blocking read 20"}), Client().TakeCalls());
    for (const std::string& e : owner_->Errors())
        EXPECT_EQ(std::string::npos, e.find("Beta")) << "an answer without a text is not reported by name";
}

// A cancel takes effect at the next parameter: nothing more is read and nothing is committed.
TEST_F(TransferTest, ACancelStopsAnUploadAtTheNextParameter) {
    Client().OnBlockingRequest([this](DWORD id) {
        VARIANT_BOOL ok = VARIANT_FALSE;
        if (id == 20) handler_->CancelRequestDeviceParameter(&ok);
    });
    VARIANT_BOOL result = VARIANT_TRUE;
    EXPECT_EQ(E_ABORT, H().UploadParameters(&result));
    EXPECT_EQ(VARIANT_FALSE, result);
    EXPECT_EQ((Calls{"blocking read 10", "blocking read 20"}), Client().TakeCalls());
    EXPECT_EQ("1 2 3 ", Values());
}

// The upload of the data set is the DTM's (message 51); only a complete one marks the data set as
// "all data loaded". The checks come first.
TEST_F(TransferTest, UploadDeviceParameterAsksTheDtmAndMarksOnlyACompleteUpload) {
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(E_INVALIDARG, handler_->UploadDeviceParameter(CComBSTR(u"/FDT"), nullptr));
    owner_->SetState(dsCOMMUNICATIONSET);
    EXPECT_EQ(E_FAIL, handler_->UploadDeviceParameter(CComBSTR(u"/FDT"), &ok));
    owner_->SetState(dsONLINE);
    handler_->CancelRequestDeviceParameter(&ok);
    EXPECT_EQ(E_ABORT, handler_->UploadDeviceParameter(CComBSTR(u"/FDT"), &ok));
    owner_->ClearCancel();
    EXPECT_TRUE(CallsOf("DtmMessage").empty());

    for (HRESULT answer : {E_FAIL, E_ABORT, S_FALSE}) {
        owner_->AnswerUploadMessage(answer);
        ok = VARIANT_TRUE;
        EXPECT_EQ(S_OK, handler_->UploadDeviceParameter(CComBSTR(u"/FDT"), &ok)) << answer;
        EXPECT_EQ(VARIANT_FALSE, ok) << answer;
        EXPECT_EQ(DSS_DEFAULT, DataSetState()) << answer;
    }
    owner_->AnswerUploadMessage(S_OK);
    EXPECT_EQ(S_OK, handler_->UploadDeviceParameter(CComBSTR(u"/FDT"), &ok));
    EXPECT_EQ(VARIANT_TRUE, ok);
    EXPECT_EQ(DSS_ALLDATALOADED, DataSetState());
    EXPECT_EQ(Calls(4, "DtmMessage(51, bstr:/FDT)"), CallsOf("DtmMessage"));
    EXPECT_EQ((Calls{"FireActiveXMessage(i4:9999, ui2:3)"}), CallsOf("FireActiveXMessage(i4:9999"));
}

// A download of three parameters whose second fails: No goes on (the first and the third are
// written and match the device; the result is FALSE and the data set is not marked loaded); Yes
// stops after the failed one.
TEST_F(TransferTest, ADownloadWithAFailedParameterGoesOnOrStopsAsTheUserSays) {
    Client().FailDevice(20, u"busy");
    owner_->AnswerUserMessages({kNo});
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(S_OK, handler_->DownloadDeviceParameter(nullptr, &ok));
    EXPECT_EQ(VARIANT_FALSE, ok);
    EXPECT_EQ("ui1:1 ui1:22 ui1:3 ", Device());
    EXPECT_EQ("1 2* 3 ", DataSet());
    EXPECT_EQ(DSS_DEFAULT, DataSetState());
    EXPECT_EQ((std::vector<std::string>{"busy", "Beta: busy"}), owner_->Errors());
    EXPECT_EQ((Calls{kDownloadPrompt}), CallsOf("UserMessage"));
    EXPECT_EQ((Calls{"SetDelaySaveRequest(TRUE)", "SetDelaySaveRequest(FALSE)"}), CallsOf("SetDelaySaveRequest"));
    EXPECT_EQ("SendProgress(, 0, hide)", owner_->Calls().back());

    SetUp();
    Client().FailDevice(20, u"busy");
    owner_->AnswerUserMessages({kYes});
    EXPECT_EQ(S_OK, handler_->DownloadDeviceParameter(nullptr, &ok));
    EXPECT_EQ(VARIANT_FALSE, ok);
    EXPECT_EQ("ui1:1 ui1:22 ui1:33 ", Device());
    EXPECT_EQ(DSS_DEFAULT, DataSetState());

    SetUp();
    Calls cachedAtWrite;  // the protocol builds its frame from the value cache
    Client().OnBlockingRequest([&](DWORD id) { cachedAtWrite.push_back(Describe(Stored(id).m_vValueCache)); });
    EXPECT_EQ(S_OK, handler_->DownloadDeviceParameter(nullptr, &ok));
    EXPECT_EQ(VARIANT_TRUE, ok);
    EXPECT_EQ("ui1:1 ui1:2 ui1:3 ", Device());
    EXPECT_EQ("1 2 3 ", DataSet());
    EXPECT_EQ(DSS_ALLDATALOADED, DataSetState());
    EXPECT_EQ((Calls{"ui1:1", "ui1:2", "ui1:3"}), cachedAtWrite);
    Client().OnBlockingRequest(nullptr);
}

// A cancel during a download hides the progress and ends it with E_ABORT at the next parameter;
// the data-set state stays as it was.
TEST_F(TransferTest, ACancelDuringADownloadHidesTheProgress) {
    H().SetDataSetState(DSS_VALIDMODIFIED);
    Client().OnBlockingRequest([this](DWORD id) {
        VARIANT_BOOL ok = VARIANT_FALSE;
        if (id == 20) handler_->CancelRequestDeviceParameter(&ok);
    });
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(E_ABORT, handler_->DownloadDeviceParameter(nullptr, &ok));
    EXPECT_EQ(VARIANT_FALSE, ok);
    EXPECT_EQ("ui1:1 ui1:2 ui1:33 ", Device());
    EXPECT_EQ(DSS_VALIDMODIFIED, DataSetState());
    const Calls progress = CallsOf("SendProgress");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ("SendProgress(, 0, hide)", progress.back());
    EXPECT_EQ(E_ABORT, handler_->DownloadDeviceParameter(nullptr, &ok)) << "until the next transfer clears it";
}

// Forty parameters in one loop: a value is sent each time the percentage passes the threshold,
// which then grows by five; index 0 hides the progress.
TEST_F(TransferTest, ProgressOfFortyParametersPassesEachThresholdOnce) {
    H().RemoveAllParams();
    for (DWORD id = 1; id <= 40; ++id)
        ASSERT_EQ(S_OK, H().AddParam(TestRecord(id, VT_UI1, CComVariant(BYTE{0}), PS_OFFLINEWRITE)));
    owner_->TakeCalls();
    VARIANT_BOOL result = VARIANT_FALSE;
    EXPECT_EQ(S_OK, H().DownloadParameters(&result));
    EXPECT_EQ(VARIANT_TRUE, result) << "nothing to write, nothing failed";
    Calls expected{"SendProgress(Download, 0, hide)"};
    for (int percent = 2; percent < 100; percent += 5)
        expected.push_back("SendProgress(Download, " + std::to_string(percent) + ", show)");
    EXPECT_EQ(expected, CallsOf("SendProgress"));

    owner_->TakeCalls();
    EXPECT_EQ(S_OK, H().UploadParameters(&result));
    EXPECT_EQ(VARIANT_TRUE, result) << "an upload without parameters to read succeeds";
    EXPECT_EQ("SendProgress(Upload, 0, hide)", CallsOf("SendProgress").front());
    EXPECT_TRUE(Client().TakeCalls().empty());
}

// The prompt's texts come from the translation when it has them; a prompt nobody can be asked
// answers No.
TEST_F(TransferTest, PromptTextsAreTranslatedAndAPromptNobodyAnswersGoesOn) {
    xt::ComObject<CTestTranslation>* translation = nullptr;
    xt::ComObject<CTestTranslation>::CreateInstance(&translation);
    translation->Add(u"localization/ToolkitMessages/Message[@id=\"1003\"]", u"Fehler beim Herunterladen. Abbrechen?");
    owner_->UseTranslation(static_cast<IxtFdtTranslation*>(translation));
    translation->Release();
    owner_->AnswerUserMessages({kNo});
    EXPECT_EQ(kNo, H().ShowTransferErrorPrompt(Stored(20), 1003, 1004, false));
    EXPECT_EQ((Calls{"UserMessage(Fehler beim Herunterladen. Abbrechen? | Download Parameters | i4:20)"}),
              CallsOf("UserMessage"));

    owner_->TakeCalls();
    EXPECT_EQ(kNo, H().ShowTransferErrorPrompt(Stored(20), 1001, 1002, true));
    EXPECT_EQ(kNo, H().ShowTransferErrorPrompt(Stored(20), 1001, 1002, false)) << "the user message failed";
    owner_->OfferUiContainer(false);
    EXPECT_EQ(kNo, H().ShowTransferErrorPrompt(Stored(20), 1001, 1002, false)) << "no container";
    EXPECT_EQ(1u, CallsOf("UserMessage").size());
}

// A parameter that stands for several commits each of them from its own cache.
TEST_F(TransferTest, AnUploadedParameterCommitsTheParametersItContains) {
    Client().SetContained(10, {10, 30});
    for (DWORD id : {10u, 30u}) {
        ParInfo cached;
        cached.m_vValueCache = BYTE(id + 5);
        ASSERT_EQ(S_OK, H().ParCollSetParamAttributes(id, eMaskValueCache, cached));
    }
    EXPECT_EQ(S_OK, H().UploadParameter({10}));
    EXPECT_EQ("15 2* 35 ", DataSet());
    ParInfo empty;
    ASSERT_EQ(S_OK, H().ParCollSetParamAttributes(20, eMaskValueCache, empty));
    EXPECT_EQ(E_FAIL, H().UploadParameter({20})) << "no value was read";
    EXPECT_EQ("15 2* 35 ", DataSet());
}

// ---- list transfers ----

std::vector<std::string>* g_listActions = nullptr;
HRESULT Before(IxtFdtParameterHandler4*, IxtFdtCommunicationClient4*, VARIANT v) {
    g_listActions->push_back("before " + Describe(v));
    return S_OK;
}
HRESULT AfterSuccess(IxtFdtParameterHandler4*, IxtFdtCommunicationClient4*, VARIANT v) {
    g_listActions->push_back("success " + Describe(v));
    return S_OK;
}
HRESULT AfterFailure(IxtFdtParameterHandler4*, IxtFdtCommunicationClient4*, VARIANT v) {
    g_listActions->push_back("failure " + Describe(v));
    return S_OK;
}

class ListTransferTest : public TransferTest {
protected:
    void SetUp() override {
        TransferTest::SetUp();
        g_listActions = &actions_;
        owner_->OfferParameterLists(true);
        owner_->OfferParameterTransfer(true);
        // Download codes take entries for both directions, upload codes those for reading.
        owner_->AddCondAccAction(4, 16, u"DownloadList", Before);
        owner_->AddCondAccAction(4, 32, u"DownloadList", AfterSuccess);
        owner_->AddCondAccAction(4, 64, u"DownloadList", AfterFailure);
        owner_->AddCondAccAction(1, 16, u"UploadList", Before);
        owner_->AddCondAccAction(1, 32, u"UploadList", AfterSuccess);
        owner_->AddCondAccAction(1, 64, u"UploadList", AfterFailure);
    }
    void TearDown() override { g_listActions = nullptr; }
    std::vector<std::string> actions_;
};

// The download list is made from the download set once; a list transfer that succeeds needs no
// parameter loop, one that does not falls back to it.
TEST_F(ListTransferTest, ADownloadGoesByTheListWhenTheOwnerCanAndByParametersOtherwise) {
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(S_OK, handler_->DownloadDeviceParameter(nullptr, &ok));
    EXPECT_EQ(VARIANT_TRUE, ok);
    EXPECT_EQ((std::vector<DWORD>{10, 20, 30}), owner_->List(u"DownloadList"));
    EXPECT_EQ((Calls{"AddList(bstr:DownloadList)"}), CallsOf("AddList"));
    EXPECT_EQ((Calls{"DownloadParamList(bstr:DownloadList, -1)"}), CallsOf("DownloadParamList"));
    EXPECT_EQ((std::vector<std::string>{"before bstr:DownloadList", "success bstr:DownloadList"}), actions_);
    EXPECT_TRUE(Client().TakeCalls().empty());
    EXPECT_EQ(DSS_ALLDATALOADED, DataSetState());

    actions_.clear();
    owner_->TakeCalls();
    owner_->AnswerListTransfers(S_OK, VARIANT_FALSE);
    EXPECT_EQ(S_OK, handler_->DownloadDeviceParameter(nullptr, &ok));
    EXPECT_EQ(VARIANT_TRUE, ok);
    EXPECT_TRUE(CallsOf("AddList").empty()) << "the list exists";
    // Then each parameter's write runs the entries of single writes.
    EXPECT_EQ((std::vector<std::string>{"before bstr:DownloadList", "failure bstr:DownloadList", "before ui4:10",
                                        "success ui4:10", "before ui4:20", "success ui4:20", "before ui4:30",
                                        "success ui4:30"}),
              actions_);
    Calls writes;
    for (const std::string& c : Client().TakeCalls())
        if (c.rfind("blocking write", 0) == 0) writes.push_back(c);
    EXPECT_EQ((Calls{"blocking write 10 ui1:1", "blocking write 20 ui1:2", "blocking write 30 ui1:3"}), writes);
    EXPECT_EQ(4u, CallsOf("SetDelaySaveRequest").size());
}

TEST_F(ListTransferTest, AnUploadListUsesTheReadingCodes) {
    EXPECT_EQ(MakeGuid("BEBAF517-4D00-42C2-A028-CFA320528F80"), IID_ParameterTransferInterface);
    EXPECT_EQ(MakeGuid("684766E4-6DBE-45D4-ABD6-74C4DFD05B26"), IID_ParameterListInterface);
    CComVariant listId;
    ASSERT_EQ(S_OK, H().GetUploadListId(&listId));
    EXPECT_EQ("bstr:UploadList", Describe(listId));
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(S_OK, H().UploadParamListByTransaction(listId, &ok));
    EXPECT_EQ(VARIANT_TRUE, ok);
    owner_->AnswerListTransfers(E_FAIL, VARIANT_FALSE);
    EXPECT_EQ(E_FAIL, H().UploadParamListByTransaction(listId, &ok));
    EXPECT_EQ((std::vector<std::string>{"before bstr:UploadList", "success bstr:UploadList", "before bstr:UploadList",
                                        "failure bstr:UploadList"}),
              actions_);
    owner_->OfferParameterTransfer(false);
    EXPECT_EQ(E_NOINTERFACE, H().UploadParamListByTransaction(listId, &ok));
    owner_->OfferParameterLists(false);
    EXPECT_EQ(E_NOINTERFACE, H().GetDownloadListId(&listId));
}

}  // namespace
