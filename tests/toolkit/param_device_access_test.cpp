// Single device reads and writes of the parameter handler through its owner's communication
// client: the online and offline branches, the device's answers, the action methods and
// conditional-access actions around each access, the value caches and contained parameters.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "param_device_owner.h"
#include "param_id.h"
#include "variant_text.h"

namespace {
using xt::test::Describe;
using xt::test::DeviceParamOwner;
using xt::test::Id;
using Calls = std::vector<std::string>;

constexpr DWORD kGain = 20;   // device parameter, VT_UI1, readable and writable, with actions
constexpr DWORD kTag = 30;    // DTM parameter, text
constexpr DWORD kLevel = 40;  // device parameter, VT_UI4, readable only

// Device actions that write what they see of the parameter's value cache into the record.
HRESULT RecordAction(const char* which, void* pContext, DWORD dwParID) {
    auto* handler = static_cast<IxtFdtParameterHandler4*>(pContext);
    CComQIPtr<IxtFdtParameterInfo> info(handler);
    CComVariant cache;
    info->GetParameterAttribute(Id(dwParID), CComVariant(static_cast<int>(eMaskValueCache)), &cache);
    DeviceParamOwner::FromActionContext(pContext)->Record(std::string(which) + "(" + std::to_string(dwParID) +
                                                          ") cache " + Describe(cache));
    return S_OK;
}
HRESULT BeforeRead(void* c, DWORD id) { return RecordAction("BeforeRead", c, id); }
HRESULT AfterRead(void* c, DWORD id) { return RecordAction("AfterRead", c, id); }
HRESULT BeforeWrite(void* c, DWORD id) { return RecordAction("BeforeWrite", c, id); }
HRESULT AfterWrite(void* c, DWORD id) { return RecordAction("AfterWrite", c, id); }

class DeviceAccessTest : public ::testing::Test {
protected:
    void SetUp() override { MakeOwner(); }

    // A fresh owner online with its three parameters and the device's values.
    void MakeOwner() {
        owner_ = DeviceParamOwner::Create();
        handler_ = owner_->InnerUnknown();
        info_ = owner_->InnerUnknown();
        ASSERT_TRUE(handler_ && info_);

        ParInfo gain = xt::test::TestRecord(kGain, VT_UI1, BYTE{7}, PS_DEFAULT, TRUE, PARMODE_DEVICE, "Gain");
        gain.m_pfnAction[ParInfo::ActionSlot(eActionBeforeRead)] = BeforeRead;
        gain.m_pfnAction[ParInfo::ActionSlot(eActionAfterRead)] = AfterRead;
        gain.m_pfnAction[ParInfo::ActionSlot(eActionBeforeWrite)] = BeforeWrite;
        gain.m_pfnAction[ParInfo::ActionSlot(eActionAfterWrite)] = AfterWrite;
        ASSERT_EQ(S_OK, H().AddParam(gain));

        ASSERT_EQ(S_OK, H().AddParam(xt::test::TestRecord(kTag, VT_BSTR, CComVariant(u"old"), PS_DEFAULT | PS_DEVICEDIFF,
                                                          TRUE, PARMODE_DTM, "Tag")));
        ASSERT_EQ(S_OK, H().AddParam(xt::test::TestRecord(kLevel, VT_UI4, CComVariant(1u), PS_DEVICEREAD | PS_TRANSFER,
                                                          TRUE, PARMODE_DEVICE, "Level")));

        Client().SetDeviceValue(kGain, CComVariant(BYTE{42}));
        Client().SetDeviceValue(kLevel, CComVariant(99u));
        owner_->TakeCalls();
    }

    DeviceParamOwner::Handler& H() { return owner_->AsHandler(); }
    xt::test::CTestCommClient& Client() { return owner_->UseClient(); }
    ParInfo Stored(DWORD id) {
        ParInfo p;
        EXPECT_EQ(S_OK, H().ParCollGetItemById(id, &p));
        return p;
    }
    Calls Taken() { return owner_->TakeCalls(); }

    CComPtr<xt::ComObject<DeviceParamOwner>> owner_;
    CComQIPtr<IxtFdtParameterHandler4> handler_;
    CComQIPtr<IxtFdtParameterInfo> info_;
};

// Only a device parameter that may be read goes to the client; its answer comes later, on the
// connection's thread, and then fills the value cache, clears "differs" and "never read", and
// tells the DTM thread and the user interfaces.
TEST_F(DeviceAccessTest, AReadGoesToTheClientAndItsAnswerFillsTheCache) {
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(S_OK, handler_->ReadDeviceParameter(Id(kTag), &ok)) << "a DTM parameter";
    EXPECT_EQ(VARIANT_FALSE, ok);
    ParInfo unreadable;
    unreadable.m_dwStatus = PS_DEVICEWRITE;
    ASSERT_EQ(S_OK, H().ParCollSetParamAttributes(kLevel, eMaskStatus, unreadable));
    EXPECT_EQ(S_OK, handler_->ReadDeviceParameter(Id(kLevel), &ok)) << "a device parameter without read access";
    EXPECT_EQ(VARIANT_FALSE, ok);
    EXPECT_TRUE(Client().TakeCalls().empty());

    ASSERT_EQ(PS_DEFAULT | PS_NOTREAD, Stored(kGain).m_dwStatus);
    EXPECT_EQ(S_OK, handler_->ReadDeviceParameter(CComVariant(u"20"), &ok));
    EXPECT_EQ(VARIANT_TRUE, ok);
    EXPECT_EQ((Calls{"read 20"}), Client().TakeCalls());
    EXPECT_EQ((Calls{"BeforeRead(20) cache empty"}), Taken());
    EXPECT_EQ(VT_EMPTY, Stored(kGain).m_vValueCache.vt) << "nothing before the answer";

    std::thread connection([this] { EXPECT_EQ(1u, Client().DeliverAnswers()); });
    connection.join();
    EXPECT_EQ("ui1:42", Describe(Stored(kGain).m_vValueCache));
    EXPECT_EQ(7, Stored(kGain).m_vValue.bVal) << "the data set keeps its value";
    EXPECT_EQ(PS_DEFAULT, Stored(kGain).m_dwStatus);
    EXPECT_EQ((Calls{"DtmMessage(9, ui4:20)", "FireActiveXMessage(ui4:9997, [ui4:20, ui1:42])",
                     "PerformRelationActions(20, 3)"}),
              Taken());
    EXPECT_TRUE(owner_->ResponseSucceeded());
}

// Online, a device-writable parameter is the client's: its status and flag are the answer, so a
// write it did not send is not reported as done. Offline (or for a parameter the device does not
// take) the value is stored, validated, and marked as one the device has or has not yet.
TEST_F(DeviceAccessTest, WritesTakeTheOnlineOrTheOfflineBranch) {
    struct Case {
        const char* what;
        EDtmState state;
        DWORD id;
        CComVariant value;
        std::string client;  // what the client heard; empty: nothing
        std::string stored;
        bool deviceDiff;
    };
    const Case cases[] = {
        {"online, device-writable", dsONLINE, kGain, CComVariant(BYTE{9}), "write 20 ui1:9", "ui1:7", false},
        {"offline, device-writable", dsCOMMUNICATIONSET, kGain, CComVariant(BYTE{9}), "", "ui1:9", true},
        {"online, DTM parameter", dsONLINE, kTag, CComVariant(u"new"), "", "bstr:new", false},
        {"online, not device-writable", dsONLINE, kLevel, CComVariant(5u), "", "ui4:5", false},
    };
    for (const Case& c : cases) {
        MakeOwner();
        owner_->SetState(c.state);
        VARIANT_BOOL ok = VARIANT_FALSE;
        EXPECT_EQ(S_OK, handler_->WriteDeviceParameter(Id(c.id), c.value, &ok)) << c.what;
        EXPECT_EQ(VARIANT_TRUE, ok) << c.what;
        const Calls heard = Client().TakeCalls();
        EXPECT_EQ(c.client.empty() ? Calls{} : Calls{c.client}, heard) << c.what;
        EXPECT_EQ(c.stored, Describe(Stored(c.id).m_vValue)) << c.what;
        EXPECT_EQ(c.deviceDiff, (Stored(c.id).m_dwStatus & PS_DEVICEDIFF) != 0) << c.what;
    }

    MakeOwner();
    Client().SetSendAnswer(S_FALSE, VARIANT_FALSE);  // no connection: nothing sent
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(S_FALSE, handler_->WriteDeviceParameter(Id(kGain), CComVariant(BYTE{9}), &ok));
    EXPECT_EQ(VARIANT_FALSE, ok);
    EXPECT_EQ(S_FALSE, handler_->BlockingWriteDeviceParameter(Id(kGain), CComVariant(BYTE{9}), &ok));
    EXPECT_EQ(VARIANT_FALSE, ok);
    EXPECT_EQ(0u, Client().DeliverAnswers());
    Client().SetSendAnswer(E_UNEXPECTED, VARIANT_FALSE);
    EXPECT_EQ(E_UNEXPECTED, handler_->WriteDeviceParameter(Id(kGain), CComVariant(BYTE{9}), &ok));
    EXPECT_EQ(7, Stored(kGain).m_vValue.bVal);

    owner_->SetState(dsCOMMUNICATIONSET);
    EXPECT_EQ(DISP_E_TYPEMISMATCH, handler_->WriteDeviceParameter(Id(kGain), CComVariant(u"loud"), &ok));
    EXPECT_EQ(VARIANT_FALSE, ok);
    EXPECT_EQ(7, Stored(kGain).m_vValue.bVal) << "a value that does not convert is not stored";
}

// The blocking calls return after the answer, framed by the parameter's action methods; offline a
// blocking write stores the value as the non-blocking write does instead of dropping it.
TEST_F(DeviceAccessTest, BlockingCallsRunTheirActionsAroundTheAnswer) {
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(S_OK, handler_->BlockingReadDeviceParameter(Id(kGain), &ok));
    EXPECT_EQ(VARIANT_TRUE, ok);
    EXPECT_EQ((Calls{"BeforeRead(20) cache empty", "DtmMessage(9, ui4:20)",
                     "FireActiveXMessage(ui4:9997, [ui4:20, ui1:42])", "PerformRelationActions(20, 3)",
                     "AfterRead(20) cache ui1:42"}),
              Taken());

    EXPECT_EQ(S_OK, handler_->BlockingWriteDeviceParameter(Id(kGain), CComVariant(BYTE{5}), &ok));
    EXPECT_EQ(VARIANT_TRUE, ok);
    EXPECT_EQ("ui1:5", Describe(Client().DeviceValue(kGain)));
    const Calls written = Taken();
    ASSERT_FALSE(written.empty());
    EXPECT_EQ("BeforeWrite(20) cache ui1:42", written.front());
    EXPECT_EQ("AfterWrite(20) cache ui1:5", written.back());
    EXPECT_EQ((Calls{"blocking read 20", "blocking write 20 ui1:5"}), Client().TakeCalls());

    owner_->SetState(dsCONFIGURED);
    EXPECT_EQ(S_OK, handler_->BlockingWriteDeviceParameter(Id(kGain), CComVariant(BYTE{8}), &ok));
    EXPECT_EQ(VARIANT_TRUE, ok);
    EXPECT_EQ(8, Stored(kGain).m_vValue.bVal);
    EXPECT_TRUE(Stored(kGain).m_dwStatus & PS_DEVICEDIFF);
    EXPECT_TRUE(Client().TakeCalls().empty());
    EXPECT_EQ(S_OK, handler_->BlockingReadDeviceParameter(Id(kTag), &ok)) << "a DTM parameter is never read";
    EXPECT_EQ(VARIANT_FALSE, ok);
}

// A failed answer keeps its text for the waiting transfer, shows it to the user interfaces and
// reports it to the frame as it stands (a "%" in it is text); the cache is left alone. The next
// success forgets the text; any nonzero flag is a success.
TEST_F(DeviceAccessTest, AFailedAnswerIsReportedAndTheNextSuccessForgetsIt) {
    ParInfo cached;
    cached.m_vValueCache = BYTE{3};
    ASSERT_EQ(S_OK, H().ParCollSetParamAttributes(kGain, eMaskValueCache, cached));
    EXPECT_EQ(S_OK, handler_->OnDevParResponse(VARIANT_FALSE, Id(kGain), CComVariant(), CComBSTR(u"50% of %s lost")));
    EXPECT_EQ("ui1:3", Describe(Stored(kGain).m_vValueCache));
    EXPECT_FALSE(owner_->ResponseSucceeded());
    EXPECT_EQ("50% of %s lost", owner_->ResponseError());
    EXPECT_EQ((Calls{"DtmMessage(9, ui4:20)", "FireErrorDevParResponse(ui4:20, 50% of %s lost, empty)"}), Taken());
    EXPECT_EQ((std::vector<std::string>{"50% of %s lost"}), owner_->Errors());

    owner_->SetMessageResult(E_UNEXPECTED);
    EXPECT_EQ(E_UNEXPECTED, handler_->OnDevParResponse(VARIANT_FALSE, Id(kGain), CComVariant(), CComBSTR(u"x")));
    EXPECT_EQ(1u, owner_->Errors().size()) << "a user interface that failed ends the report";
    owner_->SetMessageResult(S_OK);

    EXPECT_EQ(S_OK, handler_->OnDevParResponse(VARIANT_BOOL{1}, CComVariant(20), CComVariant(4), nullptr));
    EXPECT_TRUE(owner_->ResponseSucceeded());
    EXPECT_EQ("", owner_->ResponseError());
    EXPECT_EQ("ui1:4", Describe(Stored(kGain).m_vValueCache));
    EXPECT_EQ(DISP_E_TYPEMISMATCH, handler_->OnDevParResponse(VARIANT_TRUE, CComVariant(u"gain"), CComVariant(), nullptr));
    EXPECT_EQ(E_INVALIDARG, handler_->OnDevParResponse(VARIANT_TRUE, Id(77), CComVariant(), nullptr));
}

TEST_F(DeviceAccessTest, RefusedArgumentsAndMissingClients) {
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(E_INVALIDARG, handler_->ReadDeviceParameter(Id(kGain), nullptr));
    EXPECT_EQ(E_INVALIDARG, handler_->WriteDeviceParameter(Id(PARID_NONE), CComVariant(1), &ok));
    EXPECT_EQ(DISP_E_TYPEMISMATCH, handler_->BlockingReadDeviceParameter(CComVariant(u"x"), &ok));
    EXPECT_EQ(E_INVALIDARG, handler_->BlockingWriteDeviceParameter(Id(77), CComVariant(1), &ok)) << "unknown";
    EXPECT_EQ(E_INVALIDARG, handler_->CancelRequestDeviceParameter(nullptr));
    EXPECT_TRUE(Client().TakeCalls().empty());
}

// Every value cache is emptied when the DTM gets communication; the user interfaces are not told.
TEST_F(DeviceAccessTest, TheCommunicationCacheIsEmptiedForEveryParameter) {
    for (DWORD id : {kGain, kTag, kLevel}) {
        ParInfo cached;
        cached.m_vValueCache = CComVariant(1);
        ASSERT_EQ(S_OK, H().ParCollSetParamAttributes(id, eMaskValueCache, cached));
    }
    Taken();
    BOOL result = FALSE;
    EXPECT_EQ(S_OK, H().InitializeCommunicationCache(&result));
    EXPECT_TRUE(result);
    for (DWORD id : {kGain, kTag, kLevel}) EXPECT_EQ(VT_EMPTY, Stored(id).m_vValueCache.vt) << id;
    EXPECT_TRUE(Taken().empty());
    EXPECT_EQ(E_POINTER, H().InitializeCommunicationCache(nullptr));
    H().RemoveAllParams();
    result = FALSE;
    EXPECT_EQ(S_OK, H().InitializeCommunicationCache(&result));
    EXPECT_TRUE(result);
}

// The parameters one transfer moves: the parameter itself without a client that knows better,
// else the client's numbers, eight hexadecimal digits each.
TEST_F(DeviceAccessTest, ContainedParametersComeFromTheClientOrAreTheParameterItself) {
    auto plain = xt::test::TestParamOwner::Create();
    CComBSTR text;
    EXPECT_EQ(S_OK, plain->AsHandler().GetContainedParameters(0x1A2B, true, &text.m_str));
    EXPECT_EQ("00001A2B", xt::test::Utf8(text));

    Client().SetContained(kGain, {1, 1034});
    text.Empty();
    EXPECT_EQ(S_OK, H().GetContainedParameters(kGain, false, &text.m_str));
    EXPECT_EQ("000000010000040A", xt::test::Utf8(text));
    Client().SetContained(kGain, {});
    text.Empty();
    EXPECT_EQ(S_OK, H().GetContainedParameters(kGain, true, &text.m_str));
    EXPECT_EQ("", xt::test::Utf8(text));
    EXPECT_EQ((Calls{"info 2 20", "info 1 20"}), Client().TakeCalls());

    Client().AnswerInfoWith(CComVariant(u"00000014"));
    EXPECT_EQ(E_UNEXPECTED, H().GetContainedParameters(kGain, true, &text.m_str));
    EXPECT_EQ(E_POINTER, H().GetContainedParameters(kGain, true, nullptr));
}

// ---- conditional-access actions ----

std::vector<std::string>* g_actionsRun = nullptr;
HRESULT ActionA(IxtFdtParameterHandler4*, IxtFdtCommunicationClient4* client, VARIANT arg) {
    EXPECT_NE(nullptr, client);
    g_actionsRun->push_back("A " + Describe(arg));
    return S_OK;
}
HRESULT ActionB(IxtFdtParameterHandler4*, IxtFdtCommunicationClient4*, VARIANT arg) {
    g_actionsRun->push_back("B " + Describe(arg));
    return S_OK;
}
HRESULT ActionC(IxtFdtParameterHandler4*, IxtFdtCommunicationClient4*, VARIANT arg) {
    g_actionsRun->push_back("C " + Describe(arg));
    return E_ACCESSDENIED;
}

class CondAccessTest : public DeviceAccessTest {
protected:
    void SetUp() override {
        DeviceAccessTest::SetUp();
        g_actionsRun = &run_;
        owner_->SetList(u"Reads", {kGain});
        owner_->SetList(u"All", {kGain, kTag});
        owner_->AddCondAccAction(1, 16, u"Reads", ActionA);  // reading, before
        owner_->AddCondAccAction(4, 16, u"All", ActionB);    // both, before
        owner_->AddCondAccAction(2, 32, u"All", ActionC);    // writing, after a success
    }
    void TearDown() override { g_actionsRun = nullptr; }
    std::vector<std::string> run_;
};

// The first entry whose direction and phase fit the code and whose list holds the parameter. A
// code with the "both" bit takes entries for both directions only.
TEST_F(CondAccessTest, TheFirstFittingEntryOfAListThatHoldsTheParameterIsFound) {
    SxtFDT_CondAccAction found;
    EXPECT_EQ(S_FALSE, H().GetParActionInfo(Id(kGain), 0x11, &found)) << "no parameter-list part";
    owner_->OfferParameterLists(true);
    struct Case {
        DWORD id;
        DWORD code;
        HRESULT hr;
        const char* list;  // of the entry found; null: none
    };
    const Case cases[] = {
        {kGain, 0x11, S_OK, "bstr:Reads"},  // upload, before
        {kGain, 0x15, S_OK, "bstr:All"},    // before a single read: both directions
        {kTag, 0x11, S_OK, "bstr:All"},     // an entry for both directions serves reading too
        {kTag, 0x22, S_OK, "bstr:All"},     // writing, after a success
        {kTag, 0x26, S_FALSE, nullptr},     // after a single write: both directions
        {kLevel, 0x16, S_FALSE, nullptr},   // in no list
        {kGain, 0x41, S_FALSE, nullptr},    // no entry for after a failure
    };
    for (const Case& c : cases) {
        SxtFDT_CondAccAction info;
        EXPECT_EQ(c.hr, H().GetParActionInfo(Id(c.id), c.code, &info)) << c.id << " " << c.code;
        EXPECT_EQ(c.list != nullptr, info.m_pfnAction != nullptr) << c.id << " " << c.code;
        if (c.list) {
            EXPECT_EQ(c.list, Describe(info.m_vListId));
        }
    }
}

// The action methods of device accesses are followed by the conditional-access action of their
// code; those of changes by none.
TEST_F(CondAccessTest, DeviceActionsRunTheirConditionalAccessActionWithTheParameter) {
    owner_->OfferParameterLists(true);
    EXPECT_EQ(S_OK, H().InvokeParamActionMethod(kGain, eActionBeforeRead));
    EXPECT_EQ(S_OK, H().InvokeParamActionMethod(kGain, eActionBeforeWrite));
    EXPECT_EQ(S_FALSE, H().InvokeParamActionMethod(kGain, eActionAfterRead)) << "no entry after";
    EXPECT_EQ((std::vector<std::string>{"B ui4:20", "B ui4:20"}), run_);
    EXPECT_EQ(S_FALSE, H().InvokeParamActionMethod(kTag, eActionAfterChange));
    EXPECT_EQ(2u, run_.size());
}

// For a whole list each distinct action runs once, with the entry's list id; a failing action may
// run again for the next parameter, and the last status is the answer.
TEST_F(CondAccessTest, AListRunsEachDistinctActionOnce) {
    EXPECT_EQ(E_NOINTERFACE, H().InvokeCondAccActionMethodForParamList(CComVariant(u"All"), 0x12));
    owner_->OfferParameterLists(true);
    EXPECT_EQ(S_OK, H().InvokeCondAccActionMethodForParamList(CComVariant(u"All"), 0x12));
    EXPECT_EQ((std::vector<std::string>{"B bstr:All"}), run_);
    run_.clear();
    EXPECT_EQ(E_ACCESSDENIED, H().InvokeCondAccActionMethodForParamList(CComVariant(u"All"), 0x22));
    EXPECT_EQ((std::vector<std::string>{"C bstr:All", "C bstr:All"}), run_);
}

// Answers arrive on the connection's thread while other threads read and write: the response
// members and the collection stay whole (run under ThreadSanitizer).
TEST_F(DeviceAccessTest, AnswersOnAnotherThreadRaceNothing) {
    std::atomic<bool> done{false};
    std::thread connection([this, &done] {
        while (!done.load()) Client().DeliverAnswers();
        Client().DeliverAnswers();
    });
    std::vector<std::thread> users;
    for (int t = 0; t < 3; ++t) {
        users.emplace_back([this] {
            for (int i = 0; i < 100; ++i) {
                VARIANT_BOOL ok = VARIANT_FALSE;
                handler_->ReadDeviceParameter(Id(kGain), &ok);
                handler_->BlockingReadDeviceParameter(Id(kLevel), &ok);
                handler_->WriteDeviceParameter(Id(kGain), CComVariant(BYTE(i)), &ok);
                owner_->ResponseSucceeded();
                owner_->ResponseError();
            }
        });
    }
    for (auto& u : users) u.join();
    done = true;
    connection.join();
    EXPECT_EQ("ui4:99", Describe(Stored(kLevel).m_vValueCache));
    EXPECT_TRUE(owner_->ResponseSucceeded());
}

}  // namespace
