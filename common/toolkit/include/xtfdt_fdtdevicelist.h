// The DTM device list document: the frame's request to a channel to give its child DTMs bus
// addresses, and the channel's answer with the outcome per device.
#pragma once

#include <memory>
#include <vector>

#include "platform/ccombstr.h"
#include "platform/msxml.h"

// errorInfo of a device list and of a device.
enum FdtDeviceListErrorInfo : LONG {
    eDeviceListOk = 0,
    eDeviceListFailedToSet = 1,
    eDeviceListFailedDuplicateAddress = 2,
    eDeviceListCancelled = 3,
    eDeviceListDtmSpecificError = 4,
};

// showUserInterface of a device list.
enum FdtDeviceListShowUI : LONG {
    eNoUserInterface = 0,
    eOpenUserInterface = 1,
    eSetNextValidAddress = 2,
};

struct SxtFdtBusAddress {
    CComBSTR m_bsAddress;
};

struct SxtFdtDevice {
    CComBSTR m_bsSystemTag;
    bool m_bValidErrorInfo = false;
    LONG m_lErrorInfo = eDeviceListOk;
    bool m_bValidErrorDescription = false;
    CComBSTR m_bsErrorDescription;
    std::vector<std::unique_ptr<SxtFdtBusAddress>> m_vAddresses;  // in document order

    // Reads one Device element.
    HRESULT Init(IXMLDOMNode* pDevice);
    // The Device element; the texts escaped for XML. *pbsOut receives a new text.
    HRESULT Export(BSTR* pbsOut);
};

struct SxtFdtDeviceList {
    bool m_bValidShowUI = false;
    LONG m_lShowUI = eNoUserInterface;
    bool m_bValidErrorInfo = false;
    LONG m_lErrorInfo = eDeviceListOk;
    bool m_bValidErrorDescription = false;
    CComBSTR m_bsErrorDescription;
    std::vector<std::unique_ptr<SxtFdtDevice>> m_vDevices;  // in document order

    // Reads a whole device list document; the devices read before a failure stay in the list.
    HRESULT Init(IXMLDOMDocument* pDoc);
    // The whole document (at least one device). *pbsOut receives a new text.
    HRESULT Export(BSTR* pbsOut);
};
