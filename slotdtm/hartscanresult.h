// The HART channel's answers to a frame's scan: one scan identification per device found, of the
// HART bus category or of the HART FSK one (which adds the device's tags and long address and
// gives the 16-bit manufacturer code), in a ScanIdentifications document with the bus category
// and the result state; and the TopologyScan document of the topology scan.
//
// A device's tags are its own text: they are written escaped, and a control character XML cannot
// carry (other than tab, line feed and return) is written as a blank, so that one device's tag
// cannot make the whole answer unreadable.
#pragma once

#include <memory>
#include <vector>

#include "platform/ccombstr.h"

namespace xt::slotdtm {

struct SHartSlaveProps;

// The result states of a scan answer.
enum EHartScanResultState : LONG { hsrProvisional = 1, hsrFinal = 2, hsrError = 3 };

// One device of the HART bus category.
struct SHartScanIdentification {
    virtual ~SHartScanIdentification() = default;
    // The fields of a device record.
    virtual void FillFrom(const SHartSlaveProps& device);
    // The element of the device; E_INVALIDARG for a null output.
    virtual HRESULT Export(BSTR* pbsText);

    LONG lConfiguredState = 0;  // 1..3 named, anything else "notApplicable"
    CComBSTR bsCommunicationError;  // an exported CommunicationError element, when there is one
    BYTE byShortAddress = 0;
    BYTE byUniversalRevision = 0;
    BYTE byManufacturer = 0;
    BYTE byDeviceType = 0;
    BYTE bySoftwareRevision = 0;
    BYTE byHardwareRevision = 0;
    BYTE byPhysicalSignaling = 0;
    CComBSTR bsTag;  // the device's long tag
    DWORD dwDeviceId = 0;
    BYTE byDeviceRevision = 0;
    BYTE byFlags = 0;

protected:
    // The hardware revision as the documents give it: "%u.%u" of revision and signalling code
    // read back as a number (5 and 0 give 5, 5 and 1 give 5.1).
    double HardwareRevision() const;
    const char16_t* ConfiguredStateText() const;
};

// One device of the HART FSK bus category.
struct SHartFskScanIdentification : SHartScanIdentification {
    void FillFrom(const SHartSlaveProps& device) override;
    HRESULT Export(BSTR* pbsText) override;

    CComBSTR bsShortTag;
    WORD wManufacturerCode = 0;
    BYTE byAddress1 = 0;
    BYTE byAddress2 = 0;
    BYTE byAddress3 = 0;
};

// A scan answer: the devices in the order they were found.
struct SHartScanIdentifications {
    explicit SHartScanIdentifications(bool bFsk) : m_bFsk(bFsk) {}
    // A new identification of this list's kind for the device, appended; E_OUTOFMEMORY.
    HRESULT Add(const SHartSlaveProps& device);
    // The document; E_INVALIDARG for a null output.
    HRESULT Export(BSTR* pbsDocument);

    const bool m_bFsk;
    CComBSTR m_bsBusCategory;
    LONG m_lResultState = hsrProvisional;
    std::vector<std::unique_ptr<SHartScanIdentification>> m_vIdentifications;
};

// A device's text for an attribute of a document: control characters other than tab, line feed
// and return as blanks, then escaped.
HRESULT DeviceTextForXml(BSTR bsText, CComBSTR& bsXml);
// The TopologyScan document over the devices.
HRESULT TopologyScanDocument(const std::vector<SHartSlaveProps>& devices, BSTR* pbsDocument);
}  // namespace xt::slotdtm
