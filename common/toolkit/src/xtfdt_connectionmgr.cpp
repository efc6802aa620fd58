// The connection record and the id comparison of the connection table.
#include "xtfdt_connectionmgr.h"

#include "platform/apartment.h"
#include "platform/codepage.h"
#include "xtfdt_functions_guid.h"

namespace {
// Connection ids are GUID texts without braces.
constexpr UINT kConnectionIdLength = 36;
}  // namespace

baseConnReferenceInfo::baseConnReferenceInfo() { XT_TRACE_FUNCTION("baseConnReferenceInfo::baseConnReferenceInfo()"); }

baseConnReferenceInfo::~baseConnReferenceInfo() {
    XT_TRACE_FUNCTION("baseConnReferenceInfo::~baseConnReferenceInfo()");
    if (IStream* stream = std::exchange(m_pCallbackStream, nullptr)) {
        // Taking the interface out consumes the marshal data and the stream with it.
        IUnknown* unknown = nullptr;
        if (SUCCEEDED(CoGetInterfaceAndReleaseStream(stream, IID_IUnknown, reinterpret_cast<void**>(&unknown))) &&
            unknown)
            unknown->Release();
    }
    m_spThreadCallback.Release();
    m_spCallback.Release();
}

ULONG baseConnReferenceInfo::AddRef() { return m_cRef.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG baseConnReferenceInfo::Release() {
    const ULONG count = m_cRef.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0) delete this;
    return count;
}

HRESULT baseConnReferenceInfo::CreateConnectionID() {
    XT_TRACE_FUNCTION("baseConnReferenceInfo::CreateConnectionID()");
    CComBSTR bsId;
    // Upper case, 36 characters, local-only GUIDs accepted: the invoke id's form.
    const HRESULT hRes = CreateInvokeId(&bsId);
    if (FAILED(hRes)) return hRes;
    if (!bsId.Length()) return E_FAIL;
    m_bsConnRefUUID = std::move(bsId);
    return S_OK;
}

namespace xt::fdt {
bool ConnectionIdMatches(BSTR bsGuid1, BSTR bsGuid2) {
    if (!XT_ASSERT(bsGuid1 != 0)) return false;
    if (!XT_ASSERT(bsGuid2 != 0)) return false;
    if (!XT_ASSERT(SysStringLen(bsGuid1) == 36)) return false;
    if (!XT_ASSERT(SysStringLen(bsGuid2) == 36)) return false;
    for (UINT i = 0; i < kConnectionIdLength; ++i)
        if (xt::ToUpperChar(bsGuid1[i]) != xt::ToUpperChar(bsGuid2[i])) return false;
    return true;
}
}  // namespace xt::fdt
