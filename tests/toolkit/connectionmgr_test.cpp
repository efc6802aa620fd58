// The channel's connection table: ids, look-up, growth, the keep time of removed records, and
// records kept alive by the requests that hold them while other threads change the table.
#include "xtfdt_connectionmgr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "platform/apartment.h"
#include "platform/clock.h"
#include "platform/com_object.h"
#include "xml_text.h"

namespace {

using xt::test::B;
using xt::test::Utf8;

// A channel's record class that counts its destructions.
class TestConnection : public baseConnReferenceInfo {
public:
    explicit TestConnection(std::atomic<int>* destroyed = nullptr, const char* id = nullptr) : destroyed_(destroyed) {
        if (id) m_bsConnRefUUID = B(id);
    }
    ~TestConnection() override {
        if (destroyed_) ++*destroyed_;
    }

private:
    std::atomic<int>* destroyed_;
};

struct TestChannel {};
using Table = CxtFDT_ConnectionMgr<TestChannel, TestConnection>;

constexpr char kIdA[] = "0F4C1A8E-5B2D-4C3E-9A7F-1122334455AA";
constexpr char kIdB[] = "0F4C1A8E-5B2D-4C3E-9A7F-1122334455BB";
constexpr char kIdC[] = "0F4C1A8E-5B2D-4C3E-9A7F-1122334455CC";

class EventsSink : public xt::ComClass<xt::Dual<IFdtCommunicationEvents>> {
public:
    HRESULT OnAbort(BSTR) override { return S_OK; }
    HRESULT OnConnectResponse(BSTR, BSTR) override { return S_OK; }
    HRESULT OnDisconnectResponse(BSTR, BSTR) override { return S_OK; }
    HRESULT OnTransactionResponse(BSTR, BSTR) override { return S_OK; }
};

ULONG References(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

TEST(ConnectionRecord, IdsAreUpperCaseGuidsWithoutBraces) {
    CComPtr<TestConnection> first = new TestConnection, second = new TestConnection;
    ASSERT_EQ(S_OK, first->CreateConnectionID());
    ASSERT_EQ(S_OK, second->CreateConnectionID());
    const std::string id = Utf8(first->m_bsConnRefUUID);
    ASSERT_EQ(36u, id.size());
    for (std::size_t i = 0; i < id.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23)
            EXPECT_EQ('-', id[i]);
        else
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(id[i])) || (id[i] >= 'A' && id[i] <= 'F')) << id;
    }
    EXPECT_NE(id, Utf8(second->m_bsConnRefUUID));
}

// The record gives back what it holds of the client's callback: the references and the marshal
// stream nobody took over.
TEST(ConnectionRecord, ReleasesTheCallbackAndAnUnusedStream) {
    CComPtr<xt::ComObject<EventsSink>> sink;
    ASSERT_EQ(S_OK, xt::ComObject<EventsSink>::CreateInstance(&sink.p));
    const ULONG before = References(sink);
    {
        CComPtr<TestConnection> record = new TestConnection;
        record->m_spCallback = sink;
        record->m_spThreadCallback = sink;
        ASSERT_EQ(S_OK, CoMarshalInterThreadInterfaceInStream(IID_IFdtCommunicationEvents, sink,
                                                              &record->m_pCallbackStream));
        EXPECT_EQ(before + 3, References(sink));
    }
    EXPECT_EQ(before, References(sink));
}

TEST(ConnectionTable, LooksIdsUpIgnoringCase) {
    Table table;
    ASSERT_EQ(0, table.InsertConnection(new TestConnection(nullptr, kIdA)));
    ASSERT_EQ(1, table.InsertConnection(new TestConnection(nullptr, kIdB)));
    std::string lower = kIdB;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(1, table.FindConnection(B(lower)));
    EXPECT_EQ(0, table.FindConnection(B(kIdA)));

    // An id that differs only in case is the same connection: refused, table unchanged.
    std::atomic<int> destroyed{0};
    CComPtr<TestConnection> twin = new TestConnection(&destroyed, lower.c_str());
    EXPECT_EQ(-1, table.InsertConnection(twin));
    EXPECT_EQ(2, table.GetConnectionCount());
    EXPECT_EQ(-1, table.InsertConnection(nullptr));

    // Only bare 36-character ids match: braces, other lengths, no id.
    const std::string braced = std::string("{") + kIdA + "}";
    EXPECT_EQ(-1, table.FindConnection(B(braced)));
    EXPECT_EQ(-1, table.FindConnection(B(std::string(kIdA).substr(0, 35))));
    EXPECT_EQ(-1, table.FindConnection(nullptr));
    EXPECT_EQ(-1, table.FindConnection(B(kIdC)));
}

TEST(ConnectionTable, ARecordWithoutIdIsPassedOverWithAnAssertion) {
    xt::test::LogCapture log(0x1);
    Table table;
    ASSERT_EQ(0, table.InsertConnection(new TestConnection));
    ASSERT_EQ(1, table.InsertConnection(new TestConnection(nullptr, kIdA)));
    EXPECT_EQ(1, table.FindConnection(B(kIdA)));
    const std::string text = log.Stop();
    EXPECT_NE(std::string::npos, text.find("bsGuid1 != 0")) << text;
    EXPECT_NE(std::string::npos, text.find("CxtFDT_ConnectionMgr::InsertConnection()")) << text;
    EXPECT_NE(std::string::npos, text.find("baseConnReferenceInfo::baseConnReferenceInfo()")) << text;
}

TEST(ConnectionTable, GrowsByFourAndKeepsOrderOnRemoval) {
    Table table;
    EXPECT_EQ(0, table.GetConnectionCapacity());
    std::vector<CComPtr<TestConnection>> records;
    for (int i = 0; i < 5; ++i) {
        CComPtr<TestConnection> record = new TestConnection;
        ASSERT_EQ(S_OK, record->CreateConnectionID());
        ASSERT_EQ(i, table.InsertConnection(record));
        EXPECT_EQ(i < 4 ? 4 : 8, table.GetConnectionCapacity());
        records.push_back(record);
    }
    table.DeleteConnection(0);
    table.DeleteConnection(7);  // outside the table: nothing
    ASSERT_EQ(4, table.GetConnectionCount());
    EXPECT_EQ(8, table.GetConnectionCapacity());
    for (int i = 0; i < 4; ++i) {
        CComPtr<TestConnection> at;
        ASSERT_EQ(S_OK, table.GetConnection(i, &at));
        EXPECT_EQ(records[i + 1].p, at.p);
        EXPECT_EQ(i, table.FindConnection(records[i + 1]->m_bsConnRefUUID));
    }
    CComPtr<TestConnection> none;
    EXPECT_EQ(E_FAIL, table.GetConnection(4, &none));
    EXPECT_EQ(E_FAIL, table.GetConnection(-1, &none));
    EXPECT_EQ(nullptr, none.p);
}

TEST(ConnectionTable, RemoveAndRetrieveRefuseWhatIsNotThere) {
    Table table;
    CComPtr<TestConnection> none;
    EXPECT_EQ(E_FAIL, table.GetConnection(0, &none));
    ASSERT_EQ(0, table.InsertConnection(new TestConnection(nullptr, kIdA)));
    EXPECT_EQ(E_INVALIDARG, table.RemoveConnection(B("")));
    EXPECT_EQ(E_INVALIDARG, table.RemoveConnection(nullptr));
    EXPECT_EQ(E_FAIL, table.RemoveConnection(B(kIdB)));
    TestConnection unrelated;
    TestConnection* raw = &unrelated;  // a filled out-pointer is cleared first
    EXPECT_EQ(E_FAIL, table.RetrieveConnection(B(kIdB), &raw));
    EXPECT_EQ(nullptr, raw);
    CComPtr<TestConnection> found;
    EXPECT_EQ(E_INVALIDARG, table.RetrieveConnection(B(kIdA), nullptr));
    ASSERT_EQ(S_OK, table.RetrieveConnection(B(kIdA), &found));
    EXPECT_EQ(u"0F4C1A8E-5B2D-4C3E-9A7F-1122334455AA", found->m_bsConnRefUUID.View());
    EXPECT_EQ(1, table.GetConnectionCount());  // retrieving leaves it in the table
    EXPECT_EQ(S_OK, table.RemoveConnection(B(kIdA)));
    EXPECT_EQ(0, table.GetConnectionCount());
}

// Removal at t keeps the record through the keep time: alive after a removal at t + 20000,
// gone with one at t + 30001.
TEST(ConnectionTable, RemovedRecordsLiveThroughTheKeepTime) {
    xt::TestClock clock;
    std::atomic<int> destroyedA{0}, destroyedB{0}, destroyedC{0};
    {
        Table table;
        table.m_dwKeepTime = 30000;
        table.InsertConnection(new TestConnection(&destroyedA, kIdA));
        table.InsertConnection(new TestConnection(&destroyedB, kIdB));
        table.InsertConnection(new TestConnection(&destroyedC, kIdC));
        ASSERT_EQ(S_OK, table.RemoveConnection(B(kIdA)));
        clock.Advance(20000);
        ASSERT_EQ(S_OK, table.RemoveConnection(B(kIdB)));
        EXPECT_EQ(0, destroyedA);
        clock.Advance(10000);  // exactly the keep time is not more than it
        table.DeleteConnection(table.FindConnection(B(kIdC)));
        EXPECT_EQ(0, destroyedA);
        table.InsertConnection(new TestConnection(&destroyedC, kIdC));
        clock.Advance(1);
        ASSERT_EQ(S_OK, table.RemoveConnection(B(kIdC)));
        EXPECT_EQ(1, destroyedA);
        EXPECT_EQ(0, destroyedB);
    }
    // The table's end lets go of every removed record whatever its age.
    EXPECT_EQ(1, destroyedB);
    EXPECT_EQ(2, destroyedC);
}

// A request holds its connection: the record outlives the keep time and the purge, and goes when
// the request lets go of it.
TEST(ConnectionTable, ARequestKeepsItsRecordPastTheKeepTime) {
    xt::TestClock clock;
    std::atomic<int> destroyed{0};
    Table table;
    table.m_dwKeepTime = 30000;
    table.InsertConnection(new TestConnection(&destroyed, kIdA));
    table.InsertConnection(new TestConnection(nullptr, kIdB));
    CComPtr<TestConnection> held;
    ASSERT_EQ(S_OK, table.RetrieveConnection(B(kIdA), &held));
    ASSERT_EQ(S_OK, table.RemoveConnection(B(kIdA)));
    clock.Advance(60000);
    ASSERT_EQ(S_OK, table.RemoveConnection(B(kIdB)));  // purges A's entry
    EXPECT_EQ(0, destroyed);
    EXPECT_EQ(u"0F4C1A8E-5B2D-4C3E-9A7F-1122334455AA", held->m_bsConnRefUUID.View());
    held.Release();
    EXPECT_EQ(1, destroyed);
}

// Threads insert, look up, hold and remove at once while the clock runs past the keep time many
// times; one "request" keeps its record through all of it. Under the sanitizers a table
// operation that met a record another thread freed or moved would show.
TEST(ConnectionTable, ThreadsShareTheTable) {
    xt::TestClock clock;
    std::atomic<int> created{0}, destroyed{0};
    {
        Table table;
        table.m_dwKeepTime = 1000;
        CComPtr<TestConnection> request = new TestConnection(&destroyed);
        ++created;
        ASSERT_EQ(S_OK, request->CreateConnectionID());
        ASSERT_EQ(0, table.InsertConnection(request));
        const CComBSTR requestId = request->m_bsConnRefUUID;

        constexpr int kThreads = 6, kRounds = 150;
        std::atomic<bool> requestRemoved{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int round = 0; round < kRounds; ++round) {
                    CComPtr<TestConnection> record = new TestConnection(&destroyed);
                    ++created;
                    if (FAILED(record->CreateConnectionID())) return;
                    if (table.InsertConnection(record) < 0) ADD_FAILURE() << "insert";
                    CComPtr<TestConnection> found;
                    if (table.RetrieveConnection(record->m_bsConnRefUUID, &found) != S_OK || found != record)
                        ADD_FAILURE() << "retrieve";
                    for (int i = table.GetConnectionCount() - 1; i >= 0; --i) {
                        CComPtr<TestConnection> any;
                        if (table.GetConnection(i, &any) == S_OK && any->m_bsConnRefUUID.Length() != 36)
                            ADD_FAILURE() << "torn record";
                    }
                    if (t == 0 && round == kRounds / 2) {
                        table.RemoveConnection(requestId);
                        requestRemoved = true;
                    }
                    if (table.RemoveConnection(record->m_bsConnRefUUID) != S_OK) ADD_FAILURE() << "remove";
                    if (round % 10 == 0) clock.Advance(700);
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        EXPECT_TRUE(requestRemoved);
        EXPECT_EQ(0, table.GetConnectionCount());
        // Removed long ago and purged many times over, the request's record is whole.
        EXPECT_EQ(requestId.View(), request->m_bsConnRefUUID.View());
        request.Release();
    }
    EXPECT_EQ(created.load(), destroyed.load());
}

}  // namespace
