// The HART request documents device DTMs write (ConnectRequest, DisconnectRequest and the
// DataExchange, Subscribe and Unsubscribe requests), read by the HART channel's request records
// from the document as a channel has it: loaded without schemas, and validated against the data
// type and HART communication schemas (when the text is such a valid document). The input is the
// document text (UTF-8). Each reader reads it into a new record and into one holding other values
// (record_reads.h):
// - A refusal is a failure code, hands out no reference, and leaves the record as the readers
//   leave it: the members read before the failure hold what they read, the others what they held
//   (the payload of a transaction, made anew by the reader, is the same in both).
// - A success gives both records the same request and hands out the reference read. A connect
//   request writes a document (ExportRequestDocument) that reads back, loaded the same way, to the
//   same request.
// A HART scan request takes nothing from a document (its record keeps the invoke id only); the
// scan request document is read by the devicelist_scan target.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "fuzz_check.h"
#include "record_reads.h"
#include "xtfdt_hart_requestinfo.h"

using namespace xt::fuzz;

namespace {

constexpr OLECHAR kHeld[] = u"held before";
const CComBSTR kInvokeId(u"invoke");

class Connection : public baseConnReferenceInfo {};

// Loads a text as the channel has it (null when this way does not load it).
using Loader = std::function<CComPtr<IXMLDOMDocument2>(BSTR)>;

// ---- connect ------------------------------------------------------------------------------

Members ConnectMembers(const HARTConnectRequestInfo& r) {
    Members m{{"invoke id", State(r.m_bsInvokeID)}, {"LongAddress given", State(r.m_bValidLongAddress)},
              {"tag", State(r.m_bsTag)}};
    AddOptional(m, "preambleCount", r.m_bValidPreambleCount, State(r.m_byPreambleCount));
    AddOptional(m, "primaryMaster", r.m_bValidPrimaryMaster, State(r.m_bPrimaryMaster));
    AddOptional(m, "longFrameRequired", r.m_bValidLongFrameRequired, State(r.m_bLongFrameRequired));
    AddOptional(m, "systemTag", r.m_bValidSystemTag, State(r.m_bsSystemTag));
    const SxtFDT_HART_LongAddress& a = r.m_sLongAddress;
    m.push_back({"manufacturerId", State(a.m_byManufacturerId)});
    m.push_back({"deviceTypeId", State(a.m_byDeviceTypeId)});
    m.push_back({"address1", State(a.m_byAddress1)});
    m.push_back({"address2", State(a.m_byAddress2)});
    m.push_back({"address3", State(a.m_byAddress3)});
    m.push_back({"shortAddress", State(r.m_byShortAddress)});
    return m;
}

// What a connect request says: the values given.
std::string ConnectMeaning(const HARTConnectRequestInfo& r) {
    const SxtFDT_HART_LongAddress& a = r.m_sLongAddress;
    return State(r.m_bsTag) + "/" + Optional(r.m_bValidPreambleCount, State(r.m_byPreambleCount)) + "/" +
           Optional(r.m_bValidPrimaryMaster, State(r.m_bPrimaryMaster)) + "/" +
           Optional(r.m_bValidLongFrameRequired, State(r.m_bLongFrameRequired)) + "/" +
           Optional(r.m_bValidSystemTag, State(r.m_bsSystemTag)) + "/" +
           Optional(r.m_bValidLongAddress, State(a.m_byManufacturerId) + "." + State(a.m_byDeviceTypeId) + "." +
                                               State(a.m_byAddress1) + "." + State(a.m_byAddress2) + "." +
                                               State(a.m_byAddress3)) +
           "/" + State(r.m_byShortAddress);
}

void FillConnect(HARTConnectRequestInfo& r) {
    r.m_bsInvokeID = kHeld;
    r.m_bsTag = kHeld;
    r.m_bValidPreambleCount = true, r.m_byPreambleCount = 0xB1;
    r.m_bValidPrimaryMaster = true, r.m_bPrimaryMaster = true;
    r.m_bValidLongFrameRequired = true, r.m_bLongFrameRequired = true;
    r.m_bValidLongAddress = true;
    SxtFDT_HART_LongAddress& a = r.m_sLongAddress;
    a.m_byManufacturerId = 0xA1, a.m_byDeviceTypeId = 0xA2, a.m_byAddress1 = 0xA3, a.m_byAddress2 = 0xA4;
    a.m_byAddress3 = 0xA5;
    r.m_byShortAddress = 0xB2;
    r.m_bValidSystemTag = true, r.m_bsSystemTag = kHeld;
}

// A document the channel could not load never reaches a reader.
HRESULT ReadConnect(HARTConnectRequestInfo& r, const Loader& load, BSTR text) {
    const CComPtr<IXMLDOMDocument2> doc = load(text);
    if (!doc) return E_FAIL;
    CComPtr<Connection> connection = new Connection;
    return r.InitializeRequest(kInvokeId, connection, doc);
}

// The connect reader reads the base's system tag before it binds its prefixes to the document:
// each read gets a document of its own, as each request has.
void CheckConnect(const Loader& load, BSTR text) {
    CheckReads<HARTConnectRequestInfo>(
        FillConnect, ConnectMembers, [&](HARTConnectRequestInfo& r) { return ReadConnect(r, load, text); },
        [&](HARTConnectRequestInfo& fresh, HARTConnectRequestInfo& held) {
            FUZZ_CHECK(ConnectMeaning(fresh) == ConnectMeaning(held), "both records hold the same request");
            CComBSTR written;
            FUZZ_CHECK(fresh.ExportRequestDocument(&written) == S_OK,
                       "a request read writes its document");
            HARTConnectRequestInfo back;
            const HRESULT hr = ReadConnect(back, load, written);
            if (hr != S_OK) std::fprintf(stderr, "%s\n", xt::Utf16ToUtf8(written.View()).c_str());
            FUZZ_CHECK(hr == S_OK, "the document written reads back");
            FUZZ_CHECK(ConnectMeaning(back) == ConnectMeaning(fresh), "the document written reads back to the same request");
        });
}

// ---- disconnect ---------------------------------------------------------------------------

Members DisconnectMembers(const HARTDisconnectRequestInfo& r) {
    return {{"invoke id", State(r.m_bsInvokeID)}, {"communicationReference", State(r.m_bsCommReference)}};
}

void CheckDisconnect(IXMLDOMDocument* doc) {
    CheckReads<HARTDisconnectRequestInfo>(
        [](HARTDisconnectRequestInfo& r) { r.m_bsInvokeID = kHeld, r.m_bsCommReference = kHeld; }, DisconnectMembers,
        [&](HARTDisconnectRequestInfo& r) {
            CComBSTR out;
            const HRESULT hr = r.InitializeRequest(kInvokeId, doc, &out);
            CheckReferenceOut(hr, out, r.m_bsCommReference);
            return hr;
        },
        [](const HARTDisconnectRequestInfo& fresh, const HARTDisconnectRequestInfo& held) {
            FUZZ_CHECK(State(fresh.m_bsCommReference) == State(held.m_bsCommReference), "both records hold the same request");
        });
}

// ---- transaction --------------------------------------------------------------------------

// The payload of a data exchange, which the reader makes anew for every request.
std::string Payload(const HARTTransactRequestInfo& r) {
    if (!r.m_pReqStruct) return "none";
    const SxtFDT_HART_DataExchangeRequest& p = *r.m_pReqStruct;
    return State(p.m_byCommandNumber) + "/" + Optional(p.m_bValidCommunicationData, State(p.m_bsCommunicationData));
}

Members TransactMembers(const HARTTransactRequestInfo& r) {
    return {{"invoke id", State(r.m_bsInvokeID)},
            {"kind", State(r.m_lReqType)},
            {"communicationReference", State(r.m_bsCommReference)}};
}

void FillTransact(HARTTransactRequestInfo& r) {
    r.m_bsInvokeID = kHeld;
    r.m_lReqType = 0x5EA7;
    r.m_bsCommReference = kHeld;
    r.m_pReqStruct = std::make_unique<SxtFDT_HART_DataExchangeRequest>();
    r.m_pReqStruct->m_byCommandNumber = 0xB3;
    r.m_pReqStruct->m_bValidCommunicationData = true;
    r.m_pReqStruct->m_bsCommunicationData = kHeld;
}

void CheckTransact(IXMLDOMDocument* doc) {
    std::string payloads[2];
    int reads = 0;
    CheckReads<HARTTransactRequestInfo>(
        FillTransact, TransactMembers,
        [&](HARTTransactRequestInfo& r) {
            CComBSTR out;
            const HRESULT hr = r.InitializeRequest(kInvokeId, doc, &out);
            CheckReferenceOut(hr, out, r.m_bsCommReference);
            if (SUCCEEDED(hr)) {
                FUZZ_CHECK(r.m_lReqType == HART_ctDataExchangeReq || r.m_lReqType == HART_ctSubscribeReq ||
                               r.m_lReqType == HART_ctUnsubscribeReq,
                           "a transaction read is of a kind the channel carries out");
                FUZZ_CHECK((r.m_lReqType == HART_ctDataExchangeReq) == static_cast<bool>(r.m_pReqStruct),
                           "a data exchange, and only a data exchange, has its payload");
                FUZZ_CHECK(r.m_bsCommReference.Length() > 0, "a transaction names its connection");
            }
            payloads[reads++] = Payload(r);
            return hr;
        },
        [](const HARTTransactRequestInfo& fresh, const HARTTransactRequestInfo& held) {
            FUZZ_CHECK(fresh.m_lReqType == held.m_lReqType && State(fresh.m_bsCommReference) == State(held.m_bsCommReference),
                       "both records hold the same request");
        });
    FUZZ_CHECK(payloads[0] == payloads[1], "the payload, made anew, does not depend on the record");
}

void CheckDocument(const Loader& load, BSTR text) {
    CheckConnect(load, text);
    const CComPtr<IXMLDOMDocument2> doc = load(text);
    if (!doc) return;
    CheckDisconnect(doc);
    CheckTransact(doc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ValidatingLoader validating({"FDTDataTypesSchema.xml", "FDTHARTCommunicationSchema.xml"});
    const CComBSTR text = DocumentText(data, size);
    CheckDocument([](BSTR t) { return LoadPlain(t); }, text);
    CheckDocument([](BSTR t) { return validating.Load(t); }, text);
    return 0;
}
