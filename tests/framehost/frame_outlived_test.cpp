// The frame object outliving its frame: a DTM's frame-event thread may hold it until the DTM
// thread ends, after the frame and its handler have gone. Asked for an interface then, it must not
// reach the handler that went with the frame; nor must a call made on the frame thread itself
// while the frame takes down the user interfaces it still hosts.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framehost/frame.h"
#include "framehost/ui_host.h"
#include "platform/ccombstr.h"
#include "platform/com_creation.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/thread.h"
#include "windowless_ui.h"
#include "xtfdt_fdt_dtm.h"
#include "xtfdt_fdt_frame.h"

namespace {

// A handler that offers everything and answers every call.
class OfferingAll : public xt::frame::FrameHandler {
public:
    HRESULT Begin(const xt::frame::FrameCall&, VARIANT_BOOL*) override { return S_OK; }
    bool Offers(xt::frame::FrameFeature) const override { return true; }
    std::u16string SchemaPath() const override { return u""; }
    BSTR ChildNodes(const std::u16string&, const std::u16string&) override { return nullptr; }
    void DtmForSystemTag(const std::u16string&, IUnknown** dtm) override { *dtm = nullptr; }
    BSTR UserMessageAnswer(const std::u16string&, const std::u16string&) override { return nullptr; }
};

constexpr CLSID kUiClsid = MakeGuid("5B2E8D41-7C3A-4E19-B6F2-0A9D8C7E6F51");
constexpr const char16_t* kUiClass = u"{5B2E8D41-7C3A-4E19-B6F2-0A9D8C7E6F51}";

// A user interface that tells the frame something as it is let go, as one whose PrepareToRelease
// has its DTM report to the frame does; it records the frame's answer and the thread it ran on.
class TellingUi : public xt::test::WindowlessUi {
public:
    struct Record {
        IDtmEvents* frame = nullptr;  // whom it tells (the test holds it)
        HRESULT answer = S_FALSE;     // not called yet
        DWORD thread = 0;
    };
    static Record& Seen() {
        static Record record;
        return record;
    }
    HRESULT Init(BSTR, BSTR, IUnknown*, VARIANT_BOOL* result) override {
        *result = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT PrepareToRelease(VARIANT_BOOL* result) override {
        Seen().answer = Seen().frame->OnErrorMessage(CComBSTR(u"Module1"), CComBSTR(u"closing"));
        Seen().thread = GetCurrentThreadId();
        *result = VARIANT_TRUE;
        return S_OK;
    }
};

// A DTM whose every function is that user interface.
class NamingDtm : public xt::ComClass<xt::Dual<IDtmActiveXInformation>> {
public:
    HRESULT GetActiveXGuid(BSTR, BSTR* guid) override {
        *guid = SysAllocString(kUiClass);
        return S_OK;
    }
    HRESULT GetActiveXProgId(BSTR, BSTR*) override { return E_NOTIMPL; }
};

// Hands out that DTM and records the calls it answers.
class RecordingHandler : public OfferingAll {
public:
    explicit RecordingHandler(IUnknown* dtm) : dtm_(dtm) {}
    HRESULT Begin(const xt::frame::FrameCall& call, VARIANT_BOOL*) override {
        calls.push_back(call.method);
        return S_OK;
    }
    void DtmForSystemTag(const std::u16string&, IUnknown** dtm) override { dtm_.CopyTo(dtm); }
    std::vector<std::string> calls;  // on the frame thread; read once it has ended

private:
    CComPtr<IUnknown> dtm_;
};

TEST(FrameOutlived, ACallOnTheFrameThreadAfterTheFrameLetGoIsAnsweredWithoutTheHandler) {
    const DWORD cookie = xt::RegisterProcessClass(kUiClsid, [](IUnknown* outer, REFIID riid, void** out) {
        return xt::ComObject<TellingUi>::CreateInstance(outer, riid, out);
    });
    CComPtr<IUnknown> dtm;
    ASSERT_EQ(S_OK, xt::ComObject<NamingDtm>::CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&dtm)));
    auto handler = std::make_unique<RecordingHandler>(dtm);
    auto frame = std::make_unique<xt::frame::Frame>(*handler);
    CComPtr<IDtmEvents> events;
    ASSERT_EQ(S_OK, frame->Container()->QueryInterface(IID_IDtmEvents, reinterpret_cast<void**>(&events)));
    TellingUi::Seen() = TellingUi::Record{};
    TellingUi::Seen().frame = events;
    ASSERT_EQ(S_OK, frame->Run([&] {
        VARIANT_BOOL opened = VARIANT_FALSE;
        const HRESULT hr = frame->UserInterfaces().Open(CComBSTR(u"Module1"), CComBSTR(u"<FDT/>"), &opened);
        return FAILED(hr) ? hr : opened ? S_OK : E_FAIL;
    }));
    const DWORD frameThread = frame->ThreadId();
    // The frame lets its object go, then takes down the user interface it still hosts, which
    // calls the object on the frame thread.
    frame.reset();
    EXPECT_EQ(frameThread, TellingUi::Seen().thread);
    EXPECT_EQ(RPC_E_DISCONNECTED, TellingUi::Seen().answer);
    EXPECT_EQ(std::vector<std::string>{}, handler->calls);
    events.Release();
    xt::RevokeProcessClass(cookie);
}

TEST(FrameOutlived, TheObjectHeldPastItsFrameOffersNoHandlersInterfaceAndAnswersNoCall) {
    const IID* optional[] = {&IID_IDtmEvents2, &FrameActiveXInterface::iid, &FrameDialogActiveXInterface::iid,
                             &FrameUserDialogInterface::iid, &IID_IDtmAuditTrailEvents};
    auto handler = std::make_unique<OfferingAll>();
    auto frame = std::make_unique<xt::frame::Frame>(*handler);
    CComPtr<IUnknown> held(frame->Container());
    ASSERT_TRUE(held);
    for (const IID* iid : optional) {
        CComPtr<IUnknown> offered;
        EXPECT_EQ(S_OK, held->QueryInterface(*iid, reinterpret_cast<void**>(&offered)));
    }
    frame.reset();
    handler.reset();
    for (const IID* iid : optional) {
        CComPtr<IUnknown> offered;
        EXPECT_EQ(E_NOINTERFACE, held->QueryInterface(*iid, reinterpret_cast<void**>(&offered)));
        EXPECT_FALSE(offered);
    }
    CComPtr<IDtmEvents> events;
    ASSERT_EQ(S_OK, held->QueryInterface(IID_IDtmEvents, reinterpret_cast<void**>(&events)));
    EXPECT_EQ(RPC_E_DISCONNECTED, events->OnFunctionChanged(nullptr));
}

}  // namespace
