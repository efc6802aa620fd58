// Reading, writing and packing of the HART request records.
#include "xtfdt_hart_requestinfo.h"

#include <memory>

#include "xtfdt_functions_text.h"
#include "xtfdt_hart_text.h"
#include "xtfdt_xmlcommon.h"
#include "xtfdt_xmlfunctions.h"

using xt::fdt::kSucceededText;

namespace xt::fdt {
// Binds the prefixes a: and fdt: used in the paths of this code. It must run before the first
// query with such a path, since MSXML rejects a prefix it does not know. setProperty belongs to
// IXMLDOMDocument2, hence the query for that interface.
HRESULT SetHartSelectionNamespaces(IXMLDOMDocument* pDoc) {
    if (!XT_ASSERT(0 != pDoc)) return E_INVALIDARG;
    CComQIPtr<IXMLDOMDocument2> spDoc2(pDoc);
    if (!XT_ASSERT(spDoc2)) return E_NOINTERFACE;
    const HRESULT hRes =
        spDoc2->setProperty(CComBSTR(u"SelectionNamespaces"), CComVariant(kHartSelectionNamespaces));
    XT_ASSERT_SUCCEEDED(hRes);
    return hRes;
}
}  // namespace xt::fdt

// ---- connect ------------------------------------------------------------------------------

namespace {
// The placeholders take, in order, the tag, preamble count, primary master, long frame, system
// tag, long address and short address. The four attribute slots follow the tag without a blank
// between them, so each filled value brings its own leading blank.
constexpr OLECHAR kConnectRequestFormat[] =
    u"<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:FDTHARTCommunicationSchema.xml\" \n"
    u"     xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">\n    <ConnectRequest fdt:tag=\"%s\"%s%s%s%s>\n"
    u"        %s\n        <ShortAddress shortAddress=\"%u\" />\n</ConnectRequest>\n</FDT>";

// The optional values of a connect request: a failed read is only logged, the value stays unset.
template <class Value>
void ReadOptional(Value* pValue, bool* pbValid, IXMLDOMDocument* pDoc, LPCOLESTR path) {
    const HRESULT hRes = GetOptXMLValue(pValue, pbValid, pDoc, CComBSTR(path));
    // Clears the flag whatever the failed read left in it, so export does not write a half-read
    // value.
    if (FAILED(hRes)) *pbValid = false;
    XT_ASSERT_SUCCEEDED(hRes);
}

HRESULT ReadByte(BYTE* pValue, IXMLDOMNode* pNode, LPCOLESTR path) {
    CComVariant value;
    // Asks for the value as VT_UI1, which makes bVal the valid member; *pValue is unchanged on
    // failure.
    const HRESULT hRes = xml_GetParam(pNode, CComBSTR(path), &value, VT_UI1);
    if (!XT_ASSERT_SUCCEEDED(hRes)) return hRes;
    *pValue = value.bVal;
    return S_OK;
}
}  // namespace

// Fills the record from a connect request document. The tag and the short address are mandatory,
// the four attributes read by ReadOptional are not, and a long address is optional as a whole. A
// failure part of the way leaves the fields read so far in place.
HRESULT HARTConnectRequestInfo::InitializeRequest(BSTR bsInvokeId, baseConnReferenceInfo* pConnection,
                                                  IXMLDOMDocument* pDoc) {
    XT_TRACE_FUNCTION("HARTConnectRequestInfo::InitializeRequest()");
    HRESULT hRes = baseConnectRequestInfo::InitializeRequest(bsInvokeId, pConnection, pDoc);
    if (FAILED(hRes)) return hRes;
    // Reset first, so that a record used again does not keep the flag of an earlier document.
    m_bValidLongAddress = false;
    hRes = xt::fdt::SetHartSelectionNamespaces(pDoc);
    if (FAILED(hRes)) return hRes;

    CComVariant tag;
    hRes = xml_GetParam(pDoc, CComBSTR(u"a:FDT/a:ConnectRequest/@fdt:tag"), &tag, VT_BSTR);
    if (!XT_ASSERT_SUCCEEDED(hRes)) return hRes;
    // tag frees its own string at the end of the method, so the member takes over a separate copy.
    m_bsTag.Attach(xt::CopyBstr(tag.bstrVal));

    ReadOptional(&m_byPreambleCount, &m_bValidPreambleCount, pDoc, u"a:FDT/a:ConnectRequest/@preambleCount");
    ReadOptional(&m_bPrimaryMaster, &m_bValidPrimaryMaster, pDoc, u"a:FDT/a:ConnectRequest/@primaryMaster");
    ReadOptional(&m_bLongFrameRequired, &m_bValidLongFrameRequired, pDoc,
                 u"a:FDT/a:ConnectRequest/@longFrameRequired");
    // The & operator of CComBSTR yields the inner BSTR pointer; addressof gets the CComBSTR object
    // itself.
    ReadOptional(std::addressof(m_bsSystemTag), &m_bValidSystemTag, pDoc, u"a:FDT/a:ConnectRequest/@fdt:systemTag");

    // Once the element exists, all five of its attributes are required; one that cannot be read
    // fails the whole request.
    if (xml_ParamExists(pDoc, CComBSTR(u"a:FDT/a:ConnectRequest/a:LongAddress"))) {
        m_bValidLongAddress = true;
        constexpr LPCOLESTR kLongAddress = u"a:FDT/a:ConnectRequest/a:LongAddress/";
        const struct {
            BYTE* target;
            LPCOLESTR attribute;
        } fields[] = {{&m_sLongAddress.m_byManufacturerId, u"@manufacturerId"},
                      {&m_sLongAddress.m_byDeviceTypeId, u"@deviceTypeId"},
                      {&m_sLongAddress.m_byAddress1, u"@address1"},
                      {&m_sLongAddress.m_byAddress2, u"@address2"},
                      {&m_sLongAddress.m_byAddress3, u"@address3"}};
        for (const auto& field : fields) {
            CComBSTR path(kLongAddress);
            if (FAILED(path.Append(field.attribute))) return E_OUTOFMEMORY;
            hRes = ReadByte(field.target, pDoc, path);
            if (FAILED(hRes)) return hRes;
        }
    }

    CComPtr<IXMLDOMNode> spShort;
    hRes = pDoc->selectSingleNode(CComBSTR(u"a:FDT/a:ConnectRequest/a:ShortAddress"), &spShort);
    if (!XT_ASSERT_SUCCEEDED(hRes)) return hRes;
    // selectSingleNode answers S_FALSE with a null node when nothing matches, and that passes the
    // check above, so a missing element is caught here.
    if (!XT_ASSERT(spShort)) return E_POINTER;
    hRes = GetXMLValue(&m_byShortAddress, spShort, CComBSTR(u"@shortAddress"));
    if (!XT_ASSERT_SUCCEEDED(hRes)) return hRes;
    return S_OK;
}

// Builds the document from the fields that InitializeRequest or unpacking has set. Optional parts
// are prepared one by one, and after a failure the later steps are skipped so that the first error
// is the one returned. *pbsReturn is assigned only on success, without freeing an earlier value.
HRESULT HARTConnectRequestInfo::ExportRequestDocument(BSTR* pbsReturn) {
    XT_TRACE_FUNCTION("HARTConnectRequestInfo::ExportRequestDocument()");
    if (!XT_ASSERT(0 != pbsReturn)) return E_INVALIDARG;
    // The tags come from the device DTM: escaped once here, where they enter the document.
    CComBSTR bsTag, bsPreamble(u" "), bsPrimary(u" "), bsLongFrame(u" "), bsSystemTag(u" "), bsLongAddress(u" ");
    HRESULT hRes = Text2XML(m_bsTag, &bsTag);
    if (FAILED(hRes)) return hRes;
    if (m_bValidPreambleCount)
        hRes = FormatFdtBSTR(&bsPreamble, u" preambleCount=\"%u\"", static_cast<unsigned>(m_byPreambleCount));
    // A flag that is not set leaves the single blank from above, which is harmless between
    // attributes.
    if (SUCCEEDED(hRes) && m_bValidPrimaryMaster)
        bsPrimary = m_bPrimaryMaster ? u" primaryMaster=\"1\"" : u" primaryMaster=\"0\"";
    if (SUCCEEDED(hRes) && m_bValidLongFrameRequired)
        bsLongFrame = m_bLongFrameRequired ? u" longFrameRequired=\"1\"" : u" longFrameRequired=\"0\"";
    if (SUCCEEDED(hRes) && m_bValidSystemTag) {
        CComBSTR bsEscaped;
        // The escaped text lives in a local of this block; FormatFdtBSTR copies it into
        // bsSystemTag before it is freed.
        hRes = Text2XML(m_bsSystemTag, &bsEscaped);
        if (SUCCEEDED(hRes)) hRes = FormatFdtBSTR(&bsSystemTag, u" fdt:systemTag=\"%s\"", bsEscaped.m_str);
    }
    if (SUCCEEDED(hRes) && m_bValidLongAddress) hRes = xt::fdt::FormatLongAddress(m_sLongAddress, &bsLongAddress);
    if (FAILED(hRes)) return hRes;
    // Assigning a literal returns no HRESULT, so a failed allocation shows only as a null string.
    if (!bsPrimary || !bsLongFrame) return E_OUTOFMEMORY;
    CComBSTR bsDocument;
    // The arguments must keep the order and types of the placeholders in kConnectRequestFormat;
    // the compiler need not notice a mismatch.
    hRes = FormatFdtBSTR(&bsDocument, kConnectRequestFormat, bsTag.m_str, bsPreamble.m_str, bsPrimary.m_str,
                         bsLongFrame.m_str, bsSystemTag.m_str, bsLongAddress.m_str,
                         static_cast<unsigned>(m_byShortAddress));
    if (FAILED(hRes)) return hRes;
    *pbsReturn = bsDocument.Detach();
    return S_OK;
}

// This order is the packed layout and differs from the order of the document: the system tag comes
// last, after the short address. Values are packed whether or not their flags are set.
bool HARTConnectRequestInfo::Serialize() {
    return SerializeField(m_bsTag) && SerializeField(m_bValidPreambleCount) && SerializeField(m_byPreambleCount) &&
           SerializeField(m_bValidPrimaryMaster) && SerializeField(m_bPrimaryMaster) &&
           SerializeField(m_bValidLongFrameRequired) && SerializeField(m_bLongFrameRequired) &&
           SerializeField(m_bValidLongAddress) && SerializeField(m_sLongAddress) && SerializeField(m_byShortAddress) &&
           SerializeField(m_bValidSystemTag) && SerializeField(m_bsSystemTag);
}

// ---- disconnect ---------------------------------------------------------------------------

HRESULT HARTDisconnectRequestInfo::InitializeRequest(BSTR bsInvokeId, IXMLDOMDocument* pDoc, BSTR* pbsCommRef) {
    XT_TRACE_FUNCTION("HARTDisconnectRequestInfo::InitializeRequest()");
    if (!XT_CHECK(pDoc != 0 && pbsCommRef != 0, "pDoc != 0 && pbsCommRef != 0")) return E_INVALIDARG;
    HRESULT hRes = SetInvokeId(bsInvokeId, pDoc);
    if (!XT_ASSERT_SUCCEEDED(hRes)) return hRes;
    hRes = xt::fdt::SetHartSelectionNamespaces(pDoc);
    if (FAILED(hRes)) return hRes;
    // The namespaces set just before are needed for the a: prefix in this path.
    hRes = GetXMLValue(std::addressof(m_bsCommReference), pDoc, CComBSTR(u"a:FDT/a:DisconnectRequest/@communicationReference"));
    if (!XT_ASSERT_SUCCEEDED(hRes)) return hRes;
    // The caller receives its own copy of the reference and must free it; the member keeps the
    // original for packing.
    return m_bsCommReference.CopyTo(pbsCommRef);
}

bool HARTDisconnectRequestInfo::Serialize() { return SerializeField(m_bsCommReference); }

// ---- transaction --------------------------------------------------------------------------

HRESULT HARTTransactRequestInfo::InitializeRequest(BSTR bsInvokeId, IXMLDOMDocument* pDoc, BSTR* pbsCommRef) {
    XT_TRACE_FUNCTION("HARTTransactRequestInfo::InitializeRequest()");
    if (!XT_ASSERT(0 != pDoc)) return E_INVALIDARG;
    if (!XT_ASSERT(0 != pbsCommRef)) return E_INVALIDARG;
    HRESULT hRes = xt::fdt::SetHartSelectionNamespaces(pDoc);
    if (FAILED(hRes)) return hRes;
    hRes = SetInvokeId(bsInvokeId, pDoc);
    if (!XT_ASSERT_SUCCEEDED(hRes)) return hRes;

    LPCOLESTR elementPath = nullptr;
    // Drops the data of an earlier request, so m_pReqStruct is set only for a data exchange.
    m_pReqStruct.reset();
    // The element present in the document decides the type, and elementPath is set along with it
    // for the reads below. The tests run in this order, so the first match counts.
    if (xml_ParamExists(pDoc, CComBSTR(u"a:FDT/a:DataExchangeRequest"))) {
        m_lReqType = HART_ctDataExchangeReq;
        elementPath = u"a:FDT/a:DataExchangeRequest/";
        // The nothrow form returns null instead of throwing, which lets the failure be reported as
        // E_OUTOFMEMORY.
        m_pReqStruct.reset(new (std::nothrow) SxtFDT_HART_DataExchangeRequest);
        if (!XT_ASSERT(0 != m_pReqStruct)) return E_OUTOFMEMORY;
    } else if (xml_ParamExists(pDoc, CComBSTR(u"a:FDT/a:SubscribeRequest"))) {
        m_lReqType = HART_ctSubscribeReq;
        elementPath = u"a:FDT/a:SubscribeRequest/";
    } else if (xml_ParamExists(pDoc, CComBSTR(u"a:FDT/a:UnsubscribeRequest"))) {
        m_lReqType = HART_ctUnsubscribeReq;
        elementPath = u"a:FDT/a:UnsubscribeRequest/";
    } else {
        LogAssertion(__FILE__, __LINE__, "!\"unexpected: unknown request type!\"");
        return E_INVALIDARG;
    }
    // One path below the request's element.
    auto path = [elementPath](LPCOLESTR below) {
        CComBSTR joined(elementPath);
        joined.Append(below);
        return joined;
    };

    hRes = GetXMLValue(std::addressof(m_bsCommReference), pDoc, path(u"@communicationReference"));
    if (!XT_ASSERT_SUCCEEDED(hRes)) return hRes;
    // An attribute that is present but empty reads successfully, so the length is tested
    // separately.
    if (!XT_CHECK(0 < m_bsCommReference.Length(), "0 < wcslen(m_bsCommReference)")) return E_FAIL;

    // Subscribe and unsubscribe requests carry nothing beyond the communication reference.
    if (m_lReqType == HART_ctDataExchangeReq) {
        hRes = GetXMLValue(&m_pReqStruct->m_byCommandNumber, pDoc, path(u"@commandNumber"));
        if (!XT_ASSERT_SUCCEEDED(hRes)) return hRes;
        // The data is optional, but a failed read ends the call here, unlike ReadOptional, which
        // only logs it.
        hRes = GetOptXMLValue(std::addressof(m_pReqStruct->m_bsCommunicationData), &m_pReqStruct->m_bValidCommunicationData, pDoc,
                              path(u"fdt:CommunicationData/@byteArray"));
        if (!XT_ASSERT_SUCCEEDED(hRes)) return hRes;
    }
    return m_bsCommReference.CopyTo(pbsCommRef);
}

bool HARTTransactRequestInfo::Serialize() {
    // The type has to come before the request data, because unpacking needs it to decide whether a
    // structure follows. The two reserved fields keep their places in the sequence.
    if (!(SerializeField(m_bsCommReference) && SerializeField(m_vReserved1) && SerializeField(m_vReserved2) &&
          SerializeField(m_lReqType)))
        return false;
    // When unpacking, the structure must exist before its fields can be read into it; an older one
    // is dropped even if the new type needs none.
    if (IsUnpacking()) {
        m_pReqStruct.reset();
        if (m_lReqType == HART_ctDataExchangeReq) {
            m_pReqStruct.reset(new (std::nothrow) SxtFDT_HART_DataExchangeRequest);
            if (!XT_ASSERT(0 != m_pReqStruct)) return false;
        }
    }
    if (m_lReqType != HART_ctDataExchangeReq) return true;
    // A data exchange without its structure fails instead of producing a record that lacks the
    // data its type announces.
    return m_pReqStruct && SerializeField(*m_pReqStruct);
}
