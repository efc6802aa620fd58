// The module DTM's settings copied between projects: exported from a module placed at a unit and
// slot and imported into a new module DTM, which then stands at the same place.
#include <gtest/gtest.h>

#include "slotdtm_fixture.h"
#include "platform/memory_stream.h"
#include "xtfdt_fdt_dtm.h"

namespace xt::test {
namespace {

using namespace xt::slotdtm;

TEST_F(ModuleDtmTest, AnExportedModuleImportsIntoANewModuleAtTheSamePlace) {
    Module().Configured(kModuleDeviceType);
    ASSERT_EQ(S_OK, Module().SetParameter(PAR_ID_Expansion, CComVariant(BYTE{2})));
    ASSERT_EQ(S_OK, Module().SetParameter(PAR_ID_Slot, CComVariant(BYTE{5})));
    CComPtr<IStream> stream;
    ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &stream.p));
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(S_OK, Module().Ask<IDtmImportExport>()->Export(stream, &ok));
    ASSERT_EQ(VARIANT_TRUE, ok);

    CComPtr<IxtFdtBaseDTM> created;
    CoCreateInstance(CLSID_HartGateway73K1200G, nullptr, CLSCTX_INPROC_SERVER, IID_IxtFdtBaseDTM,
                     reinterpret_cast<void**>(&created));
    ASSERT_TRUE(created);
    FramedDtm copy(Frame(), created, u"MODULE_COPY");
    copy.Configured(kModuleDeviceType);
    ASSERT_EQ(S_OK, stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr));
    ok = VARIANT_FALSE;
    EXPECT_EQ(S_OK, copy.Ask<IDtmImportExport>()->Import(stream, &ok));
    EXPECT_EQ(VARIANT_TRUE, ok);
    CComBSTR document;
    ASSERT_EQ(S_OK, copy.Ask<IDtmParameter>()->GetParameters(nullptr, &document));
    EXPECT_NE(std::u16string::npos, std::u16string(document.View()).find(u"<SlaveAddress slaveAddress=\"205\"/>"))
        << Narrow(std::u16string(document.View()));
    copy.Release();
}

}  // namespace
}  // namespace xt::test
