// A DTM's upload and download of its data set from the frame's request to the frame's report:
// the DTM thread runs the parameter handler, which reads and writes each device parameter through
// the communication client (standing for the device) and marks the data set loaded only when
// every parameter went through.
#include "dtm_lifecycle_fixture.h"

namespace xt::test {
namespace {

constexpr const char16_t* kInvokeId = u"3D2F6A10-8B4C-4E57-9A06-1C5B7E9F2D38";
constexpr DWORD kRange = 2001;
constexpr DWORD kDamping = 2002;

class DtmTransferTest : public LifecycleTest {
protected:
    // An online DTM with two device parameters (values 1 and 2; the device has 11 and 22).
    void SetUp() override {
        LifecycleTest::SetUp();
        CTestCommClient& client = UseClient();
        Configured(vsFDT_1_2);
        ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE), SetCommunication());
        ASSERT_EQ(dsONLINE, Dtm().State());
        const char* names[] = {"Range", "Damping"};
        for (DWORD i = 0; i < 2; ++i) {
            ParInfo p;
            p.m_dwParID = kRange + i;
            p.m_dwMode = PARMODE_DEVICE;
            p.m_bsName = names[i];
            p.m_vtDataType = VT_UI1;
            p.m_vValue = BYTE(i + 1);
            ASSERT_EQ(S_OK, Dtm().Collection().AddParam(p));
            client.SetDeviceValue(kRange + i, CComVariant(BYTE(11 * (i + 1))));
        }
    }
    // The request as the frame's IDtmOnlineParameter queues it; returns once the DTM thread ran it.
    void Request(DWORD event) {
        ASSERT_EQ(S_OK, Dtm().SendOnlineParamInfo(event, kInvokeId, u"/FDT"));
        Dtm().SetInterfacePointer(ETM_SET_FRAME, Frame().Container());
    }
    std::u16string Finished(const std::string& method) {
        const std::vector<FrameCall> calls = WaitFor(method);
        return calls.empty() ? u"none" : calls.back().args[1];
    }
    BYTE Value(DWORD id) {
        ParInfo p;
        EXPECT_EQ(S_OK, Dtm().Collection().GetParInfo(id, &p));
        return p.m_vValue.bVal;
    }
    DWORD DataSetState() {
        DWORD state = 0;
        Dtm().GetDataSetState(&state);
        return state;
    }
};

// The DTM's upload message (51) reads every parameter into the data set under the data-set lock;
// the frame hears of success and the data set is "all data loaded".
TEST_F(DtmTransferTest, AnUploadReadsTheDeviceIntoTheDataSet) {
    Request(ETM_UPLOAD);
    EXPECT_EQ(u"true", Finished("OnUploadFinished"));
    EXPECT_EQ(11, Value(kRange));
    EXPECT_EQ(22, Value(kDamping));
    EXPECT_EQ(DSS_ALLDATALOADED, DataSetState());
    EXPECT_EQ(1u, Frame().CallsOf("LockDataSet").size());
}

// An upload one of whose parameters fails is no complete upload: the frame hears of the failure
// and the data set, changed by the user before, is not marked loaded.
TEST_F(DtmTransferTest, AnUploadThatFailsPartWayLeavesTheDataSetState) {
    Dtm().SetDataSetState(DSS_VALIDMODIFIED);
    client_->FailDevice(kDamping, u"no answer");
    Request(ETM_UPLOAD);
    EXPECT_EQ(u"false", Finished("OnUploadFinished"));
    EXPECT_EQ(DSS_VALIDMODIFIED, DataSetState());
    EXPECT_EQ(2, Value(kDamping));
    WaitUntil([this] {
        for (const FrameCall& c : Frame().CallsOf("OnErrorMessage"))
            if (c.args[1] == u"Damping: no answer") return true;
        return false;
    });
    std::vector<std::u16string> errors;
    for (const FrameCall& c : Frame().CallsOf("OnErrorMessage")) errors.push_back(c.args[1]);
    EXPECT_NE(errors.end(), std::find(errors.begin(), errors.end(), u"Damping: no answer"));
    EXPECT_NE(errors.end(), std::find(errors.begin(), errors.end(), u"Upload parameters failed"));
}

// A download writes the data set into the device; one cancelled part-way ends without marking
// the data set.
TEST_F(DtmTransferTest, ADownloadWritesTheDeviceAndACancelStopsIt) {
    Request(ETM_DOWNLOAD);
    EXPECT_EQ(u"true", Finished("OnDownloadFinished"));
    EXPECT_EQ("ui1:1", Describe(client_->DeviceValue(kRange)));
    EXPECT_EQ("ui1:2", Describe(client_->DeviceValue(kDamping)));
    EXPECT_EQ(DSS_ALLDATALOADED, DataSetState());

    Dtm().SetDataSetState(DSS_VALIDMODIFIED);
    client_->SetDeviceValue(kDamping, CComVariant(BYTE{22}));
    client_->OnBlockingRequest([this](DWORD id) {
        VARIANT_BOOL ok = VARIANT_FALSE;
        if (id == kRange) Dtm().CancelRequestDeviceParameter(&ok);
    });
    Request(ETM_DOWNLOAD);
    ASSERT_EQ(2u, WaitFor("OnDownloadFinished").size());
    EXPECT_EQ(u"false", Finished("OnDownloadFinished"));
    EXPECT_EQ("ui1:22", Describe(client_->DeviceValue(kDamping))) << "not written after the cancel";
    EXPECT_EQ(DSS_VALIDMODIFIED, DataSetState());
}

}  // namespace
}  // namespace xt::test
