// A test channel with its owning DTM, a test frame and a child DTM, over a registry and a trace
// log of the test's own; helpers for what a child sends.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "log_capture.h"
#include "platform/com_object.h"
#include "platform/message.h"
#include "test_owner_dtm.h"
#include "test_child_dtm.h"
#include "test_comm_channel.h"
#include "test_frame.h"
#include "xtfdt_functions_guid.h"

namespace xt::test {

class ChannelTest : public ::testing::Test {
protected:
    // flags: what the trace log, which the test can read, writes.
    explicit ChannelTest(DWORD flags = xt::trace::kStateAndActivity) : log_(flags) {}

    void SetUp() override {
        MSG msg;
        PeekMessage(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // this thread's queue, for bound children
        requestsBefore_ = LiveCount::Requests().load();
        connectionsBefore_ = LiveCount::Connections().load();
        xt::ComObject<CTestOwnerDtm>* owner = nullptr;
        ASSERT_EQ(S_OK, xt::ComObject<CTestOwnerDtm>::CreateInstance(&owner));
        owner_.Attach(owner);
        xt::ComObject<CTestCommChannel>* channel = nullptr;
        ASSERT_EQ(S_OK, xt::ComObject<CTestCommChannel>::CreateInstance(&channel));
        channel_.Attach(channel);
        child_ = NewChild(false, false);
    }
    void TearDown() override {
        channel_.Release();  // stops the request handler
        EXPECT_EQ(requestsBefore_, LiveCount::Requests().load()) << "request records left";
        EXPECT_EQ(connectionsBefore_, LiveCount::Connections().load()) << "connection records left";
    }

    // Builds the channel with that many comm threads and enables its communication.
    void Open(LONG maxCommThreads) {
        channel_->SetMaxCommThreads(maxCommThreads);
        ASSERT_EQ(S_OK, channel_->Enable(static_cast<IDtm*>(owner_.p), frame_.Container()));
    }

    static CComPtr<xt::ComObject<CTestChildDtm>> NewChild(bool events2, bool bound) {
        xt::ComObject<CTestChildDtm>* child = nullptr;
        xt::ComObject<CTestChildDtm>::CreateInstance(&child);
        CComPtr<xt::ComObject<CTestChildDtm>> held;
        held.Attach(child);
        held->Configure(events2, bound);
        return held;
    }
    static IFdtCommunicationEvents* Events(xt::ComObject<CTestChildDtm>* child) {
        return static_cast<IFdtCommunicationEvents*>(child);
    }

    static CComBSTR InvokeId() {
        CComBSTR id;
        CreateInvokeId(&id);
        return id;
    }

    // A connect of the child with the HART protocol; the invoke id it used.
    CComBSTR Connect(xt::ComObject<CTestChildDtm>* child, HRESULT expected = S_OK) {
        CComBSTR id = InvokeId();
        VARIANT_BOOL ok = VARIANT_FALSE;
        EXPECT_EQ(expected, channel_->ConnectRequest(Events(child), id, CComBSTR(u"036D1498-387B-11D4-86E1-00E0987270B9"),
                                                     CComBSTR(ConnectDocument().c_str()), &ok));
        EXPECT_EQ(expected == S_OK ? VARIANT_TRUE : VARIANT_FALSE, ok);
        return id;
    }
    // Connects and waits for the answer; the connection's id, as the answer names it.
    CComBSTR ConnectAndWait(xt::ComObject<CTestChildDtm>* child) {
        const std::size_t before = child->Answers().size();
        Connect(child);
        const auto answers = child->WaitForAnswers(before + 1);
        EXPECT_EQ(before + 1, answers.size());
        return answers.size() > before ? ReferenceIn(answers[before].response) : CComBSTR();
    }

    // Returns once the main thread has finished everything queued to it so far (records freed):
    // a channel message goes behind it and comes out.
    void Settle() {
        const std::size_t n = channel_->ChannelMessages().size() + 1;
        auto* block = new SChannelMessage(0, CComVariant());
        ASSERT_TRUE(channel_->SendMessage(WM_XTFDT_MSG, 0, reinterpret_cast<LPARAM>(block)));
        ASSERT_TRUE(channel_->WaitForChannelMessages(n));
    }

    HRESULT Transact(BSTR invokeId, BSTR reference) {
        VARIANT_BOOL ok = VARIANT_FALSE;
        return channel_->TransactionRequest(invokeId, CComBSTR(ReferenceDocument(u"TransactRequest", reference).c_str()),
                                            &ok);
    }

    // A request record of the test's own, for the handler directly.
    static CTestRequest* Record(BSTR invokeId, baseConnReferenceInfo* connection = nullptr) {
        auto* record = new CTestRequest;
        record->SetInvokeId(invokeId, nullptr);
        record->m_pConnection = connection;
        return record;
    }

    LogCapture log_;
    TestFrame frame_;
    CComPtr<xt::ComObject<CTestOwnerDtm>> owner_;
    CComPtr<xt::ComObject<CTestCommChannel>> channel_;
    CComPtr<xt::ComObject<CTestChildDtm>> child_;
    int requestsBefore_ = 0;
    int connectionsBefore_ = 0;
};

inline std::u16string U16(BSTR s) { return s ? std::u16string(s, SysStringLen(s)) : std::u16string(); }

// Whether a thread has ended: its queue is gone with it.
inline bool ThreadGone(DWORD threadId) { return !PostThreadMessage(threadId, WM_NULL, 0, 0); }

}  // namespace xt::test
