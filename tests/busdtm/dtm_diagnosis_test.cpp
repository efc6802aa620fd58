// The communication DTM's diagnosis as the frame asks for it: online against the simulated
// controller, the compare and the device status without any device read (the DTM has no direct
// parameter access); offline, the compare of its data set with another communication DTM that
// the frame's topology lends it.
#include <gtest/gtest.h>

#include "busdtm_fixture.h"
#include "xtfdt_fdt_dtm.h"

namespace xt::test {
namespace {

constexpr const char16_t* kPartnerTag = u"PARTNER_DTM";

// Another DTM's parameters as the partner's: forwarded, with its first two positions swapped
// when asked, and calling the comparing DTM's ReleaseCompare while it answers its count when
// given that DTM.
class PartnerDouble : public xt::ComClass<xt::Dual<IxtFdtParameterInfo>> {
public:
    CComPtr<IxtFdtParameterInfo> real;
    bool swapFirstTwo = false;
    IDtmDiagnosis* releaseWhileAnswering = nullptr;  // not held: the comparing DTM holds this
    HRESULT nestedHr = E_UNEXPECTED;
    VARIANT_BOOL nestedResult = VARIANT_TRUE;

    HRESULT GetParameterCount(VARIANT* pvCount) override {
        if (releaseWhileAnswering) nestedHr = releaseWhileAnswering->ReleaseCompare(&nestedResult);
        return real->GetParameterCount(pvCount);
    }
    HRESULT GetParameterIdByIndex(VARIANT vIndex, VARIANT* pvParID) override {
        if (swapFirstTwo && vIndex.vt == VT_UI4 && vIndex.ulVal < 2) vIndex.ulVal ^= 1;
        return real->GetParameterIdByIndex(vIndex, pvParID);
    }
    HRESULT GetParameterAttribute(VARIANT vParID, VARIANT vAttribute, VARIANT* pvValue) override {
        return real->GetParameterAttribute(vParID, vAttribute, pvValue);
    }
    HRESULT PutParameterAttribute(VARIANT, VARIANT, VARIANT) override { return E_NOTIMPL; }
};

// An object of the project that is not a DTM with parameters.
struct IPlain : IDispatch {
    static constexpr IID iid = MakeGuid("2B7E5C10-4A3D-4E8F-9C61-0D5A7B3E9F24");

protected:
    ~IPlain() = default;
};
class Plain : public xt::ComClass<xt::Dual<IPlain>> {};

class BusDtmDiagnosis : public BusDtmTest {
protected:
    void TearDown() override {
        if (partner_) {
            CComPtr<IDtm> idtm = AskFor<IDtm>(partner_);
            VARIANT_BOOL vb = VARIANT_FALSE;
            xt::RunOnThread(Frame().ThreadId(), [&] { return idtm->PrepareToRelease(&vb); });
            partner_.Release();
        }
        BusDtmTest::TearDown();
    }
    template <class I>
    static CComPtr<I> AskFor(IUnknown* object) {
        CComPtr<I> sp;
        object->QueryInterface(I::iid, reinterpret_cast<void**>(&sp));
        return sp;
    }
    // On the frame's thread, as the frame calls.
    HRESULT OnFrame(std::function<HRESULT()> call) { return xt::RunOnThread(Frame().ThreadId(), std::move(call)); }
    std::pair<HRESULT, std::u16string> AskOnline(HRESULT (IDtmOnlineDiagnosis::*call)(BSTR*)) {
        CComPtr<IDtmOnlineDiagnosis> diagnosis = Ask<IDtmOnlineDiagnosis>();
        CComBSTR result;
        const HRESULT hr = OnFrame([&] { return (diagnosis.p->*call)(&result.m_str); });
        return {hr, result.m_str ? std::u16string(result.View()) : u"(none)"};
    }
    std::pair<HRESULT, VARIANT_BOOL> Offline(std::function<HRESULT(IDtmDiagnosis*, VARIANT_BOOL*)> call) {
        CComPtr<IDtmDiagnosis> diagnosis = Ask<IDtmDiagnosis>();
        VARIANT_BOOL vb = VARIANT_FALSE;
        const HRESULT hr = OnFrame([&] { return call(diagnosis, &vb); });
        return {hr, vb};
    }
    std::pair<HRESULT, VARIANT_BOOL> InitCompare(const char16_t* tag) {
        return Offline([tag](IDtmDiagnosis* d, VARIANT_BOOL* vb) { return d->InitCompare(CComBSTR(tag), vb); });
    }
    std::pair<HRESULT, VARIANT_BOOL> CompareOffline() {
        return Offline([](IDtmDiagnosis* d, VARIANT_BOOL* vb) { return d->Compare(vb); });
    }
    std::pair<HRESULT, VARIANT_BOOL> ReleaseCompare() {
        return Offline([](IDtmDiagnosis* d, VARIANT_BOOL* vb) { return d->ReleaseCompare(vb); });
    }
    // This DTM configured for the simulator, and a second one of the frame's project set up
    // alike under kPartnerTag.
    void ConfiguredWithPartner() {
        Configure();
        CoCreateInstance(CLSID_OrvelNexBusDTM, nullptr, CLSCTX_INPROC_SERVER, IID_IxtFdtBaseDTM,
                         reinterpret_cast<void**>(&partner_));
        ASSERT_TRUE(partner_);
        ASSERT_EQ(S_OK, AskFor<IPersistStreamInit>(partner_)->InitNew());
        CComPtr<IDtm> idtm = AskFor<IDtm>(partner_);
        IFdtContainer* container = Frame().Container();
        VARIANT_BOOL vb = VARIANT_FALSE;
        ASSERT_EQ(S_OK, OnFrame([&] { return idtm->Environment(CComBSTR(kPartnerTag), container, &vb); }));
        ASSERT_EQ(S_OK, OnFrame([&] { return idtm->InitNew(CComBSTR(kBusDeviceType), &vb); }));
        ASSERT_EQ(S_OK, OnFrame([&] { return idtm->Config(CComBSTR(kPlanningEngineer), &vb); }));
        for (DWORD id : {xt::busdtm::PAR_ID_Location, xt::busdtm::PAR_ID_Port, xt::busdtm::PAR_ID_Timeout})
            ASSERT_EQ(S_OK, SetPartnerParameter(id, Parameter(id)));
        Frame().AddDtm(kPartnerTag, partner_);
    }
    HRESULT SetPartnerParameter(DWORD id, const CComVariant& value) {
        return AskFor<IxtFdtParameterHandler4>(partner_)->SetParameterValue(CComVariant(id, VT_UI4), value);
    }

    CComPtr<IxtFdtBaseDTM> partner_;
};

// Online, nothing is read from the controller: every parameter is the DTM's own, so the compare
// reads none and answers "notEqual", and the status is "ok". Configured, the compare cannot go
// online and gives no document; an observer is refused both.
TEST_F(BusDtmDiagnosis, OnlineTheCompareIsNotEqualAndTheStatusOkWithoutADeviceRead) {
    Configure();
    EXPECT_EQ(std::make_pair(S_FALSE, std::u16string(u"(none)")), AskOnline(&IDtmOnlineDiagnosis::Compare));
    ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE), SetCommunication());
    ASSERT_TRUE(WaitForState(dsONLINE));
    const std::size_t received = sim.Received().size();
    EXPECT_EQ(std::make_pair(S_OK, std::u16string(u"<?xml version=\"1.0\"?> <FDT xmlns=\"x-schema:"
                                                  u"DTMOnlineCompareSchema.xml\" \t\txmlns:fdt=\"x-schema:"
                                                  u"FDTDataTypesSchema.xml\"> \t<CompareResult statusFlag=\"notEqual\"/> "
                                                  u" </FDT> ")),
              AskOnline(&IDtmOnlineDiagnosis::Compare));
    EXPECT_EQ(std::make_pair(S_OK, std::u16string(u"<?xml version=\"1.0\"?> <FDT xmlns=\"x-schema:"
                                                  u"DTMDeviceStatusSchema.xml\" \t\txmlns:fdt=\"x-schema:"
                                                  u"FDTDataTypesSchema.xml\"> \t<DtmDeviceStatus fdt:statusFlag=\"ok\"/>"
                                                  u" </FDT> ")),
              AskOnline(&IDtmOnlineDiagnosis::GetDeviceStatus));
    EXPECT_EQ(received, sim.Received().size());
    ASSERT_EQ(S_OK, Dtm().CheckUserLevel(CComVariant(u"observer")));
    EXPECT_EQ(std::make_pair(S_FALSE, std::u16string(u"(none)")), AskOnline(&IDtmOnlineDiagnosis::Compare));
    EXPECT_EQ(std::make_pair(S_FALSE, std::u16string(u"(none)")), AskOnline(&IDtmOnlineDiagnosis::GetDeviceStatus));
}

// The partner is lent by the frame and compared position by position: the same settings are
// equal, another port is not. A second InitCompare while one is held changes nothing. A frame
// that keeps the partner lent (FALSE) leaves it held; given back, nothing is compared.
TEST_F(BusDtmDiagnosis, TheOfflineCompareHoldsThePartnerUntilTheFrameTakesItBack) {
    ConfiguredWithPartner();
    EXPECT_EQ(std::make_pair(S_OK, VARIANT_FALSE), CompareOffline()) << "no partner yet";
    EXPECT_EQ(std::make_pair(S_OK, VARIANT_TRUE), InitCompare(kPartnerTag));
    EXPECT_EQ(std::make_pair(S_OK, VARIANT_TRUE), CompareOffline());
    const CComVariant port = Parameter(xt::busdtm::PAR_ID_Port);
    ASSERT_EQ(S_OK, SetPartnerParameter(xt::busdtm::PAR_ID_Port, CComVariant(static_cast<USHORT>(port.uiVal + 1))));
    EXPECT_EQ(std::make_pair(S_OK, VARIANT_FALSE), CompareOffline());
    ASSERT_EQ(S_OK, SetPartnerParameter(xt::busdtm::PAR_ID_Port, port));

    EXPECT_EQ(std::make_pair(S_OK, VARIANT_FALSE), InitCompare(u"SOMEONE_ELSE"));
    EXPECT_EQ(1u, Frame().CallsOf("GetDtmForSystemTag").size());
    EXPECT_EQ(std::make_pair(S_OK, VARIANT_TRUE), CompareOffline());

    Frame().SetAnswer("ReleaseDtmForSystemTag", S_OK, VARIANT_FALSE);
    EXPECT_EQ(std::make_pair(S_OK, VARIANT_FALSE), ReleaseCompare());
    EXPECT_EQ(std::make_pair(S_OK, VARIANT_TRUE), CompareOffline()) << "still held";
    Frame().SetAnswer("ReleaseDtmForSystemTag", S_OK, VARIANT_TRUE);
    EXPECT_EQ(std::make_pair(S_OK, VARIANT_TRUE), ReleaseCompare());
    EXPECT_EQ(std::make_pair(S_OK, VARIANT_FALSE), CompareOffline());
    const std::vector<FrameCall> released = Frame().CallsOf("ReleaseDtmForSystemTag");
    ASSERT_EQ(2u, released.size());
    EXPECT_EQ(kPartnerTag, released[1].args[0]);
    ASSERT_EQ(S_OK, Dtm().CheckUserLevel(CComVariant(u"observer")));
    EXPECT_EQ(std::make_pair(S_FALSE, VARIANT_FALSE), InitCompare(kPartnerTag));
}

// A partner with the same parameters in another order differs. A ReleaseCompare that comes while
// the compare runs (the partner calls it as it answers) is refused and the partner stays held.
TEST_F(BusDtmDiagnosis, APartnerInAnotherOrderDiffersAndIsKeptWhileCompared) {
    ConfiguredWithPartner();
    CComPtr<xt::ComObject<PartnerDouble>> partner;
    xt::ComObject<PartnerDouble>::CreateInstance(&partner.p);
    partner->real = AskFor<IxtFdtParameterInfo>(partner_);
    Frame().AddDtm(u"DOUBLE", static_cast<IxtFdtParameterInfo*>(partner.p));
    ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE), InitCompare(u"DOUBLE"));
    EXPECT_EQ(std::make_pair(S_OK, VARIANT_TRUE), CompareOffline());
    partner->swapFirstTwo = true;
    EXPECT_EQ(std::make_pair(S_OK, VARIANT_FALSE), CompareOffline());
    partner->swapFirstTwo = false;

    CComPtr<IDtmDiagnosis> self = Ask<IDtmDiagnosis>();
    partner->releaseWhileAnswering = self;
    EXPECT_EQ(std::make_pair(S_OK, VARIANT_TRUE), CompareOffline());
    partner->releaseWhileAnswering = nullptr;
    EXPECT_EQ(S_OK, partner->nestedHr);
    EXPECT_EQ(VARIANT_FALSE, partner->nestedResult);
    EXPECT_TRUE(Frame().CallsOf("ReleaseDtmForSystemTag").empty());
    EXPECT_EQ(std::make_pair(S_OK, VARIANT_TRUE), ReleaseCompare());
}

// A DTM without parameter information cannot be compared with: it is given back at once.
TEST_F(BusDtmDiagnosis, APartnerWithoutParameterInformationIsGivenBack) {
    Configure();
    CComPtr<xt::ComObject<Plain>> plain;
    xt::ComObject<Plain>::CreateInstance(&plain.p);
    Frame().AddDtm(u"PLAIN", static_cast<IPlain*>(plain.p));
    EXPECT_EQ(std::make_pair(S_OK, VARIANT_FALSE), InitCompare(u"PLAIN"));
    const std::vector<FrameCall> released = Frame().CallsOf("ReleaseDtmForSystemTag");
    ASSERT_EQ(1u, released.size());
    EXPECT_EQ(u"PLAIN", released[0].args[0]);
    EXPECT_EQ(std::make_pair(S_OK, VARIANT_FALSE), CompareOffline());
    EXPECT_EQ(std::make_pair(S_OK, VARIANT_FALSE), ReleaseCompare());
    EXPECT_EQ(1u, Frame().CallsOf("ReleaseDtmForSystemTag").size());
}

}  // namespace
}  // namespace xt::test
