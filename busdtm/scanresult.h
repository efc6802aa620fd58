// The gateway channel's answer to a module scan: one identification per unit and slot that holds
// an I/O card (its module number unit x 100 + slot and the controller's module type code), in an
// FDT document of the OrvelNexScanIdentSchema with the bus category and the result state.
#pragma once

#include <memory>
#include <vector>

#include "platform/ccombstr.h"

namespace xt::busdtm {

// One hit of the scan.
struct SOrvelNexScanIdentification {
    virtual ~SOrvelNexScanIdentification() = default;
    // The element of the hit; E_INVALIDARG for a null output.
    virtual HRESULT Export(BSTR* pbsDocument);

    CComBSTR m_bsIdAddress;   // the module number, "%d"
    CComBSTR m_bsModuleType;  // the module type, "0x%08X"
};

// The result states of a scan document.
enum EOrvelNexScanResultState : LONG { srsProvisional = 1, srsFinal = 2, srsError = 3 };

struct SOrvelNexScanResult {
    // The document of the hits in their order ("error" for every state but provisional and
    // final; a single space in place of the hits when there is none). E_INVALIDARG for a null
    // output.
    HRESULT BuildScanResultDocument(BSTR* pbsDocument);
    void ClearScanIdentifications();

    std::vector<std::unique_ptr<SOrvelNexScanIdentification>> m_vIdentifications;
    CComBSTR m_bsBusCategory;
    LONG m_lResultState = srsFinal;
};
}  // namespace xt::busdtm
