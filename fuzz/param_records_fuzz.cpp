// The parameter handler's part of a stored data set (LoadParameterHandler), read from project
// files into a handler with the module DTM's parameters. The first byte's low two bits are the
// format flags (records with ranges, with private properties); the other bytes are the part.
// - A load that fails leaves every parameter as it was.
// - A load that succeeds changes no parameter's name, data type or persistence, and what the
//   handler then saves loads into another handler, which saves the same bytes again.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "dtmobjectbase_parameters.h"
#include "param_test_owner.h"
#include "stream_test_support.h"
#include "variant_text.h"

using xt::test::TestParamOwner;

namespace {

// Every field of every record that a load may change, and those it must not.
std::vector<std::string> Fields(TestParamOwner& owner) {
    std::vector<std::string> out;
    for (const ParInfo& r : owner.Collection().Snapshot()) {
        out.push_back(std::to_string(r.m_dwParID) + " " + xt::test::Describe(r.m_vValue) + " " +
                      xt::test::Describe(r.m_vMinValue) + " " + xt::test::Describe(r.m_vMaxValue) + " " +
                      xt::test::Describe(r.m_vDefValue) + " " + std::to_string(r.m_dwStatus) + " " +
                      xt::test::Describe(r.m_vPrivateProps) + " " + xt::test::Utf8(r.m_bsName) + " " +
                      std::to_string(r.m_vtDataType) + " " + std::to_string(r.m_bPersistent));
    }
    return out;
}
std::vector<std::string> Definitions(TestParamOwner& owner) {
    std::vector<std::string> out;
    for (const ParInfo& r : owner.Collection().Snapshot())
        out.push_back(std::to_string(r.m_dwParID) + " " + xt::test::Utf8(r.m_bsName) + " " +
                      std::to_string(r.m_vtDataType) + " " + std::to_string(r.m_bPersistent));
    return out;
}

CComPtr<xt::ComObject<TestParamOwner>> ModuleHandler(bool ranges, bool privateProps) {
    CComPtr<xt::ComObject<TestParamOwner>> owner = TestParamOwner::Create();
    xt::slotdtm::DefineModuleDtmParameters(owner->AsHandler(), &owner->Collection());
    owner->SetStoredForm(ranges, privateProps);
    return owner;
}

std::vector<BYTE> SaveOf(TestParamOwner& owner) {
    xt::test::TestStream out;
    VARIANT_BOOL ok = VARIANT_FALSE;
    FUZZ_CHECK(owner.SaveParameterHandler(static_cast<IStream*>(out), &ok) == S_OK, "loaded records save");
    return out.Bytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool ranges = (data[0] & 1) != 0;
    const bool privateProps = (data[0] & 2) != 0;
    auto owner = ModuleHandler(ranges, privateProps);
    const std::vector<std::string> before = Fields(*owner);
    xt::test::TestStream in(std::vector<BYTE>(data + 1, data + size));
    VARIANT_BOOL ok = VARIANT_FALSE;
    const HRESULT hr = owner->LoadParameterHandler(static_cast<IStream*>(in), &ok);
    FUZZ_CHECK(ok == VARIANT_TRUE, "the answer is true; a failure is told by the status");
    if (FAILED(hr)) {
        FUZZ_CHECK(Fields(*owner) == before, "a failed load leaves every parameter as it was");
        return 0;
    }
    FUZZ_CHECK(hr == S_OK, "a load succeeds with S_OK");
    FUZZ_CHECK(Definitions(*owner) == Definitions(*ModuleHandler(ranges, privateProps)),
               "a load changes no definition");
    FUZZ_CHECK(owner->Calls().empty(), "a load notifies nobody");
    const std::vector<BYTE> saved = SaveOf(*owner);
    auto again = ModuleHandler(ranges, privateProps);
    xt::test::TestStream savedStream(saved);
    FUZZ_CHECK(again->LoadParameterHandler(static_cast<IStream*>(savedStream), &ok) == S_OK, "saved records load");
    FUZZ_CHECK(savedStream.Position() == saved.size(), "saved records are read whole");
    FUZZ_CHECK(SaveOf(*again) == saved, "saved records are a fixed point");
    return 0;
}
