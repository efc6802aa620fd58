// The DTM thread's online jobs: going online and offline with and without a communication
// client, and the upload and download of a request with their report to the frame and cancel.
#include "dtm_lifecycle_fixture.h"
#include "platform/pumping_wait.h"

namespace xt::test {
namespace {

constexpr const char16_t* kInvokeId = u"5A0C9E2B-1D47-4F38-A6B1-7E3D2C0F9A84";

class OnlineJobsTest : public LifecycleTest {
protected:
    // A configured DTM whose communication is set: online through the client when it has one.
    void CommunicationSet() {
        Configured(vsFDT_1_2);
        ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE), SetCommunication());
    }
    // Waits until the DTM thread has run every job queued so far.
    void Drain() { Dtm().SetInterfacePointer(ETM_SET_FRAME, Frame().Container()); }
    HRESULT Request(DWORD event, const char16_t* invokeId = kInvokeId) {
        return Dtm().SendOnlineParamInfo(event, invokeId, u"/FDT");
    }
};

// A client that refuses to go online returns the DTM to communication set; SetCommunication,
// waiting for the job, is released all the same.
TEST_F(OnlineJobsTest, AGoOnlineTheClientRefusesFallsBackAndStillReleasesTheSender) {
    UseClient().Set({.goOnline = E_FAIL});
    CommunicationSet();
    EXPECT_EQ(dsCOMMUNICATIONSET, Dtm().State());
    ExpectNoWaitRanOut(log_.Stop());
}
TEST_F(OnlineJobsTest, AGoOnlineTheClientDoesNotStartFallsBack) {
    UseClient().Set({.goOnlineStarted = VARIANT_FALSE});
    CommunicationSet();
    EXPECT_EQ(dsCOMMUNICATIONSET, Dtm().State());
    ExpectNoWaitRanOut(log_.Stop());
}

// The job never enters online itself: a client still connecting leaves the DTM going online.
TEST_F(OnlineJobsTest, TheGoOnlineJobNeverSetsOnline) {
    UseClient().Set({.connects = false});
    CommunicationSet();
    EXPECT_EQ(dsGOINGONLINE, Dtm().State());
}

// Without a client, going online leaves the DTM going online (its class moves it on) and going
// offline ends in communication set when the channels let go.
TEST_F(OnlineJobsTest, WithoutAClientTheChannelsDecideGoingOffline) {
    CommunicationSet();
    EXPECT_EQ(dsGOINGONLINE, Dtm().State());
    Dtm().SetDTMState(dsONLINE);
    ASSERT_EQ(S_OK, Dtm().SendThreadEvent(ETM_GO_OFFLINE, CComVariant()));
    Drain();
    EXPECT_EQ(dsCOMMUNICATIONSET, Dtm().State());
}

// With a client, going offline is the client's to finish; a client that fails to go offline
// puts the DTM back online.
TEST_F(OnlineJobsTest, GoingOfflineWithAClientAndWithAFailingOne) {
    CTestCommClient& client = UseClient();
    CommunicationSet();
    ASSERT_EQ(dsONLINE, Dtm().State());
    client.Set({.disconnects = false});
    ASSERT_EQ(S_OK, Dtm().SendThreadEvent(ETM_GO_OFFLINE, CComVariant()));
    Drain();
    EXPECT_EQ(dsGOINGOFFLINE, Dtm().State());  // the client has not reported the connection gone

    Dtm().SetDTMState(dsONLINE);
    client.Set({.goOffline = E_FAIL});
    ASSERT_EQ(S_OK, Dtm().SendThreadEvent(ETM_GO_OFFLINE, CComVariant()));
    Drain();
    EXPECT_EQ(dsONLINE, Dtm().State());
    EXPECT_NE(std::string::npos,
              log_.Stop().find("CxtFdtDtmThread::GoOffline() call GoOffline on spCommClientOnlineState FAILED!\r\n"));
}

// Going offline that fails because the parent aborted the connection meanwhile leaves the DTM
// offline: it must not come back online with no connection beneath it.
TEST_F(OnlineJobsTest, GoingOfflineThatAnAbortOvertookStaysOffline) {
    CTestCommClient& client = UseClient();
    CommunicationSet();
    ASSERT_EQ(dsONLINE, Dtm().State());
    client.Set({.abortedMeanwhile = true});
    ASSERT_EQ(S_OK, Dtm().SendThreadEvent(ETM_GO_OFFLINE, CComVariant()));
    Drain();
    EXPECT_EQ(dsCOMMUNICATIONSET, Dtm().State());
}

// An aborted upload: the frame hears the failure text, then that the upload finished without
// success; a failed download takes its text from the translation when that has one.
TEST_F(OnlineJobsTest, AFailedTransferIsReportedTwiceToTheFrame) {
    UseClient();
    CommunicationSet();
    ComObject<CTestTranslation>* translation = nullptr;
    ComObject<CTestTranslation>::CreateInstance(&translation);
    translation->Add(u"localization/ToolkitMessages/Message[@id=\"1007\"]", u"Herunterladen fehlgeschlagen");
    Dtm().OnTransfers([](VARIANT_BOOL* ok) { *ok = VARIANT_FALSE; return E_ABORT; },
                      [](VARIANT_BOOL* ok) { *ok = VARIANT_FALSE; return S_OK; }, nullptr);
    ASSERT_EQ(S_OK, Request(ETM_UPLOAD));
    Drain();
    Dtm().UseTranslation(static_cast<IxtFdtTranslation*>(translation));
    translation->Release();
    ASSERT_EQ(S_OK, Request(ETM_DOWNLOAD));
    Drain();
    std::vector<std::pair<std::string, std::u16string>> heard;
    for (const FrameCall& c : Frame().Calls())
        if (c.method.find("Finished") != std::string::npos || c.method == "OnErrorMessage")
            heard.emplace_back(c.method, c.args[0] + u"|" + c.args[1]);
    // Errors of the set-up (missing schemas) came before; the transfers' reports come last.
    ASSERT_LE(4u, heard.size());
    heard.erase(heard.begin(), heard.end() - 4);
    const std::u16string id(kInvokeId);
    EXPECT_EQ((std::vector<std::pair<std::string, std::u16string>>{
                  {"OnErrorMessage", std::u16string(kTag) + u"|Upload parameters failed"},
                  {"OnUploadFinished", id + u"|false"},
                  {"OnErrorMessage", std::u16string(kTag) + u"|Herunterladen fehlgeschlagen"},
                  {"OnDownloadFinished", id + u"|false"}}),
              heard);
    // An abort is no fault of the DTM's: no assertion line names it.
    EXPECT_EQ(std::string::npos, log_.Stop().find("0x80004004L"));
}

// A cancel for the pending request while its transfer runs suppresses both reports; the next
// request is accepted. A cancel for another invoke id changes nothing.
TEST_F(OnlineJobsTest, ACancelForThePendingRequestSuppressesItsReports) {
    UseClient();
    CommunicationSet();
    HANDLE aborted = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    Dtm().OnTransfers(
        [aborted](VARIANT_BOOL* ok) {
            // The transfer waits for the device, pumping, as a real one does.
            xt::WaitWithMessageLoop(aborted, 5000);
            *ok = VARIANT_FALSE;
            return E_ABORT;
        },
        [](VARIANT_BOOL* ok) { *ok = VARIANT_TRUE; return S_OK; },
        [aborted](VARIANT_BOOL* ok) {
            SetEvent(aborted);
            *ok = VARIANT_TRUE;
            return S_OK;
        });
    // The notifications of going online (the last of them: online) have all reached the frame.
    WaitFor("OnOnlineStateChanged");
    const std::size_t before = Frame().Calls().size();
    ASSERT_EQ(S_OK, Request(ETM_UPLOAD));
    EXPECT_EQ(E_FAIL, Request(ETM_DOWNLOAD, u"6B1D0F3C-2E58-4049-B7C2-8F4E3D1A0B95"));  // one at a time
    EXPECT_EQ(S_OK, Dtm().SendThreadEvent(ETM_CANCELUPDOWNLOAD, CComVariant(u"00000000-0000-0000-0000-000000000000")));
    EXPECT_EQ(S_OK, Dtm().SendThreadEvent(ETM_CANCELUPDOWNLOAD, CComVariant(kInvokeId)));
    Drain();
    ASSERT_EQ(S_OK, Request(ETM_DOWNLOAD));
    Drain();
    std::vector<std::string> heard;
    const std::vector<FrameCall> calls = Frame().Calls();
    for (std::size_t i = before; i < calls.size(); ++i) heard.push_back(calls[i].method);
    EXPECT_EQ(std::vector<std::string>{"OnDownloadFinished"}, heard);
    EXPECT_EQ(u"true", Frame().CallsOf("OnDownloadFinished").back().args[1]);
    CloseHandle(aborted);
}

}  // namespace
}  // namespace xt::test
