// The HART channel's child DTMs (the device DTMs the frame placed below it): listed with tag and
// slave address (the device's poll address) as their parameter documents hold them, read and
// changed through IHartCommChannel by the module's user interfaces. The list is the toolkit's,
// under its lock; a change of a child's tag or address is written into the child's own parameters
// first, and only what the child took enters the list.
#include "hartcommchannel.h"

#include "xtfdt_childdtmaddress.h"
#include "xtfdt_xmlfunctions.h"

using namespace xt::slotdtm;

namespace {
constexpr int IDS_ErrorSetParametersFailed = 224;

// A stored address as a poll address; false outside 0..63 (-1: the child's document gave none).
bool PollAddressOf(LONG lAddress, BYTE* pbyAddress) {
    if (lAddress < 0 || lAddress > kHighestPollAddress) return false;
    *pbyAddress = static_cast<BYTE>(lAddress);
    return true;
}
}  // namespace

// ---- reading and writing a child's parameters ----

HRESULT CHartCommChannel::GetInfoFromDTM(BSTR bsSystemTag, BSTR* pbsTag, LONG* plAddress, BSTR*) {
    XT_TRACE_FUNCTION("CHartCommChannel::GetInfoFromDTM()");
    if (!XT_CHECK(pbsTag, "0 != pbsDtmTag") || !XT_CHECK(plAddress, "0 != pnAddr")) return E_INVALIDARG;
    CDtmForSystemTag dfst(ContainerOfThisThread(), bsSystemTag);
    CComPtr<IDtmParameter> spDtmParameter = xt::channel::ParametersOf(dfst);
    if (!XT_CHECK(spDtmParameter, "spDtmParameter")) return E_NOINTERFACE;
    CComBSTR bsParameters;
    HRESULT hRes = spDtmParameter->GetParameters(CComBSTR(u"/FDT"), &bsParameters);
    if (FAILED(hRes) || bsParameters.Length() == 0) {
        bsParameters.Empty();
        hRes = spDtmParameter->GetParameters(CComBSTR(u"FDT"), &bsParameters);
        if (FAILED(hRes)) return hRes;
    }
    if (bsParameters.Length() == 0) return E_FAIL;
    CComPtr<IXMLDOMDocument2> spDoc;
    VARIANT_BOOL vbParsed = VARIANT_FALSE;
    hRes = LoadXMLDocument(bsParameters, &spDoc, &vbParsed);
    if (FAILED(hRes)) return hRes;
    if (!vbParsed || !spDoc) return E_FAIL;
    // The address is read where the channel writes it, also in a document without SlaveAddress.
    const HRESULT hAddress = xt::channel::ReadChildAddress(spDoc, plAddress);
    hRes = GetXMLValue(pbsTag, spDoc, CComBSTR(u"FDT/DtmDevice/@fdt:tag"));
    if (FAILED(hRes)) return hRes;
    return hAddress;
}

HRESULT CHartCommChannel::SetDeviceDtmInfo(BSTR bsSystemTag, LONG nAddress) {
    XT_TRACE_FUNCTION("CHartCommChannel::SetDeviceDtmInfo()");
    if (nAddress < 0 || nAddress > kHighestPollAddress) return E_INVALIDARG;
    return WriteChildInfo(bsSystemTag, nAddress, nullptr, IDS_ErrorSetParametersFailed);
}

HRESULT CHartCommChannel::SetDeviceDtmInfo(BSTR bsSystemTag, BYTE byAddress, BSTR bsTag) {
    XT_TRACE_FUNCTION("CHartCommChannel::SetDeviceDtmInfo()");
    // A null tag is an empty one: the tag is written either way.
    const CComBSTR bsEmpty(0, u"");
    return WriteChildInfo(bsSystemTag, byAddress, bsTag ? bsTag : bsEmpty.m_str, IDS_ErrorSetParametersFailed);
}

// ---- IHartCommChannel's child part ----

HRESULT CHartCommChannel::GetChildDtmCount(ULONG* pdwCount) {
    if (!XT_CHECK(pdwCount, "0 != pdwCount")) return E_INVALIDARG;
    std::lock_guard<std::mutex> hold(m_childListLock);
    *pdwCount = static_cast<ULONG>(m_ChildList.size());
    return S_OK;
}

HRESULT CHartCommChannel::GetChildDtmInfoByIndex(ULONG dwIndex, BSTR* pbsSystemTag, BSTR* pbsDtmTag,
                                                 BYTE* pbyAddress) {
    XT_TRACE_FUNCTION("CHartCommChannel::GetChildDtmInfoByIndex()");
    if (!pbsSystemTag || !pbsDtmTag || !pbyAddress) return E_INVALIDARG;
    *pbsSystemTag = *pbsDtmTag = nullptr;
    std::lock_guard<std::mutex> hold(m_childListLock);
    if (dwIndex >= m_ChildList.size()) return E_INVALIDARG;
    const SxtFdtChildInfo& child = m_ChildList[dwIndex];
    HRESULT hRes = child.m_bsSystemTag.CopyTo(pbsSystemTag);
    if (FAILED(hRes)) return hRes;
    if (!PollAddressOf(child.m_lAddress, pbyAddress)) return E_UNEXPECTED;
    return child.m_bsTag.CopyTo(pbsDtmTag);
}

HRESULT CHartCommChannel::GetChildDtmInfoBySysTag(BSTR bsSystemTag, BSTR* pbsDtmTag, BYTE* pbyAddress) {
    XT_TRACE_FUNCTION("CHartCommChannel::GetChildDtmInfoBySysTag()");
    if (!pbsDtmTag || !pbyAddress) return E_INVALIDARG;
    *pbsDtmTag = nullptr;
    std::lock_guard<std::mutex> hold(m_childListLock);
    const SxtFdtChildInfo* pChild = FindChildLocked(bsSystemTag);
    if (!pChild) return E_FAIL;
    if (!PollAddressOf(pChild->m_lAddress, pbyAddress)) return E_UNEXPECTED;
    return pChild->m_bsTag.CopyTo(pbsDtmTag);
}

HRESULT CHartCommChannel::ChildDtmChanged(BSTR bsSystemTag) {
    XT_TRACE_FUNCTION("CHartCommChannel::ChildDtmChanged()");
    {
        std::lock_guard<std::mutex> hold(m_childListLock);
        if (!FindChildLocked(bsSystemTag)) return E_POINTER;
    }
    // What cannot be read stays empty, respectively -1.
    SxtFdtChildInfo read;
    GetInfoFromDTM(bsSystemTag, &read.m_bsTag, &read.m_lAddress, nullptr);
    if (!read.m_bsTag) read.m_bsTag = CComBSTR(0, u"");
    bool bChanged = false;
    {
        std::lock_guard<std::mutex> hold(m_childListLock);
        SxtFdtChildInfo* pChild = FindChildLocked(bsSystemTag);
        if (!pChild) return E_POINTER;
        const CComBSTR bsStored(pChild->m_bsTag ? pChild->m_bsTag : CComBSTR(0, u""));
        bChanged = VarBstrCmp(bsStored, read.m_bsTag, LOCALE_USER_DEFAULT, 0) != VARCMP_EQ ||
                   pChild->m_lAddress != read.m_lAddress;
        if (bChanged) {
            std::swap(pChild->m_bsTag, read.m_bsTag);
            pChild->m_lAddress = read.m_lAddress;
        }
    }
    if (!bChanged) return S_OK;
    const HRESULT hRes = SendChildChangedEvent();
    if (!XT_CHECK(SUCCEEDED(hRes), "SendChildChangedEvent()")) return hRes;
    SetStorageState(1);
    return S_OK;
}

HRESULT CHartCommChannel::UpdateChildList() {
    XT_TRACE_FUNCTION("CHartCommChannel::UpdateChildList()");
    return DoUpdateChildList();
}

HRESULT CHartCommChannel::GetChannelName(BSTR* pbsName) {
    if (!XT_CHECK(pbsName, "0 != pbsName")) return E_INVALIDARG;
    return m_bsChannelId.CopyTo(pbsName);
}

// ---- adding a child ----

HRESULT CHartCommChannel::OnAddChild(BSTR bsChildSystemTag) {
    XT_TRACE_FUNCTION("CHartCommChannel::OnAddChild()");
    // The toolkit lists the child and raises the child-changed counter, except while a project
    // is loaded (dsRUNNING), when the list is built from the topology later.
    const HRESULT hRes = Channel121::OnAddChild(bsChildSystemTag);
    if (FAILED(hRes)) return hRes;
    // The module DTM lets the user give the new device DTM its address.
    if (CComPtr<IHartGateway> spGateway = GatewayOfThisThread()) spGateway->DeviceDtmAdded(bsChildSystemTag, m_bsChannelId);
    return S_OK;
}
