// The request documents of the single-item data access, as a frame hands them to a DTM: the
// item selection list of Read and ReadRequest, the item list of Write and WriteRequest. The first
// byte chooses the call (bits 0-1: Read, Write, ReadRequest, WriteRequest) and whether the frame
// grants the data-set lock (bit 2); the other bytes are the document's characters. The DTM is the
// tests' module DTM, online through a communication client that stands for the device, with two
// items that are both device and instance items besides its own table (parameters it holds, some
// with the device-write bit).
// - No call crashes; an instance call answers S_OK with a document or S_FALSE without one.
// - Every answer is an item list that parses against the item-list schema.
// - No value of the data set changes but through an instance write the frame granted the lock
//   for: device requests reach the device only, never the data set.
// - A device request the DTM accepted is answered once, under its invoke id.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"
#include "platform/msxml.h"
#include "test_comm_client.h"
#include "test_frame.h"
#include "test_module_dtm.h"
#include "xtfdt_workers.h"

using xt::test::CTestCommClient;
using xt::test::CTestModuleDtm;
using xt::test::TestDtmClasses;

namespace {

constexpr DWORD kFirstItem = 2001;
constexpr DWORD kItems = 2;

// The answer parses as an item list of the schema.
bool IsItemList(BSTR answer) {
    static CComPtr<IXMLDOMSchemaCollection> cache = [] {
        CComPtr<IXMLDOMSchemaCollection> c;
        xt::CreateSchemaCache(&c);
        for (const char* name : {"FDTDataTypesSchema.xml", "DTMItemListSchema.xml"})
            c->add(CComBSTR((std::string("x-schema:") + name).c_str()),
                   CComVariant((std::string(XT_SCHEMA_DIR) + "/" + name).c_str()));
        return c;
    }();
    CComPtr<IXMLDOMDocument2> doc;
    if (FAILED(xt::CreateXmlDocument(&doc))) return false;
    doc->putref_schemas(CComVariant(static_cast<IUnknown*>(cache.p)));
    VARIANT_BOOL ok = VARIANT_FALSE;
    return doc->loadXML(answer, &ok) == S_OK && ok == VARIANT_TRUE;
}

// Every parameter's value, the DTM's own table included.
std::vector<CComVariant> Values(CTestModuleDtm& dtm) {
    std::vector<CComVariant> values;
    LONG count = 0;
    dtm.Collection().GetCount(&count);
    for (LONG i = 0; i < count; ++i) {
        ParInfo p;
        dtm.Collection().GetParInfoByIndex(i, &p);
        values.push_back(p.m_vValue);
    }
    return values;
}

template <class I>
CComPtr<I> Part(IxtFdtBaseDTM* dtm) {
    CComPtr<I> part;
    dtm->QueryInterface(I::iid, reinterpret_cast<void**>(&part));
    return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const TestDtmClasses classes;
    if (size == 0) return 0;
    const int call = data[0] & 0x3;
    const bool bGrant = (data[0] & 0x4) != 0;
    const CComBSTR document(std::u16string(data + 1, data + size).c_str());

    xt::test::TestFrame frame(false);
    frame.SetAnswer("LockDataSet", S_OK, bGrant ? VARIANT_TRUE : VARIANT_FALSE);
    CComPtr<IxtFdtBaseDTM> dtm = TestDtmClasses::CreateDtm();
    FUZZ_CHECK(dtm, "a DTM is made");
    CTestModuleDtm& module = *TestDtmClasses::ClassOf(dtm);
    xt::ComObject<CTestCommClient>* client = nullptr;
    xt::ComObject<CTestCommClient>::CreateInstance(&client);
    client->Attach(dtm);
    module.UseClient(static_cast<IxtFdtCommunicationClient4*>(client));
    for (DWORD i = 0; i < kItems; ++i) {
        ParInfo p;
        p.m_dwParID = kFirstItem + i;
        p.m_dwMode = PARMODE_DEVICE;
        p.m_bsName = "Item";
        p.m_vtDataType = VT_UI1;
        p.m_vValue = BYTE(i + 1);
        p.m_vMinValue = BYTE(0);
        p.m_vMaxValue = BYTE(100);
        p.m_dwItemFlags = 0x1000 | 0x2000;
        module.Collection().AddParam(p);
        client->SetDeviceValue(kFirstItem + i, CComVariant(BYTE(10 + i)));
    }
    module.CheckUserLevel(CComVariant(u"planningEngineer"));
    module.UseFrame(u"TAG", frame.Container(), vsFDT_1_2);
    module.InitializeSchemaCache(CComBSTR(XT_SCHEMA_DIR));
    FUZZ_CHECK(module.ThreadMgr_StartThread(), "the DTM thread starts");
    module.SetInterfacePointer(ETM_SET_FRAME, frame.Container());
    module.PlaceInState(dsONLINE);
    const std::vector<CComVariant> before = Values(module);

    if (call < 2) {
        CComPtr<IDtmSingleInstanceDataAccess> access = Part<IDtmSingleInstanceDataAccess>(dtm);
        CComBSTR answer;
        const HRESULT hr = call == 0 ? access->Read(document, &answer.m_str) : access->Write(document, &answer.m_str);
        FUZZ_CHECK(hr == S_OK || hr == S_FALSE, "an instance call answers S_OK or S_FALSE");
        FUZZ_CHECK((hr == S_OK) == (answer.m_str != nullptr), "a document exactly with S_OK");
        if (answer.m_str) FUZZ_CHECK(IsItemList(answer), "the answer is an item list");
    } else {
        CComPtr<IDtmSingleDeviceDataAccess> access = Part<IDtmSingleDeviceDataAccess>(dtm);
        const HRESULT hr = call == 2 ? access->ReadRequest(CComBSTR(u"ID"), document)
                                     : access->WriteRequest(CComBSTR(u"ID"), document);
        if (hr == S_OK) {
            const std::vector<xt::frame::FrameCall> answers = frame.WaitForAnswersTo(u"ID", 1, 10000);
            FUZZ_CHECK(answers.size() == 1, "an accepted request is answered once");
            FUZZ_CHECK(IsItemList(CComBSTR(answers[0].args[1].c_str())), "the answer is an item list");
        }
    }
    if (!(bGrant && call == 1)) FUZZ_CHECK(Values(module) == before, "no value changes without the lock");

    module.SetInterfacePointer(ETM_SET_FRAME, nullptr);
    module.ThreadMgr_StopThread();
    module.UseClient(nullptr);
    dtm.Release();
    client->Release();
    FUZZ_CHECK(xt::dtm::WaitForWorkerThreads(10000), "the DTM's workers end");
    return 0;
}
