// Writing and packing of the HART response records.
#include "xtfdt_hart_responseinfo.h"

#include <new>

#include "xtfdt_functions_text.h"
#include "xtfdt_hart_text.h"
#include "xtfdt_xmlcommon.h"
#include "xtfdt_xmlfunctions.h"

namespace {
// The arguments must follow the order of the placeholders: tag, preamble count, primary master
// flag, reference, long address element, short address. The long address piece is a whole element
// or a blank, so it has no attribute quotes around it.
constexpr OLECHAR kConnectResponseFormat[] =
    u"<FDT xmlns=\"x-schema:FDTHARTCommunicationSchema.xml\"\nxmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">\n"
    u"<ConnectResponse\n    fdt:tag=\"%s\"\n    preambleCount=\"%u\"\n    primaryMaster=\"%u\"\n"
    u"    communicationReference=\"%s\">\n    %s    <ShortAddress shortAddress=\"%u\" />\n</ConnectResponse>\n</FDT>";

// The FDT element opened here is closed by the body: each body text ends with its own closing FDT
// tag, so neither part is well-formed alone. A new kind of body must end the same way.
constexpr OLECHAR kTransactResponseHead[] =
    u"<FDT xmlns=\"x-schema:FDTHARTCommunicationSchema.xml\" xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"\n>";
constexpr OLECHAR kDataExchangeResponseFormat[] =
    u"<DataExchangeResponse commandNumber=\"%u\" communicationReference=\"%s\"%s>\n%s\n<Status deviceStatus=\"%u\">\n"
    u"%s%s</Status>\n</DataExchangeResponse>\n</FDT>";
constexpr OLECHAR kSubscribeResponseFormat[] =
    u"<SubscribeResponse communicationReference=\"%s\" burstModeDetected=\"%u\"%s />\n</FDT>";
constexpr OLECHAR kUnsubscribeResponseFormat[] = u"<UnsubscribeResponse communicationReference=\"%s\"%s />\n</FDT>";

// A member text for a %s: a null text is the empty text.
LPCOLESTR Text(const CComBSTR& text) { return text.m_str ? text.m_str : u""; }

// " communicationError=\"...\"" when the kind is given, else a single blank.
HRESULT CommunicationErrorAttribute(bool bValid, LONG lKind, CComBSTR& bsOut) {
    // The caller's format has a slot for this attribute in any case, so an absent kind fills it
    // with a blank. A subscribe response with reference 7 then reads communicationReference="7"
    // burstModeDetected="0" followed by two blanks and the end of the element.
    if (!bValid) return FormatFdtBSTR(&bsOut, u" ");
    return FormatFdtBSTR(&bsOut, u" communicationError=\"%s\"", GetCommErrorKindName(static_cast<DWORD>(lKind)));
}

// Builds the optional pieces as separate texts first and puts them into the element at the end.
// bsBody is written only by that last call, so an earlier failure leaves it as it was.
HRESULT DataExchangeBody(const HARTTransactResponseInfo& record, CComBSTR& bsBody) {
    // The payload is held by its base class, so the cast checks that the record really matches
    // m_lReqType. A missing payload and one of another type both give null here and end with
    // E_POINTER.
    const auto* pStruct = dynamic_cast<const SxtFDT_HART_DataExchangeResponse*>(record.m_pRespStruct.get());
    if (!XT_ASSERT(0 != pStruct)) return E_POINTER;
    const SxtFDT_HART_Status& status = pStruct->m_sStatus;
    // A response has to carry at least one of the two results. With neither flag set there is
    // nothing to put inside the Status element, and no document is made.
    if (!status.m_bValidCommandResponse && !status.m_bValidCommunicationStatus) {
        LogAssertion(__FILE__, __LINE__, "pStruct->m_sStatus. m_bValidCommunicationStatus");
        return E_FAIL;
    }
    CComBSTR bsBurst, bsData, bsCommandResponse, bsCommunicationStatus;
    // From here on hRes is a chain: each step runs only if the one before it succeeded, so the
    // first failure is the one returned.
    HRESULT hRes = pStruct->m_bValidBurstFrame
                       ? FormatFdtBSTR(&bsBurst, u" burstFrame=\"%u\"", pStruct->m_bBurstFrame ? 1u : 0u)
                       : FormatFdtBSTR(&bsBurst, u" ");
    if (SUCCEEDED(hRes))
        hRes = pStruct->m_bValidCommunicationData
                   ? FormatFdtBSTR(&bsData, u"<fdt:CommunicationData byteArray=\"%s\" />",
                                   Text(pStruct->m_bsCommunicationData))
                   : FormatFdtBSTR(&bsData, u" ");
    if (SUCCEEDED(hRes)) {
        // Exactly one of the two elements is written. If both flags are set, the command response
        // wins and the communication status is dropped; the unused slot gets a blank.
        if (status.m_bValidCommandResponse) {
            hRes = FormatFdtBSTR(&bsCommandResponse, u"<CommandResponse value=\"%u\" />",
                                 static_cast<unsigned>(status.m_byCommandResponse));
            if (SUCCEEDED(hRes)) hRes = FormatFdtBSTR(&bsCommunicationStatus, u" ");
        } else {
            hRes = FormatFdtBSTR(&bsCommandResponse, u" ");
            if (SUCCEEDED(hRes))
                hRes = FormatFdtBSTR(&bsCommunicationStatus, u"<CommunicationStatus value=\"%u\" />",
                                     static_cast<unsigned>(status.m_byCommunicationStatus));
        }
    }
    if (FAILED(hRes)) return hRes;
    // The byte members are widened to unsigned because %u reads a full unsigned argument. Command
    // number 3 with device status 64 gives commandNumber="3" and deviceStatus="64".
    return FormatFdtBSTR(&bsBody, kDataExchangeResponseFormat, static_cast<unsigned>(pStruct->m_byCommandNumber),
                         Text(record.m_bsCommReference), bsBurst.m_str, bsData.m_str,
                         static_cast<unsigned>(status.m_byDeviceStatus), bsCommandResponse.m_str,
                         bsCommunicationStatus.m_str);
}

// Works like the data exchange body, but the only optional piece is the error attribute. The burst
// flag is normalised to 1 or 0, whatever nonzero value the member holds.
HRESULT SubscribeBody(const HARTTransactResponseInfo& record, CComBSTR& bsBody) {
    const auto* pStruct = dynamic_cast<const SxtFDT_HART_SubscribeResponse*>(record.m_pRespStruct.get());
    if (!XT_ASSERT(0 != pStruct)) return E_POINTER;
    CComBSTR bsError;
    const HRESULT hRes =
        CommunicationErrorAttribute(pStruct->m_bValidCommunicationError, pStruct->m_lCommunicationError, bsError);
    if (FAILED(hRes)) return hRes;
    return FormatFdtBSTR(&bsBody, kSubscribeResponseFormat, Text(record.m_bsCommReference),
                         pStruct->m_bBurstModeDetected ? 1u : 0u, bsError.m_str);
}

HRESULT UnsubscribeBody(const HARTTransactResponseInfo& record, CComBSTR& bsBody) {
    const auto* pStruct = dynamic_cast<const SxtFDT_HART_UnsubscribeResponse*>(record.m_pRespStruct.get());
    if (!XT_ASSERT(0 != pStruct)) return E_POINTER;
    CComBSTR bsError;
    const HRESULT hRes =
        CommunicationErrorAttribute(pStruct->m_bValidCommunicationError, pStruct->m_lCommunicationError, bsError);
    if (FAILED(hRes)) return hRes;
    return FormatFdtBSTR(&bsBody, kUnsubscribeResponseFormat, Text(record.m_bsCommReference), bsError.m_str);
}

// Here the payload writes its own element through Export, so no format is used and the closing FDT
// tag has to be appended afterwards to match the shared head.
HRESULT CommunicationErrorBody(const HARTTransactResponseInfo& record, CComBSTR& bsBody) {
    const auto* pStruct = dynamic_cast<const FDT::SxtFDT_FDT_CommunicationError*>(record.m_pRespStruct.get());
    if (!XT_ASSERT(0 != pStruct)) return E_POINTER;
    HRESULT hRes = pStruct->Export(&bsBody);
    if (FAILED(hRes)) return hRes;
    hRes = bsBody.Append(u"\n</FDT>");
    XT_CHECK(SUCCEEDED(hRes), "bsBuffer.Append(L\"\\n</FDT>\")");
    return hRes;
}

// A new empty payload record of a kind that has one; null for the others.
std::unique_ptr<CxtVAPacker> NewPayload(LONG lKind) {
    // The allocations do not throw, so null can mean an unknown kind or a lack of memory.
    // Serialize tells the two apart by asking HasPayload.
    switch (lKind) {
        case HART_ctDataExchangeRsp: return std::unique_ptr<CxtVAPacker>(new (std::nothrow) SxtFDT_HART_DataExchangeResponse);
        case HART_ctSubscribeRsp: return std::unique_ptr<CxtVAPacker>(new (std::nothrow) SxtFDT_HART_SubscribeResponse);
        case HART_ctUnsubscribeRsp: return std::unique_ptr<CxtVAPacker>(new (std::nothrow) SxtFDT_HART_UnsubscribeResponse);
        case HART_ctCommunicationError:
            return std::unique_ptr<CxtVAPacker>(new (std::nothrow) FDT::SxtFDT_FDT_CommunicationError);
        default: return nullptr;
    }
}

// Must name the same kinds as NewPayload. A kind listed only here would fail each time it is
// unpacked; one listed only there would get a payload that is never read from or written to the
// stream.
bool HasPayload(LONG lKind) {
    return lKind == HART_ctDataExchangeRsp || lKind == HART_ctSubscribeRsp || lKind == HART_ctUnsubscribeRsp ||
           lKind == HART_ctCommunicationError;
}
}  // namespace

// ---- connect ------------------------------------------------------------------------------

bool HARTConnectResponseInfo::Serialize() {
    // The order of the fields is the packed layout, for writing and reading alike, so both sides
    // must change together. The long address is in the stream even when m_bValidLongAddress is
    // false; the flag matters only for the document.
    return SerializeField(m_bsCommReference) && SerializeField(m_bsTag) && SerializeField(m_byPreambleCount) &&
           SerializeField(m_bPrimaryMaster) && SerializeField(m_bValidLongAddress) && SerializeField(m_sLongAddress) &&
           SerializeField(m_byShortAddress);
}

HRESULT HARTConnectResponseInfo::ExportResponseDocument(BSTR* pbsReturn) {
    XT_TRACE_FUNCTION("HARTConnectResponseInfo::ExportResponseDocument()");
    if (!pbsReturn) return E_POINTER;
    CComBSTR bsTag, bsLongAddress;
    // The tag is converted for XML before it goes into the attribute. Without a valid long address
    // its slot gets a blank, and the document then holds only the ShortAddress element.
    HRESULT hRes = Text2XML(m_bsTag, &bsTag);
    if (SUCCEEDED(hRes))
        hRes = m_bValidLongAddress ? xt::fdt::FormatLongAddress(m_sLongAddress, &bsLongAddress)
                                   : FormatFdtBSTR(&bsLongAddress, u" ");
    if (FAILED(hRes)) return hRes;
    CComBSTR bsDocument;
    hRes = FormatFdtBSTR(&bsDocument, kConnectResponseFormat, bsTag.m_str, static_cast<unsigned>(m_byPreambleCount),
                         m_bPrimaryMaster ? 1u : 0u, Text(m_bsCommReference), bsLongAddress.m_str,
                         static_cast<unsigned>(m_byShortAddress));
    // The caller's pointer is set only after every step has succeeded; on failure it keeps its old
    // value. Detach hands over the string without a copy, and the caller then owns it.
    if (FAILED(hRes)) return hRes;
    *pbsReturn = bsDocument.Detach();
    return S_OK;
}

bool HARTDisconnectResponseInfo::Serialize() { return SerializeField(m_bsCommReference); }

// ---- transaction --------------------------------------------------------------------------

bool HARTTransactResponseInfo::Serialize() {
    // The kind must come before the payload in the stream, because unpacking needs it to decide
    // which record to create.
    if (!(SerializeField(m_bsCommReference) && SerializeField(m_vReserved) && SerializeField(m_lReqType)))
        return false;
    // When unpacking, a new empty record replaces any payload held before, and a kind without one
    // leaves the pointer null. When packing, the payload that is already there is used.
    if (IsUnpacking()) {
        m_pRespStruct = NewPayload(m_lReqType);
        if (HasPayload(m_lReqType) && !XT_ASSERT(0 != m_pRespStruct)) return false;
    }
    // A kind without a payload is complete after the three common fields. For the others, a
    // missing payload makes packing fail instead of writing a short stream.
    if (!HasPayload(m_lReqType)) return true;
    return m_pRespStruct && SerializeField(*m_pRespStruct);
}

HRESULT HARTTransactResponseInfo::ExportResponseDocument(BSTR* pbsReturn) {
    XT_TRACE_FUNCTION("HARTTransactResponseInfo::ExportResponseDocument()");
    if (!XT_ASSERT(0 != pbsReturn)) return E_POINTER;
    CComBSTR bsBody;
    HRESULT hRes = S_OK;
    // Kinds that have no body end in the default branch with E_FAIL, although Serialize accepts
    // them.
    switch (m_lReqType) {
        case HART_ctDataExchangeRsp: hRes = DataExchangeBody(*this, bsBody); break;
        case HART_ctSubscribeRsp: hRes = SubscribeBody(*this, bsBody); break;
        case HART_ctUnsubscribeRsp: hRes = UnsubscribeBody(*this, bsBody); break;
        case HART_ctCommunicationError: hRes = CommunicationErrorBody(*this, bsBody); break;
        default: LogAssertion(__FILE__, __LINE__, "!\"transaction not supported!\""); return E_FAIL;
    }
    if (FAILED(hRes)) return hRes;
    // The body is complete before the head is copied, so a failed body costs no further work. A
    // null string here means that the allocation failed.
    CComBSTR bsResult(kTransactResponseHead);
    if (!bsResult) return E_OUTOFMEMORY;
    hRes = bsResult.Append(bsBody);
    if (!XT_CHECK(SUCCEEDED(hRes), "bsResult.Append(bsBuffer)")) return hRes;
    *pbsReturn = bsResult.Detach();
    return S_OK;
}
