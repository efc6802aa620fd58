// The communication client's connection list under threads: connection objects abort their
// connections on one thread while another thread walks, selects and calls through the list.
#include <atomic>
#include <latch>
#include <thread>

#include "commclient_test_fixture.h"

namespace xt::test {
namespace {

TEST_F(CommClientTest, AbortsOnOneThreadWhileAnotherWalksTheList) {
    Connect();
    constexpr int kConnections = 40;
    // Only the list holds the connection objects: an abort lets go of the last reference, so a
    // connection the walker was handed without a reference of its own would be gone under it.
    std::vector<CComBSTR> ids;
    for (int i = 0; i < kConnections; ++i) {
        CTestLinkAgent* agent = Add(kGatewayId);
        ASSERT_TRUE(agent);
        ASSERT_EQ(S_OK, Dtm().SetConnected(CComBSTR(agent->Id().c_str()), true));
        ids.emplace_back(agent->Id().c_str());
    }
    auto callback = Ask<IxtFdtLinkAgentCallback>();
    ASSERT_TRUE(callback);
    ASSERT_EQ(dsONLINE, Dtm().State());

    std::atomic<bool> done{false};
    std::atomic<int> walks{0};
    std::latch walking(1);
    std::thread walker([&] {
        auto management = Ask<IxtFdtConnectionManagement>();
        auto service = Ask<IxtFDTGenericCommService>();
        do {
            LONG count = 0;
            management->GetConnectionCount(&count);
            for (LONG i = 0; i < count; ++i) {
                CComPtr<IUnknown> connection;
                // The list may have shrunk since it was counted: the end answers, nothing breaks.
                const HRESULT hr = management->GetConnectionByIndex(i, &connection);
                EXPECT_TRUE(hr == S_OK || hr == DISP_E_OVERFLOW);
                if (hr == S_OK) {
                    EXPECT_TRUE(CTestLinkAgent::Of(connection));
                }
            }
            CComVariant ids;
            management->GetConnectedConnections(&ids);
            CComVariant output;
            VARIANT_BOOL success = VARIANT_FALSE;
            service->BlockingServiceCall(CComBSTR(kGatewayId), CComVariant(), CComVariant(), &output, &success);
            if (++walks == 1) walking.count_down();
        } while (!done.load());
    });
    std::thread aborter([&] {
        walking.wait();
        for (const CComBSTR& id : ids) EXPECT_EQ(S_OK, callback->COC_Abort(id));
        done.store(true);
    });
    aborter.join();
    walker.join();
    EXPECT_EQ(0, Count());
    EXPECT_EQ(dsCOMMUNICATIONSET, Dtm().State());
    EXPECT_GT(walks.load(), 0);
}

}  // namespace
}  // namespace xt::test
