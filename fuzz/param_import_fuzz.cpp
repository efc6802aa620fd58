// The bytes of a frame's stream that a DTM imports its parameter values from (IDtmImportExport
// Import): the 8-bit text up to the first NUL, read by the parameter handler's values import
// into a handler with the module DTM's parameters.
// - Whatever the bytes, no parameter changes its name, data type or persistence.
// - What the handler then exports, written as the export writes it and read back as the import
//   reads it, gives another handler the same values: the export's 8-bit text loses nothing.
#include <cstdint>
#include <string>
#include <vector>

#include "dtmobjectbase_parameters.h"
#include "fuzz_check.h"
#include "param_test_owner.h"
#include "variant_text.h"
#include "xtfdt_valuesdocumenttext.h"

using xt::test::TestParamOwner;

namespace {

std::vector<std::string> Definitions(TestParamOwner& owner) {
    std::vector<std::string> out;
    for (const ParInfo& r : owner.Collection().Snapshot())
        out.push_back(std::to_string(r.m_dwParID) + " " + xt::test::Utf8(r.m_bsName) + " " +
                      std::to_string(r.m_vtDataType) + " " + std::to_string(r.m_bPersistent));
    return out;
}

CComPtr<xt::ComObject<TestParamOwner>> ModuleHandler() {
    CComPtr<xt::ComObject<TestParamOwner>> owner = TestParamOwner::Create();
    xt::slotdtm::DefineModuleDtmParameters(owner->AsHandler(), &owner->Collection());
    return owner;
}

std::u16string ExportOf(TestParamOwner& owner) {
    CComBSTR text;
    FUZZ_CHECK(SUCCEEDED(owner.ExportParamValuesAsXML(&text.m_str)), "the values export");
    return std::u16string(text.m_str ? text.m_str : u"", text.Length());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CComPtr<xt::ComObject<TestParamOwner>> owner = ModuleHandler();
    const std::vector<std::string> definitions = Definitions(*owner);
    const std::u16string text =
        xt::dtm::ValuesDocumentFromAnsi(std::string_view(reinterpret_cast<const char*>(data), size));
    owner->ImportParamValuesAsXML(CComBSTR(static_cast<int>(text.size()), text.data()));
    FUZZ_CHECK(Definitions(*owner) == definitions, "an import changes values only");

    const std::u16string exported = ExportOf(*owner);
    const std::u16string again = xt::dtm::ValuesDocumentFromAnsi(xt::dtm::ValuesDocumentToAnsi(exported));
    CComPtr<xt::ComObject<TestParamOwner>> other = ModuleHandler();
    FUZZ_CHECK(SUCCEEDED(other->ImportParamValuesAsXML(CComBSTR(static_cast<int>(again.size()), again.data()))),
               "an exported document imports");
    FUZZ_CHECK(ExportOf(*other) == exported, "the 8-bit text of an export brings back its values");
    return 0;
}
