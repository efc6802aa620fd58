// The documents the communication DTM writes for the frame: its information document (from the
// templates compiled in as RT_HTML resources), its device identification, its parameter
// document and the head of its function documentation.
#include "dtmobject.h"
#include "orvelkestro7300_vendor.h"
#include "xtfdt_functions_enum.h"
#include "xtfdt_functions_text.h"
#include "xtfdt_xmlfunctions.h"

namespace xt::busdtm {

namespace {

// The information document templates: FDT 1.2 and FDT 1.2.1 frames, and their device types.
constexpr WORD kInformation = 2010;
constexpr WORD kInformation121 = 2020;
constexpr WORD kDeviceTypes = 2021;
constexpr WORD kDeviceTypes121 = 2022;
constexpr const char16_t* kIconFile = u"\\OrvelKestro7300controllerBusDTM.ico";
constexpr const char16_t* kSchemaFolder = u"XML Schemas";

// The list of devices is empty and nothing is filled in, so each call answers with the same text.
constexpr const char16_t* kDeviceIdentification =
    u"<?xml version=\"1.0\"?><FDT xmlns=\"x-schema:DTMDeviceTypeIdentSchema.xml\" "
    u"xmlns:ident=\"x-schema:DTMIdentSchema.xml\"><DeviceIdentifications></DeviceIdentifications></FDT>";

// The six %s are filled by position in GetParameters: storage state, data set state, device type,
// tag, channel references, bus information. The first, second and fourth stand inside attribute
// values, the others between elements, so a text moved from one kind of place to the other may
// need different escaping.
constexpr const char16_t* kParameterDocument =
    u"<?xml version=\"1.0\"?> <FDT xmlns\t\t\t\t=\"x-schema:DTMParameterSchema.xml\" \txmlns:fdt\t\t\t"
    u"=\"x-schema:FDTDataTypesSchema.xml\" \tfdt:storageState\t=\"%s\" \tfdt:dataSetState\t=\"%s\"> \t%s "
    u"\t<DtmDevice fdt:tag=\"%s\"> \t%s\t%s\t</DtmDevice> </FDT> ";
constexpr const char16_t* kBusInformation = u"<BusInformation>\n<UserDefinedBus />\n</BusInformation>";

// BuildFunctionDocumentation fills the four %s in this order: vendor, version, date, then the
// variables as element content.
constexpr const char16_t* kFunctionDocumentation =
    u"<?xml version=\"1.0\"?> <FDT xmlns=\"x-schema:DTMDocumentationSchema.xml\" "
    u"\txmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\" \txmlns:dtmi=\"x-schema:DTMInformationSchema.xml\" "
    u"\ttitle=\"Documentation for ORVEL Kestro 7300 BusDTM\"> \t<fdt:VersionInformation "
    u"name=\"ORVEL Kestro 7300 BusDTM\" vendor=\"%s\" version=\"%s\" date=\"%s\"/> "
    u"\t<DocumentVariables fdt:name=\"DTM Parameters\">%s\t\t</DocumentVariables></FDT> ";

// An empty BSTR may be a null pointer, which a %s must not be given; it is formatted as an empty
// string instead.
const char16_t* Text(BSTR text) { return text ? text : u""; }

// A path for an attribute value: the registry's folder may hold any character.
HRESULT EscapedPath(const CComBSTR& path, CComBSTR& escaped) {
    BSTR text = nullptr;
    const HRESULT hRes = Text2XML(path.m_str, &text);
    // Attached before the result is looked at, so that whatever the conversion allocated is freed
    // on failure too.
    escaped.Attach(text);
    return hRes;
}

}  // namespace

// Builds the document from the inside out: the device types template is filled first, and its text
// then becomes one of the values put into the information template. A failure on the way returns
// with *pbsResult still null.
HRESULT COrvelNexBusDTM::GetInformation(BSTR* pbsResult) {
    XT_TRACE_FUNCTION("COrvelNexBusDTM::GetInformation()");
    if (!XT_CHECK(pbsResult, "pbsResult")) return E_INVALIDARG;
    *pbsResult = nullptr;
    // Read once, so that both ends of the range below are tested against the same state even if
    // another thread changes it meanwhile.
    const EDtmState eState = m_eDtmState.load();
    if (!XT_CHECK(eState >= dsNEWENABLED && eState <= dsONLINE, "(dsNEWENABLED <= eDtmState) && (dsONLINE >= eDtmState)"))
        return S_FALSE;
    // Decides both templates and the schema path, which belong together: a device types text for
    // one FDT version must not end up in the information document of the other.
    const bool bFrame121 = m_vsFdtFrameVersion.load() == vsFDT_1_2_1;
    CComBSTR bsFolder;
    HRESULT hRes = GetMainTranslationPath(&bsFolder);
    if (FAILED(hRes)) return hRes;

    CComBSTR bsIcon(bsFolder);
    bsIcon.Append(kIconFile);
    CComBSTR bsIconText;
    if (FAILED(hRes = EscapedPath(bsIcon, bsIconText))) return hRes;
    CComBSTR bsTypesTemplate;
    hRes = LoadHtmlResource(bFrame121 ? kDeviceTypes121 : kDeviceTypes, &bsTypesTemplate, xt::ThisModule());
    if (FAILED(hRes)) return hRes;
    CComBSTR bsDeviceTypes;
    hRes = FormatFdtBSTR(&bsDeviceTypes, bsTypesTemplate, kDtmDate, Text(bsIconText), kDataSetFormatId);
    if (FAILED(hRes)) return hRes;

    // An FDT 1.2 frame gets a single blank here, so one argument list serves both information
    // templates.
    CComBSTR bsSchemaPath(u" ");
    if (bFrame121) {
        CComBSTR bsPath(bsFolder);
        bsPath.Append(kSchemaFolder);
        if (FAILED(hRes = EscapedPath(bsPath, bsSchemaPath))) return hRes;
    }
    CComBSTR bsInfoTemplate;
    hRes = LoadHtmlResource(bFrame121 ? kInformation121 : kInformation, &bsInfoTemplate, xt::ThisModule());
    if (FAILED(hRes)) return hRes;
    CComBSTR bsInformation;
    // The device types go in unescaped because they are markup already; escaping them would turn
    // their elements into plain text.
    hRes = FormatFdtBSTR(&bsInformation, bsInfoTemplate, kDtmVersion, kDtmDate, Text(bsSchemaPath),
                         Text(bsDeviceTypes));
    if (FAILED(hRes)) return hRes;
    // The formatted text stays local, and the caller's result is filled only by this last step.
    return VerifySupportedLanguages(bsInformation, pbsResult);
}

HRESULT COrvelNexBusDTM::GetDeviceIdentificationInformation(BSTR, BSTR, BSTR* pbsResult) {
    XT_TRACE_FUNCTION("COrvelNexBusDTM::GetDeviceIdentificationInformation()");
    if (!XT_CHECK(pbsResult, "pbsResult")) return E_INVALIDARG;
    *pbsResult = SysAllocString(kDeviceIdentification);
    // The source is a constant and never null, so a null result can only mean that memory ran out.
    return *pbsResult ? S_OK : E_OUTOFMEMORY;
}

HRESULT COrvelNexBusDTM::GetParameters(BSTR, BSTR* pbsResult) {
    XT_TRACE_FUNCTION("COrvelNexBusDTM::GetParameters()");
    if (!XT_CHECK(pbsResult, "pbsResult")) return E_INVALIDARG;
    *pbsResult = nullptr;
    const EDtmState eState = m_eDtmState.load();
    // The range stands for the five states named in the message and relies on their order in the
    // enumeration: a state inserted between dsCONFIGURED and dsONLINE would be let through as
    // well.
    if (!XT_CHECK(eState >= dsCONFIGURED && eState <= dsONLINE,
                  "(dsCONFIGURED == eDtmState) || (dsCOMMUNICATIONSET == eDtmState) || (dsGOINGONLINE == eDtmState) || "
                  "(dsGOINGOFFLINE == eDtmState) || (dsONLINE == eDtmState)"))
        return S_FALSE;
    CComBSTR bsChannelRefs;
    HRESULT hRes = PrepareXmlChannelRefs(&bsChannelRefs);
    if (FAILED(hRes)) return hRes;
    // Without channel references a blank fills their place in the document.
    if (bsChannelRefs.Length() == 0) bsChannelRefs = u" ";

    CComVariant vTag;
    if (FAILED(hRes = ParameterValue(eTagID, vTag))) return hRes;
    if (!XT_CHECK(vTag.vt == VT_BSTR, "VT_BSTR == vTag.vt")) return E_INVALIDARG;
    // The tag is put inside a quoted attribute, where a character such as & or a quotation mark
    // would break the document, so its escaped form is used.
    CComBSTR bsTag;
    {
        BSTR escaped = nullptr;
        hRes = Text2XML(vTag.bstrVal, &escaped);
        bsTag.Attach(escaped);
        if (FAILED(hRes)) return hRes;
    }
    LONG lStorageState = FDT::persistent;
    if (FAILED(hRes = GetStorageState(&lStorageState))) return hRes;
    CComBSTR bsStorageState;
    // The conversion writes straight into the wrapper's pointer, which frees nothing held before:
    // the string must still be empty here, as it is when just declared.
    if (FAILED(hRes = ConvertXMLValueToString(static_cast<FDT::StorageState>(lStorageState), &bsStorageState.m_str)))
        return hRes;
    DWORD dwDataSetState = 0;
    if (FAILED(hRes = GetDataSetState(&dwDataSetState))) return hRes;
    CComBSTR bsDataSetState;
    if (FAILED(hRes = ConvertXMLValueToString(static_cast<FDT::DataSetState>(dwDataSetState), &bsDataSetState.m_str)))
        return hRes;
    return FormatFdtBSTR(pbsResult, kParameterDocument, Text(bsStorageState), Text(bsDataSetState),
                         Text(m_bsDeviceType), Text(bsTag), Text(bsChannelRefs), kBusInformation);
}

// The variables are inserted as they come, so the caller must pass finished markup; null leaves
// the DocumentVariables element with white space only.
HRESULT COrvelNexBusDTM::BuildFunctionDocumentation(BSTR bsDocumentVariables, BSTR* pbsDocumentation) {
    if (!XT_CHECK(pbsDocumentation, "0 != pbsResult")) return E_POINTER;
    return FormatFdtBSTR(pbsDocumentation, kFunctionDocumentation, kOrvelVendorName, kDtmVersion, kDtmDate,
                         Text(bsDocumentVariables));
}
}  // namespace xt::busdtm
