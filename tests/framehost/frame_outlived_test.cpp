// The frame object outliving its frame: a DTM's frame-event thread may hold it until the DTM
// thread ends, after the frame and its handler have gone. Asked for an interface then, it must not
// reach the handler that went with the frame.
#include <gtest/gtest.h>

#include <memory>

#include "framehost/frame.h"
#include "platform/com_ptr.h"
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
