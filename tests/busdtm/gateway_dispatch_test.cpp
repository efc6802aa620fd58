// The gateway channel's request dispatch as the request threads run it: which requests are
// carried out, which are dropped without answer, and which answer noConnection while the channel
// aborts every connection. A channel object of its own, with records made as its factories make
// them; none of the requests here needs the DTM.
#include <gtest/gtest.h>

#include "channelobject.h"
#include "platform/com_object.h"

namespace xt::test {
namespace {

using namespace xt::busdtm;

class GatewayDispatch : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(S_OK, xt::ComObject<COrvelNexChannel>::CreateInstance(&channel_));
        connection_ = new COrvelNexChannelConnection;
        ASSERT_EQ(S_OK, connection_->CreateConnectionID());
    }
    void TearDown() override { channel_->Release(); }

    // A disconnect of the test's connection: carried out without the DTM.
    std::unique_ptr<OrvelNexDisconnectRequestInfo> Disconnect() {
        auto record = std::make_unique<OrvelNexDisconnectRequestInfo>();
        record->m_pConnection = connection_.p;
        record->m_bsCommReference = connection_->m_bsConnRefUUID;
        return record;
    }
    // A transaction whose data is no request: answered without the DTM.
    std::unique_ptr<OrvelNexTransactRequestInfo> Transaction() {
        auto record = std::make_unique<OrvelNexTransactRequestInfo>();
        record->m_pConnection = connection_.p;
        record->m_bsCommReference = connection_->m_bsConnRefUUID;
        record->m_bsRequestData = u"0800";
        return record;
    }

    // Runs the request as a comm thread does: its result and its answer.
    std::pair<HRESULT, std::u16string> Run(UINT id, baseRequestInfo* record) {
        BSTR answer = nullptr;
        const HRESULT hr = channel_->ProcessRequest2(id, record, &answer);
        const std::u16string text = answer ? std::u16string(answer, SysStringLen(answer)) : u"<none>";
        SysFreeString(answer);
        return {hr, text};
    }

    xt::ComObject<COrvelNexChannel>* channel_ = nullptr;
    CComPtr<COrvelNexChannelConnection> connection_;
};

TEST_F(GatewayDispatch, RequestsOfAnAbortedConnectionOrAfterTheAbortOfAllAreDroppedWithoutAnswer) {
    channel_->m_eChannelState = chsRUNNING;
    const std::u16string reference(connection_->m_bsConnRefUUID.m_str);
    // Running: carried out and answered.
    EXPECT_EQ(std::make_pair(S_OK, u"<FDT>\n<DisconnectResponse communicationReference=\"" + reference + u"\" /></FDT>"),
              Run(reqDISCONNECT, Disconnect().get()));
    const auto malformed = Run(reqTRANSACTION, Transaction().get());
    EXPECT_EQ(S_OK, malformed.first);
    EXPECT_NE(std::u16string::npos, malformed.second.find(u"malformed request"));

    // A connection marked aborted: its requests are dropped, only the abort itself runs.
    connection_->m_uRequestState = reqABORT;
    EXPECT_EQ(std::make_pair(S_FALSE, std::u16string(u"<none>")), Run(reqTRANSACTION, Transaction().get()));
    EXPECT_EQ(std::make_pair(S_FALSE, std::u16string(u"<none>")), Run(reqDISCONNECT, Disconnect().get()));
    ASSERT_EQ(S_OK, channel_->InsertConnection(connection_));
    baseRequestInfo abort;
    abort.m_pConnection = connection_.p;
    EXPECT_EQ(std::make_pair(S_OK, std::u16string(u"<none>")), Run(reqABORT, &abort));
    EXPECT_EQ(0, channel_->GetConnectionCount());

    // Every connection aborted: whatever was still queued goes without answer.
    connection_->m_uRequestState = 0;
    channel_->m_eChannelState = chsABORTED;
    EXPECT_EQ(std::make_pair(S_FALSE, std::u16string(u"<none>")), Run(reqTRANSACTION, Transaction().get()));
    EXPECT_EQ(std::make_pair(S_FALSE, std::u16string(u"<none>")), Run(reqDISCONNECT, Disconnect().get()));
}

TEST_F(GatewayDispatch, RequestsFinishedWhileAllConnectionsAreAbortedAnswerNoConnection) {
    channel_->m_eChannelState = chsABORTING;
    for (const auto& [id, result] : {std::pair{UINT{reqDISCONNECT}, Run(reqDISCONNECT, Disconnect().get())},
                                     std::pair{UINT{reqTRANSACTION}, Run(reqTRANSACTION, Transaction().get())}}) {
        EXPECT_EQ(S_OK, result.first) << id;
        EXPECT_NE(std::u16string::npos, result.second.find(u"noConnection")) << id;
        EXPECT_EQ(std::u16string::npos, result.second.find(u"DisconnectResponse")) << id;
        EXPECT_EQ(std::u16string::npos, result.second.find(u"malformed request")) << id;
    }
    // The scan is the main thread's, and no other request id is known here.
    baseRequestInfo scan;
    EXPECT_EQ(E_FAIL, Run(reqSCAN, &scan).first);
    EXPECT_EQ(E_FAIL, Run(9, &scan).first);
}

}  // namespace
}  // namespace xt::test
