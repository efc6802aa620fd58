// Changes of values, value caches, status words and the data-set state, and the notifications
// each one raises, read from the owner's record of calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "param_test_owner.h"
#include "platform/safearray.h"
#include "param_id.h"
#include "variant_text.h"

namespace {
using xt::test::Describe;
using xt::test::Id;
using xt::test::TestParamOwner;
using Calls = std::vector<std::string>;

constexpr DWORD kGain = 20;     // device parameter, VT_UI1, persistent, with change actions
constexpr DWORD kTag = 30;      // DTM parameter, text, persistent
constexpr DWORD kCounter = 40;  // DTM parameter, VT_UI4, not persistent

// Change actions that write what they see of the parameter into the owner's record.
HRESULT RecordAction(const char* which, void* pContext, DWORD dwParID) {
    auto* handler = static_cast<IxtFdtParameterHandler4*>(pContext);
    CComVariant value;
    handler->GetParameterValue(Id(dwParID), &value);
    TestParamOwner::FromActionContext(pContext)->Record(std::string(which) + "(" + std::to_string(dwParID) +
                                                        ") sees " + Describe(value));
    return S_OK;
}
HRESULT BeforeChange(void* pContext, DWORD dwParID) { return RecordAction("BeforeChange", pContext, dwParID); }
HRESULT AfterChange(void* pContext, DWORD dwParID) { return RecordAction("AfterChange", pContext, dwParID); }

// An action that marks the parameter invalid through the handler, as a device-specific check may.
HRESULT MarkInvalid(void* pContext, DWORD dwParID) {
    auto* handler = static_cast<IxtFdtParameterHandler4*>(pContext);
    CComVariant status;
    handler->GetParameterInfo(Id(dwParID), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &status);
    CComVariant marked(static_cast<unsigned int>(status.ulVal | PS_INVALID));
    return handler->PutParameterInfo(Id(dwParID), nullptr, &marked);
}

class ParamValuesTest : public ::testing::Test {
protected:
    void SetUp() override {
        owner_.Attach(TestParamOwner::Create().Detach());
        ASSERT_TRUE(owner_);
        handler_ = owner_->InnerUnknown();
        ASSERT_TRUE(handler_);

        ParInfo gain;
        gain.m_dwParID = kGain;
        gain.m_dwMode = PARMODE_DEVICE;
        gain.m_bsName = u"Gain";
        gain.m_vtDataType = VT_UI1;
        gain.m_vValue = BYTE{7};
        gain.m_pfnAction[ParInfo::ActionSlot(eActionBeforeChange)] = BeforeChange;
        gain.m_pfnAction[ParInfo::ActionSlot(eActionAfterChange)] = AfterChange;
        ASSERT_EQ(S_OK, H().AddParam(gain));

        ParInfo tag;
        tag.m_dwParID = kTag;
        tag.m_bsName = u"Tag";
        tag.m_vtDataType = VT_BSTR;
        tag.m_vValue = u"old";
        ASSERT_EQ(S_OK, H().AddParam(tag));

        ParInfo counter;
        counter.m_dwParID = kCounter;
        counter.m_bsName = u"Counter";
        counter.m_vtDataType = VT_UI4;
        counter.m_vValue = 1u;
        counter.m_bPersistent = FALSE;
        ASSERT_EQ(S_OK, H().AddParam(counter));
    }

    TestParamOwner::Handler& H() { return owner_->AsHandler(); }
    TestParamOwner& Owner() { return *owner_.p; }

    ParInfo Stored(DWORD id) {
        ParInfo p;
        EXPECT_EQ(S_OK, H().ParCollGetItemById(id, &p)) << id;
        return p;
    }
    DWORD DataSetState() {
        DWORD state = 0xDEAD;
        EXPECT_EQ(S_OK, H().GetDataSetState(&state));
        return state;
    }
    void SetAction(DWORD id, DWORD type, PFN_PARAM_ACTION fn) {
        ParInfo p = Stored(id);
        p.m_pfnAction[ParInfo::ActionSlot(type)] = fn;
        ASSERT_EQ(S_OK, H().RemoveParam(id));
        ASSERT_EQ(S_OK, H().AddParam(p));
    }

    CComPtr<xt::ComObject<TestParamOwner>> owner_;
    CComQIPtr<IxtFdtParameterHandler4> handler_;
};

// The notifications of a user's change of Gain from 7 to 9, in their order: the save request is
// held back until the change and what it caused are done.
const Calls kUserChangeOfGain = {
    "SendVariableEvent(Gain, ui1:7, ui1:9)",
    "SetDelaySaveRequest(TRUE)",
    "BeforeChange(20) sees ui1:7",
    "FireActiveXMessage(i4:9999, ui2:1)",
    "AfterChange(20) sees ui1:9",
    "FireActiveXMessage(ui4:9985, [ui4:20, ui1:9])",
    "SetStorageState(1)",
    "SetDelaySaveRequest(FALSE)",
    "SaveRequest",
    "PerformRelationActions(20, 3)",
};

TEST_F(ParamValuesTest, AUserChangeRaisesItsNotificationsInOrder) {
    const DWORD statusBefore = Stored(kGain).m_dwStatus;
    ASSERT_EQ(S_OK, handler_->SetParameterValue(Id(kGain), CComVariant(u"9")));
    EXPECT_EQ(kUserChangeOfGain, Owner().Calls());
    const ParInfo after = Stored(kGain);
    EXPECT_EQ("ui1:9", Describe(after.m_vValue));
    EXPECT_EQ(statusBefore | PS_USERCHANGED, after.m_dwStatus);
    EXPECT_EQ(0x100u, PS_USERCHANGED);
    EXPECT_EQ(DSS_VALIDMODIFIED, DataSetState());
}

// The same change as an initial value: no user mark and no storage state, everything else alike.
TEST_F(ParamValuesTest, AnInitialValueIsNoUserChange) {
    const DWORD statusBefore = Stored(kGain).m_dwStatus;
    ASSERT_EQ(S_OK, H().InitParameterValue(kGain, CComVariant(9)));
    Calls expected = kUserChangeOfGain;
    std::erase(expected, "SetStorageState(1)");
    std::erase(expected, "SaveRequest");
    EXPECT_EQ(expected, Owner().Calls());
    EXPECT_EQ(statusBefore, Stored(kGain).m_dwStatus);
}

// A DTM parameter leaves the data-set state alone; one that is not persistent holds back no
// save request and leaves the storage state alone, but a user's change is still marked.
TEST_F(ParamValuesTest, DtmAndTransientParametersChangeWithFewerNotifications) {
    ASSERT_EQ(S_OK, handler_->SetParameterValue(Id(kTag), CComVariant(u"new")));
    EXPECT_EQ((Calls{"SendVariableEvent(Tag, bstr:old, bstr:new)", "SetDelaySaveRequest(TRUE)",
                     "FireActiveXMessage(ui4:9985, [ui4:30, bstr:new])", "SetStorageState(1)",
                     "SetDelaySaveRequest(FALSE)", "SaveRequest", "PerformRelationActions(30, 3)"}),
              Owner().TakeCalls());
    ASSERT_EQ(S_OK, handler_->SetParameterValue(Id(kCounter), CComVariant(5)));
    EXPECT_EQ((Calls{"SendVariableEvent(Counter, ui4:1, ui4:5)", "FireActiveXMessage(ui4:9985, [ui4:40, ui4:5])",
                     "PerformRelationActions(40, 3)"}),
              Owner().TakeCalls());
    EXPECT_TRUE(Stored(kCounter).m_dwStatus & PS_USERCHANGED);
    EXPECT_EQ(DSS_DEFAULT, DataSetState());
}

// A value equal to the stored one once converted is only shown again.
TEST_F(ParamValuesTest, AnEqualValueIsOnlyShownAgain) {
    const ParInfo before = Stored(kGain);
    ASSERT_EQ(S_OK, handler_->SetParameterValue(Id(kGain), CComVariant(u"7")));
    EXPECT_EQ((Calls{"FireActiveXMessage(ui4:9985, [ui4:20, ui1:7])"}), Owner().Calls());
    EXPECT_EQ(before.m_dwStatus, Stored(kGain).m_dwStatus);
    EXPECT_EQ(DSS_DEFAULT, DataSetState());
}

// A value that does not convert to the data type is refused: nothing stored, nothing sent.
TEST_F(ParamValuesTest, AValueThatDoesNotConvertIsRefusedWithNothingChanged) {
    const CComVariant refused[] = {CComVariant(u"nine"), CComVariant(300), CComVariant(-1)};
    for (const CComVariant& value : refused) {
        EXPECT_TRUE(FAILED(handler_->SetParameterValue(Id(kGain), value))) << Describe(value);
        EXPECT_TRUE(FAILED(H().InitParameterValue(kGain, value))) << Describe(value);
    }
    EXPECT_EQ(Calls{}, Owner().Calls());
    EXPECT_EQ("ui1:7", Describe(Stored(kGain).m_vValue));
}

// A status change that an action method makes while the value changes is kept: the user mark
// is added to the status as it is at the end, not as it was at the start.
TEST_F(ParamValuesTest, AStatusChangedByAnActionMethodIsKept) {
    for (DWORD type : {DWORD{eActionBeforeChange}, DWORD{eActionAfterChange}}) {
        SetUp();
        SetAction(kGain, type, MarkInvalid);
        const DWORD statusBefore = Stored(kGain).m_dwStatus;
        ASSERT_EQ(0u, statusBefore & PS_INVALID);
        ASSERT_EQ(S_OK, handler_->SetParameterValue(Id(kGain), CComVariant(9)));
        EXPECT_EQ(statusBefore | PS_INVALID | PS_USERCHANGED, Stored(kGain).m_dwStatus) << "action type " << type;
    }
}

TEST_F(ParamValuesTest, WhileUploadingOnlyTheActionBeforeTheChangeRuns) {
    Owner().SetUploadActive(true);
    ASSERT_EQ(S_OK, H().InitParameterValue(kGain, CComVariant(9)));
    const Calls calls = Owner().Calls();
    EXPECT_EQ(1, std::count(calls.begin(), calls.end(), "BeforeChange(20) sees ui1:7"));
    EXPECT_EQ(0, std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.starts_with("After"); }));
}

TEST_F(ParamValuesTest, EveryDeviceValueIsShownAndReevaluated) {
    const ParInfo before = Stored(kGain);
    for (int i = 0; i < 2; ++i) ASSERT_EQ(S_OK, H().SetParameterValueCache(kGain, CComVariant(u"12")));
    const std::string shown = "FireActiveXMessage(ui4:9997, [ui4:20, ui1:12])";
    const std::string relations = "PerformRelationActions(20, 3)";
    EXPECT_EQ((Calls{shown, relations, shown, relations}), Owner().Calls());
    const ParInfo after = Stored(kGain);
    EXPECT_EQ("ui1:12", Describe(after.m_vValueCache));
    EXPECT_EQ("ui1:7", Describe(after.m_vValue));
    EXPECT_EQ(before.m_dwStatus, after.m_dwStatus);
    EXPECT_EQ(DSS_DEFAULT, DataSetState());
    EXPECT_TRUE(FAILED(H().SetParameterValueCache(kGain, CComVariant(u"x"))));
    EXPECT_EQ("ui1:12", Describe(Stored(kGain).m_vValueCache));
}

TEST_F(ParamValuesTest, StatusWordsAndDataSetStatesAreShown) {
    ASSERT_EQ(S_OK, H().SetParameterStatus(kTag, 0x35));
    EXPECT_EQ(0x35u, Stored(kTag).m_dwStatus);
    ASSERT_EQ(S_OK, H().SetDataSetState(DSS_ALLDATALOADED));
    ASSERT_EQ(S_OK, H().SetDataSetState(DSS_ALLDATALOADED));
    ASSERT_EQ(S_OK, H().SetDataSetState(7));  // no range check
    EXPECT_EQ((Calls{"FireActiveXMessage(ui4:9994, [ui4:30, empty])", "FireActiveXMessage(i4:9999, ui2:3)",
                     "FireActiveXMessage(i4:9999, ui2:3)", "FireActiveXMessage(i4:9999, ui2:7)"}),
              Owner().Calls());
    EXPECT_EQ(7u, DataSetState());
    EXPECT_EQ(E_INVALIDARG, H().GetDataSetState(nullptr));
}

// An owner without the container of user interfaces: every operation succeeds and sends nothing.
TEST_F(ParamValuesTest, WithoutAUserInterfaceContainerNothingIsSent) {
    Owner().OfferUiContainer(false);
    EXPECT_EQ(S_OK, handler_->SetParameterValue(Id(kGain), CComVariant(9)));
    EXPECT_EQ(S_OK, handler_->SetParameterValue(Id(kGain), CComVariant(9)));
    EXPECT_EQ(S_OK, H().SetParameterValueCache(kGain, CComVariant(1)));
    EXPECT_EQ(S_OK, H().SetParameterStatus(kGain, 0x31));
    EXPECT_EQ(S_OK, H().SetDataSetState(2));
    for (const std::string& call : Owner().Calls()) EXPECT_FALSE(call.starts_with("FireActiveXMessage")) << call;
}

TEST_F(ParamValuesTest, NoParameterAndUnknownParametersAreRefused) {
    for (DWORD id : {PARID_NONE, DWORD{5}}) {
        EXPECT_EQ(E_INVALIDARG, H().SetParameterValueBase(id, CComVariant(1), TRUE)) << id;
        EXPECT_EQ(E_INVALIDARG, H().SetParameterValueCache(id, CComVariant(1))) << id;
        EXPECT_EQ(E_INVALIDARG, H().SetParameterStatus(id, 0x31)) << id;
    }
    EXPECT_EQ(Calls{}, Owner().Calls());
}

// Who decides the result: once a value is stored only the relations can fail the change; a
// failed message fails the operations that only send it, but not the data-set state.
TEST_F(ParamValuesTest, WhichFailuresReachTheCaller) {
    Owner().SetMessageResult(E_UNEXPECTED);
    EXPECT_EQ(S_OK, handler_->SetParameterValue(Id(kGain), CComVariant(9)));
    EXPECT_EQ("ui1:9", Describe(Stored(kGain).m_vValue));
    EXPECT_EQ(E_UNEXPECTED, handler_->SetParameterValue(Id(kGain), CComVariant(9))) << "equal value";
    EXPECT_EQ(E_UNEXPECTED, H().SetParameterStatus(kGain, 0x31));
    EXPECT_EQ(E_UNEXPECTED, H().SetParameterValueCache(kGain, CComVariant(1)));
    EXPECT_EQ(S_OK, H().SetDataSetState(1));
    Owner().SetMessageResult(S_FALSE);
    EXPECT_EQ(S_OK, H().SetParameterStatus(kGain, 0x31));

    Owner().SetMessageResult(S_OK);
    Owner().SetRelationResult(E_ACCESSDENIED);
    EXPECT_EQ(E_ACCESSDENIED, handler_->SetParameterValue(Id(kGain), CComVariant(10)));
    EXPECT_EQ("ui1:10", Describe(Stored(kGain).m_vValue)) << "the value is stored before the relations run";
    Owner().SetRelationResult(S_FALSE);
    EXPECT_EQ(S_OK, handler_->SetParameterValue(Id(kGain), CComVariant(11)));
}

TEST_F(ParamValuesTest, ActionMethodsOfChangesRunWithTheHandlerAsContext) {
    EXPECT_EQ(S_OK, H().InvokeParamActionMethod(kGain, eActionAfterChange));
    EXPECT_EQ((Calls{"AfterChange(20) sees ui1:7"}), Owner().Calls());
    EXPECT_EQ(S_FALSE, H().InvokeParamActionMethod(kTag, eActionBeforeChange)) << "no action method";
    EXPECT_EQ(E_INVALIDARG, H().InvokeParamActionMethod(5, eActionBeforeChange));
    // The conditional-access action of a read needs the owner's communication client.
    EXPECT_EQ(E_POINTER, H().InvokeParamActionMethod(kGain, eActionBeforeRead));
}

// Refused calls leave an assertion line naming the check that failed.
TEST_F(ParamValuesTest, RefusalsAreLoggedWithTheFailedCheck) {
    xt::test::LogCapture log(0x1);
    H().SetParameterValueBase(PARID_NONE, CComVariant(1), TRUE);
    H().GetDataSetState(nullptr);
    CComQIPtr<IxtFdtParameterValidation> validation(owner_->InnerUnknown());
    validation->ValidateValue(Id(kGain), CComVariant(1), nullptr);
    validation->SetValidateParameter(Id(kGain), CComVariant(1), nullptr);
    ParInfo odd = Stored(kGain);
    odd.m_wValueType = 9;
    ASSERT_EQ(S_OK, H().ParCollSetParamAttributes(kGain, eMaskValueType, odd));
    LONG result = 0;
    validation->ValidateValue(Id(kGain), CComVariant(1), &result);
    const std::string text = log.Stop();
    for (const char* check : {"dwParID != 0xFFFFFFFF", "peDataSetState != 0", "plResult != 0", "0 != pvbResult"})
        EXPECT_NE(std::string::npos, text.find(std::string("): ") + check + "\r\n")) << check;
    EXPECT_NE(std::string::npos, text.find("): false\r\n")) << "unknown value type";
}

// Changes from several threads at once, as the frame, user interfaces and the DTM thread make
// them, each keep their notifications and marks (run under ThreadSanitizer).
TEST_F(ParamValuesTest, ConcurrentChangesKeepTheirMarks) {
    std::vector<std::thread> threads;
    for (DWORD id : {kGain, kTag, kCounter}) {
        threads.emplace_back([this, id] {
            for (int i = 0; i < 50; ++i) {
                handler_->SetParameterValue(Id(id), CComVariant(i % 2 ? u"1" : u"2"));
                H().SetParameterValueCache(id, CComVariant(u"3"));
                H().SetDataSetState(static_cast<DWORD>(i % 4));
            }
        });
    }
    for (std::thread& t : threads) t.join();
    for (DWORD id : {kGain, kTag, kCounter}) {
        EXPECT_TRUE(Stored(id).m_dwStatus & PS_USERCHANGED) << id;
        EXPECT_NE(VT_EMPTY, Stored(id).m_vValueCache.vt) << id;
    }
    const Calls calls = Owner().Calls();
    // Every value alternates, so each change ran the relations, as each device value did.
    EXPECT_EQ(3 * 50 * 2, std::count_if(calls.begin(), calls.end(), [](const std::string& c) {
                  return c.starts_with("PerformRelationActions");
              }));
}

// The data of a message to the user interfaces: [address, message] in a zero-based array.
TEST(PackAddressedMsgDoc, PacksAddressAndMessage) {
    CComVariant packed;
    ASSERT_EQ(S_OK, TestParamOwner::Handler::PackAddressedMsgDoc(CComVariant(1033u), CComVariant(), &packed));
    ASSERT_EQ(VT_ARRAY | VT_VARIANT, packed.vt);
    EXPECT_EQ(1u, SafeArrayGetDim(packed.parray));
    LONG lower = -1, upper = -1;
    SafeArrayGetLBound(packed.parray, 1, &lower);
    SafeArrayGetUBound(packed.parray, 1, &upper);
    EXPECT_EQ(0, lower);
    EXPECT_EQ(1, upper);
    EXPECT_EQ("[ui4:1033, empty]", Describe(packed));

    CComVariant withValue;
    ASSERT_EQ(S_OK, TestParamOwner::Handler::PackAddressedMsgDoc(CComVariant(20u), CComVariant(u"text"), &withValue));
    EXPECT_EQ("[ui4:20, bstr:text]", Describe(withValue));
    EXPECT_EQ(E_POINTER, TestParamOwner::Handler::PackAddressedMsgDoc(CComVariant(1u), CComVariant(), nullptr));
}

}  // namespace
