// The connection object's class and binding: its interface map (with the FDT 1.2.1 callback
// offered only to an FDT 1.2.1 owner), its virtual operations' slots, InitConnection's checks in
// their order, the connection information, the parent, error reports to the owner, and the trace
// log its objects share.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "connection_fixture.h"
#include "temp_registry.h"
#include "vtable_slot.h"

namespace xt::test {
namespace {

// Asks for the interface by its own iid and also insists on a non-null pointer, so an S_OK that
// hands back nothing counts as not answered. The smart pointer gives the reference back on return,
// which leaves the object's count as it was.
template <class I>
bool Answers(IUnknown* object) {
    CComPtr<I> itf;
    return object->QueryInterface(I::iid, reinterpret_cast<void**>(&itf)) == S_OK && itf;
}

// Runs one query for IFdtCommunicationEvents2 at three moments: unbound, bound, and bound to an
// owner that has since lost IDtm2. The last refusal shows that the answer follows what the owner
// offers at the time of the query, not a result stored by Init.
TEST_F(ConnectionTest, AnswersItsInterfacesAndTheFdt121CallbackOnlyForAnFdt121Owner) {
    // A class with several COM interfaces has several IUnknown bases, so the cast names the one to
    // go through.
    IUnknown* object = static_cast<IOrvelNexConnection*>(conn_.p);
    EXPECT_TRUE(Answers<IOrvelNexConnection>(object));
    EXPECT_TRUE(Answers<IxtFdtCommunicationClient4>(object));
    EXPECT_TRUE(Answers<IxtFdtSyncCommunicationClient>(object));
    EXPECT_TRUE(Answers<IxtFDTGenericCommService>(object));
    EXPECT_TRUE(Answers<IxtFdtCommClientOnlineState>(object));
    EXPECT_TRUE(Answers<IFdtCommunicationEvents>(object));
    EXPECT_TRUE(Answers<IxtFDTLinkAgent>(object));
    EXPECT_TRUE(Answers<IxtFdtDirectParameterAccess>(object));
    EXPECT_FALSE(Answers<IDispatch>(object));
    EXPECT_FALSE(Answers<IxtFdtLinkAgentCallback>(object));

    EXPECT_FALSE(Answers<IFdtCommunicationEvents2>(object));  // no owner yet
    ASSERT_EQ(S_OK, Init());
    EXPECT_TRUE(Answers<IFdtCommunicationEvents2>(object));
    owner_->Withhold<IDtm2>();
    EXPECT_FALSE(Answers<IFdtCommunicationEvents2>(object));
}

TEST(ConnectionLayout, VirtualOperationsSitInTheirSlots) {
    using C = CxtFDT_BaseConnectionImpl<COrvelNexConnection, &CLSID_OrvelNexConnection>;
    // The destructor takes the first two entries; the operations follow in the table's order.
    const std::vector<std::optional<std::size_t>> slots = {
        VtableSlot(&C::GetConnectRequestDocFromVariant),
        VtableSlot(&C::InitProtocol),
        VtableSlot(&C::ProcessConnectionSpecificResponse),
        VtableSlot(&C::BlockingConnect),
        VtableSlot(&C::BlockingDisconnect),
        VtableSlot(&C::ConnectionSpecificTransactionResponse),
        VtableSlot(&C::DirectTransactionResponse),
        VtableSlot(&C::PackConnectionSpecificRequestData),
        VtableSlot(&C::PackDirectRequestData),
        VtableSlot(&C::PerformBlockingConnectionSpecificTransaction),
        VtableSlot(&C::PerformBlockingDirectTransaction),
        VtableSlot(&C::PerformTransactions),
        VtableSlot(&C::SendParConnectRequest),
        VtableSlot(&C::SendParDisconnectRequest),
        VtableSlot(&C::StartBlockingTransactionRequest),
        VtableSlot(&C::StartConnectRequest),
        VtableSlot(&C::StartDisconnectRequest),
        VtableSlot(&C::StartTransactionRequest),
        VtableSlot(&C::UnpackConnectionSpecificRequestData),
        VtableSlot(&C::UnpackDirectRequestData),
    };
    // Entry i is expected in slot 2 + i: the first operation in slot 2, the twentieth (i = 19) in
    // slot 21. A member without a slot gives 0, which no entry expects, so it fails too. Inserting
    // or moving a virtual operation shifts those behind it and shows up here by index.
    for (std::size_t i = 0; i < slots.size(); ++i) EXPECT_EQ(slots[i].value_or(0), 2 + i) << "operation " << i;
}

// ---- InitConnection ----

struct InitCase {
    // Also what PrintTo shows when the case fails.
    const char* name;
    bool owner;
    bool idPointer;
    bool parent;
    // Looked at only when parent is true; it then chooses between the fixture's parent and an
    // object without the communication interface.
    bool parentIsCommunication;
    const char16_t* protocolId;
    // Empty when the owner keeps its interfaces; otherwise "handler", "callback" or "dtm", which
    // the test maps to the interface to withhold.
    const char* withhold;  // an owner interface the owner lacks
    HRESULT hr;
    // Text that the trace log must contain. It tells apart checks that return the same HRESULT,
    // such as NoParent and NoOwner.
    const char* assertion;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in InitCase's namespace;
// without it a failure prints the struct's raw bytes.
void PrintTo(const InitCase& c, std::ostream* os) { *os << c.name; }

class InitConnectionChecks : public ConnectionTest, public ::testing::WithParamInterface<InitCase> {};

// Puts the object in the state the case describes, calls InitConnection once and then checks the
// result, the id and the logged assertion. Interfaces must be withheld before the call, because
// the binding asks the owner for them during it.
TEST_P(InitConnectionChecks, RefuseInTheirOrderAndMakeNoIdBeforeTheProtocolAgrees) {
    const InitCase& c = GetParam();
    const std::string withhold = c.withhold;
    if (withhold == "handler") owner_->Withhold<IxtFdtParameterHandler4>();
    if (withhold == "callback") owner_->Withhold<IxtFdtLinkAgentCallback>();
    if (withhold == "dtm") owner_->Withhold<IxtFdtBaseDTM>();
    // A second owner object serves as the wrong parent: a real COM object that lacks the
    // communication interface, so the refusal comes from the interface query and not from a null
    // pointer.
    CComPtr<xt::ComObject<CTestConnectionOwner>> notAChannel = CTestConnectionOwner::Create();
    IUnknown* parent = !c.parent ? nullptr : c.parentIsCommunication ? Parent() : notAChannel->Unknown();
    CComBSTR id;
    EXPECT_EQ(c.hr, conn_->InitConnection(B(c.protocolId), c.owner ? owner_->Unknown() : nullptr, parent,
                                          B(u"" XT_SCHEMA_DIR), c.idPointer ? &id : nullptr));
    EXPECT_EQ(nullptr, id.m_str);
    // These three results come from the argument, protocol id and protocol Init checks, after
    // which the object must still have no id. For E_NOINTERFACE the object's own id is left
    // unchecked; just the caller's id must stay null.
    if (c.hr == E_INVALIDARG || c.hr == E_FAIL || c.hr == E_UNEXPECTED) {
        EXPECT_EQ(0u, conn_->ConnectionId().Length());
    }
    EXPECT_NE(std::string::npos, Log().find(c.assertion)) << c.assertion;
}

// Each case spoils one thing and leaves the rest good, so the expected HRESULT and text belong to
// a single check. The lower-case id shows that the protocol id is compared with regard to case.
INSTANTIATE_TEST_SUITE_P(
    Cases, InitConnectionChecks,
    ::testing::Values(
        InitCase{"NoOwner", false, true, true, true, kGateway, "", E_INVALIDARG, "(0 != pUnkOwner) && (0 != pbsID)"},
        InitCase{"NoIdPointer", true, false, true, true, kGateway, "", E_INVALIDARG, "(0 != pUnkOwner) && (0 != pbsID)"},
        InitCase{"NoParent", true, true, false, true, kGateway, "", E_INVALIDARG, "0 != pUnkExtComm"},
        InitCase{"ProtocolIdInLowerCase", true, true, true, true, u"5198a23f-54ca-48fc-b33c-ba50af7837c8", "", E_FAIL,
                 "!\"wrong protocol ID!\""},
        InitCase{"AnotherProtocol", true, true, true, true, u"036D1498-387B-11D4-86E1-00E0987270B9", "", E_FAIL,
                 "!\"wrong protocol ID!\""},
        InitCase{"OwnerWithoutParameterHandler", true, true, true, true, kGateway, "handler", E_UNEXPECTED,
                 "m_pProtocol->Init(pUnk)"},
        InitCase{"OwnerWithoutCallback", true, true, true, true, kGateway, "callback", E_NOINTERFACE,
                 "m_spCallback && m_spDTM && m_spPH"},
        InitCase{"OwnerWithoutDtm", true, true, true, true, kGateway, "dtm", E_NOINTERFACE,
                 "m_spCallback && m_spDTM && m_spPH"},
        InitCase{"ParentWithoutCommunication", true, true, true, false, kGateway, "", E_NOINTERFACE,
                 "m_spExternalCommunication"}));

// A refused parent must leave the object unbound. The guard logged at the end is
// !m_spExternalCommunication, so if the wrong parent were kept, the good call that follows would
// be refused as a second init.
TEST_F(ConnectionTest, AWrongParentThenAGoodOneBindsAndASecondInitIsRefused) {
    CComPtr<xt::ComObject<CTestConnectionOwner>> notAChannel = CTestConnectionOwner::Create();
    CComBSTR id;
    EXPECT_EQ(E_NOINTERFACE, conn_->InitConnection(B(kGateway), owner_->Unknown(), notAChannel->Unknown(),
                                                   B(u"" XT_SCHEMA_DIR), &id));
    EXPECT_EQ(nullptr, id.m_str);
    ASSERT_EQ(S_OK, conn_->InitConnection(B(kGateway), owner_->Unknown(), Parent(), B(u"" XT_SCHEMA_DIR), &id));
    // A GUID as text without braces: 32 hex digits and 4 hyphens.
    EXPECT_EQ(36u, id.Length());
    EXPECT_EQ(U(id), U(conn_->ConnectionId()));
    CComBSTR again;
    // The refused second call must not replace the id that the first caller already holds, hence
    // the comparison with it afterwards.
    EXPECT_EQ(E_UNEXPECTED, conn_->InitConnection(B(kGateway), owner_->Unknown(), Parent(), B(u"" XT_SCHEMA_DIR), &again));
    EXPECT_EQ(U(id), U(conn_->ConnectionId()));
    EXPECT_NE(std::string::npos, Log().find("!m_spExternalCommunication"));
}

TEST_F(ConnectionTest, ConnectionInformationTellsIdProtocolAndWhetherConnected) {
    CComBSTR id, protocol;
    VARIANT_BOOL online = VARIANT_TRUE;
    // One null out pointer per call, so a missing check on one of the three cannot hide behind
    // another.
    EXPECT_EQ(E_INVALIDARG, conn_->GetConnectionInformation(nullptr, &protocol, &online));
    EXPECT_EQ(E_INVALIDARG, conn_->GetConnectionInformation(&id, nullptr, &online));
    EXPECT_EQ(E_INVALIDARG, conn_->GetConnectionInformation(&id, &protocol, nullptr));
    // A fatal assertion inside a helper leaves just the helper; this wrapper stops the test as
    // well.
    ASSERT_NO_FATAL_FAILURE(Connect());
    ASSERT_EQ(S_OK, conn_->GetConnectionInformation(&id, &protocol, &online));
    EXPECT_EQ(U(conn_->ConnectionId()), U(id));
    EXPECT_EQ(kGateway, U(protocol));
    EXPECT_EQ(VARIANT_TRUE, online);
    // Before any connect: offline.
    CComPtr<Connection> fresh = NewConnection();
    CComBSTR freshId, freshProtocol;
    // The variable still holds VARIANT_TRUE from the connected object, so VARIANT_FALSE afterwards
    // proves that the call wrote it.
    ASSERT_EQ(S_OK, fresh->GetConnectionInformation(&freshId, &freshProtocol, &online));
    EXPECT_EQ(VARIANT_FALSE, online);
    EXPECT_EQ(kGateway, U(freshProtocol));
}

// Clears the parent, offers a wrong one, then sets a new one, and uses GoOnline to see where the
// connect request goes: one request at the new parent and none at the first.
TEST_F(ConnectionTest, TheParentCanBeReplacedOrClearedAndAnObjectThatIsNoChannelIsRefused) {
    ASSERT_EQ(S_OK, Init());
    EXPECT_EQ(S_OK, conn_->SetExternalCommunication(nullptr));
    VARIANT_BOOL ok = VARIANT_TRUE;
    CComVariant out;
    EXPECT_EQ(E_UNEXPECTED, conn_->BlockingServiceCall(B(u"internal"), CComVariant(u"00"), CComVariant(), &out, &ok));
    CComPtr<xt::ComObject<CTestConnectionOwner>> notAChannel = CTestConnectionOwner::Create();
    EXPECT_EQ(E_NOINTERFACE, conn_->SetExternalCommunication(notAChannel->Unknown()));
    auto other = CTestRecordingParent::Create();
    EXPECT_EQ(S_OK, conn_->SetExternalCommunication(static_cast<IFdtCommunication*>(other.p)));
    // The owner's state is set before GoOnline, as it would be while the owner is going online.
    owner_->m_eState = dsGOINGONLINE;
    ASSERT_EQ(S_OK, conn_->GoOnline(&ok));
    EXPECT_EQ(1u, other->Requests().size());
    EXPECT_TRUE(parent_->Requests().empty());
    conn_->SetExternalCommunication(nullptr);  // the other parent's record holds the object's callback
}

TEST_F(ConnectionTest, DisconnectAndTransactionRequestsOfTheClientInterfaceAreNotOffered) {
    // Connected first, so that E_NOTIMPL cannot be put down to a missing connection.
    ASSERT_NO_FATAL_FAILURE(Connect());
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(E_NOTIMPL, conn_->SendDisconnectRequest(CComVariant(), &ok));
    EXPECT_EQ(E_NOTIMPL, conn_->SendTransactionRequest(CComVariant(), &ok));
    EXPECT_EQ(1u, parent_->Requests().size());  // the connect only
    const std::string log = Log();
    EXPECT_NE(std::string::npos, log.find("0 && \"SendDisconnectRequest is not implemented!\""));
    EXPECT_NE(std::string::npos, log.find("0 && \"SendTransactionRequest is not implemented!\""));
}

// A document that does not parse reaches the owner as an error message; without the owner's
// DTM-event interface the text is dropped.
TEST_F(ConnectionTest, XmlErrorsReachTheOwnerAsDtmErrorMessages) {
    ASSERT_EQ(S_OK, Init());
    bool isError = false;
    CComBSTR text;
    // The element is not closed, so parsing fails and the call returns E_FAIL.
    EXPECT_EQ(E_FAIL, conn_->ExtractFdtCommunicationError(B(u"<FDT>"), &isError, &text));
    const auto calls = owner_->Calls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("DtmMessage", calls[0].method);
    EXPECT_EQ(u"16", calls[0].id);
    EXPECT_TRUE(calls[0].success);  // the id as VT_I4
    EXPECT_NE(std::u16string::npos, calls[0].text.find(u"ParseError")) << std::string(calls[0].text.begin(), calls[0].text.end());
    owner_->Withhold<IxtFdtDtmEvents>();
    EXPECT_EQ(E_FAIL, conn_->ExtractFdtCommunicationError(B(u"<FDT>"), &isError, &text));
    // The count is still 1: the second failure returned the same E_FAIL but sent no further
    // message.
    EXPECT_EQ(1u, owner_->Calls().size());
}

// ---- the trace log ----

TEST(ConnectionTraceLog, ObjectsShareOneFileThatTheLastOneCloses) {
    // The settings must be in place before the first connection object is made, since its start
    // line already reports the flags.
    TempRegistry registry;
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Orvel\\Orvel NEX", 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, &key, nullptr));
    const DWORD flags = 0x100;
    RegSetValueExA(key, "LoggingFlags", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&flags), sizeof flags);
    const std::string folder = registry.Folder().string();
    // REG_SZ data includes the terminating null, hence size + 1: a path of 10 characters is stored
    // as 11 bytes.
    RegSetValueExA(key, "LoggingPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                   static_cast<DWORD>(folder.size() + 1));
    RegCloseKey(key);

    CComPtr<Connection> first = NewConnection();
    CComPtr<Connection> second = NewConnection();
    const auto address = [](const void* object) {
        // Keeps the low 32 bits of the address, as the log does: 0x00007F1234ABCDE0 becomes
        // (0x34ABCDE0).
        return xt::StringFormatA("(0x%08X)", static_cast<DWORD>(reinterpret_cast<UINT_PTR>(object)));
    };
    // The log names the objects as their constructors saw them.
    const std::string a = address(static_cast<COrvelNexConnection*>(first.p));
    const std::string b = address(static_cast<COrvelNexConnection*>(second.p));
    // The release order decides the expected text. The first object ends while the second still
    // uses the file, so the "ended" line must carry the second one's address.
    first.Release();
    second.Release();

    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(registry.Folder()))
        if (entry.path().filename().string().starts_with("OrvelNexConnection_log_")) files.push_back(entry.path());
    // Two objects, one file: a log opened per object would give two.
    ASSERT_EQ(1u, files.size());
    // Binary mode keeps the \r\n endings that the expected lines contain.
    std::ifstream in(files[0], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string log = text.str();
    const std::vector<std::string> expected = {
        "started logging for instance " + a + " flags=0x00000100\r\n",
        "starting logging for another instance " + b + "\r\n",
        "ending logging for instance " + a + "\r\n",
        "ending logging for instance " + b + "\r\n",
        "ended logging for instance " + b + "\r\n",
    };
    // Each search starts behind the previous match, so the lines must appear in this order, while
    // other trace text may stand between them.
    std::size_t at = 0;
    for (const std::string& line : expected) {
        const std::size_t found = log.find(line, at);
        ASSERT_NE(std::string::npos, found) << line << " in\n" << log;
        at = found + line.size();
    }
}

}  // namespace
}  // namespace xt::test
