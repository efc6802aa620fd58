// A module DTM driven as a frame drives it: every IDtm call made on the test frame's own thread,
// which pumps meanwhile, with the documents a frame hands over and a communication client that
// brings the DTM online.
#pragma once

#include <functional>
#include <gtest/gtest.h>
#include <string>

#include "dtm_test_fixture.h"
#include "platform/pumping_wait.h"
#include "test_channel.h"
#include "test_comm_client.h"

namespace xt::test {

inline constexpr const char16_t* kDeviceTypeName = u"73K-1200G HART";
// The DTM's own information document: the device types it serves.
inline constexpr const char16_t* kInformationDocument =
    u"<?xml version=\"1.0\"?><FDT xmlns=\"x-schema:DTMInformationSchema.xml\" "
    u"xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"><DtmInfo><DtmDeviceTypes>"
    u"<fdt:DtmDeviceType><fdt:VersionInformation name=\"73K-1200G HART\" vendor=\"Orvel\"/></fdt:DtmDeviceType>"
    u"<fdt:DtmDeviceType><fdt:VersionInformation name=\"73K-1200G HART Rev 2\"/></fdt:DtmDeviceType>"
    u"</DtmDeviceTypes></DtmInfo></FDT>";

// The frame's device-type document naming one device type.
inline std::u16string DeviceTypeDocument(const std::u16string& name) {
    return u"<?xml version=\"1.0\"?><FDT xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"><fdt:DtmDeviceType>"
           u"<fdt:VersionInformation name=\"" +
           name + u"\"/></fdt:DtmDeviceType></FDT>";
}
inline std::u16string UserInformation(const std::u16string& level) {
    return u"<?xml version=\"1.0\"?><FDT><FDTUserInformation userLevel=\"" + level + u"\"/></FDT>";
}

// No wait of the life cycle may end by its time-out: each must end on its event.
inline void ExpectNoWaitRanOut(const std::string& trace) {
    EXPECT_EQ(std::string::npos, trace.find("WaitWithMessageLoopTimeout(")) << trace;
    EXPECT_EQ(std::string::npos, trace.find("0 == dwActiveXCount")) << trace;
}

class LifecycleTest : public DtmTest {
protected:
    void SetUp() override {
        DtmTest::SetUp();
        Dtm().UseInformation(kInformationDocument);
        // The life cycle's own paths: without a parent, or with the client a test gives it.
        Dtm().OfferRealClient(false);
    }
    void TearDown() override {
        DtmTest::TearDown();
        if (client_) client_->Release();
    }

    void MakeFrame(LONG frameVersion = vsFDT_1_2_1) {
        frame_ = std::make_unique<TestFrame>(frameVersion == vsFDT_1_2_1);
    }
    // A communication client that brings the DTM online (answers as the test sets).
    CTestCommClient& UseClient() {
        xt::ComObject<CTestCommClient>::CreateInstance(&client_);
        client_->Attach(dtm_);
        Dtm().UseClient(static_cast<IxtFdtCommunicationClient4*>(client_));
        return *client_;
    }

    // Runs a call on the frame's thread, as the frame makes it.
    HRESULT OnFrame(std::function<HRESULT()> call) { return xt::RunOnThread(Frame().ThreadId(), std::move(call)); }
    CComPtr<IDtm> Idtm() {
        CComPtr<IDtm> idtm;
        dtm_->QueryInterface(IID_IDtm, reinterpret_cast<void**>(&idtm));
        return idtm;
    }
    // One IDtm call on the frame's thread: its result and the VARIANT_BOOL it gave.
    using IdtmCall = std::function<HRESULT(IDtm*, VARIANT_BOOL*)>;
    std::pair<HRESULT, VARIANT_BOOL> Call(IdtmCall call) {
        CComPtr<IDtm> idtm = Idtm();
        VARIANT_BOOL vb = VARIANT_FALSE;
        const HRESULT hr = OnFrame([&] { return call(idtm, &vb); });
        return {hr, vb};
    }

    // A new data set, as the storage's InitNew makes it (its channels from the channel table).
    void NewDataSet() {
        CComPtr<IPersistStreamInit> persist;
        dtm_->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist));
        ASSERT_EQ(S_OK, persist->InitNew());
        ASSERT_EQ(dsNEWCREATED, Dtm().State());
    }
    // A data set as loading one leaves it: its device type and channel list, not yet set up.
    void LoadedDataSet() {
        VARIANT_BOOL ok = VARIANT_FALSE;
        ASSERT_EQ(S_OK, Dtm().InitNewChannelContainer(&ok));
        Dtm().SetDeviceType(u"<fdt:DtmDeviceType/>");
        Dtm().SetDTMState(dsEXISTINGCREATED);
    }

    std::pair<HRESULT, VARIANT_BOOL> Environment() {
        IFdtContainer* container = Frame().Container();
        return Call([container](IDtm* d, VARIANT_BOOL* vb) { return d->Environment(CComBSTR(kTag), container, vb); });
    }
    std::pair<HRESULT, VARIANT_BOOL> InitNew(const std::u16string& name = kDeviceTypeName) {
        const std::u16string doc = DeviceTypeDocument(name);
        return Call([doc](IDtm* d, VARIANT_BOOL* vb) { return d->InitNew(CComBSTR(doc.c_str()), vb); });
    }
    std::pair<HRESULT, VARIANT_BOOL> Config(const std::u16string& level = u"planningEngineer") {
        const std::u16string doc = UserInformation(level);
        return Call([doc](IDtm* d, VARIANT_BOOL* vb) { return d->Config(CComBSTR(doc.c_str()), vb); });
    }
    std::pair<HRESULT, VARIANT_BOOL> SetCommunication() {
        // The parent's communication: any object stands for it here.
        IUnknown* parent = Frame().Container();
        return Call([parent](IDtm* d, VARIANT_BOOL* vb) {
            return d->SetCommunication(reinterpret_cast<IFdtCommunication*>(parent), vb);
        });
    }
    // Environment, InitNew and Config of a new data set; the DTM is then configured.
    void Configured(LONG frameVersion = vsFDT_1_2_1) {
        MakeFrame(frameVersion);
        NewDataSet();
        ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE), Environment());
        ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE), InitNew());
        ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE), Config());
        ASSERT_EQ(dsCONFIGURED, Dtm().State());
    }

    // Waits (bounded) until the frame has been called with the method; its calls.
    std::vector<FrameCall> WaitFor(const std::string& method) {
        WaitUntil([&] { return !Frame().CallsOf(method).empty(); });
        return Frame().CallsOf(method);
    }

    // Waits (bounded) until the condition holds.
    void WaitUntil(const std::function<bool()>& done) {
        const ULONGLONG deadline = GetTickCount64() + kWaitBoundMs;
        while (!done() && GetTickCount64() < deadline) Frame().WaitForCalls(Frame().Calls().size() + 1, 100);
    }

    // The frame's OnStateChanged documents so far, as "previous>current".
    std::vector<std::string> Transitions() {
        std::vector<std::string> out;
        auto stateOf = [](const std::u16string& doc, const char16_t* element) {
            const std::u16string key = std::u16string(element) + u" fdt:dtmStateMachine=\"";
            const auto at = doc.find(key);
            if (at == std::u16string::npos) return std::string("?");
            const auto from = at + key.size();
            const std::u16string text = doc.substr(from, doc.find(u'"', from) - from);
            return std::string(text.begin(), text.end());
        };
        for (const FrameCall& c : Frame().CallsOf("OnStateChanged"))
            out.push_back(stateOf(c.args[1], u"PreviousState") + ">" + stateOf(c.args[1], u"CurrentState"));
        return out;
    }

    xt::ComObject<CTestCommClient>* client_ = nullptr;
    TestChannelClasses channelClasses_;
};

}  // namespace xt::test
