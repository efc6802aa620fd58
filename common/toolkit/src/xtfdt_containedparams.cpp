// The contained-parameter list text.
#include "xtfdt_containedparams.h"

#include "platform/ccombstr.h"
#include "platform/format.h"
#include "xtfdt_functions_hex.h"

namespace xt::param {
namespace {
constexpr UINT kDigitsPerId = 8;
}

// Each id becomes eight upper-case hex digits with no separator: the ids 0x1A and 0x2B00 give
// "0000001A00002B00". An empty vector gives an empty string.
HRESULT FormatContainedParamIds(const std::vector<DWORD>& vecParIDs, BSTR* pbsParameters) {
    if (!pbsParameters) return E_POINTER;
    *pbsParameters = nullptr;
    std::u16string text;
    text.reserve(vecParIDs.size() * kDigitsPerId);
    for (DWORD dwParID : vecParIDs) text += xt::StringFormatW(u"%08X", static_cast<unsigned int>(dwParID));
    CComBSTR bs(static_cast<int>(text.size()), text.data());
    if (!bs) return E_OUTOFMEMORY;
    *pbsParameters = bs.Detach();
    return S_OK;
}

HRESULT ParseContainedParamIds(BSTR bsParameters, std::vector<DWORD>* pvecParIDs) {
    if (!pvecParIDs) return E_POINTER;
    pvecParIDs->clear();
    // The division rounds down, so 20 characters give two ids and the last four are not read. A
    // null BSTR has length 0 and gives an empty list.
    const UINT nCount = SysStringLen(bsParameters) / kDigitsPerId;
    // The ids gather in a local vector, so a bad digit leaves the caller's list empty rather than
    // half filled.
    std::vector<DWORD> ids;
    ids.reserve(nCount);
    for (UINT i = 0; i < nCount; ++i) {
        DWORD dwParID = 0;
        for (UINT k = 0; k < kDigitsPerId; ++k) {
            const int digit = xt::fdt::HexDigitValue(bsParameters[i * kDigitsPerId + k]);
            if (digit < 0) return E_INVALIDARG;
            dwParID = (dwParID << 4) | static_cast<DWORD>(digit);
        }
        ids.push_back(dwParID);
    }
    *pvecParIDs = std::move(ids);
    return S_OK;
}
}  // namespace xt::param
