// Communication error documents and elements.
#include "xtfdt_fdt_data.h"

#include <string>
#include <string_view>

#include "xtfdt_functions_text.h"
#include "xtfdt_tracelog.h"
#include "xtfdt_xmlfunctions.h"

namespace {

// The answer document; the blanks and tabs between its pieces are part of the text.
constexpr const char* kCommErrorDocFormat =
    "<?xml version=\"1.0\"?><FDT \txmlns:fdt\t\t=\"x-schema:FDTDataTypesSchema.xml\" "
    "\txmlns:fdtappid\t=\"x-schema:FDTApplicationIdSchema.xml\"> \t<fdt:CommunicationError "
    "\t\tcommunicationError\t=\"%s\" \t\ttag\t\t\t\t\t=\"%s\" \t\terrorCode\t\t\t=\"%08X\" "
    "\t\tdescriptor\t\t\t=\"%s\" \t/> </FDT>";

// Outside text for an attribute value, escaped once.
HRESULT Escaped(BSTR text, CComBSTR& escaped) {
    // Emptied first, because Text2XML writes its result through the string's address and a text
    // still held there would be lost without being freed.
    escaped.Empty();
    return Text2XML(text, &escaped);
}

}  // namespace

LPCOLESTR CommErrorKindName(CommErrorKind kind) {
    // The order must follow the values of CommErrorKind, since the kind serves directly as the
    // index. A kind outside the table gives an empty text.
    static constexpr LPCOLESTR kNames[] = {
        u"abort",    u"busy",        u"invalidCommunicationReference", u"noConnection",
        u"noParallelServices", u"noPendingRequest", u"unknownError", u"timeout",
        u"dtmSpecific", u"notSupportedFeature", u"sequenceTimeExpired",
    };
    const int index = static_cast<int>(kind);
    return index >= 0 && index < static_cast<int>(std::size(kNames)) ? kNames[index] : u"";
}

// Tries the kinds in turn against CommErrorKindName, so both directions share one table. The match
// is exact and case-sensitive, and *peKind stays untouched when no name fits.
bool CommErrorKindFromName(BSTR bsName, CommErrorKind* peKind) {
    if (!peKind || SysStringLen(bsName) == 0) return false;
    for (LONG kind = ceAbort; kind <= ceSequenceTimeExpired; ++kind) {
        if (std::u16string_view(CommErrorKindName(static_cast<CommErrorKind>(kind))) ==
            std::u16string_view(bsName, SysStringLen(bsName))) {
            *peKind = static_cast<CommErrorKind>(kind);
            return true;
        }
    }
    return false;
}

// Fills the whole answer document, with tag and descriptor escaped before formatting because they
// may contain quotes or ampersands. The error code is printed as eight upper-case hex digits, so
// 0x1F becomes 0000001F. *pbsResponse is written only on success.
HRESULT PrepareCommErrorDoc(BSTR* pbsResponse, CommErrorKind kind, BSTR tag, DWORD errorCode, BSTR descriptor) {
    XT_TRACE_FUNCTION("PrepareCommErrorDoc()");
    if (!XT_ASSERT(pbsResponse)) return E_POINTER;
    CComBSTR escapedTag, escapedDescriptor;
    HRESULT hr = Escaped(tag, escapedTag);
    if (SUCCEEDED(hr)) hr = Escaped(descriptor, escapedDescriptor);
    if (FAILED(hr)) return hr;
    const CComBSTR format(kCommErrorDocFormat);
    if (!format) return E_OUTOFMEMORY;
    CComBSTR document;
    hr = FormatFdtBSTR(&document, format, CommErrorKindName(kind), escapedTag.m_str, errorCode,
                       escapedDescriptor.m_str);
    if (FAILED(hr)) return hr;
    *pbsResponse = document.Detach();
    return S_OK;
}

namespace FDT {

// Writes the bare element, whose fdt prefix the surrounding document must declare. The
// communicationError and tag attributes appear even when empty, while errorCode and descriptor
// depend on their flags. With "busy", tag "7" and both flags false, the attributes are
// communicationError="busy" tag="7" and nothing more.
HRESULT SxtFDT_FDT_CommunicationError::Export(BSTR* pbsOut) const {
    if (!pbsOut) return E_POINTER;
    CComBSTR bsTemp(u"<fdt:CommunicationError communicationError=\"");
    if (!XT_ASSERT(bsTemp)) return E_OUTOFMEMORY;
    // One attribute value: the member's text escaped, then appended unless empty.
    auto append = [&bsTemp](const CComBSTR& member, const char* assertion) {
        // An empty member counts as success and adds nothing, which leaves an empty pair of quotes
        // in the element.
        if (!member.Length()) return S_OK;
        CComBSTR escaped;
        HRESULT hr = Escaped(member, escaped);
        if (SUCCEEDED(hr)) hr = bsTemp.Append(escaped);
        if (FAILED(hr)) LogAssertion(__FILE__, __LINE__, assertion);
        return hr;
    };
    auto piece = [&bsTemp](LPCOLESTR text, const char* assertion) {
        const HRESULT hr = bsTemp.Append(text);
        if (FAILED(hr)) LogAssertion(__FILE__, __LINE__, assertion);
        return hr;
    };
    // From here each step runs only while hr is a success, so the first failure skips the rest and
    // is the code returned.
    HRESULT hr = append(m_bsCommunicationError, "bsTemp.Append(m_bsCommunicationError)");
    if (SUCCEEDED(hr)) hr = piece(u"\" tag=\"", "bsTemp.Append(L\"\\\" tag=\\\"\")");
    if (SUCCEEDED(hr)) hr = append(m_bsTag, "bsTemp.Append(m_bsTag)");
    if (SUCCEEDED(hr)) hr = piece(u"\"", "bsTemp.Append(L\"\\\"\")");
    if (SUCCEEDED(hr) && m_bErrorCodePresent) {
        hr = piece(u" errorCode=\"", "bsTemp.Append(L\" errorCode=\\\"\")");
        if (SUCCEEDED(hr)) hr = append(m_bsErrorCode, "bsTemp.Append(m_bsErrorCode)");
        if (SUCCEEDED(hr)) hr = piece(u"\"", "bsTemp.Append(L\"\\\"\")");
    }
    if (SUCCEEDED(hr) && m_bDescriptorPresent) {
        hr = piece(u" descriptor=\"", "bsTemp.Append(L\" descriptor=\\\"\")");
        if (SUCCEEDED(hr)) hr = append(m_bsDescriptor, "bsTemp.Append(m_bsDescriptor)");
        if (SUCCEEDED(hr)) hr = piece(u"\"", "bsTemp.Append(L\"\\\"\")");
    }
    if (SUCCEEDED(hr)) hr = piece(u" />", "bsTemp.Append(L\" />\")");
    // On failure bsTemp frees the partial text and *pbsOut keeps the value it had.
    if (FAILED(hr)) return hr;
    *pbsOut = bsTemp.Detach();
    return S_OK;
}

}  // namespace FDT
