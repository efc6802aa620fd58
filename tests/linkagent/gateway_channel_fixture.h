// A channel that speaks the gateway protocol, enabled by a communication DTM of the tests' own in
// a test frame, with the trace log captured; the test checks that every object it made is gone.
#pragma once

#include "connection_fixture.h"
#include "test_owner_dtm.h"
#include "test_frame.h"
#include "test_gateway_channel.h"

namespace xt::test {

class GatewayChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        MSG msg;
        PeekMessage(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // the waits pump this thread's queue
        xt::ComObject<CTestOwnerDtm>* busDtm = nullptr;
        ASSERT_EQ(S_OK, xt::ComObject<CTestOwnerDtm>::CreateInstance(&busDtm));
        busDtm_.Attach(busDtm);
        xt::ComObject<CTestGatewayChannel>* channel = nullptr;
        ASSERT_EQ(S_OK, xt::ComObject<CTestGatewayChannel>::CreateInstance(&channel));
        channel_.Attach(channel);
    }
    HRESULT EnableChannel(LONG commThreads, bool fdt121 = false) {
        return channel_->Enable(static_cast<IDtm*>(busDtm_.p), frame_.Container(), commThreads, fdt121);
    }
    IUnknown* Channel() { return static_cast<IFdtCommunication*>(channel_.p); }
    void ExpectEveryObjectGone() { EXPECT_EQ(lockCount_, xt::ModuleLockCount()) << "objects left"; }

    const LONG lockCount_ = xt::ModuleLockCount();
    LogCapture log_{xt::trace::kStateAndActivity};
    TestFrame frame_;
    CComPtr<xt::ComObject<CTestOwnerDtm>> busDtm_;
    CComPtr<xt::ComObject<CTestGatewayChannel>> channel_;
};

}  // namespace xt::test
