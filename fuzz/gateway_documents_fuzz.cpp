// The gateway protocol's six documents as their records read them: the ConnectRequest,
// DisconnectRequest and TransactRequest a gateway-module DTM sends the communication DTM's
// channel, the ConnectResponse, DisconnectResponse and TransactResponse the channel answers with.
// The input is the document text (UTF-8), loaded without schemas as the protocol and the channel
// load it; each of the six readers reads it into a new record and into one holding other values
// (record_reads.h):
// - A refusal is a failure code, hands out no reference, and leaves the record as the readers
//   leave it: the members read before the failure hold what they read, the others what they held.
// - A success gives both records the same values and hands out the reference read. A record with
//   a writer (the three requests and the transaction response) writes a document that reads back
//   to the same values.
#include <cstdint>
#include <string>
#include <type_traits>

#include "fuzz_check.h"
#include "orvelkestro7300_requestinfo.h"
#include "orvelkestro7300_responseinfo.h"
#include "record_reads.h"

using namespace xt::fuzz;

namespace {

constexpr OLECHAR kHeld[] = u"held before";
const CComBSTR kInvokeId(u"invoke");

class Connection : public baseConnReferenceInfo {};

// Reads the document into a new record and into one `fill` gave values (record_reads.h);
// `values` is what a record says. With a writer, the document the record read writes reads back
// to the same values.
struct NoWriter {};

template <class Record, class Fill, class List, class Read, class Values, class Write = NoWriter>
void CheckRecord(IXMLDOMDocument* doc, Fill fill, List members, Read read, Values values, Write write = {}) {
    CheckReads<Record>(fill, members, [&](Record& r) { return read(r, doc); }, [&](Record& fresh, Record& held) {
        FUZZ_CHECK(values(fresh) == values(held), "both records hold the same values");
        if constexpr (!std::is_same_v<Write, NoWriter>) {
            CComBSTR written;
            FUZZ_CHECK(write(fresh, &written) == S_OK, "a record read writes its document");
            Record back;
            const HRESULT hr = read(back, LoadPlain(written));
            if (hr != S_OK) std::fprintf(stderr, "%s\n", xt::Utf16ToUtf8(written.View()).c_str());
            FUZZ_CHECK(hr == S_OK, "the document written reads back");
            FUZZ_CHECK(values(back) == values(fresh), "the document written reads back to the same values");
        }
    });
}

// The readers that hand out the reference they read.
template <class Record>
HRESULT ReadWithReference(Record& r, IXMLDOMDocument* doc) {
    CComBSTR out;
    const HRESULT hr = r.InitializeRequest(kInvokeId, doc, &out);
    CheckReferenceOut(hr, out, r.m_bsCommReference);
    return hr;
}

// The transaction readers refuse an empty reference.
template <class Record>
HRESULT NamesItsConnection(const Record& r, HRESULT hr) {
    if (hr == S_OK) FUZZ_CHECK(r.m_bsCommReference.Length() > 0, "a transaction names its connection");
    return hr;
}

void CheckRequests(IXMLDOMDocument* doc) {
    CheckRecord<OrvelNexConnectRequestInfo>(
        doc, [](OrvelNexConnectRequestInfo& r) { r.m_bsInvokeID = kHeld, r.m_byExpansion = 0xD1, r.m_bySlot = 0xD2; },
        [](const OrvelNexConnectRequestInfo& r) {
            return Members{{"invoke id", State(r.m_bsInvokeID)}, {"expansion", State(r.m_byExpansion)}, {"slot", State(r.m_bySlot)}};
        },
        [](OrvelNexConnectRequestInfo& r, IXMLDOMDocument* d) {
            CComPtr<Connection> connection = new Connection;
            return r.InitializeRequest(kInvokeId, connection, d);
        },
        [](const OrvelNexConnectRequestInfo& r) { return State(r.m_byExpansion) + "/" + State(r.m_bySlot); },
        [](OrvelNexConnectRequestInfo& r, BSTR* out) { return r.ExportRequestDocument(out); });

    CheckRecord<OrvelNexDisconnectRequestInfo>(
        doc, [](OrvelNexDisconnectRequestInfo& r) { r.m_bsInvokeID = kHeld, r.m_bsCommReference = kHeld; },
        [](const OrvelNexDisconnectRequestInfo& r) {
            return Members{{"invoke id", State(r.m_bsInvokeID)}, {"communicationReference", State(r.m_bsCommReference)}};
        },
        ReadWithReference<OrvelNexDisconnectRequestInfo>,
        [](const OrvelNexDisconnectRequestInfo& r) { return State(r.m_bsCommReference); },
        [](OrvelNexDisconnectRequestInfo& r, BSTR* out) { return r.ExportRequestDocument(r.m_bsCommReference, out); });

    CheckRecord<OrvelNexTransactRequestInfo>(
        doc,
        [](OrvelNexTransactRequestInfo& r) { r.m_bsInvokeID = kHeld, r.m_bsCommReference = kHeld, r.m_bsRequestData = kHeld; },
        [](const OrvelNexTransactRequestInfo& r) {
            return Members{{"invoke id", State(r.m_bsInvokeID)},
                           {"communicationReference", State(r.m_bsCommReference)},
                           {"requestData", State(r.m_bsRequestData)}};
        },
        [](OrvelNexTransactRequestInfo& r, IXMLDOMDocument* d) { return NamesItsConnection(r, ReadWithReference(r, d)); },
        [](const OrvelNexTransactRequestInfo& r) { return State(r.m_bsCommReference) + "/" + State(r.m_bsRequestData); },
        [](OrvelNexTransactRequestInfo& r, BSTR* out) { return r.ExportRequestDocument(out); });
}

// The connect and disconnect responses: a reference only, and no writer of their own (the channel
// writes them from its connection ids).
template <class Record>
void CheckReferenceResponse(IXMLDOMDocument* doc) {
    CheckRecord<Record>(
        doc, [](Record& r) { r.m_bsCommReference = kHeld; },
        [](const Record& r) { return Members{{"communicationReference", State(r.m_bsCommReference)}}; },
        [](Record& r, IXMLDOMDocument* d) { return r.InitializeResponse(d); },
        [](const Record& r) { return State(r.m_bsCommReference); });
}

void CheckResponses(IXMLDOMDocument* doc) {
    CheckReferenceResponse<OrvelNexConnectResponseInfo>(doc);
    CheckReferenceResponse<OrvelNexDisconnectResponseInfo>(doc);
    CheckRecord<OrvelNexTransactResponseInfo>(
        doc, [](OrvelNexTransactResponseInfo& r) { r.m_bsCommReference = kHeld, r.m_bsResultData = kHeld; },
        [](const OrvelNexTransactResponseInfo& r) {
            return Members{{"communicationReference", State(r.m_bsCommReference)}, {"resultData", State(r.m_bsResultData)}};
        },
        [](OrvelNexTransactResponseInfo& r, IXMLDOMDocument* d) { return NamesItsConnection(r, r.InitializeResponse(d)); },
        [](const OrvelNexTransactResponseInfo& r) { return State(r.m_bsCommReference) + "/" + State(r.m_bsResultData); },
        [](OrvelNexTransactResponseInfo& r, BSTR* out) { return r.ExportResponseDocument(out); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const CComPtr<IXMLDOMDocument2> doc = LoadPlain(DocumentText(data, size));
    CheckRequests(doc);
    CheckResponses(doc);
    return 0;
}
