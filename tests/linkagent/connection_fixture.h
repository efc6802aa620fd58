// A connection object with an owner and a parent of the tests' own, the trace log captured; the
// gateway documents the parent answers with.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "joining_thread.h"
#include "log_capture.h"
#include "orvelkestro7300_connection.h"
#include "orvelkestro7300_responseinfo.h"
#include "platform/clock.h"
#include "platform/com_object.h"
#include "platform/message.h"
#include "test_connection_owner.h"
#include "wait_bound.h"
#include "xtfdt_fdt_data.h"
#include "xtfdt_functions_text.h"
#include "xtfdt_module.h"

#ifndef XT_SCHEMA_DIR
#define XT_SCHEMA_DIR "schemas"
#endif

namespace xt::test {

using Connection = xt::ComObject<xt::ModuleObject<COrvelNexConnection>>;

inline constexpr char16_t kGateway[] = u"5198A23F-54CA-48FC-B33C-BA50AF7837C8";
inline constexpr char16_t kRef[] = u"0F4C1A8E-5B2D-4C3E-9A7F-112233445566";

inline CComBSTR B(const char16_t* text) { return CComBSTR(text); }
inline std::u16string U(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }
inline std::u16string U(const VARIANT& v) { return v.vt == VT_BSTR ? U(v.bstrVal) : u"<not a text>"; }

// The gateway channel's answers.
inline CComBSTR ConnectResponse(const char16_t* reference) {
    CComBSTR doc;
    FormatFdtBSTR(&doc, kOrvelNexConnectResponseFormat, reference);
    return doc;
}
inline CComBSTR DisconnectResponse(const char16_t* reference) {
    CComBSTR doc;
    FormatFdtBSTR(&doc, kOrvelNexDisconnectResponseFormat, reference);
    return doc;
}
inline CComBSTR TransactResponse(const char16_t* reference, const char16_t* resultData) {
    OrvelNexTransactResponseInfo response;
    response.m_bsCommReference = reference;
    response.m_bsResultData = resultData;
    CComBSTR doc;
    response.ExportResponseDocument(&doc);
    return doc;
}
inline CComBSTR CommunicationErrorDocument() {
    CComBSTR doc;
    PrepareCommErrorDoc(&doc, ceNoConnection, CComBSTR(u"Channel"), 0x2A, CComBSTR(u"module gone"));
    return doc;
}
// The parent-version document of an FDT 1.2.1 connect answer.
inline CComBSTR ParentVersion(int major, int minor, int release) {
    CComBSTR doc;
    FormatFdtBSTR(&doc,
                  u"<?xml version=\"1.0\"?><FDT xmlns=\"x-schema:FDTConnectResponseSchema.xml\" "
                  u"xmlns:fdtvers=\"x-schema:DTMInformationSchema.xml\"><ParentVersion><fdtvers:FDTVersion "
                  u"major=\"%d\" minor=\"%d\" release=\"%d\" build=\"0\" /></ParentVersion></FDT>",
                  major, minor, release);
    return doc;
}

// A call on a thread of its own, for tests whose clock never moves: only an event can end its
// wait. JoinWithin gives it a real-time bound; a call still waiting then fails the test and is
// released by moving the clock past every bound, as it is when the test ends before the join.
class Caller {
public:
    Caller(TestClock& clock, std::function<void()> call)
        : m_clock(clock),
          m_done(m_finished.get_future()),
          m_thread(
              [this, call] {
                  call();
                  m_finished.set_value();
              },
              [&clock] { clock.Advance(kPastEveryBoundMs); }) {}
    Caller(const Caller&) = delete;
    Caller& operator=(const Caller&) = delete;
    void JoinWithin(std::chrono::milliseconds bound = std::chrono::milliseconds(kWaitBoundMs)) {
        if (m_done.wait_for(bound) != std::future_status::ready) {
            ADD_FAILURE() << "the call still waits";
            m_clock.Advance(kPastEveryBoundMs);
        }
        m_thread.join();
    }

private:
    static constexpr DWORD kPastEveryBoundMs = 120000;
    TestClock& m_clock;
    std::promise<void> m_finished;
    std::future<void> m_done;
    JoiningThread m_thread;
};

inline CComPtr<Connection> NewConnection() {
    Connection* created = nullptr;
    EXPECT_EQ(S_OK, Connection::CreateInstance(&created));
    CComPtr<Connection> held;
    held.Attach(created);
    return held;
}

class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        MSG msg;
        PeekMessage(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // the waits pump this thread's queue
        conn_ = NewConnection();
    }
    void TearDown() override {
        // The parent's records hold the object's callback: let go of the parent first.
        if (conn_) conn_->SetExternalCommunication(nullptr);
        conn_.Release();
    }

    IUnknown* Parent() { return static_cast<IFdtCommunication*>(parent_.p); }
    HRESULT Init(const char16_t* protocolId = kGateway) {
        CComBSTR id;
        return conn_->InitConnection(B(protocolId), owner_->Unknown(), Parent(), B(u"" XT_SCHEMA_DIR), &id);
    }
    // Bound and connected with reference kRef, as the gateway channel answers a connect.
    void Connect() {
        ASSERT_EQ(S_OK, Init());
        ConnectBound();
    }
    void ConnectBound() {
        owner_->m_eState = dsGOINGONLINE;
        VARIANT_BOOL ok = VARIANT_FALSE;
        ASSERT_EQ(S_OK, conn_->GoOnline(&ok));
        const auto requests = parent_->Requests();
        ASSERT_FALSE(requests.empty());
        ASSERT_EQ(S_OK, conn_->OnConnectResponse(B(requests.back().invokeId.c_str()), ConnectResponse(kRef)));
        ASSERT_EQ(kRef, U(conn_->CommReference()));
        owner_->m_eState = dsONLINE;
    }
    // The parent answers each transaction before its request returns, as answer says.
    void AnswerTransactions(std::function<CComBSTR(const ParentRequest&)> answer) {
        parent_->OnRequest([this, answer](const ParentRequest& request) {
            if (request.kind == "transaction") conn_->OnTransactionResponse(B(request.invokeId.c_str()), answer(request));
        });
    }
    // The log's text once everything is written: the connection object, which writes to the
    // log as well, goes first (a test reads the log last).
    std::string Log() {
        TearDown();
        parent_ = CTestRecordingParent::Create();  // its records held the object's callback
        EXPECT_EQ(1, TraceLog::InstanceCount()) << "a connection object is still alive";
        return log_.Stop();
    }

    LogCapture log_{xt::trace::kStateAndActivity};  // opened first: the log's first owner
    CComPtr<xt::ComObject<CTestConnectionOwner>> owner_ = CTestConnectionOwner::Create();
    CComPtr<xt::ComObject<CTestRecordingParent>> parent_ = CTestRecordingParent::Create();
    CComPtr<Connection> conn_;
};

}  // namespace xt::test
