// The request data of a transaction on the communication DTM's gateway channel: hex text that
// should be the stream image of one packed request record (ReadRequestData), then the record
// itself (COrvelNexRequest). The input is the text as a module's connection object sends it.
// - Data that is read back is one VARIANT whose image reads back to the same VARIANT image.
// - A request record that unpacks packs again to an image that unpacks to the same record;
//   a record of the HART command type always carries its command.
#include <cstdint>
#include <string>

#include "channelobject.h"
#include "fuzz_check.h"
#include "orvelkestro7300_commandrecords.h"
#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"
#include "xtfdt_serialization.h"

namespace {

std::u16string Image(const VARIANT& value) {
    CComBSTR hex;
    FUZZ_CHECK(SUCCEEDED(VariantToHexImage(value, &hex.m_str)), "a VARIANT read back writes its image");
    return std::u16string(hex.m_str ? hex.m_str : u"", hex.Length());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::u16string text(data, data + size);
    CComBSTR hex(static_cast<int>(text.size()), text.data());
    CComVariant request;
    if (FAILED(xt::busdtm::ReadRequestData(hex, &request))) {
        FUZZ_CHECK(request.vt == VT_EMPTY, "refused data leaves nothing");
        return 0;
    }
    const std::u16string image = Image(request);
    CComVariant again;
    FUZZ_CHECK(SUCCEEDED(xt::busdtm::ReadRequestData(CComBSTR(static_cast<int>(image.size()), image.data()), &again)),
               "the image of data read back reads back");
    FUZZ_CHECK(Image(again) == image, "the image is a fixed point");

    COrvelNexRequest record;
    if (!record.FromVariant(request)) return 0;
    FUZZ_CHECK(record.m_lReqType != OrvelNex_ctHartCmdReq || record.m_pReq, "a HART command request has its command");
    CComVariant packed;
    FUZZ_CHECK(record.ToVariant(&packed), "an unpacked request packs again");
    COrvelNexRequest unpacked;
    FUZZ_CHECK(unpacked.FromVariant(packed), "a packed request unpacks");
    CComVariant repacked;
    FUZZ_CHECK(unpacked.ToVariant(&repacked), "and packs again");
    FUZZ_CHECK(Image(repacked) == Image(packed), "to the same record");
    return 0;
}
