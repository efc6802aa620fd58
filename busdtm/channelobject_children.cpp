// The gateway channel's child DTMs (the module DTMs the frame placed below it): added after the
// toolkit's checks (the vendor's own modules, at most 16), listed with tag, device type and
// address (unit x 100 + slot), and read and changed through IOrvelNexChannel by the DTM's user
// interfaces. The list is the toolkit's, under its lock; a change of a child's tag or address is
// written into the child's own parameters first, and only what the child took enters the list.
#include "channelobject.h"

#include "orvelkestro7300_vendor.h"
#include "platform/memory_stream.h"
#include "xtfdt_childdtmaddress.h"
#include "xtfdt_functions_hex.h"
#include "xtfdt_stream_form.h"
#include "xtfdt_xmlfunctions.h"

namespace xt::busdtm {

namespace {
constexpr std::size_t kMaxChildren = 16;
constexpr int IDS_ErrorSetParametersFailed = 109;
constexpr const char16_t* kVersionInformation = u"FDT/fdt:DtmDeviceType/fdt:VersionInformation";

// The controller's module type of a module DTM's device type name (exact); 0 for another name.
ULONG ModuleTypeOf(BSTR bsDeviceTypeName) {
    const std::u16string_view name(bsDeviceTypeName ? bsDeviceTypeName : u"", SysStringLen(bsDeviceTypeName));
    if (name == u"HART 73K-1200G") return 0x17272A3F;
    if (name == u"HART 73K-2400G") return 0x17272A42;
    return 0;
}

// A text attribute of the child's version information: E_POINTER when it is missing,
// E_UNEXPECTED when it is no text.
HRESULT VersionText(IXMLDOMDocument* pDoc, const char16_t* attribute, CComVariant& vValue) {
    CComPtr<IXMLDOMNode> spAttr;
    pDoc->selectSingleNode(CComBSTR((std::u16string(kVersionInformation) + u"/@" + attribute).c_str()), &spAttr);
    if (!XT_CHECK(spAttr, attribute == std::u16string_view(u"vendor") ? "spVendor" : "spName")) return E_POINTER;
    const HRESULT hRes = spAttr->get_nodeTypedValue(&vValue);
    if (FAILED(hRes)) return hRes;
    return XT_CHECK(VT_BSTR == vValue.vt, "VT_BSTR == ((&vData)->vt)") ? S_OK : E_UNEXPECTED;
}
}  // namespace

// ---- reading and writing a child's parameters ----

HRESULT COrvelNexChannel::GetInfoFromDTM(BSTR bsSystemTag, BSTR* pbsTag, LONG* plAddress, BSTR* pbsName) {
    XT_TRACE_FUNCTION("COrvelNexChannel::GetInfoFromDTM()");
    if (!XT_CHECK(pbsTag, "0 != pbsDtmTag")) return E_INVALIDARG;
    if (!XT_CHECK(plAddress, "0 != pnAddr")) return E_INVALIDARG;
    *pbsTag = nullptr;
    *plAddress = -1;
    CDtmForSystemTag dfst(ContainerOfThisThread(), bsSystemTag);
    CComPtr<IDtmParameter> spDtmParameter = xt::channel::ParametersOf(dfst);
    if (!XT_CHECK(spDtmParameter, "spDtmParameter")) return E_NOINTERFACE;
    CComBSTR bsParameters;
    HRESULT hRes = spDtmParameter->GetParameters(CComBSTR(u"/FDT"), &bsParameters);
    if (FAILED(hRes)) return hRes;
    if (!bsParameters) return E_FAIL;
    CComPtr<IXMLDOMDocument2> spDoc;
    VARIANT_BOOL vbParsed = VARIANT_FALSE;
    hRes = LoadXMLDocument(bsParameters, &spDoc, &vbParsed);
    if (FAILED(hRes)) return hRes;
    if (!vbParsed || !spDoc) return E_FAIL;
    hRes = xt::channel::ReadChildAddress(spDoc, plAddress);
    if (FAILED(hRes)) return hRes;
    hRes = GetXMLValue(pbsTag, spDoc, CComBSTR(u"FDT/DtmDevice/@fdt:tag"));
    if (FAILED(hRes)) return hRes;
    if (!pbsName) return S_OK;
    return GetXMLValue(pbsName, spDoc, CComBSTR((std::u16string(kVersionInformation) + u"/@name").c_str()));
}

HRESULT COrvelNexChannel::SetDeviceDtmInfo(BSTR bsSystemTag, LONG nAddress) {
    XT_TRACE_FUNCTION("COrvelNexChannel::SetDeviceDtmInfo()");
    if (!bsSystemTag) return E_INVALIDARG;
    return WriteChildInfo(bsSystemTag, nAddress, nullptr, IDS_ErrorSetParametersFailed);
}

HRESULT COrvelNexChannel::SetDeviceDtmInfo(BSTR bsSystemTag, LONG nAddress, BSTR bsTag) {
    XT_TRACE_FUNCTION("COrvelNexChannel::SetDeviceDtmInfo()");
    // A null tag is an empty one: the tag is written either way.
    const CComBSTR bsEmpty(0, u"");
    return WriteChildInfo(bsSystemTag, nAddress, bsTag ? bsTag : bsEmpty.m_str, IDS_ErrorSetParametersFailed);
}

// ---- IOrvelNexChannel ----

HRESULT COrvelNexChannel::GetChannelName(BSTR* pbsChannelName) {
    if (!XT_CHECK(pbsChannelName, "0 != pbsChannelName")) return E_INVALIDARG;
    return m_bsChannelId.CopyTo(pbsChannelName);
}

HRESULT COrvelNexChannel::GetChildDtmInfoBySysTag(BSTR bsSystemTag, BSTR* pbsDtmTag, ULONG* pdwType,
                                                  LONG* pnAddress) {
    XT_TRACE_FUNCTION("COrvelNexChannel::GetChildDtmInfoBySysTag()");
    if (!XT_CHECK(bsSystemTag, "0 != bsSystemTag") || !XT_CHECK(pbsDtmTag, "0 != pbsDtmTag") ||
        !XT_CHECK(pdwType, "0 != pdwType") || !XT_CHECK(pnAddress, "0 != pnAddress"))
        return E_INVALIDARG;
    std::lock_guard<std::mutex> hold(m_childListLock);
    const SxtFdtChildInfo* pEntry = FindChildLocked(bsSystemTag);
    if (!XT_CHECK(pEntry, "0 != pEntry")) return E_FAIL;
    *pdwType = ModuleTypeOf(pEntry->m_bsName);
    *pnAddress = pEntry->m_lAddress;
    return pEntry->m_bsTag.CopyTo(pbsDtmTag);
}

HRESULT COrvelNexChannel::IsAddressAvailable(BSTR bsSystemTag, LONG nAddress, VARIANT_BOOL* pvbAvailable) {
    XT_TRACE_FUNCTION("COrvelNexChannel::IsAddressAvailable()");
    if (!XT_CHECK(pvbAvailable, "0 != pvbAvailable")) return E_INVALIDARG;
    *pvbAvailable = VARIANT_FALSE;
    std::lock_guard<std::mutex> hold(m_childListLock);
    for (const SxtFdtChildInfo& child : m_ChildList)
        if (child.m_lAddress == nAddress && !xt::channel::SameText(child.m_bsSystemTag, bsSystemTag)) return S_OK;
    *pvbAvailable = VARIANT_TRUE;
    return S_OK;
}

HRESULT COrvelNexChannel::GetChildDtmInfos(BSTR* pbsInfoStream) {
    XT_TRACE_FUNCTION("COrvelNexChannel::GetChildDtmInfos()");
    if (!XT_CHECK(pbsInfoStream, "0 != pbsInfoStream")) return E_INVALIDARG;
    *pbsInfoStream = nullptr;
    CComPtr<IStream> spStream;
    HRESULT hRes = CreateStreamOnHGlobal(nullptr, TRUE, &spStream);
    if (!XT_CHECK(SUCCEEDED(hRes) && spStream, "CreateStreamOnHGlobal(0, 1, &pStream)")) return FAILED(hRes) ? hRes : E_FAIL;
    hRes = WriteChildList(spStream);
    if (!XT_CHECK(SUCCEEDED(hRes), "m_sChildDTMs.WriteToStream(pStream)")) return hRes;
    STATSTG stat{};
    hRes = spStream->Stat(&stat, STATFLAG_NONAME);
    if (FAILED(hRes)) return hRes;
    std::vector<BYTE> bytes(static_cast<std::size_t>(stat.cbSize.QuadPart));
    LARGE_INTEGER start{};
    hRes = spStream->Seek(start, STREAM_SEEK_SET, nullptr);
    ULONG read = 0;
    if (SUCCEEDED(hRes) && !bytes.empty()) hRes = spStream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
    if (FAILED(hRes)) return hRes;
    if (read != bytes.size()) return E_FAIL;
    const std::u16string hex = xt::fdt::HexText(bytes.data(), bytes.size());
    *pbsInfoStream = CComBSTR(static_cast<int>(hex.size()), hex.data()).Detach();
    return *pbsInfoStream ? S_OK : E_OUTOFMEMORY;
}

HRESULT COrvelNexChannel::WriteChildList(IStream* pStream) {
    // A copy: the stream is written outside the lock.
    const std::vector<SxtFdtChildInfo> children = ChildList();
    HRESULT hRes = xt::fdt::WriteStreamForm(pStream, CComVariant(static_cast<ULONG>(children.size()), VT_UI4), false);
    if (!XT_CHECK(SUCCEEDED(hRes), "vTemp.WriteToStream(pStm)")) return hRes;
    // An empty text is written as length 0, like a missing one.
    const auto text = [](const CComBSTR& bs) { return bs.Length() ? bs.m_str : nullptr; };
    for (const SxtFdtChildInfo& child : children) {
        hRes = xt::fdt::WriteStreamForm(pStream, CComVariant(static_cast<int>(child.m_lAddress)), false);
        if (SUCCEEDED(hRes)) hRes = xt::fdt::WriteStringBlock(pStream, text(child.m_bsSystemTag));
        if (SUCCEEDED(hRes)) hRes = xt::fdt::WriteStringBlock(pStream, text(child.m_bsTag));
        if (SUCCEEDED(hRes)) hRes = xt::fdt::WriteStringBlock(pStream, text(child.m_bsName));
        if (!XT_CHECK(SUCCEEDED(hRes), "m_vChildDtmInfo[n].WriteToStream(pStm)")) return hRes;
    }
    return S_OK;
}

HRESULT COrvelNexChannel::ChildDtmChanged(BSTR bsSystemTag) {
    XT_TRACE_FUNCTION("COrvelNexChannel::ChildDtmChanged()");
    {
        std::lock_guard<std::mutex> hold(m_childListLock);
        if (!FindChildLocked(bsSystemTag)) return E_POINTER;
    }
    // What cannot be read stays empty, respectively -1.
    SxtFdtChildInfo read;
    GetInfoFromDTM(bsSystemTag, &read.m_bsTag, &read.m_lAddress, &read.m_bsName);
    bool bChanged = false;
    {
        std::lock_guard<std::mutex> hold(m_childListLock);
        SxtFdtChildInfo* pChild = FindChildLocked(bsSystemTag);
        if (!pChild) return E_POINTER;
        bChanged = !xt::channel::SameText(pChild->m_bsTag, read.m_bsTag) ||
                   !xt::channel::SameText(pChild->m_bsName, read.m_bsName) || pChild->m_lAddress != read.m_lAddress;
        if (bChanged) {
            std::swap(pChild->m_bsTag, read.m_bsTag);
            std::swap(pChild->m_bsName, read.m_bsName);
            pChild->m_lAddress = read.m_lAddress;
        }
    }
    if (!bChanged) return S_OK;
    const HRESULT hRes = SendChildChangedEvent();
    if (!XT_CHECK(SUCCEEDED(hRes), "SendChildChangedEvent()")) return hRes;
    SetStorageState(1);
    return S_OK;
}

HRESULT COrvelNexChannel::UpdateChildList() {
    XT_TRACE_FUNCTION("COrvelNexChannel::UpdateChildList()");
    return DoUpdateChildList();
}

// ---- adding a child ----

HRESULT COrvelNexChannel::ValidateAddChild(BSTR bsChildSystemTag, VARIANT_BOOL* pvbRes) {
    XT_TRACE_FUNCTION("COrvelNexChannel::ValidateAddChild()");
    const HRESULT hRes = Communication::ValidateAddChild(bsChildSystemTag, pvbRes);
    if (!XT_CHECK(SUCCEEDED(hRes), "TFdtCommunicationImpl::ValidateAddChild(bsChildSystemTag, pvbRes)")) return hRes;
    std::lock_guard<std::mutex> hold(m_childListLock);
    if (pvbRes && m_ChildList.size() >= kMaxChildren) *pvbRes = VARIANT_FALSE;
    return hRes;
}

HRESULT COrvelNexChannel::DoAdditionalParameterCheckBeforeAdd(IXMLDOMDocument* pParamDoc) {
    XT_TRACE_FUNCTION("COrvelNexChannel::DoAdditionalParameterCheckBeforeAdd()");
    if (!XT_CHECK(pParamDoc, "0 != pParamDoc")) return E_INVALIDARG;
    CComVariant vData;
    HRESULT hRes = VersionText(pParamDoc, u"vendor", vData);
    if (FAILED(hRes)) return hRes;
    const std::u16string_view vendor(vData.bstrVal ? vData.bstrVal : u"", SysStringLen(vData.bstrVal));
    if (!XT_CHECK(vendor == std::u16string_view(kOrvelVendorName), "CComBSTR(vData.bstrVal) == VENDOR_NAME"))
        return E_FAIL;
    // Any module type of the vendor's is taken; the name must be there all the same.
    CComVariant vName;
    return VersionText(pParamDoc, u"name", vName);
}

HRESULT COrvelNexChannel::OnAddChild(BSTR bsChildSystemTag) {
    XT_TRACE_FUNCTION("COrvelNexChannel::OnAddChild()");
    // Only a failure keeps the child out. While the DTM is still running (dsRUNNING) the FDT
    // part does not check the child and answers S_FALSE: the child is below the channel all the
    // same, so it is listed and the DTM hears of it.
    const HRESULT hRes = Communication::OnAddChild(bsChildSystemTag);
    if (!XT_CHECK(SUCCEEDED(hRes), "TFdtCommunicationImpl::OnAddChild(bsSysTag)")) return hRes;
    AddChildToList(bsChildSystemTag);
    // The DTM lets the user give the new module its address.
    if (CComPtr<IOrvelNexBusDTM> spBusDtm = BusDtmOfThisThread()) spBusDtm->DeviceDtmAdded(bsChildSystemTag, m_bsChannelId);
    SendChildChangedEvent();
    return S_OK;
}
}  // namespace xt::busdtm
