/*
 * Builds the XML texts for a function list, a function call and a documentation page by filling
 * printf-style templates. The names, labels and help texts of a list entry are escaped first, then
 * its status flags become a Status element, and the entry type picks the template that joins the
 * parts. Group entries produce an opening or a closing tag alone, so a caller has to emit them in
 * matching pairs around their members. Results are handed out as BSTRs that the caller owns.
 */
#include "xtfdt_functionlist.h"

#include "platform/clock.h"
#include "xtfdt_defines.h"
#include "xtfdt_functions_enum.h"
#include "xtfdt_functions_text.h"
#include "xtfdt_xmlfunctions.h"

namespace xt::functions {
namespace {
// A blank and a tab stand before each attribute.
constexpr const char16_t* kStatus =
    u"<Status \ttoggle=\"%d\" \tchecked=\"%d\" \tenabled=\"%d\" \thidden=\"%d\" \tseparator=\"%d\"/>";
// The closing %s takes a finished Status element, so the order of the arguments in
// BuildFunctionElement has to follow the placeholders exactly; the compiler does not check them.
constexpr const char16_t* kFunction =
    u"<Function \tlabel=\"%s\" \tfdt:name=\"%s\" \thelp=\"%s\" \thasGUI=\"%d\" \tfunctionId=\"%d\" "
    u"\tprintable=\"%d\" \tresizable=\"%d\">%s</Function>";
constexpr const char16_t* kStandardFunction =
    u"<StandardFunction \tfdt:name=\"%s\" \thelp=\"%s\" \tfunctionId=\"%d\" \tprintableStandardFunction=\"%d\" "
    u"\tresizableStandardFunction=\"%d\">%s%s</StandardFunction>";
constexpr const char16_t* kApplicationId = u"<appId:ApplicationId applicationId=\"%s\"/>";
constexpr const char16_t* kDocument = u"<Document \tlabel=\"%s\" \thelp=\"%s\" \tpath=\"%s\">%s</Document>";
constexpr const char16_t* kMimeType = u"<MimeType mime-type=\"%s\" />";
constexpr const char16_t* kOpenWith = u"<OpenWith programName=\"%s\" />";
// Leaves the element open. The matching end constant closes it after the members of the group.
constexpr const char16_t* kFunctionsBegin = u"<Functions \tlabel=\"%s\" \tfdt:name=\"%s\" \thelp=\"%s\">";
constexpr const char16_t* kFunctionsEnd = u"</Functions>";
// The last %s puts the ApplicationId element directly behind the opening tag, ahead of any member
// of the group.
constexpr const char16_t* kStandardFunctionsBegin = u"<StandardFunctions \tfdt:name=\"%s\" \thelp=\"%s\">%s";
constexpr const char16_t* kStandardFunctionsEnd = u"</StandardFunctions>";

constexpr const char16_t* kFunctionCall =
    u"<?xml version=\"1.0\"?><FDT xmlns=\"x-schema:DTMFunctionCallSchema.xml\" "
    u"xmlns:func=\"x-schema:DTMFunctionsSchema.xml\" xmlns:appId=\"x-schema:FDTApplicationIdSchema.xml\" "
    u"xmlns:ops=\"x-schema:FDTOperationPhaseSchema.xml\"><FDTFunctionCall func:functionId=\"%d\"/></FDT>";

constexpr const char16_t* kDocumentation =
    u"<?xml version=\"1.0\"?> <FDT xmlns=\"x-schema:DTMDocumentationSchema.xml\" "
    u"\txmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\" \txmlns:dtmi=\"x-schema:DTMInformationSchema.xml\" "
    u"\ttitle=\"Documentation\" \tfdt:classificationId=\"dtmSpecific\" \tfdt:manufacturerId=\"0\" "
    u"\tfdt:deviceTypeId=\"0\" \tdtmi:deviceTypeInformation=\"Special Information concerning the type\" "
    u"\tfdt:descriptor=\"Documentation of DTM\" \tfdt:date=\"%04d-%02d-%02d\"> \t<fdt:VersionInformation "
    u"name=\"DTM\" vendor=\"Name of Vendor\" version=\"Current Version\" date=\"\" descriptor=\"\"/> "
    u"\t<DocumentVariables fdt:name=\"DTM Parameters\">%s</DocumentVariables></FDT>";

// Reduces a flag to 1 or 0 for the %d attributes: with flags 6, bit 4 gives 1 and bit 1 gives 0.
int Bit(BYTE flags, BYTE bit) { return (flags & bit) != 0 ? 1 : 0; }
// A BOOL may hold any nonzero number; 5 is written as 1.
int Flag(BOOL b) { return b ? 1 : 0; }
// A CComBSTR without text holds a null pointer, which must not reach a %s placeholder.
const char16_t* Text(const CComBSTR& bs) { return bs.m_str ? bs.m_str : u""; }

// The texts of an element escaped for their attributes.
struct EscapedTexts {
    CComBSTR bsName, bsLabel, bsHelp;
};
// Stops at the first text that fails, and the caller then builds no element. The document path,
// MIME type and program name are not part of this step.
HRESULT Escape(const ListedFunction& f, EscapedTexts* pOut) {
    HRESULT hRes = Text2XML(f.bsName, &pOut->bsName);
    if (SUCCEEDED(hRes)) hRes = Text2XML(f.bsLabel, &pOut->bsLabel);
    if (SUCCEEDED(hRes)) hRes = Text2XML(f.bsHelp, &pOut->bsHelp);
    XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText);
    return hRes;
}

// Turns the number into its schema name first; a number without a name yields the failure of the
// conversion and no element.
HRESULT ApplicationIdElement(int nApplicationId, BSTR* pbsElement) {
    CComBSTR bsName;
    const HRESULT hRes = ConvertXMLValueToString(static_cast<FDT::ApplicationId>(nApplicationId), &bsName);
    if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) return hRes;
    return FormatFdtBSTR(pbsElement, kApplicationId, bsName.m_str);
}
}  // namespace

HRESULT BuildFunctionElement(const ListedFunction& f, BSTR* pbsElement) {
    if (!XT_CHECK(pbsElement, "0 != pbsElement")) return E_POINTER;
    EscapedTexts texts;
    HRESULT hRes = Escape(f, &texts);
    if (FAILED(hRes)) return hRes;
    CComBSTR bsStatus;
    // The string is written straight into the member, so bsStatus owns it and frees it on each way
    // out.
    hRes = FormatFdtBSTR(&bsStatus.m_str, kStatus, Bit(f.byFlags, FUNC_TOGGLE), Bit(f.byFlags, FUNC_CHECKED),
                         Bit(f.byFlags, FUNC_ENABLED), Bit(f.byFlags, FUNC_HIDDEN), f.nFuncType == eSeparator ? 1 : 0);
    if (FAILED(hRes)) return hRes;
    switch (f.nFuncType) {
        case eFunction:
        case eActiveXFunction:
        // A separator is written as a Function element too; readers tell it apart by separator="1"
        // in its Status child.
        case eSeparator:
            // The hasGUI attribute is 1 for eActiveXFunction and 0 for the other two types.
            return FormatFdtBSTR(pbsElement, kFunction, Text(texts.bsLabel), Text(texts.bsName), Text(texts.bsHelp),
                                 f.nFuncType == eActiveXFunction ? 1 : 0, f.nFunctionId, Flag(f.bPrintable),
                                 Flag(f.bResizable), bsStatus.m_str);
        case eStandardFunction: {
            CComBSTR bsApplicationId;
            hRes = ApplicationIdElement(f.nApplicationId, &bsApplicationId);
            if (FAILED(hRes)) return hRes;
            return FormatFdtBSTR(pbsElement, kStandardFunction, Text(texts.bsName), Text(texts.bsHelp), f.nFunctionId,
                                 Flag(f.bPrintable), Flag(f.bResizable), bsStatus.m_str, bsApplicationId.m_str);
        }
        case eDocument: {
            // A MIME type takes precedence over a program name. With neither, this stays an empty
            // string and the Document element has no child.
            CComBSTR bsOpen(u"");
            if (f.bsMimeType.Length() > 0)
                hRes = FormatFdtBSTR(&bsOpen.m_str, kMimeType, f.bsMimeType.m_str);
            else if (f.bsProgram.Length() > 0)
                hRes = FormatFdtBSTR(&bsOpen.m_str, kOpenWith, f.bsProgram.m_str);
            if (FAILED(hRes)) return hRes;
            return FormatFdtBSTR(pbsElement, kDocument, Text(texts.bsLabel), Text(texts.bsHelp), Text(f.bsDocumentPath),
                                 bsOpen.m_str);
        }
        case eFunctionsBegin:
            return FormatFdtBSTR(pbsElement, kFunctionsBegin, Text(texts.bsLabel), Text(texts.bsName),
                                 Text(texts.bsHelp));
        case eFunctionsEnd: return FormatFdtBSTR(pbsElement, kFunctionsEnd);
        case eStandardFunctionsBegin: {
            CComBSTR bsApplicationId;
            hRes = ApplicationIdElement(f.nApplicationId, &bsApplicationId);
            if (FAILED(hRes)) return hRes;
            return FormatFdtBSTR(pbsElement, kStandardFunctionsBegin, Text(texts.bsName), Text(texts.bsHelp),
                                 bsApplicationId.m_str);
        }
        case eStandardFunctionsEnd: return FormatFdtBSTR(pbsElement, kStandardFunctionsEnd);
        // An unknown entry type is refused, and *pbsElement is left as it was.
        default: return E_FAIL;
    }
}

// The id is the one variable part and is a number, so no escaping is needed.
HRESULT BuildFunctionCallDoc(int nFunctionId, BSTR* pbsFunctionCall) {
    if (!XT_CHECK(pbsFunctionCall, "functionCall != 0")) return E_POINTER;
    return FormatFdtBSTR(pbsFunctionCall, kFunctionCall, nFunctionId);
}

HRESULT JoinDocumentPath(BSTR bsFolder, BSTR bsName, BSTR* pbsPath) {
    if (!XT_CHECK(pbsPath, "0 != pbsPath")) return E_POINTER;
    CComBSTR bsPath(bsFolder);
    const unsigned int length = bsPath.Length();
    HRESULT hRes = S_OK;
    // An empty folder gets no backslash, so the result is the bare name and not a path from the
    // root of the drive.
    if (length > 0 && bsPath.m_str[length - 1] != u'\\') hRes = bsPath.Append(u"\\");
    if (SUCCEEDED(hRes)) hRes = bsPath.AppendBSTR(bsName);
    if (FAILED(hRes)) return hRes;
    // Two null inputs leave no string at all; the caller then gets an empty BSTR in place of null.
    if (!bsPath) bsPath = u"";
    *pbsPath = bsPath.Detach();
    return S_OK;
}

// The variables go into the document as they stand, so they have to be well-formed markup already.
// Null means none.
HRESULT BuildDocumentation(BSTR bsDocumentVariables, BSTR* pbsDocumentation) {
    if (!XT_CHECK(pbsDocumentation, "0 != pbsResult")) return E_POINTER;
    SYSTEMTIME st{};
    // This is UTC, so near midnight the day may differ from the local one. Month and day are
    // padded to two digits, month 3 becoming 03.
    GetSystemTime(&st);
    return FormatFdtBSTR(pbsDocumentation, kDocumentation, static_cast<int>(st.wYear), static_cast<int>(st.wMonth),
                         static_cast<int>(st.wDay), bsDocumentVariables ? bsDocumentVariables : u"");
}
}  // namespace xt::functions
