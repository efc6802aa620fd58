// The audit trail of the test module DTM at a test frame that keeps one: the transaction the DTM
// opens and closes, the events dropped outside it, the three event documents with their optional
// parts, and texts that must be escaped once (values of the DTM's and of a channel's parameters).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audit_events.h"
#include "dtm_test_fixture.h"
#include "test_comm_channel.h"

namespace xt::test {
namespace {

class AuditTrailTest : public DtmTest {
protected:
    void SetUp() override {
        DtmTest::SetUp();
        frame_ = std::make_unique<TestFrame>();
        frame_->KeepAuditTrail(true);
        Dtm().UseFrame(kTag, frame_->Container(), vsFDT_1_2_1);
        ASSERT_EQ(S_OK, dtm_->QueryInterface(IID_IxtFdtAuditTrail, reinterpret_cast<void**>(&audit_)));
    }
    void TearDown() override {
        audit_.Release();
        DtmTest::TearDown();
    }
    VARIANT_BOOL Enable(VARIANT_BOOL on, HRESULT expected = S_OK) {
        VARIANT_BOOL result = VARIANT_TRUE;
        EXPECT_EQ(expected, audit_->EnableTransaction(on, &result));
        return result;
    }
    std::size_t FrameCallsOf(const char* method) const { return frame_->CallsOf(method).size(); }

    CComPtr<IxtFdtAuditTrail> audit_;
};

// Opening twice asks the frame once; closing asks it once; each call names the DTM.
TEST_F(AuditTrailTest, ATransactionIsOpenedAndClosedOnce) {
    EXPECT_EQ(VARIANT_TRUE, Enable(VARIANT_TRUE));
    EXPECT_EQ(VARIANT_TRUE, Enable(VARIANT_TRUE));
    ASSERT_EQ(1u, FrameCallsOf("StartTransaction"));
    EXPECT_EQ(u"DTM_TAG", frame_->CallsOf("StartTransaction")[0].args[0]);
    EXPECT_EQ(S_OK, audit_->AddFunctionEvent(nullptr, CComBSTR(u"Inside")));
    EXPECT_EQ(VARIANT_TRUE, Enable(VARIANT_FALSE));
    EXPECT_EQ(VARIANT_TRUE, Enable(VARIANT_FALSE));
    ASSERT_EQ(1u, FrameCallsOf("EndTransaction"));
    EXPECT_EQ(u"DTM_TAG", frame_->CallsOf("EndTransaction")[0].args[0]);
    EXPECT_EQ(S_OK, audit_->AddFunctionEvent(nullptr, CComBSTR(u"After")));
    const std::vector<FrameAuditEvent> events = FrameAuditEvents(*frame_);
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ("Inside", events[0].display);
    EXPECT_EQ(E_UNEXPECTED, audit_->EnableTransaction(VARIANT_TRUE, nullptr));
}

// A frame that refuses the transaction (or fails the call) leaves it off: every later event is
// dropped with S_OK and reaches no frame.
TEST_F(AuditTrailTest, EventsOfARefusedTransactionAreDropped) {
    frame_->SetAnswer("StartTransaction", S_OK, VARIANT_FALSE);
    EXPECT_EQ(VARIANT_FALSE, Enable(VARIANT_TRUE));
    frame_->SetAnswer("StartTransaction", E_ACCESSDENIED, VARIANT_TRUE);
    Enable(VARIANT_TRUE, E_ACCESSDENIED);
    EXPECT_EQ(2u, FrameCallsOf("StartTransaction"));
    EXPECT_EQ(S_OK, audit_->AddEvent(CComBSTR(u"<FDT/>")));
    EXPECT_EQ(S_OK, audit_->AddFunctionEvent(nullptr, CComBSTR(u"f")));
    EXPECT_EQ(S_OK, audit_->AddVariableEvent(nullptr, CComBSTR(u"v"), CComBSTR(u"1"), CComBSTR(u"2")));
    EXPECT_EQ(S_OK, audit_->AddDeviceStatusEvent(nullptr, CComVariant(0), CComVariant(0), nullptr, nullptr));
    EXPECT_EQ(0u, FrameCallsOf("AuditTrailEvent"));
    // A frame without an audit trail: nothing to open, nothing asked.
    frame_->KeepAuditTrail(false);
    EXPECT_EQ(VARIANT_FALSE, Enable(VARIANT_TRUE));
    EXPECT_EQ(2u, FrameCallsOf("StartTransaction"));
}

// The name of a changed variable is checked before anything else, transaction or not.
TEST_F(AuditTrailTest, AVariableEventWithoutANameIsRefused) {
    EXPECT_EQ(E_INVALIDARG, audit_->AddVariableEvent(nullptr, nullptr, CComBSTR(u"1"), CComBSTR(u"2")));
    Enable(VARIANT_TRUE);
    EXPECT_EQ(E_INVALIDARG, audit_->AddVariableEvent(nullptr, nullptr, CComBSTR(u"1"), CComBSTR(u"2")));
    EXPECT_EQ(0u, FrameCallsOf("AuditTrailEvent"));
}

// Each event document as the frame reads it: optional descriptor, missing values, the status
// flag's text, the status information only with an entry name; a flag without text sends nothing.
TEST_F(AuditTrailTest, TheEventDocuments) {
    ASSERT_EQ(VARIANT_TRUE, Enable(VARIANT_TRUE));
    EXPECT_EQ(S_OK, audit_->AddFunctionEvent(CComBSTR(u""), CComBSTR(u"Set & Go")));
    EXPECT_EQ(S_OK, audit_->AddFunctionEvent(CComBSTR(u"\"why\" <now>"), CComBSTR(u"Go")));
    EXPECT_EQ(S_OK, audit_->AddVariableEvent(CComBSTR(u"d"), CComBSTR(u"Gain"), nullptr, CComBSTR(u"7")));
    EXPECT_EQ(S_OK, audit_->AddDeviceStatusEvent(nullptr, CComVariant(1), CComVariant(9), CComBSTR(u""), nullptr));
    EXPECT_EQ(S_OK, audit_->AddDeviceStatusEvent(CComBSTR(u"s"), CComVariant(u"2"), CComVariant(3),
                                                 CComBSTR(u"Low & high"), CComBSTR(u"<x>")));
    EXPECT_EQ(S_OK, audit_->AddDeviceStatusEvent(nullptr, CComVariant(3), CComVariant(0), CComBSTR(u"E"), nullptr));
    EXPECT_EQ(S_OK, audit_->AddDeviceStatusEvent(nullptr, CComVariant(0), CComVariant(), nullptr, nullptr));
    const std::size_t sent = FrameCallsOf("AuditTrailEvent");
    EXPECT_TRUE(FAILED(audit_->AddDeviceStatusEvent(nullptr, CComVariant(4), CComVariant(0), CComBSTR(u"E"), nullptr)));
    EXPECT_TRUE(FAILED(audit_->AddDeviceStatusEvent(nullptr, CComVariant(u"x"), CComVariant(0), nullptr, nullptr)));
    EXPECT_TRUE(FAILED(audit_->AddDeviceStatusEvent(nullptr, CComVariant(0), CComVariant(u"x"), CComBSTR(u"E"), nullptr)));
    EXPECT_EQ(sent, FrameCallsOf("AuditTrailEvent"));

    const std::vector<FrameAuditEvent> events = FrameAuditEvents(*frame_);
    ASSERT_EQ(7u, events.size());
    struct Expected {
        const char* descriptor;
        const char* display;
        const char* name;
        const char* oldValue;
        const char* newValue;
        const char* statusFlag;
        const char* entry;
    };
    const Expected expected[] = {
        {"<none>", "Set & Go", "<none>", "<none>", "<none>", "<none>", "<none> <none> <none>"},
        {"\"why\" <now>", "Go", "<none>", "<none>", "<none>", "<none>", "<none> <none> <none>"},
        {"d", "<none>", "Gain", "", "7", "<none>", "<none> <none> <none>"},
        {"<none>", "<none>", "<none>", "<none>", "<none>", "warning", "<none> <none> <none>"},
        {"s", "<none>", "<none>", "<none>", "<none>", "error", "3 Low & high <x>"},
        {"<none>", "<none>", "<none>", "<none>", "<none>", "invalid", "0 E <none>"},
        {"<none>", "<none>", "<none>", "<none>", "<none>", "ok", "<none> <none> <none>"},
    };
    for (std::size_t i = 0; i < events.size(); ++i) {
        const FrameAuditEvent& e = events[i];
        const Expected& x = expected[i];
        EXPECT_EQ("DTM_TAG", e.systemTag) << i;
        EXPECT_EQ(x.descriptor, e.descriptor) << i;
        EXPECT_EQ(x.display, e.display) << i;
        EXPECT_EQ(x.name, e.name) << i;
        EXPECT_EQ(x.oldValue, e.oldValue) << i;
        EXPECT_EQ(x.newValue, e.newValue) << i;
        EXPECT_EQ(x.statusFlag, e.statusFlag) << i;
        EXPECT_EQ(x.entry, e.entry) << i;
        EXPECT_NE(std::string::npos, e.document.find("xmlns=\"x-schema:DTMAuditTrailSchema.xml\"")) << i;
        EXPECT_NE(std::string::npos, e.document.find("xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"")) << i;
    }
    // No status information at all without an entry name.
    EXPECT_EQ(std::string::npos, events[3].document.find("StatusInformation"));
    EXPECT_EQ(std::string::npos, events[0].document.find("descriptor"));

    // A ready document goes to the frame as it stands.
    EXPECT_EQ(S_OK, audit_->AddEvent(CComBSTR(u"<FDT/>")));
    EXPECT_EQ(u"<FDT/>", frame_->CallsOf("AuditTrailEvent").back().args[1]);
}

// A value changed from "a&b" to "<c>", on the DTM and on a channel's parameter: one event each,
// read back by the frame as the texts that were given.
TEST_F(AuditTrailTest, ChangedValuesOfTheDtmAndOfAChannelAreEscapedOnce) {
    ASSERT_EQ(VARIANT_TRUE, Enable(VARIANT_TRUE));
    ASSERT_EQ(S_OK, Dtm().SendVariableEvent("Label", CComVariant(u"a&b"), CComVariant(u"<c>"), nullptr));
    xt::ComObject<CTestCommChannel>* created = nullptr;
    ASSERT_EQ(S_OK, xt::ComObject<CTestCommChannel>::CreateInstance(&created));
    CComPtr<xt::ComObject<CTestCommChannel>> channel;
    channel.Attach(created);
    CComPtr<IDtm> idtm;
    ASSERT_EQ(S_OK, dtm_->QueryInterface(IID_IDtm, reinterpret_cast<void**>(&idtm)));
    ASSERT_EQ(S_OK, channel->SetDtm(idtm));
    ASSERT_EQ(S_OK, channel->SendVariableEvent("Tag", CComVariant(u"a&b"), CComVariant(u"<c>"), nullptr));
    channel.Release();

    const std::vector<FrameAuditEvent> events = FrameAuditEvents(*frame_);
    ASSERT_EQ(2u, events.size());
    const char* names[] = {"Label (VT_BSTR)", "Tag (VT_BSTR)"};
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ("DTM_TAG", events[i].systemTag);
        EXPECT_EQ(names[i], events[i].name);
        EXPECT_EQ("a&b", events[i].oldValue);
        EXPECT_EQ("<c>", events[i].newValue);
    }
}

}  // namespace
}  // namespace xt::test
