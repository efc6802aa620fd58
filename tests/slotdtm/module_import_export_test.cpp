// The module DTM's settings copied between projects: exported from a module placed at a unit and
// slot and imported into a new module DTM, which then stands at the same place.
#include <gtest/gtest.h>

#include "slotdtm_fixture.h"
#include "platform/memory_stream.h"
#include "xtfdt_fdt_dtm.h"

namespace xt::test {
namespace {

using namespace xt::slotdtm;

// Moves a module DTM's settings through memory streams into a freshly created module DTM and
// checks what arrives and what stays behind. Export and Import carry the settings between
// projects, while Save and Load carry the stored data set. Both modules share one frame, and the
// stream has to be rewound between writing and reading. The source must be configured before it is
// exported, and so must the copy before it imports.
TEST_F(ModuleDtmTest, AnExportedModuleImportsIntoANewModuleAtTheSamePlace) {
    Module().Configured(kModuleDeviceType);
    ASSERT_EQ(S_OK, Module().SetParameter(PAR_ID_Expansion, CComVariant(BYTE{2})));
    ASSERT_EQ(S_OK, Module().SetParameter(PAR_ID_Slot, CComVariant(BYTE{5})));
    CComPtr<IStream> stream;
    // TRUE ties the memory to the stream, so releasing the stream frees it.
    ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &stream.p));
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(S_OK, Module().Ask<IDtmImportExport>()->Export(stream, &ok));
    ASSERT_EQ(VARIANT_TRUE, ok);

    CComPtr<IxtFdtBaseDTM> created;
    // The result code is not kept; a failed creation shows as a null pointer in the assertion
    // below.
    CoCreateInstance(CLSID_HartGateway73K1200G, nullptr, CLSCTX_INPROC_SERVER, IID_IxtFdtBaseDTM,
                     reinterpret_cast<void**>(&created));
    ASSERT_TRUE(created);
    FramedDtm copy(Frame(), created, u"MODULE_COPY");
    copy.Configured(kModuleDeviceType);
    // Writing left the position at the end of the data, and an import from there would find
    // nothing to read.
    ASSERT_EQ(S_OK, stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr));
    // Cleared again because the export left it at VARIANT_TRUE, which would hide an import that
    // never set it.
    ok = VARIANT_FALSE;
    EXPECT_EQ(S_OK, copy.Ask<IDtmImportExport>()->Import(stream, &ok));
    EXPECT_EQ(VARIANT_TRUE, ok);
    CComBSTR document;
    ASSERT_EQ(S_OK, copy.Ask<IDtmParameter>()->GetParameters(nullptr, &document));
    // Expansion 2 and slot 5 were set as separate parameters; the copy shows them joined as 2 *
    // 100 + 5 = 205.
    EXPECT_NE(std::u16string::npos, std::u16string(document.View()).find(u"<SlaveAddress slaveAddress=\"205\"/>"))
        << Narrow(std::u16string(document.View()));
    copy.Release();
}

// The new-address user interface's hand-over takes its values, and neither an export nor
// the stored data set carries them into another module DTM.
TEST_F(ModuleDtmTest, TheNewAddressHandOverIsCheckedAndNeitherExportedNorStored) {
    Module().Configured(kModuleDeviceType);
    struct Case {
        DWORD id;
        CComVariant value;
    };
    const Case cases[] = {
        {PAR_ID_NewAddressForDtm, CComVariant(LONG{12})},
        {PAR_ID_DtmTagForNewAddress, CComVariant(u"PT-101")},
        {PAR_ID_NewAddressCancelled, CComVariant(LONG{1})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(S_OK, Module().SetParameter(c.id, c.value)) << c.id;
        // Reading the values back first proves that the source really held them, so their absence
        // from the copies cannot come from a failed set.
        EXPECT_EQ(c.value, Module().Parameter(c.id)) << c.id;
    }

    CComPtr<IStream> exported, stored;
    ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &exported.p));
    ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &stored.p));
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(S_OK, Module().Ask<IDtmImportExport>()->Export(exported, &ok));
    ASSERT_EQ(S_OK, Module().Ask<IPersistStreamInit>()->Save(stored, FALSE));
    for (IStream* stream : {exported.p, stored.p}) {
        CComPtr<IxtFdtBaseDTM> created;
        CoCreateInstance(CLSID_HartGateway73K1200G, nullptr, CLSCTX_INPROC_SERVER, IID_IxtFdtBaseDTM,
                         reinterpret_cast<void**>(&created));
        ASSERT_TRUE(created);
        FramedDtm copy(Frame(), created, u"MODULE_COPY");
        ASSERT_EQ(S_OK, stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr));
        // The two ways start differently: Import goes into a module that is already configured,
        // while Load fills a new one in place of InitNew.
        if (stream == exported.p) {
            copy.Configured(kModuleDeviceType);
            ASSERT_EQ(S_OK, copy.Ask<IDtmImportExport>()->Import(stream, &ok));
        } else {
            ASSERT_EQ(S_OK, copy.Ask<IPersistStreamInit>()->Load(stream));
        }
        // The expected values are 0, an empty text and 0, each different from the 12, "PT-101" and
        // 1 set in the source, so a value carried over would be noticed.
        EXPECT_EQ(CComVariant(LONG{0}), copy.Parameter(PAR_ID_NewAddressForDtm));
        EXPECT_EQ(CComVariant(u""), copy.Parameter(PAR_ID_DtmTagForNewAddress));
        EXPECT_EQ(CComVariant(LONG{0}), copy.Parameter(PAR_ID_NewAddressCancelled));
        copy.Release();
    }
}

}  // namespace
}  // namespace xt::test
