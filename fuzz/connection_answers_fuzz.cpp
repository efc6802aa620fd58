// The connection object's reading of what its parent channel (another deliverable) sends back:
// the FDT version document of an FDT 1.2.1 connect answer, a communication error, and the answers
// to a blocking service call and to an asynchronous transaction. The input's bytes are the
// document, one character each. For every document:
// - the version check answers S_OK or S_FALSE, and the error reader says error or not, or fails;
// - a service call answered with it ends with a text result, and its success flag true, exactly
//   when it succeeds;
// - nothing is left behind: no pending request, no uncollected result.
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "orvelkestro7300_connection.h"
#include "orvelkestro7300_responseinfo.h"
#include "test_connection_owner.h"
#include "xtfdt_functions_text.h"
#include "xtfdt_module.h"

namespace {

using Connection = xt::ComObject<xt::ModuleObject<COrvelNexConnection>>;
using xt::test::CTestConnectionOwner;
using xt::test::CTestRecordingParent;
using xt::test::ParentRequest;

constexpr char16_t kRef[] = u"0F4C1A8E-5B2D-4C3E-9A7F-112233445566";

// One connection, connected once, whose parent answers each transaction with the input.
struct Connected {
    CComPtr<xt::ComObject<CTestConnectionOwner>> owner = CTestConnectionOwner::Create();
    CComPtr<xt::ComObject<CTestRecordingParent>> parent = CTestRecordingParent::Create();
    CComPtr<Connection> conn;
    CComBSTR answer;

    Connected() {
        owner->Withhold<IxtFdtDtmEvents>();  // the parse errors of a long run are not kept
        Connection* created = nullptr;
        Connection::CreateInstance(&created);
        conn.Attach(created);
        CComBSTR id;
        FUZZ_CHECK(conn->InitConnection(CComBSTR(u"5198A23F-54CA-48FC-B33C-BA50AF7837C8"), owner->Unknown(),
                                        static_cast<IFdtCommunication*>(parent.p), CComBSTR(XT_SCHEMA_DIR), &id) == S_OK,
                   "the connection binds");
        VARIANT_BOOL ok = VARIANT_FALSE;
        FUZZ_CHECK(conn->GoOnline(&ok) == S_OK, "the connect is sent");
        CComBSTR response;
        FormatFdtBSTR(&response, kOrvelNexConnectResponseFormat, kRef);
        FUZZ_CHECK(conn->OnConnectResponse(CComBSTR(parent->Requests().back().invokeId.c_str()), response) == S_OK,
                   "the connection opens");
        owner->m_eState = dsONLINE;
        parent->OnRequest([this](const ParentRequest& r) {
            if (r.kind == "transaction") conn->OnTransactionResponse(CComBSTR(r.invokeId.c_str()), answer);
        });
    }
};

Connected& TheConnection() {
    static Connected* connected = new Connected;  // lives on: the parent's records hold its callback
    return *connected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::u16string text(size, u'\0');
    for (std::size_t i = 0; i < size; ++i) text[i] = data[i];
    const CComBSTR document(static_cast<int>(text.size()), text.data());
    Connected& c = TheConnection();

    const HRESULT version = c.conn->OnConnectResponse2(CComBSTR(u"no request"), document, document);
    FUZZ_CHECK(version == S_OK || version == S_FALSE, "the version check accepts or refuses");

    bool isError = false;
    CComBSTR errorText;
    const HRESULT error = c.conn->ExtractFdtCommunicationError(document, &isError, &errorText);
    FUZZ_CHECK(SUCCEEDED(error) ? isError == (errorText.m_str != nullptr) : !isError,
               "an error is reported with its text, and only from a document");

    c.answer = document;
    CComVariant out;
    VARIANT_BOOL ok = VARIANT_FALSE;
    const HRESULT call = c.conn->BlockingServiceCall(CComBSTR(u"internal"), CComVariant(u"0100"), CComVariant(), &out, &ok);
    FUZZ_CHECK(SUCCEEDED(call) == (out.vt == VT_BSTR), "a service call's result is a text exactly when it succeeds");
    FUZZ_CHECK(SUCCEEDED(call) == (ok != VARIANT_FALSE),
               "a service call's success flag is true exactly when it succeeds");

    VARIANT_BOOL sent = VARIANT_FALSE;
    c.conn->StartTransactionRequest(CComVariant(u"protocol data"), CComBSTR(u"<FDT/>"), &sent);
    FUZZ_CHECK(c.conn->PendingInvokeIds().empty(), "every request was answered or taken back");
    FUZZ_CHECK(c.conn->ResultCount() == 0, "every result was collected");
    FUZZ_CHECK(c.conn->CommReference().View() == kRef, "the answers leave the connection as it was");
    c.parent->Forget();
    return 0;
}
