// A DTM's stored data set, read from project files: the stream of IPersistStreamInit Load
// (data set and version word) or, when the first byte is odd, the "DTM_DATA" text of
// IPersistPropertyBag Load (the other bytes as its characters). The DTM holds a data set of its
// own first: the channels of a new data set, a device type, a changed value, a data-set state.
// - A load that fails leaves every parameter, the channels (the same objects), the device type,
//   the format flags, the data-set, storage and DTM states and the dirty flag as they were.
// - A load that succeeds leaves the DTM dsEXISTINGCREATED, persistent and not dirty; what it then
//   saves loads into another DTM, which saves the same bytes again.
#include <cstdint>
#include <string>
#include <vector>

#include "dtm_snapshot.h"
#include "fuzz_check.h"
#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"
#include "stream_test_support.h"
#include "test_channel.h"
#include "test_module_dtm.h"
#include "test_property_bag.h"

using xt::test::CTestModuleDtm;
using xt::test::TestDtmClasses;

namespace {

template <class I>
CComPtr<I> Part(IxtFdtBaseDTM* dtm) {
    CComPtr<I> part;
    dtm->QueryInterface(I::iid, reinterpret_cast<void**>(&part));
    return part;
}

std::vector<BYTE> SaveOf(IxtFdtBaseDTM* dtm) {
    TestDtmClasses::ClassOf(dtm)->PlaceInState(dsCONFIGURED);
    xt::test::TestStream out;
    FUZZ_CHECK(Part<IPersistStreamInit>(dtm)->Save(out, TRUE) == S_OK, "a loaded data set saves");
    return out.Bytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const TestDtmClasses classes;
    static const xt::test::TestChannelClasses channelClasses;
    if (size == 0) return 0;
    const bool bPropertyBag = (data[0] & 1) != 0;
    const std::vector<BYTE> bytes(data + 1, data + size);

    CComPtr<IxtFdtBaseDTM> dtm = TestDtmClasses::CreateDtm();
    FUZZ_CHECK(dtm, "a DTM is made");
    CTestModuleDtm& module = *TestDtmClasses::ClassOf(dtm);
    VARIANT_BOOL ok = VARIANT_FALSE;
    FUZZ_CHECK(module.InitNewDtm(&ok) == S_OK, "a new data set is made");
    module.PutDeviceType(u"<prior/>");
    CComVariant seven(static_cast<BYTE>(7));
    DWORD status = 0x31;
    module.PutParameterInfo(1034, &seven, &status);
    module.SetDataSetState(DSS_INVALIDMODIFIED);
    const xt::test::DtmSnapshot before = xt::test::TakeSnapshot(module);

    HRESULT hr = E_FAIL;
    if (bPropertyBag) {
        const std::u16string text(bytes.begin(), bytes.end());
        xt::test::TestPropertyBag* pBag = nullptr;
        CComPtr<IPropertyBag> bag = xt::test::TestPropertyBag::Create(&pBag);
        pBag->Put(u"DTM_DATA", CComVariant(text.c_str()));
        hr = Part<IPersistPropertyBag>(dtm)->Load(bag, nullptr);
    } else {
        xt::test::TestStream in(bytes);
        hr = Part<IPersistStreamInit>(dtm)->Load(in);
    }
    if (FAILED(hr)) {
        FUZZ_CHECK(xt::test::TakeSnapshot(module) == before, "a failed load leaves the DTM as it was");
        return 0;
    }
    FUZZ_CHECK(hr == S_OK, "a load succeeds with S_OK");
    FUZZ_CHECK(module.State() == dsEXISTINGCREATED, "a loaded DTM is dsEXISTINGCREATED");
    LONG storage = -1;
    module.GetStorageState(&storage);
    FUZZ_CHECK(storage == 0, "a loaded data set is persistent");
    FUZZ_CHECK(module.IsDirty() == S_FALSE, "a loaded data set is not dirty");

    const std::vector<BYTE> saved = SaveOf(dtm);
    CComPtr<IxtFdtBaseDTM> again = TestDtmClasses::CreateDtm();
    xt::test::TestStream savedStream(saved);
    FUZZ_CHECK(Part<IPersistStreamInit>(again)->Load(savedStream) == S_OK, "the saved data set loads");
    FUZZ_CHECK(savedStream.Position() == saved.size(), "the saved data set is read whole");
    FUZZ_CHECK(SaveOf(again) == saved, "the saved data set is a fixed point");
    return 0;
}
