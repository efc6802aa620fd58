// A topology scan request of the frame: its records, packable into VARIANT arrays, and the
// reading of the request document. Bus addresses stay texts: each channel reads its own.
#pragma once

#include <vector>

#include "platform/ccombstr.h"
#include "platform/msxml.h"
#include "xtfdt_serialization.h"

struct SxtFdtBusAddrRange : CxtVAPacker {
    CComBSTR m_bsBusAddressBegin;
    bool m_bValidBusAddressEnd = false;
    CComBSTR m_bsBusAddressEnd;
    bool Serialize() override;
};

// The ranges travel as the bus category, their number, then one nested element per range.
struct SxtFdtBusAddressRanges : CxtVAPacker {
    CComBSTR m_bsBusCategory;
    std::vector<SxtFdtBusAddrRange> m_pRanges;  // in document order
    LONG GetRangeCount() const { return static_cast<LONG>(m_pRanges.size()); }
    bool Serialize() override;
};

enum FdtScanMode : LONG {
    eNoScanMode = 0,  // not given, or a text the reader does not know
    eAllAddresses = 1,
    eOpenGUI = 2,
};

struct SxtFdtScanMode : CxtVAPacker {
    LONG m_lScanMode = eNoScanMode;
    CComBSTR m_bsBusCategory;
    bool Serialize() override;
};

// Either address ranges or a scan mode: exactly one of the two is valid after reading.
struct SxtFdtScanRequest : CxtVAPacker {
    bool m_bValidBusAddressRanges = false;
    SxtFdtBusAddressRanges m_sBusAddressRanges;
    bool m_bValidScanMode = false;
    SxtFdtScanMode m_sScanMode;
    bool Serialize() override;

    // Reads a scan request document; what was read before a failure stays in the record.
    HRESULT InitFromXml(IXMLDOMDocument* pDoc);
};
