/*
 * Builds the XML documents that report scanned HART devices. On one path, Add turns a device's
 * properties into an identification record, plain or FSK, and the collection's Export joins the
 * records' elements inside a result document. On the other, TopologyScanDocument formats its
 * document straight from a device list. Both pass device tags through DeviceTextForXml before
 * formatting and hand back the text as a BSTR through an out parameter. m_bFsk picks the record
 * class as well as the result document, so it must keep its value from the first Add to Export.
 */
#include "hartscanresult.h"

#include <cstdlib>
#include <string>

#include "hartcommchannel.h"
#include "platform/format.h"
#include "xtfdt_defines.h"
#include "xtfdt_functions_text.h"
#include "xtfdt_xmlfunctions.h"

namespace xt::slotdtm {

namespace {
// The placeholders must match the arguments of SHartScanIdentification::Export in number, order
// and type. The second %s takes the communication error, which goes in unescaped and so has to be
// finished XML content or a blank.
constexpr const char16_t* kHartIdentificationFormat =
    u"<ScanIdentification configuredState=\"%s\">\n%s  <IdAddress hartident:shortAddress=\"%u\" />\n"
    u"  <IdBusProtocol hartident:busProtocol=\"HART\" />\n"
    u"  <IdBusProtocolVersion hartident:universalCommandRevisionLevel=\"%u\" />\n"
    u"  <IdManufacturer hartident:manufacturerIdentificationCode=\"%u\" />\n"
    u"  <IdTypeID hartident:deviceTypeID=\"%u\" />\n"
    u"  <IdSoftwareRevision hartident:softwareRevision=\"%u\" />\n"
    u"  <IdHardwareRevision hartident:hardwareRevision=\"%g\" />\n"
    u"  <IdTag hartident:tag=\"%s\" />\n"
    u"  <IdSerialNumber hartident:deviceID=\"%u\" />\n"
    u"  <DeviceCommandRevisionLevel hartident:deviceCommandRevisionLevel=\"%u\" />\n"
    u"  <DeviceFlag hartident:deviceFlag=\"%u\" />%s</ScanIdentification>";
// Takes twenty values. The long tag goes in twice, as longTag and in IdTag, and the addressing
// mode is fixed text, whatever the device.
constexpr const char16_t* kFskIdentificationFormat =
    u"<ScanIdentification configuredState=\"%s\">\n%s  <IdAddress hartident:shortAddress=\"%u\" \n"
    u"             hartident:shortTag=\"%s\" \n"
    u"             hartident:longTag=\"%s\" \n"
    u"             hartident:longAddressByte1=\"%u\" \n"
    u"             hartident:longAddressByte2=\"%u\" \n"
    u"             hartident:longAddressByte3=\"%u\" \n"
    u"             hartident:longAddressByte4=\"%u\" \n"
    u"             hartident:longAddressByte5=\"%u\" \n"
    u"             hartident:addressingMode=\"shortAddress\" />\n"
    u"  <IdBusProtocol hartident:busProtocol=\"HART_FSK\" />\n"
    u"  <IdBusProtocolVersion hartident:universalCommandRevisionLevel=\"%u\" />\n"
    u"  <IdManufacturer hartident:manufacturerIdentificationCode=\"%u\" />\n"
    u"  <IdTypeID hartident:deviceTypeID=\"%u\" />\n"
    u"  <IdSoftwareRevision hartident:softwareRevision=\"%u\" />\n"
    u"  <IdHardwareRevision hartident:hardwareRevision=\"%g\" />\n"
    u"  <IdTag hartident:tag=\"%s\" />\n"
    u"  <IdSerialNumber hartident:deviceID=\"%u\" />\n"
    u"  <DeviceCommandRevisionLevel hartident:deviceCommandRevisionLevel=\"%u\" />\n"
    u"  <DeviceFlag hartident:deviceFlag=\"%u\" />%s</ScanIdentification>";
constexpr const char16_t* kHartResultFormat =
    u"<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:FDTHARTScanIdentSchema.xml\" "
    u"xmlns:hartident=\"x-schema:FDTHARTIdentSchema.xml\" xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">\n"
    u"<ScanIdentifications fdt:busCategory=\"%s\" resultState=\"%s\">\n%s</ScanIdentifications>\n</FDT>\n";
// Differs from the plain result only in two schema names, which have to fit the elements made with
// kFskIdentificationFormat.
constexpr const char16_t* kFskResultFormat =
    u"<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:FDTHART_ExtendedScanIdentSchema.xml\" "
    u"xmlns:hartident=\"x-schema:FDTHART_ExtendedIdentSchema.xml\" xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">\n"
    u"<ScanIdentifications fdt:busCategory=\"%s\" resultState=\"%s\">\n%s</ScanIdentifications>\n</FDT>\n";
constexpr const char16_t* kTopologyFormat =
    u"<?xml version=\"1.0\"?><TopologyScan xmlns=\"x-schema:DTMTopologyScanSchema.xml\" "
    u"xmlns:fdthart=\"x-schema:FDTHARTCommunicationSchema.xml\" xmlns:dtminfo=\"x-schema:DTMInformationSchema.xml\" "
    u"xmlns:fdthartdevice=\"x-schema:DTMHARTDeviceSchema.xml\" xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">%s"
    u"</TopologyScan>";
constexpr const char16_t* kTopologyDeviceFormat =
    u"<fdthartdevice:HARTDevice fdthart:manufacturerId=\"%d\" fdthart:deviceTypeId=\"%d\" fdt:tag=\"%s\" "
    u"fdthart:shortAddress=\"%d\"><fdthart:LongAddress manufacturerId=\"%d\" deviceTypeId=\"%d\" address1=\"%d\" "
    u"address2=\"%d\" address3=\"%d\" /></fdthartdevice:HARTDevice>";
// What stands for an element that is not there.
constexpr const char16_t* kBlank = u" ";

const char16_t* ResultStateText(LONG lState) {
    switch (lState) {
        case hsrProvisional: return u"provisional";
        case hsrFinal: return u"final";
        default: return u"error";
    }
}

// The pointer belongs to bs or to a constant, so it is good only while bs lives unchanged.
const char16_t* TextOrBlank(const CComBSTR& bs) { return bs.Length() ? bs.m_str : kBlank; }
}  // namespace

// XML 1.0 doesn't allow control characters other than tab, line feed and carriage return, even as
// references, so each becomes a blank before Text2XML gets the text: A, 0x01, B gives "A B". The
// length comes from SysStringLen, 0 for a null BSTR, so zeros inside the text are replaced too
// instead of ending it.
HRESULT DeviceTextForXml(BSTR bsText, CComBSTR& bsXml) {
    std::u16string text(bsText ? bsText : u"", SysStringLen(bsText));
    for (char16_t& c : text)
        if (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') c = u' ';
    CComBSTR bsPlain(static_cast<int>(text.size()), text.data());
    // A null string after copying non-empty text means the allocation failed; for empty text null
    // is accepted and replaced by an empty string below.
    if (!text.empty() && !bsPlain) return E_OUTOFMEMORY;
    // Frees the old string first; writing through &bsXml.m_str would otherwise lose it.
    bsXml.Empty();
    // The temporary empty string lives until the whole call has returned, so its pointer stays
    // valid.
    return Text2XML(bsPlain.m_str ? bsPlain.m_str : CComBSTR(u"").m_str, &bsXml.m_str);
}

// ---- identifications ----

void SHartScanIdentification::FillFrom(const SHartSlaveProps& device) {
    byShortAddress = device.byPollAddress;
    byUniversalRevision = device.byUniversalRevision;
    byManufacturer = device.byManufacturer;
    byDeviceType = device.byDeviceType;
    bySoftwareRevision = device.bySoftwareRevision;
    byHardwareRevision = device.byHardwareRevision;
    byPhysicalSignaling = device.byPhysicalSignaling;
    // The record's tag is the device's long tag; the FSK record keeps the short one separately.
    bsTag = device.bsLongTag;
    dwDeviceId = device.dwDeviceId;
    byDeviceRevision = device.byDeviceRevision;
    byFlags = device.byFlags;
}

// Joins the two numbers as text, so 6 and 1 give 6.1. The cast leaves float precision, which the
// six digits of %g still print as 6.1.
double SHartScanIdentification::HardwareRevision() const {
    const std::string text = xt::StringFormatA("%u.%u", byHardwareRevision, byPhysicalSignaling);
    return static_cast<float>(std::strtod(text.c_str(), nullptr));
}

const char16_t* SHartScanIdentification::ConfiguredStateText() const {
    switch (lConfiguredState) {
        case 1: return u"configuredAndPhysicallyAvailable";
        case 2: return u"configuredAndNotPhysicallyAvailable";
        case 3: return u"availableButNotConfigured";
        default: return u"notApplicable";
    }
}

HRESULT SHartScanIdentification::Export(BSTR* pbsText) {
    if (!XT_CHECK(pbsText, "0 != pbsText")) return E_INVALIDARG;
    CComBSTR bsTagXml;
    const HRESULT hRes = xt::slotdtm::DeviceTextForXml(bsTag, bsTagXml);
    if (FAILED(hRes)) return hRes;
    return FormatFdtBSTR(pbsText, kHartIdentificationFormat, ConfiguredStateText(), TextOrBlank(bsCommunicationError),
                         byShortAddress, byUniversalRevision, byManufacturer, byDeviceType, bySoftwareRevision,
                         HardwareRevision(), bsTagXml.m_str, dwDeviceId, byDeviceRevision, byFlags, kBlank);
}

void SHartFskScanIdentification::FillFrom(const SHartSlaveProps& device) {
    SHartScanIdentification::FillFrom(device);
    bsShortTag = device.bsTag;
    wManufacturerCode = device.wManufacturerCode;
    // The low 24 bits of the device id hold the three address bytes, highest first: 0x123456 gives
    // 0x12, 0x34 and 0x56.
    byAddress1 = static_cast<BYTE>(device.dwDeviceId >> 16);
    byAddress2 = static_cast<BYTE>(device.dwDeviceId >> 8);
    byAddress3 = static_cast<BYTE>(device.dwDeviceId);
}

HRESULT SHartFskScanIdentification::Export(BSTR* pbsText) {
    if (!XT_CHECK(pbsText, "0 != pbsText")) return E_INVALIDARG;
    CComBSTR bsShortTagXml, bsLongTagXml;
    HRESULT hRes = xt::slotdtm::DeviceTextForXml(bsShortTag, bsShortTagXml);
    if (SUCCEEDED(hRes)) hRes = xt::slotdtm::DeviceTextForXml(bsTag, bsLongTagXml);
    if (FAILED(hRes)) return hRes;
    // The type id here is manufacturer id and device type in one number: 38 and 6 give 38 * 256 +
    // 6 = 9734. It builds on the 8-bit id even when wManufacturerCode holds a larger code.
    const unsigned uDeviceType = byManufacturer * 256u + byDeviceType;
    return FormatFdtBSTR(pbsText, kFskIdentificationFormat, ConfiguredStateText(), TextOrBlank(bsCommunicationError),
                         byShortAddress, bsShortTagXml.m_str, bsLongTagXml.m_str, byManufacturer, byDeviceType,
                         byAddress1, byAddress2, byAddress3, byUniversalRevision, wManufacturerCode, uDeviceType,
                         bySoftwareRevision, HardwareRevision(), bsLongTagXml.m_str, dwDeviceId, byDeviceRevision,
                         byFlags, kBlank);
}

// ---- answer documents ----

HRESULT SHartScanIdentifications::Add(const SHartSlaveProps& device) {
    std::unique_ptr<SHartScanIdentification> spHit;
    if (m_bFsk)
        spHit.reset(new (std::nothrow) SHartFskScanIdentification);
    else
        spHit.reset(new (std::nothrow) SHartScanIdentification);
    if (!spHit) return E_OUTOFMEMORY;
    spHit->FillFrom(device);
    // push_back may throw when the list has to grow; the exception becomes an HRESULT here, and
    // spHit still owns the record then and frees it.
    try {
        m_vIdentifications.push_back(std::move(spHit));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT SHartScanIdentifications::Export(BSTR* pbsDocument) {
    if (!XT_CHECK(pbsDocument, "0 != pbsDocument")) return E_INVALIDARG;
    *pbsDocument = nullptr;
    CComBSTR bsHits;
    for (const auto& spHit : m_vIdentifications) {
        // New in each round because Export writes to the bare pointer; a reused one would lose the
        // string before it. The first failing record ends the export with *pbsDocument still null.
        CComBSTR bsHit;
        HRESULT hRes = spHit->Export(&bsHit.m_str);
        if (SUCCEEDED(hRes)) hRes = bsHits.Append(bsHit);
        if (!XT_CHECK(SUCCEEDED(hRes), "bsScanIdents.Append(bsTemp)")) return hRes;
    }
    // Without hits a document is still built, with a blank in place of the elements.
    return FormatFdtBSTR(pbsDocument, m_bFsk ? kFskResultFormat : kHartResultFormat,
                         m_bsBusCategory.m_str ? m_bsBusCategory.m_str : u"", ResultStateText(m_lResultState),
                         bsHits.Length() ? bsHits.m_str : kBlank);
}

HRESULT TopologyScanDocument(const std::vector<SHartSlaveProps>& devices, BSTR* pbsDocument) {
    if (!XT_CHECK(pbsDocument, "0 != pbsResult")) return E_INVALIDARG;
    *pbsDocument = nullptr;
    CComBSTR bsDevices;
    for (const SHartSlaveProps& d : devices) {
        CComBSTR bsTagXml, bsDevice;
        // The topology element carries the short tag, where the identification records use the
        // long one as their tag.
        HRESULT hRes = DeviceTextForXml(d.bsTag, bsTagXml);
        if (SUCCEEDED(hRes))
            hRes = FormatFdtBSTR(&bsDevice.m_str, kTopologyDeviceFormat, int{d.byManufacturer}, int{d.byDeviceType},
                                 bsTagXml.m_str, int{d.byPollAddress}, int{d.byManufacturer}, int{d.byDeviceType},
                                 static_cast<int>((d.dwDeviceId >> 16) & 0xFF),
                                 static_cast<int>((d.dwDeviceId >> 8) & 0xFF), static_cast<int>(d.dwDeviceId & 0xFF));
        if (SUCCEEDED(hRes)) hRes = bsDevices.Append(bsDevice);
        if (FAILED(hRes)) return hRes;
    }
    // With no devices the TopologyScan element holds just a blank.
    return FormatFdtBSTR(pbsDocument, kTopologyFormat, bsDevices.Length() ? bsDevices.m_str : kBlank);
}

}  // namespace xt::slotdtm
