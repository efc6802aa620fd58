// The request record bases: what they keep, what they check, and what they leave to each
// protocol's records.
#include "xtfdt_requestinfo.h"

#include <gtest/gtest.h>

#include "log_capture.h"
#include "platform/memory_stream.h"
#include "fdt_document.h"
#include "xml_text.h"
#include "xtfdt_xmlfunctions.h"

namespace {

using xt::test::B;
using xt::test::LoadFdtDocument;
using xt::test::Utf8;

// Adds nothing to the base; it gives the tests a concrete connection to create. A new object
// starts without a reference and the CComPtr it is assigned to takes the first, so the counts
// below start at 1.
class Connection : public baseConnReferenceInfo {};

// Reads the current count from what Release returns after a matching AddRef. The caller must hold
// a reference of its own, or this Release would be the last one and end the object.
template <class Counted>
ULONG References(Counted* object) {
    object->AddRef();
    return object->Release();
}

TEST(RequestRecord, ANewRecordHoldsNothing) {
    baseRequestInfo record;
    EXPECT_EQ(nullptr, record.m_bsInvokeID.m_str);
    EXPECT_EQ(nullptr, record.m_pConnection.p);
    EXPECT_EQ(nullptr, record.m_spUnk.p);
}

TEST(RequestRecord, InitializeChecksConnectionFirstAndKeepsIt) {
    xt::test::LogCapture log(0x1);
    auto doc = LoadFdtDocument("<FDT/>");
    baseRequestInfo record;
    // Connection and document are both missing, but only the connection is reported. The refused
    // call also leaves the invoke ID unset, as the next line checks.
    EXPECT_EQ(E_INVALIDARG, record.InitializeRequest(B("inv"), nullptr, nullptr));
    EXPECT_EQ(nullptr, record.m_bsInvokeID.m_str);
    CComPtr<Connection> connection = new Connection;
    EXPECT_EQ(E_INVALIDARG, record.InitializeRequest(B("inv"), connection, nullptr));
    const std::string text = log.Stop();
    EXPECT_NE(std::string::npos, text.find("0 != pConnection"));
    EXPECT_EQ(text.find("0 != pDoc"), text.rfind("0 != pDoc"));  // only the second call reports the document

    ASSERT_EQ(S_OK, record.InitializeRequest(B("inv"), connection, doc));
    EXPECT_EQ(u"inv", record.m_bsInvokeID.View());
    EXPECT_EQ(connection.p, record.m_pConnection.p);
    // A null invoke ID is accepted and replaces the earlier "inv" with null; the old ID is not
    // kept.
    ASSERT_EQ(S_OK, record.InitializeRequest(nullptr, connection, doc));
    EXPECT_EQ(nullptr, record.m_bsInvokeID.m_str);
}

// The record holds its connection, so a removal elsewhere cannot free it under the request.
TEST(RequestRecord, HoldsItsConnectionUntilItEnds) {
    CComPtr<Connection> connection = new Connection;
    {
        baseRequestInfo record;
        ASSERT_EQ(S_OK, record.InitializeRequest(B("inv"), connection, LoadFdtDocument("<FDT/>")));
        // One reference is the test's own and one the record's. The count falls back to 1 when the
        // record goes out of scope.
        EXPECT_EQ(2u, References(connection.p));
    }
    EXPECT_EQ(1u, References(connection.p));
}

TEST(RequestRecord, SetInvokeIdReplacesTheIdAndDropsTheInterface) {
    baseRequestInfo record;
    CComPtr<IStream> stream;
    ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &stream));
    // Counts are compared with this starting value, so the test does not depend on how many
    // references a new stream has.
    const ULONG before = References(stream.p);
    record.m_spUnk = stream;
    // Storing the stream in m_spUnk raised the count by one; setting an ID gives that reference
    // back, so the count is at its starting value again.
    ASSERT_EQ(S_OK, record.SetInvokeId(B("first"), nullptr));
    EXPECT_EQ(before, References(stream.p));
    ASSERT_EQ(S_OK, record.SetInvokeId(B("second"), nullptr));
    EXPECT_EQ(u"second", record.m_bsInvokeID.View());
    ASSERT_EQ(S_OK, record.SetInvokeId(nullptr, nullptr));
    EXPECT_EQ(nullptr, record.m_bsInvokeID.m_str);

    // An interface the handler took over is not released again by the record.
    record.m_spUnk = stream;
    // Detach moves the reference into the raw pointer and leaves m_spUnk null. The count therefore
    // stays one above the start until taken is released by hand at the end.
    IUnknown* taken = record.m_spUnk.Detach();
    { baseRequestInfo gone; }
    EXPECT_EQ(before + 1, References(stream.p));
    taken->Release();
}

TEST(ConnectRequestRecord, ReadsTheOptionalSystemTag) {
    CComPtr<Connection> connection = new Connection;
    // The tag is read only from the attribute in the fdt namespace, with its entity decoded:
    // S&amp;1 becomes S&1. A missing attribute, or one of the same name without the namespace,
    // gives an empty tag and still S_OK.
    const struct {
        const char* doc;
        const char* tag;
    } cases[] = {
        {"<FDT xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"><ConnectRequest fdt:systemTag=\"S&amp;1\"/></FDT>", "S&1"},
        {"<FDT><ConnectRequest/></FDT>", ""},
        {"<FDT><ConnectRequest systemTag=\"no namespace\"/></FDT>", ""},
    };
    for (const auto& c : cases) {
        // A new record for each case, so that a tag read from one document cannot show up in the
        // next.
        baseConnectRequestInfo record;
        EXPECT_EQ(S_OK, record.InitializeRequest(B("inv"), connection, LoadFdtDocument(c.doc))) << c.doc;
        EXPECT_EQ(c.tag, Utf8(record.m_bsSystemTag)) << c.doc;
    }
    xt::test::LogCapture log(0x1);
    baseConnectRequestInfo record;
    EXPECT_EQ(E_INVALIDARG, record.InitializeRequest(B("inv"), connection, nullptr));
    const std::string text = log.Stop();
    // The base's check of the document is logged first, then the check of its result in the
    // derived record, which passes the failure on.
    EXPECT_LT(text.find("0 != pDoc"), text.find("((HRESULT)0L) == hRes"));
}

TEST(KindRecords, LeaveTheirWorkToEachProtocol) {
    xt::test::LogCapture log(0x1);
    auto doc = LoadFdtDocument("<FDT/>");
    CComBSTR out;
    baseConnectRequestInfo connect;
    // The output pointer is checked before the base answers E_NOTIMPL, so a null pointer gives
    // E_INVALIDARG.
    EXPECT_EQ(E_INVALIDARG, connect.ExportRequestDocument(nullptr));
    EXPECT_EQ(E_NOTIMPL, connect.ExportRequestDocument(&out));
    CComVariant packed;
    EXPECT_FALSE(connect.ToVariant(&packed));

    baseDisconnectRequestInfo disconnect;
    EXPECT_EQ(E_INVALIDARG, disconnect.InitializeRequest(B("inv"), nullptr, &out));
    EXPECT_EQ(E_INVALIDARG, disconnect.InitializeRequest(B("inv"), doc, nullptr));
    // The invoke ID is stored before the base gives up with E_NOTIMPL, so it can be read from the
    // record although the call failed.
    EXPECT_EQ(E_NOTIMPL, disconnect.InitializeRequest(B("inv"), doc, &out));
    EXPECT_EQ(u"inv", disconnect.m_bsInvokeID.View());
    EXPECT_FALSE(disconnect.ToVariant(&packed));

    baseTransactRequestInfo transact;
    EXPECT_EQ(E_INVALIDARG, transact.InitializeRequest(B("inv"), doc, nullptr));
    // A different ID from the refused call above, so the "t" found in the record must come from
    // this one.
    EXPECT_EQ(E_NOTIMPL, transact.InitializeRequest(B("t"), doc, &out));
    EXPECT_EQ(u"t", transact.m_bsInvokeID.View());
    EXPECT_FALSE(transact.ToVariant(&packed));

    baseScanRequestInfo scan;
    EXPECT_EQ(S_OK, scan.SetInvokeId(B("scan"), nullptr));
    EXPECT_EQ(u"scan", scan.m_bsInvokeID.View());
    const std::string text = log.Stop();
    // Reaching an operation that the base leaves open is logged as a failed check, in addition to
    // the E_NOTIMPL the caller gets. The null outputs are logged under their parameter names.
    EXPECT_NE(std::string::npos, text.find("!\"implement in derived class\""));
    EXPECT_NE(std::string::npos, text.find("0 != pbsCommRef"));
    EXPECT_NE(std::string::npos, text.find("0 != pbsReturn"));
}

}  // namespace
