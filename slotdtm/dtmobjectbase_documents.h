// The documents the module DTM writes for the frame: its information document (from the
// templates compiled in as RT_HTML resources), its device identification by module type, and its
// parameter document with the module's slave address.
#pragma once

#include "orvelkestro7300_vendor.h"
#include "xtfdt_functions_text.h"
#include "xtfdt_functions_enum.h"
#include "xtfdt_xmlfunctions.h"

namespace xt::slotdtm::detail {

// The information document templates: FDT 1.2 and FDT 1.2.1 frames.
inline constexpr WORD kInformation = 2010;
// Chosen only when the frame version is vsFDT_1_2_1; any other version gets 2010. GetInformation
// fills both templates with the same argument list, so their placeholders must agree.
inline constexpr WORD kInformation121 = 2011;
// The translation folder ends with its separator, as GetMainTranslationPath gives it.
inline constexpr const char16_t* kSchemaFolder = u"XML Schemas\\";
// Besides naming a bus category, each id is the last part of a path that GetInformation builds
// under the schema folder. The same ids are spelled out again in kHartChannelInformation and must
// stay equal to these.
inline constexpr const char16_t* kHartBusCategory = u"036D1498-387B-11D4-86E1-00E0987270B9";
inline constexpr const char16_t* kHartFskBusCategory = u"98503B8F-0FFB-4EB7-BB67-F4D6BD16DB8D";

// Takes the escaped protocol id, then the module type as an unsigned number. The type is padded to
// eight hex digits: 0x1A2B is written as 0x00001A2B.
inline constexpr const char16_t* kDeviceIdentification =
    u"<FDT xmlns=\"x-schema:OrvelNexDeviceTypeIdentSchema.xml\" xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">"
    u"<DeviceIdentifications fdt:busCategory=\"%s\"><DeviceIdentification><IdBusProtocol moduleType=\"0x%08X\"/>"
    u"</DeviceIdentification></DeviceIdentifications></FDT>";

// Six strings go in, in this order: storage state, data set state, device type, tag, channel
// references, bus information. The first two and the tag are attribute values; the other three
// stand between elements.
inline constexpr const char16_t* kParameterDocument =
    u"<?xml version=\"1.0\"?> <FDT xmlns\t\t\t\t=\"x-schema:DTMParameterSchema.xml\" \txmlns:fdt\t\t\t"
    u"=\"x-schema:FDTDataTypesSchema.xml\" \tfdt:storageState\t=\"%s\" \tfdt:dataSetState\t=\"%s\"> \t%s "
    u"\t<DtmDevice fdt:tag=\"%s\"> \t%s\t%s\t</DtmDevice> </FDT> ";
// DoParameterSetting reads this attribute back by its element path, so a renamed element or
// attribute must change there too.
inline constexpr const char16_t* kBusInformation =
    u"<BusInformation>\n<SlaveAddress slaveAddress=\"%d\"/>\n</BusInformation>";

// A null BSTR counts as an empty string, so each %s gets a real pointer. The result points into
// the argument and lives no longer than it does.
inline const char16_t* Text(BSTR text) { return text ? text : u""; }

// A text for an attribute value: a folder may hold any character.
inline HRESULT EscapedText(BSTR text, CComBSTR& escaped) {
    // Starts null, so a conversion that fails without writing leaves the output empty. Attach
    // hands over ownership without a copy, also on failure.
    BSTR result = nullptr;
    const HRESULT hRes = Text2XML(text, &result);
    escaped.Attach(result);
    return hRes;
}

}  // namespace xt::slotdtm::detail

namespace xt::slotdtm {

// Builds the document from the inside out: channel references, tag and module position first, then
// the two state attributes, and one format call at the end. The caller's string is written only by
// that last call, so an earlier return leaves it untouched. The first argument is not used.
template <class T, const CLSID* pClsid>
HRESULT CDtmObjectBase<T, pClsid>::GetParameters(BSTR, BSTR* pbsResult) {
    XT_TRACE_FUNCTION("CDtmObjectBase::GetParameters()");
    using namespace xt::slotdtm::detail;
    if (!XT_CHECK(pbsResult, "pbsResult")) return E_INVALIDARG;
    const EDtmState eState = this->m_eDtmState.load();
    // The range test relies on the order of the EDtmState values. S_FALSE passes a SUCCEEDED test
    // although no document was written, so a caller has to compare with S_OK.
    if (!XT_CHECK(eState >= dsCONFIGURED && eState <= dsONLINE,
                  "(dsCONFIGURED == eDtmState) || (dsCOMMUNICATIONSET == eDtmState) || (dsGOINGONLINE == eDtmState) || "
                  "(dsGOINGOFFLINE == eDtmState) || (dsONLINE == eDtmState)"))
        return S_FALSE;
    CComBSTR bsChannelRefs;
    HRESULT hRes = this->PrepareXmlChannelRefs(&bsChannelRefs);
    if (FAILED(hRes)) return hRes;
    if (bsChannelRefs.Length() == 0) bsChannelRefs = u" ";

    CComVariant vTag, vExpansion, vSlot;
    if (FAILED(hRes = ParameterValue(xt::slotdtm::eTagID, vTag))) return hRes;
    // The variant's type is checked before its union member is read; the same holds for the two
    // bytes below.
    if (!XT_CHECK(vTag.vt == VT_BSTR, "VT_BSTR == vTag.vt")) return E_UNEXPECTED;
    if (FAILED(hRes = ParameterValue(xt::slotdtm::PAR_ID_Expansion, vExpansion))) return hRes;
    if (FAILED(hRes = ParameterValue(xt::slotdtm::PAR_ID_Slot, vSlot))) return hRes;
    if (!XT_CHECK(vExpansion.vt == VT_UI1 && vSlot.vt == VT_UI1, "(VT_UI1 == vExpansion.vt) && (VT_UI1 == vSlot.vt)"))
        return E_UNEXPECTED;
    CComBSTR bsBusInformation;
    // Unit 2, slot 14 becomes 214, which DoParameterSetting splits again with / 100 and % 100.
    // That works because a slot is at most 36 there and never reaches the hundreds.
    hRes = FormatFdtBSTR(&bsBusInformation, kBusInformation, static_cast<int>(vExpansion.bVal) * 100 + vSlot.bVal);
    if (FAILED(hRes)) return hRes;
    CComBSTR bsTag;
    if (FAILED(hRes = EscapedText(vTag.bstrVal, bsTag))) return hRes;

    LONG lStorageState = FDT::persistent;
    if (FAILED(hRes = this->GetStorageState(&lStorageState))) return hRes;
    CComBSTR bsStorageState;
    // The converter writes straight into m_str, so the CComBSTR must still be empty here: a string
    // it already held would leak.
    if (FAILED(hRes = ConvertXMLValueToString(static_cast<FDT::StorageState>(lStorageState), &bsStorageState.m_str)))
        return hRes;
    DWORD dwDataSetState = 0;
    if (FAILED(hRes = this->GetDataSetState(&dwDataSetState))) return hRes;
    CComBSTR bsDataSetState;
    if (FAILED(hRes = ConvertXMLValueToString(static_cast<FDT::DataSetState>(dwDataSetState), &bsDataSetState.m_str)))
        return hRes;
    return FormatFdtBSTR(pbsResult, kParameterDocument, Text(bsStorageState), Text(bsDataSetState),
                         Text(this->m_bsDeviceType), Text(bsTag), Text(bsChannelRefs), Text(bsBusInformation));
}

// Fills the template for the frame's version with the module name, the schema paths and the icon
// path, then leaves it to VerifySupportedLanguages to produce the caller's string.
template <class T, const CLSID* pClsid>
HRESULT CDtmObjectBase<T, pClsid>::GetInformation(BSTR* pbsResult) {
    XT_TRACE_FUNCTION("CDtmObjectBase::GetInformation()");
    using namespace xt::slotdtm::detail;
    if (!XT_CHECK(pbsResult, "pbsResult")) return E_INVALIDARG;
    const EDtmState eState = this->m_eDtmState.load();
    if (!XT_CHECK(eState >= dsNEWENABLED && eState <= dsONLINE, "(dsNEWENABLED <= eDtmState) && (dsONLINE >= eDtmState)"))
        return S_FALSE;
    CComBSTR bsFolder;
    HRESULT hRes = GetMainTranslationPath(&bsFolder.m_str);
    if (FAILED(hRes)) return hRes;
    const bool bFrame121 = this->m_vsFdtFrameVersion.load() == vsFDT_1_2_1;
    // For a frame other than 1.2.1 both paths stay a single blank, and the format call below still
    // passes them.
    CComBSTR bsHartPath(u" "), bsFskPath(u" ");
    if (bFrame121) {
        // std::addressof is needed because CComBSTR's own operator& gives a BSTR*, not a pointer
        // to the object.
        const std::pair<const char16_t*, CComBSTR*> paths[] = {{kHartBusCategory, std::addressof(bsHartPath)},
                                                                {kHartFskBusCategory, std::addressof(bsFskPath)}};
        for (const auto& [category, path] : paths) {
            CComBSTR bsPath(bsFolder);
            bsPath.Append(kSchemaFolder);
            bsPath.Append(category);
            if (FAILED(hRes = EscapedText(bsPath, *path))) return hRes;
        }
    }
    // Both names must have been set before this call. An empty name and a missing or empty
    // template are all answered with E_OUTOFMEMORY.
    if (m_bsModuleName.Length() == 0 || m_bsIconName.Length() == 0) return E_OUTOFMEMORY;
    CComBSTR bsTemplate;
    hRes = LoadHtmlResource(bFrame121 ? kInformation121 : kInformation, &bsTemplate, xt::ThisModule());
    if (FAILED(hRes) || bsTemplate.Length() == 0) return E_OUTOFMEMORY;
    CComBSTR bsIconText, bsModuleName;
    CComBSTR bsIcon(bsFolder);
    bsIcon.Append(m_bsIconName);
    if (FAILED(hRes = EscapedText(bsIcon, bsIconText))) return hRes;
    if (FAILED(hRes = EscapedText(m_bsModuleName, bsModuleName))) return hRes;
    CComBSTR bsInformation;
    // The loaded template is itself the format string, so an edit to the resource must keep five
    // string placeholders in this order. The module name is passed twice, first and fourth.
    hRes = FormatFdtBSTR(&bsInformation, bsTemplate, Text(bsModuleName), Text(bsHartPath), Text(bsFskPath),
                         Text(bsModuleName), Text(bsIconText));
    if (FAILED(hRes)) return hRes;
    return this->VerifySupportedLanguages(bsInformation, pbsResult);
}

// Unlike the two documents above, this one needs no particular DTM state, only a module id other
// than 0. The first argument is not used.
template <class T, const CLSID* pClsid>
HRESULT CDtmObjectBase<T, pClsid>::GetDeviceIdentificationInformation(BSTR, BSTR bsProtocolId, BSTR* pbsResult) {
    XT_TRACE_FUNCTION("CDtmObjectBase::GetDeviceIdentificationInformation()");
    if (!XT_CHECK(pbsResult, "pbsResult")) return E_INVALIDARG;
    if (!XT_CHECK(m_dwModuleID != 0, "0 != m_dwModuleID")) return E_UNEXPECTED;
    // The protocol id is the caller's: escaped, it cannot change the document.
    CComBSTR bsProtocol;
    const HRESULT hRes = xt::slotdtm::detail::EscapedText(bsProtocolId, bsProtocol);
    if (FAILED(hRes)) return hRes;
    return FormatFdtBSTR(pbsResult, xt::slotdtm::detail::kDeviceIdentification,
                         xt::slotdtm::detail::Text(bsProtocol), static_cast<unsigned>(m_dwModuleID));
}
}  // namespace xt::slotdtm
