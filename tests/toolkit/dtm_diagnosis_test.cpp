// The DTM's diagnosis with device parameters behind a direct-access double: the online compare
// of the data set with the device (all parameters, or a parameter list and its sub-lists), the
// device status, both after the online wait, the check of every value of the data set, and the
// hand-back of an offline compare partner.
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "dtm_lifecycle_fixture.h"
#include "param_list_double.h"
#include "param_test_owner.h"

namespace xt::test {
namespace {

constexpr const char16_t* kComparePrefix =
    u"<?xml version=\"1.0\"?> <FDT xmlns=\"x-schema:DTMOnlineCompareSchema.xml\" "
    u"\t\txmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"> \t";
constexpr const char16_t* kCommError = u"<fdt:CommunicationError communicationError=\"dtmSpecific\" tag=\"tag\"/>";

std::u16string CompareDocument(const std::u16string& content) { return kComparePrefix + content + u" </FDT> "; }
std::u16string CompareResult(const char16_t* flag) {
    return CompareDocument(u"<CompareResult statusFlag=\"" + std::u16string(flag) + u"\"/> ");
}
std::u16string StatusDocument(const char16_t* flag) {
    return u"<?xml version=\"1.0\"?> <FDT xmlns=\"x-schema:DTMDeviceStatusSchema.xml\" "
           u"\t\txmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"> \t<DtmDeviceStatus fdt:statusFlag=\"" +
           std::u16string(flag) + u"\"/> </FDT> ";
}

// The test's communication client with direct parameter access: the device values a test sets,
// reads that fail for the ids a test names, and the ids read, in order.
class DirectClient : public CTestCommClient, public xt::ComClass<xt::Dual<IxtFdtDirectParameterAccess>> {
public:
    using InterfaceMap = xt::InterfaceList<xt::Chain<CTestCommClient>, xt::Dual<IxtFdtDirectParameterAccess>>;

    void Device(DWORD id, CComVariant value) {
        std::lock_guard<std::mutex> hold(lock_);
        values_[id] = std::move(value);
    }
    void Fail(DWORD id) {
        std::lock_guard<std::mutex> hold(lock_);
        failing_.insert(id);
    }
    std::vector<DWORD> Reads() {
        std::lock_guard<std::mutex> hold(lock_);
        return reads_;
    }
    HRESULT DirectReadDeviceParameter(VARIANT vParId, VARIANT* pvValue) override {
        std::lock_guard<std::mutex> hold(lock_);
        if (vParId.vt != VT_UI4) return E_INVALIDARG;
        reads_.push_back(vParId.ulVal);
        if (failing_.count(vParId.ulVal)) return E_FAIL;
        return VariantCopy(pvValue, &values_[vParId.ulVal]);
    }
    HRESULT DirectWriteDeviceParameter(VARIANT, VARIANT) override { return E_NOTIMPL; }

private:
    std::mutex lock_;
    std::map<DWORD, CComVariant> values_;
    std::set<DWORD> failing_;
    std::vector<DWORD> reads_;
};

// The DTM's own parameters as those of a partner in the frame's project (the DTM is not held).
class MirrorPartner : public xt::ComClass<xt::Dual<IxtFdtParameterInfo>> {
public:
    IxtFdtParameterInfo* own = nullptr;
    HRESULT GetParameterCount(VARIANT* pvCount) override { return own->GetParameterCount(pvCount); }
    HRESULT GetParameterIdByIndex(VARIANT vIndex, VARIANT* pvParID) override {
        return own->GetParameterIdByIndex(vIndex, pvParID);
    }
    HRESULT GetParameterAttribute(VARIANT vParID, VARIANT vAttribute, VARIANT* pvValue) override {
        return own->GetParameterAttribute(vParID, vAttribute, pvValue);
    }
    HRESULT PutParameterAttribute(VARIANT, VARIANT, VARIANT) override { return E_NOTIMPL; }
};

class DiagnosisTest : public LifecycleTest {
protected:
    void TearDown() override {
        LifecycleTest::TearDown();
        if (direct_) direct_->Release();
        direct_ = nullptr;
    }
    // Configured, with three device parameters (3001 to 3003, values 1 to 3) that the device
    // holds alike, and three the compare leaves alone: a DTM parameter, a device parameter not
    // kept in the data set, one not readable.
    void WithDeviceParameters() {
        Configured(vsFDT_1_2);
        xt::ComObject<DirectClient>::CreateInstance(&direct_);
        direct_->Attach(dtm_);
        Dtm().UseClient(static_cast<IxtFdtCommunicationClient4*>(direct_));
        for (DWORD id : {3001u, 3002u, 3003u}) {
            ASSERT_EQ(S_OK, Dtm().AddParam(TestRecord(id, VT_I4, CComVariant(int(id - 3000)), PS_DEFAULT, TRUE,
                                                      PARMODE_DEVICE, "device")));
            direct_->Device(id, CComVariant(int(id - 3000)));
        }
        ASSERT_EQ(S_OK, Dtm().AddParam(TestRecord(3004, VT_I4, CComVariant(4), PS_DEFAULT, TRUE, PARMODE_DTM, "dtm")));
        ASSERT_EQ(S_OK,
                  Dtm().AddParam(TestRecord(3005, VT_I4, CComVariant(5), PS_DEFAULT, FALSE, PARMODE_DEVICE, "live")));
        ASSERT_EQ(S_OK, Dtm().AddParam(TestRecord(3006, VT_I4, CComVariant(6), PS_OFFLINEWRITE, TRUE, PARMODE_DEVICE,
                                                  "write only")));
        direct_->Device(3005, CComVariant(55));
    }
    void Online() {
        ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE), SetCommunication());
        ASSERT_EQ(dsONLINE, Dtm().State());
    }
    std::pair<HRESULT, std::u16string> Compare() {
        CComBSTR result;
        const HRESULT hr = OnFrame([&] { return Dtm().Compare(&result.m_str); });
        return {hr, result.m_str ? std::u16string(result.View()) : u"(none)"};
    }
    std::pair<HRESULT, std::u16string> Status() {
        CComBSTR result;
        const HRESULT hr = OnFrame([&] { return Dtm().GetDeviceStatus(&result.m_str); });
        return {hr, result.m_str ? std::u16string(result.View()) : u"(none)"};
    }
    std::vector<std::u16string> ErrorMessages() {
        Dtm().SetInterfacePointer(ETM_SET_FRAME, Frame().Container());
        Frame().WaitForCalls(Frame().Calls().size() + 1, 200);
        std::vector<std::u16string> texts;
        for (const FrameCall& c : Frame().CallsOf("OnErrorMessage"))
            if (c.args[1].rfind(u"::InitializeSchemaCache", 0) != 0) texts.push_back(c.args[1]);
        return texts;
    }

    xt::ComObject<DirectClient>* direct_ = nullptr;
};

// The compare reads the device parameters kept in the data set, in order, and stops at the first
// that differs or cannot be read: a failed read answers the dtmSpecific content, still S_OK.
TEST_F(DiagnosisTest, TheOnlineCompareReadsUntilTheFirstDifference) {
    struct Case {
        const char* name;
        DWORD differs, fails;
        std::u16string document;
        std::vector<DWORD> reads;
    };
    const Case cases[] = {
        {"all equal", 0, 0, CompareResult(u"equal"), {3001, 3002, 3003}},
        {"second differs", 3002, 0, CompareResult(u"notEqual"), {3001, 3002}},
        {"second unreadable", 0, 3002, CompareDocument(kCommError), {3001, 3002}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        WithDeviceParameters();
        Online();
        if (c.differs) direct_->Device(c.differs, CComVariant(99));
        if (c.fails) direct_->Fail(c.fails);
        EXPECT_EQ(std::make_pair(S_OK, c.document), Compare());
        EXPECT_EQ(c.reads, direct_->Reads());
    }
}

// The status scan reads every readable device parameter, kept in the data set or not; a read
// that fails gives "error".
TEST_F(DiagnosisTest, TheDeviceStatusIsErrorOnceAReadFails) {
    WithDeviceParameters();
    Online();
    EXPECT_EQ(std::make_pair(S_OK, StatusDocument(u"ok")), Status());
    EXPECT_EQ((std::vector<DWORD>{3001, 3002, 3003, 3005}), direct_->Reads());
    direct_->Fail(3005);
    EXPECT_EQ(std::make_pair(S_OK, StatusDocument(u"error")), Status());
}

// From communication set a DTM whose going online fails answers both after the online wait, which
// ends on its event: the dtmSpecific content and "error", with S_OK and no read.
TEST_F(DiagnosisTest, ADtmThatDoesNotGetOnlineAnswersCommunicationErrorAndError) {
    WithDeviceParameters();
    direct_->Set({.goOnline = E_FAIL});
    ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE), SetCommunication());
    ASSERT_EQ(dsCOMMUNICATIONSET, Dtm().State());
    EXPECT_EQ(std::make_pair(S_OK, CompareDocument(kCommError)), Compare());
    EXPECT_EQ(std::make_pair(S_OK, StatusDocument(u"error")), Status());
    EXPECT_EQ(dsCOMMUNICATIONSET, Dtm().State());
    EXPECT_TRUE(direct_->Reads().empty());
    ExpectNoWaitRanOut(log_.Stop());
}

// Configured, the DTM cannot go online: no document. An observer is refused either way.
TEST_F(DiagnosisTest, ConfiguredOrForAnObserverBothAreRefused) {
    WithDeviceParameters();
    EXPECT_EQ(std::make_pair(S_FALSE, std::u16string(u"(none)")), Compare());
    EXPECT_EQ(std::make_pair(S_FALSE, std::u16string(u"(none)")), Status());
    Online();
    ASSERT_EQ(S_OK, Dtm().CheckUserLevel(CComVariant(u"observer")));
    EXPECT_EQ(std::make_pair(S_FALSE, std::u16string(u"(none)")), Compare());
    EXPECT_EQ(std::make_pair(S_FALSE, std::u16string(u"(none)")), Status());
    EXPECT_TRUE(direct_->Reads().empty());
    EXPECT_EQ(E_INVALIDARG, Dtm().Compare(static_cast<BSTR*>(nullptr)));
    EXPECT_EQ(E_POINTER, Dtm().GetDeviceStatus(nullptr));
}

// With a compare list set, the list's parameters are read, then its sub-lists depth first; a
// sub-list that differs ends the walk: notEqual, no communication error, nothing read after it.
// A list that names itself as a sub-list is walked once.
TEST_F(DiagnosisTest, TheCompareListIsWalkedUntilASubListDiffers) {
    WithDeviceParameters();
    CComPtr<xt::ComObject<ParamListDouble>> lists;
    xt::ComObject<ParamListDouble>::CreateInstance(&lists.p);
    lists->Set(u"L", {{3001}, {u"A", u"B"}, {}});
    lists->Set(u"A", {{3002}, {}, {}});
    lists->Set(u"B", {{3003}, {u"B"}, {}});
    Dtm().UseParameterLists(static_cast<ParameterListInterface*>(lists.p));
    Dtm().UseCompareParList(CComVariant(u"L"));
    Online();
    EXPECT_EQ(std::make_pair(S_OK, CompareResult(u"equal")), Compare());
    EXPECT_EQ((std::vector<DWORD>{3001, 3002, 3003}), direct_->Reads());

    direct_->Device(3002, CComVariant(99));
    EXPECT_EQ(std::make_pair(S_OK, CompareResult(u"notEqual")), Compare());
    EXPECT_EQ((std::vector<DWORD>{3001, 3002, 3003, 3001, 3002}), direct_->Reads());
    Dtm().UseParameterLists(nullptr);
}

// Verify tells the frame once that values are invalid, however many, and answers FALSE; a data
// set without invalid values answers TRUE and tells nothing. Not in running.
TEST_F(DiagnosisTest, VerifyReportsInvalidValuesOnce) {
    Configured(vsFDT_1_2);
    VARIANT_BOOL valid = VARIANT_FALSE;
    EXPECT_EQ(S_OK, Dtm().Verify(&valid));
    EXPECT_EQ(VARIANT_TRUE, valid);
    for (DWORD id : {2001u, 2002u}) {
        Dtm().AddRangeParameter(&Dtm().Collection(), 0, id, -1, "Gain", 0, VT_I4, 0, 100, 10, 10, 1, PS_DEFAULT, 1, 0,
                                nullptr, 1);
        ParInfo value;
        value.m_vValue = CComVariant(420);
        ASSERT_EQ(S_OK, Dtm().ParCollSetParamAttributes(id, eMaskValue, value));
    }
    EXPECT_TRUE(ErrorMessages().empty());
    EXPECT_EQ(S_OK, Dtm().Verify(&valid));
    EXPECT_EQ(VARIANT_FALSE, valid);
    WaitUntil([&] { return !ErrorMessages().empty(); });
    EXPECT_EQ(std::vector<std::u16string>{u"There are invalid parameters in the data set"}, ErrorMessages());
    Dtm().PlaceInState(dsRUNNING);
    valid = VARIANT_TRUE;
    EXPECT_EQ(S_FALSE, Dtm().Verify(&valid));
    EXPECT_EQ(VARIANT_FALSE, valid);
    EXPECT_EQ(E_INVALIDARG, Dtm().Verify(nullptr));
}

// While the frame takes the compare partner back, a second ReleaseCompare is refused and a
// Compare finds no partner, whether it comes in a call the frame serves meanwhile or from another
// thread: the frame is asked once. The frame's hook runs the second caller inside the first
// hand-back, so the order is forced, not left to timing.
TEST_F(DiagnosisTest, ThePartnerGoesBackOnceAndIsNotComparedOnItsWay) {
    Configured(vsFDT_1_2);
    CComPtr<IxtFdtParameterInfo> own;
    ASSERT_EQ(S_OK, dtm_->QueryInterface(IID_IxtFdtParameterInfo, reinterpret_cast<void**>(&own)));
    CComPtr<xt::ComObject<MirrorPartner>> partner;
    xt::ComObject<MirrorPartner>::CreateInstance(&partner.p);
    partner->own = own;
    Frame().AddDtm(u"MIRROR", static_cast<IxtFdtParameterInfo*>(partner.p));
    using Answer = std::pair<HRESULT, VARIANT_BOOL>;
    const auto offline = [this](std::function<HRESULT(VARIANT_BOOL*)> call) {
        VARIANT_BOOL vb = VARIANT_FALSE;
        const HRESULT hr = OnFrame([&] { return call(&vb); });
        return Answer(hr, vb);
    };
    const auto compare = [this](VARIANT_BOOL* vb) { return Dtm().Compare(vb); };
    const auto release = [this](VARIANT_BOOL* vb) { return Dtm().ReleaseCompare(vb); };
    for (const bool fromAnotherThread : {false, true}) {
        SCOPED_TRACE(fromAnotherThread ? "from another thread" : "in a call the frame serves");
        ASSERT_EQ(Answer(S_OK, VARIANT_TRUE), offline([this](VARIANT_BOOL* vb) {
                      return Dtm().InitCompare(CComBSTR(u"MIRROR"), vb);
                  }));
        ASSERT_EQ(Answer(S_OK, VARIANT_TRUE), offline(compare)) << "the partner is compared while held";
        Answer secondRelease{E_UNEXPECTED, VARIANT_TRUE}, secondCompare{E_UNEXPECTED, VARIANT_TRUE};
        const auto second = [&] {
            secondRelease.first = release(&secondRelease.second);
            secondCompare.first = compare(&secondCompare.second);
        };
        int handBacks = 0;  // on the frame thread
        bool secondEnded = false;
        Frame().OnCall("ReleaseDtmForSystemTag", [&] {
            if (++handBacks > 1) return;
            if (!fromAnotherThread) return second();
            HANDLE done = CreateEvent(nullptr, TRUE, FALSE, nullptr);
            std::thread other([&] {
                second();
                SetEvent(done);
            });
            // The frame keeps serving calls while it waits, as a frame does.
            secondEnded = WaitWithMessageLoopTimeout(done, 30000) != FALSE;
            other.join();
            CloseHandle(done);
        });
        EXPECT_EQ(Answer(S_OK, VARIANT_TRUE), offline(release));
        Frame().OnCall("ReleaseDtmForSystemTag", nullptr);
        if (fromAnotherThread) {
            EXPECT_TRUE(secondEnded);
        }
        EXPECT_EQ(Answer(S_OK, VARIANT_FALSE), secondRelease);
        EXPECT_EQ(Answer(S_OK, VARIANT_FALSE), secondCompare);
        EXPECT_EQ(1, handBacks);
        EXPECT_EQ(Answer(S_OK, VARIANT_FALSE), offline(compare)) << "no partner after the hand-back";
    }
    EXPECT_EQ(2u, Frame().CallsOf("ReleaseDtmForSystemTag").size());
}

}  // namespace
}  // namespace xt::test
