// The protocol base: binding to the owner's parameter handler, the address lists built from the
// owner's address documents, values in and out of frames, the frame of an address, the requests
// of a parameter list, and the reading of a communication error. The system's DTMs have no
// address documents: these tests give their owner a few of their own.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "no_late_binding.h"
#include "param_test_owner.h"
#include "platform/safearray.h"
#include "variant_text.h"
#include "vtable_slot.h"
#include "xtfdt_baseprotocolimpl.h"
#include "xtfdt_dtminterfaces.h"
#include "xtfdt_fdt_data.h"
#include "xtfdt_xmlfunctions.h"

namespace xt::test {
namespace {

// Exercises the protocol base through a small derived protocol and an owner whose parameters the
// tests define themselves. Define puts parameters into the owner, Init then binds the protocol to
// that owner and builds the address and parameter entries, and the tests read those entries or
// pass them back to move values in and out of frames. Parameters must therefore exist before Init,
// and Terminate ends the binding. ModuleParams is the shared data set: many expected strings and
// numbers below follow from its addresses, bit positions, current values and cached values, so a
// change there reaches several tests.
CComBSTR B(const std::string& ascii) { return CComBSTR(ascii.c_str()); }

// The same id as a GUID for the protocol object and as text for the address documents. The two
// must stay equal, or the parameters' addresses would no longer belong to the protocol under test.
constexpr GUID kProtocol = MakeGuid("5198A23F-54CA-48FC-B33C-BA50AF7837C8");
constexpr char kProtocolText[] = "5198A23F-54CA-48FC-B33C-BA50AF7837C8";

// Builds an address document with a single Protocol element. `attrs` is pasted directly after the
// id attribute, so it must begin with a space, as in " slot=\"1\"".
std::string Address(const std::string& protocolId, const std::string& inner = "", const std::string& attrs = "") {
    return "<AddressInformation><Protocol id=\"" + protocolId + "\"" + attrs + ">" + inner +
           "</Protocol></AddressInformation>";
}

// A protocol of the tests' own: it builds a request text per parameter so the list requests show
// which parameters they were built for.
class TestProtocol : public CxtFDT_BaseProtocolImpl {
public:
    // The id is set at construction so that it is in place before Init looks for addresses of this
    // protocol.
    TestProtocol() { SetProtocolId(kProtocol); }
    HRESULT BuildReadRequest(VARIANT vParID, VARIANT, BOOL, VARIANT_BOOL* pvbSuccess, BSTR* pbsRequest,
                             VARIANT* pvData) override {
        *pbsRequest = B("read " + Describe(vParID)).Detach();
        // The parameter id is handed back as the request's data, which lets a list test see which
        // parameter each request belongs to. The temporary makes a copy and Detach moves it out,
        // so the caller owns what it receives and the argument stays untouched.
        CComVariant(vParID).Detach(pvData);
        *pvbSuccess = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT BuildWriteRequest(VARIANT vParID, VARIANT vValue, VARIANT, BOOL, VARIANT_BOOL* pvbSuccess,
                              BSTR* pbsRequest, VARIANT* pvData) override {
        *pbsRequest = B("write " + Describe(vParID) + " " + Describe(vValue)).Detach();
        // Here the data is the value to be written, again as a copy of the caller's own.
        CComVariant(vValue).Detach(pvData);
        *pvbSuccess = VARIANT_TRUE;
        return S_OK;
    }
};

// An owner whose parameters are grouped in one parameter list.
class ListOwner : public TestParamOwner, public NoLateBinding<xt::ComClass<ParameterListInterface>> {
public:
    using InterfaceMap = xt::InterfaceList<xt::Chain<TestParamOwner>, ParameterListInterface>;
    // The ids that GetParamIDs reports, in this order and with duplicates kept, whichever list is
    // asked for.
    std::vector<DWORD> listed;

    HRESULT GetParamIDs(VARIANT, VARIANT* pvParamIds, VARIANT_BOOL* pvbSuccess) override {
        // A zero-based array of VARIANTs, one per listed id. SafeArrayPutElement stores a copy of
        // each, so the local `id` may go out of scope at the end of every pass.
        SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(listed.size()));
        for (LONG i = 0; i < static_cast<LONG>(listed.size()); ++i) {
            CComVariant id(listed[i], VT_UI4);
            SafeArrayPutElement(psa, &i, &id);
        }
        // The array passes to the caller with the VARIANT; it is not destroyed here.
        pvParamIds->vt = VT_ARRAY | VT_VARIANT;
        pvParamIds->parray = psa;
        *pvbSuccess = VARIANT_TRUE;
        return S_OK;
    }
    // The list requests under test need GetParamIDs alone, so the remaining list operations only
    // complete the interface.
    HRESULT AddList(VARIANT, VARIANT, VARIANT, VARIANT, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT RemoveList(VARIANT, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT ListExists(VARIANT, VARIANT_BOOL*, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT GetListIDs(VARIANT, VARIANT*, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT AddParamIDs(VARIANT, VARIANT, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT RemoveParamIDs(VARIANT, VARIANT, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT SetListProperties(VARIANT, VARIANT, VARIANT, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT GetListProperties(VARIANT, VARIANT, VARIANT*, VARIANT_BOOL*) override { return E_NOTIMPL; }
};

// One row of a parameter table. `value` is the current value and `cache` the one received last;
// keeping them apart lets a test tell which of the two went into a frame or request.
struct Param {
    DWORD id;
    VARTYPE vt;
    CComVariant value;
    std::string address;   // as text; empty: no address
    std::string typeInfo;  // the parameter's type information; empty: none
    CComVariant cache;
    CComVariant min, max;
};

// Adds one table row to the owner as a device parameter. It returns void because ASSERT_EQ needs
// that; a failed assertion leaves this function but does not by itself stop the calling test.
void Define(TestParamOwner& owner, const Param& p) {
    ParInfo info;
    info.m_dwParID = p.id;
    info.m_dwMode = PARMODE_DEVICE;
    info.m_vtDataType = p.vt;
    info.m_vValue = p.value;
    info.m_vValueCache = p.cache;
    info.m_vMinValue = p.min;
    info.m_vMaxValue = p.max;
    // An empty text leaves the field as ParInfo constructs it, which makes "no address" different
    // from an empty address document.
    if (!p.address.empty()) info.m_vAddress = B(p.address);
    if (!p.typeInfo.empty()) info.m_vUserData = B(p.typeInfo);
    ASSERT_EQ(S_OK, owner.AsHandler().AddParam(info));
}

// The module of the tests: a unit status word at "slot 1" that holds a 4-bit mode (12) and a
// 12-bit level (13) placed by their type information; a 16-bit counter at "slot 2" (14) placed
// by its data type; a structure (15) and an array (16) at addresses of their own; parameters
// without an address for the protocol (10, 11).
const std::string kSlot1 = Address(kProtocolText, "", " slot=\"1\"");
// Parameter 10 has no address at all and 11 has one of another protocol, so two different reasons
// for being left out are covered. Only 13 has a cached value, 0x0123, chosen to differ from its
// current 0x0ABC.
std::vector<Param> ModuleParams() {
    return {
        {10, VT_UI4, CComVariant(1u), "", "", {}, {}, {}},
        {11, VT_UI4, CComVariant(1u), Address("036D1498-387B-11D4-86E1-00E0987270B9"), "", {}, {}, {}},
        {12, VT_UI1, CComVariant(BYTE{5}), kSlot1, "<TypeInformation><Simple bitPosition=\"0\" bitLength=\"4\"/></TypeInformation>",
         {}, {}, {}},
        {13, VT_UI2, CComVariant(USHORT{0x0ABC}), kSlot1,
         "<TypeInformation><Simple bitPosition=\"4\" bitLength=\"12\"/></TypeInformation>", CComVariant(USHORT{0x0123}), {},
         {}},
        {14, VT_UI2, CComVariant(USHORT{7}), Address(kProtocolText, "", " slot=\"2\""), "", {}, {}, {}},
        {15, VT_UI2, CComVariant(USHORT{0}), Address(kProtocolText, "", " slot=\"3\""),
         "<TypeInformation><Struct bitPosition=\"8\"><Simple bitLength=\"8\"/><Simple bitPosition=\"8\" "
         "bitLength=\"4\"/></Struct></TypeInformation>",
         {}, {}, {}},
        {16, VT_UI2, CComVariant(USHORT{0}), Address(kProtocolText, "<PduPosition bitOffset=\"2\" wBitLength=\"6\"/>"),
         "<TypeInformation><Array elementCount=\"3\"><Simple bitLength=\"8\"/></Array></TypeInformation>", {}, {}, {}},
    };
}

// Binds a fresh protocol to an owner holding ModuleParams for each test.
class BaseProtocolTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Detach and Attach move the single reference from the returned pointer to the member
        // without counting it twice.
        owner_.Attach(TestParamOwner::Create().Detach());
        // The parameters go in before Init, since Init builds the lists from what the owner holds
        // at that moment.
        for (const Param& p : ModuleParams()) Define(*owner_, p);
        ASSERT_TRUE(protocol_.Init(owner_->InnerUnknown()));
    }
    // The protocol lets go of the owner while `owner_` still holds it.
    void TearDown() override { protocol_.Terminate(); }

    // Finds the entry of a parameter by its id, which must be stored as VT_UI4 to match. For an
    // unknown id it records a failure and returns a static empty entry, so the reference stays
    // valid and the test can run on.
    const SParEntry& Entry(DWORD id) {
        for (const auto& e : protocol_.ParameterEntries())
            if (e->m_vParID.vt == VT_UI4 && e->m_vParID.ulVal == id) return *e;
        ADD_FAILURE() << "no entry for " << id;
        static SParEntry none;
        return none;
    }

    CComPtr<xt::ComObject<TestParamOwner>> owner_;
    TestProtocol protocol_;
};

// The ids of an address entry in stored order, separated by blanks, such as "ui4:12 ui4:13".
std::string Ids(const SAddrEntry& entry) {
    std::string out;
    for (const CComVariant& id : entry.m_vecParIDs) {
        if (!out.empty()) out.push_back(' ');
        out.append(Describe(id));
    }
    return out;
}

TEST_F(BaseProtocolTest, ParametersSharingAnAddressShareOneEntryAndParametersWithoutOneHaveNone) {
    const auto& addresses = protocol_.AddressEntries();
    // Five addressed parameters give four entries, because 12 and 13 have identical address
    // documents. Entry ids count from 1, so the entry at index 0 has id 1.
    ASSERT_EQ(4u, addresses.size());
    EXPECT_EQ(1u, addresses[0]->m_dwID);
    EXPECT_EQ("ui4:12 ui4:13", Ids(*addresses[0]));
    EXPECT_EQ(2u, addresses[1]->m_dwID);
    EXPECT_EQ("ui4:14", Ids(*addresses[1]));
    EXPECT_EQ(4u, addresses[3]->m_dwID);
    // The key is the Protocol element of the address document.
    EXPECT_EQ("<Protocol id=\"" + std::string(kProtocolText) + "\" slot=\"1\"/>", Utf8(addresses[0]->m_vKey.bstrVal));
    // Parameters 12 to 16; 10 and 11 have no entry here either.
    EXPECT_EQ(5u, protocol_.ParameterEntries().size());
}

// Offset and length, in bits: from the address's PduPosition, else from the type information,
// else the data type's size.
TEST_F(BaseProtocolTest, EachParameterIsPlacedInTheFrameOfItsAddress) {
    // Each row follows one rule. 14 has no type information, so VT_UI2 gives 16 bits at offset 0.
    // 15 starts at the structure's bit 8, and its members reach 8 + 4 = 12 bits. 16 takes offset 2
    // and length 6 from its PduPosition, although its array would be 3 * 8 = 24 bits long.
    struct {
        DWORD id, offset, length, addressEntry;
    } const expected[] = {
        {12, 0, 4, 1}, {13, 4, 12, 1}, {14, 0, 16, 2}, {15, 8, 12, 3}, {16, 2, 6, 4},
    };
    for (const auto& e : expected) {
        const SParEntry& entry = Entry(e.id);
        EXPECT_EQ(e.offset, entry.m_dwBitOffset) << e.id;
        EXPECT_EQ(e.offset, entry.m_dwBitPosition) << e.id;
        EXPECT_EQ(e.length, entry.m_dwBitLength) << e.id;
        EXPECT_EQ(e.addressEntry, entry.m_dwAddrEntryID) << e.id;
    }
}

TEST_F(BaseProtocolTest, InitBindsOnceAndKeepsItsLists) {
    CComPtr<xt::ComObject<TestParamOwner>> other = TestParamOwner::Create();
    // A second Init reports success but does not rebind. `other` has no parameters, so four
    // remaining entries show that the lists still come from the first owner.
    ASSERT_TRUE(protocol_.Init(other->InnerUnknown()));
    EXPECT_EQ(4u, protocol_.AddressEntries().size());
    CComVariant value;
    ASSERT_EQ(S_OK, protocol_.GetProtocolAddress(CComBSTR(kProtocolText), CComVariant(14u), &value));  // the first owner's
    TestProtocol unbound;
    EXPECT_FALSE(unbound.Init(nullptr));
    // With no owner bound there is no parameter handler to read from, and the update reports that
    // as a missing interface.
    EXPECT_EQ(E_NOINTERFACE, unbound.UpdateParameterAddressLists());
}

TEST_F(BaseProtocolTest, ProtocolAddressIsTheProtocolElementOfAnAddressDocument) {
    CComVariant address;
    ASSERT_EQ(S_OK, protocol_.GetProtocolAddress(CComBSTR(kProtocolText), CComVariant(14u), &address));
    EXPECT_EQ("<Protocol id=\"" + std::string(kProtocolText) + "\" slot=\"2\"/>", Utf8(address.bstrVal));
    // The two failures differ: 10 has no address document to read, while 11 has one that holds no
    // Protocol element with this id.
    EXPECT_EQ(E_FAIL, protocol_.GetProtocolAddress(CComBSTR(kProtocolText), CComVariant(10u), &address));
    EXPECT_EQ(E_POINTER, protocol_.GetProtocolAddress(CComBSTR(kProtocolText), CComVariant(11u), &address));
    EXPECT_EQ(E_INVALIDARG, protocol_.GetProtocolAddress(CComBSTR(kProtocolText), CComVariant(14u), nullptr));
}

// The field's length from the data type: the type's bytes, counted in bits.
TEST(BaseProtocolDataTypes, LengthFromTheDataTypeCountsBits) {
    const std::string address = Address(kProtocolText);
    // The minimum and maximum matter only for types without a fixed size. A byte array needs both
    // to be equal: 4 and 4 give 4 * 8 = 32 bits, while 2 and 4 leave the length undecided and are
    // refused. VT_CY has no length here, so the update fails.
    struct Case {
        VARTYPE vt;
        CComVariant min, max;
        HRESULT result;
        DWORD bits;
    } const cases[] = {
        {VT_I2, {}, {}, S_OK, 16},
        {VT_UI4, {}, {}, S_OK, 32},
        {VT_R8, {}, {}, S_OK, 64},
        {VT_DATE, {}, {}, S_OK, 48},
        {VT_BOOL, {}, {}, S_OK, 8},
        {VT_BSTR, CComVariant(10u), CComVariant(2u), S_OK, 64},
        {VT_ARRAY | VT_UI1, CComVariant(4u), CComVariant(4u), S_OK, 32},
        {VT_ARRAY | VT_UI1, CComVariant(2u), CComVariant(4u), E_UNEXPECTED, 0},
        {VT_CY, {}, {}, E_FAIL, 0},
    };
    for (const Case& c : cases) {
        CComPtr<xt::ComObject<TestParamOwner>> owner = TestParamOwner::Create();
        // The address has no PduPosition and the type information is empty, which leaves the data
        // type as the only source of the length.
        Define(*owner, {20, c.vt, {}, address, "", {}, c.min, c.max});
        TestProtocol protocol;
        protocol.Init(owner->InnerUnknown());
        // Init tells only whether it succeeded, so the update is called directly to see its
        // HRESULT.
        EXPECT_EQ(c.result, protocol.UpdateParameterAddressLists()) << c.vt;
        if (c.result == S_OK) {
            // Init and the direct call have both built the lists by now; a single entry shows that
            // an update replaces the entries and does not append to them.
            ASSERT_EQ(1u, protocol.ParameterEntries().size()) << c.vt;
            EXPECT_EQ(c.bits, protocol.ParameterEntries()[0]->m_dwBitLength) << c.vt;
        }
        protocol.Terminate();
    }
}

TEST_F(BaseProtocolTest, ValuesGoIntoAndComeOutOfTheirFieldOnly) {
    // A copy, because the frame functions take a pointer to a non-const entry while Entry returns
    // a const one.
    SParEntry level = Entry(13);  // bits 4 to 15
    // The upper four bits are set beforehand so that an overwritten neighbour field would show.
    BYTE frame[2] = {0xF0, 0x00};
    ASSERT_EQ(S_OK, protocol_.PutValueIntoFrame(CComVariant(USHORT{0x0ABC}), &level, 2, frame, 0));
    // Bit 0 is the highest bit of the first byte. The 12 bits of 0xABC from bit 4 on therefore put
    // A into the low half of byte 0, giving 0xFA, and BC into byte 1.
    EXPECT_EQ(0xFA, frame[0]);  // the mode's bits kept
    EXPECT_EQ(0xBC, frame[1]);
    CComVariant value;
    ASSERT_EQ(S_OK, protocol_.GetValueFromFrame(&level, 2, frame, &value, 0));
    ASSERT_EQ(VT_UI2, value.vt);  // the parameter's data type
    EXPECT_EQ(0x0ABC, value.uiVal);
    // A frame one byte shorter than the field needs is refused both ways.
    EXPECT_EQ(E_INVALIDARG, protocol_.PutValueIntoFrame(CComVariant(USHORT{1}), &level, 1, frame, 0));
    EXPECT_EQ(E_INVALIDARG, protocol_.GetValueFromFrame(&level, 1, frame, &value, 0));
    EXPECT_EQ(E_INVALIDARG, protocol_.PutValueIntoFrame(CComVariant(USHORT{1}), nullptr, 2, frame, 0));
}

// The frame of an address holds the given value of the asked parameter and, for the others, the
// value received last (or the current one when asked for).
TEST_F(BaseProtocolTest, AddressDataFillsTheFrameWithEveryParameterOfTheAddress) {
    CComBSTR data;
    ASSERT_EQ(S_OK, protocol_.BuildAddressData(CComVariant(12u), CComVariant(BYTE{9}), FALSE, &data, 0));
    // The given mode 9 fills the first four bits and the cached level 0x123 the other twelve,
    // written as hex digits.
    EXPECT_EQ("9123", Utf8(data));
    // The old text is freed before the address of `data` is handed out for the next result.
    data.Empty();
    ASSERT_EQ(S_OK, protocol_.BuildAddressData(CComVariant(12u), CComVariant(BYTE{9}), TRUE, &data, 0));
    // TRUE asks for current values, so the level is now 0xABC; the mode is still the given 9, not
    // its current 5.
    EXPECT_EQ("9ABC", Utf8(data));
    data.Empty();
    // An empty VARIANT gives no value for the asked parameter, so its own current value is used as
    // well: mode 5, level 0xABC.
    ASSERT_EQ(S_OK, protocol_.BuildAddressData(CComVariant(13u), CComVariant(), TRUE, &data, 0));
    EXPECT_EQ("5ABC", Utf8(data));
    // Parameter 10 belongs to no address, so there is no frame to build.
    EXPECT_EQ(E_INVALIDARG, protocol_.BuildAddressData(CComVariant(10u), CComVariant(), FALSE, &data, 0));
    EXPECT_EQ(E_INVALIDARG, protocol_.BuildAddressData(CComVariant(12u), CComVariant(), FALSE, nullptr, 0));
}

// One request per address, for the first listed parameter of it, in list order; an id the
// protocol does not know is left out.
TEST(BaseProtocolLists, RequestsOfAListGoOncePerAddress) {
    CComPtr<xt::ComObject<ListOwner>> owner;
    // Writes straight into the raw pointer, so the smart pointer adds no reference of its own.
    xt::ComObject<ListOwner>::CreateInstance(&owner.p);
    for (const Param& p : ModuleParams()) Define(*owner, p);
    // 13 stands before 12, so it speaks for their shared address although 12 comes first in the
    // address entry. 99 is the unknown id, and the second 14 adds no further request.
    owner->listed = {13, 14, 12, 99, 14};
    TestProtocol protocol;
    ASSERT_TRUE(protocol.Init(owner->InnerUnknown()));
    CComVariant requests, data;
    ASSERT_EQ(S_OK, protocol.BuildReadRequests(CComVariant(u"list"), CComVariant(), &requests, &data));
    EXPECT_EQ("texts:read ui4:13|read ui4:14", Describe(requests));
    EXPECT_EQ("[ui4:13, ui4:14]", Describe(data));
    ASSERT_EQ(S_OK, protocol.BuildWriteRequests(CComVariant(u"list"), CComVariant(), FALSE, &requests, &data));
    // 291 is 0x0123, the cached value of 13. Parameter 14 has no cached value, and its request is
    // still built, with an empty value.
    EXPECT_EQ("texts:write ui4:13 ui2:291|write ui4:14 empty", Describe(requests));  // the values received last
    ASSERT_EQ(S_OK, protocol.BuildWriteRequests(CComVariant(u"list"), CComVariant(), TRUE, &requests, &data));
    // 2748 is 0x0ABC.
    EXPECT_EQ("texts:write ui4:13 ui2:2748|write ui4:14 ui2:7", Describe(requests));  // the current values
    protocol.Terminate();

    // The system's DTMs have no parameter lists.
    CComPtr<xt::ComObject<TestParamOwner>> plain = TestParamOwner::Create();
    TestProtocol unlisted;
    unlisted.Init(plain->InnerUnknown());
    // The plain owner lacks ParameterListInterface, and that is reported when a list is asked for,
    // not by an empty result.
    EXPECT_EQ(E_NOINTERFACE, unlisted.BuildReadRequests(CComVariant(u"list"), CComVariant(), &requests, &data));
    unlisted.Terminate();
}

TEST(BaseProtocolResponses, ACommunicationErrorIsRecognisedAndRead) {
    TestProtocol protocol;
    // Parses a text into a document for the reader; the smart pointer keeps the document alive for
    // the duration of the call it is passed to.
    auto load = [](const std::string& text) {
        CComPtr<IXMLDOMDocument2> doc;
        VARIANT_BOOL parsed = VARIANT_FALSE;
        EXPECT_EQ(S_OK, xml_LoadDocument(B(text), &doc, &parsed));
        return doc;
    };
    CComBSTR text;
    // The tag contains markup characters, so reading it back unchanged shows that it was escaped
    // when written and unescaped once when read. The code 0x2A is written as eight hex digits.
    ASSERT_EQ(S_OK, PrepareCommErrorDoc(&text, ceTimeout, B("CH<1>"), 0x2A, B("too slow")));
    SCommErrorInfo error;
    bool isError = false;
    ASSERT_EQ(S_OK, protocol.TestOnCommError(load(Utf8(text)), &isError, &error));
    EXPECT_TRUE(isError);
    EXPECT_EQ(ceTimeout, error.m_eCommError);
    EXPECT_EQ("CH<1>", Utf8(error.m_bsTag));
    EXPECT_EQ("0000002A", Utf8(error.m_bsErrorCode));
    EXPECT_EQ("too slow", Utf8(error.m_bsDescription));

    SCommErrorInfo other;
    // `isError` is still true from the document before, so the false below shows that the call
    // resets it.
    EXPECT_EQ(S_OK, protocol.TestOnCommError(load("<FDT><ConnectResponse communicationReference=\"x\"/></FDT>"),
                                             &isError, &other));
    EXPECT_FALSE(isError);
    // No document counts as no error and is not a failure of the call.
    EXPECT_EQ(S_OK, protocol.TestOnCommError(nullptr, &isError, &other));
    EXPECT_FALSE(isError);
    // Kind and tag are mandatory.
    EXPECT_TRUE(FAILED(protocol.TestOnCommError(
        load("<FDT xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"><fdt:CommunicationError communicationError=\"busy\"/></FDT>"),
        &isError, &other)));
    // The flag is set although the call fails for the missing tag: the error was recognised but
    // could not be read in full. A caller can thus see true together with a failed result.
    EXPECT_TRUE(isError);
    // The place for the error details is required even when there is no document to read.
    EXPECT_EQ(E_POINTER, protocol.TestOnCommError(nullptr, &isError, nullptr));
}

// Protocol objects are called through their table: the operations keep their slots, after the
// destructor's two entries.
TEST(BaseProtocolLayout, OperationsSitInTheirSlots) {
    using P = CxtFDT_BaseProtocolImpl;
    // The rows are in table order, and the loop below relies on that: a row's position gives its
    // expected slot. A virtual function inserted among these in the class would shift every later
    // one.
    const std::vector<std::pair<const char*, std::optional<std::size_t>>> slots = {
        {"Init", VtableSlot(&P::Init)},
        {"Terminate", VtableSlot(&P::Terminate)},
        {"ProcessConnectResponse", VtableSlot(&P::ProcessConnectResponse)},
        {"ProcessDisconnectResponse", VtableSlot(&P::ProcessDisconnectResponse)},
        {"ProcessGenericTransactionResponse", VtableSlot(&P::ProcessGenericTransactionResponse)},
        {"ProcessTransactionResponse", VtableSlot(&P::ProcessTransactionResponse)},
        {"BuildServiceRequest", VtableSlot(&P::BuildServiceRequest)},
        {"BuildReadRequest", VtableSlot(&P::BuildReadRequest)},
        {"BuildWriteRequest", VtableSlot(&P::BuildWriteRequest)},
        {"BuildConnectRequest", VtableSlot(&P::BuildConnectRequest)},
        {"BuildDisconnectRequest", VtableSlot(&P::BuildDisconnectRequest)},
        {"GetProtocolParameters", VtableSlot(&P::GetProtocolParameters)},
        {"SetProtocolParameters", VtableSlot(&P::SetProtocolParameters)},
        {"GetCommClientInfo", VtableSlot(&P::GetCommClientInfo)},
        {"SetCommClientInfo", VtableSlot(&P::SetCommClientInfo)},
        {"AddParameterAddress", VtableSlot(&P::AddParameterAddress)},
        {"UpdateParameterPosition", VtableSlot(&P::UpdateParameterPosition)},
        {"UpdateParameterAddressLists", VtableSlot(&P::UpdateParameterAddressLists)},
        {"BuildProtocolRequest", VtableSlot(&P::BuildProtocolRequest)},
        {"DirectReadDeviceParameter", VtableSlot(&P::DirectReadDeviceParameter)},
        {"DirectWriteDeviceParameter", VtableSlot(&P::DirectWriteDeviceParameter)},
        {"BuildReadRequests", VtableSlot(&P::BuildReadRequests)},
        {"BuildWriteRequests", VtableSlot(&P::BuildWriteRequests)},
        {"BuildParameterListRequests", VtableSlot(&P::BuildParameterListRequests)},
        {"PutValueIntoFrame", VtableSlot(&P::PutValueIntoFrame)},
        {"GetValueFromFrame", VtableSlot(&P::GetValueFromFrame)},
        {"BuildAddressData", VtableSlot(&P::BuildAddressData)},
        {"SemanticInfo", VtableSlot(&P::SemanticInfo)},
        {"GetAddressKey", VtableSlot(&P::GetAddressKey)},
        {"BuildTransactRequest", VtableSlot(&P::BuildTransactRequest)},
    };
    // Slots 0 and 1 belong to the destructor, so Init is expected at 2, Terminate at 3 and
    // BuildTransactRequest at 31. A member that is no longer virtual yields no slot and so fails
    // the comparison.
    for (std::size_t i = 0; i < slots.size(); ++i) EXPECT_EQ(slots[i].second, 2 + i) << slots[i].first;
}

// Only derived protocols build requests; the base tells so.
TEST(BaseProtocolDefaults, TheBaseAnswersForItsDerivedProtocols) {
    // The base can be created directly, and these calls need no Init.
    CxtFDT_BaseProtocolImpl base;
    VARIANT_BOOL success = VARIANT_FALSE;
    CComBSTR doc, id;
    CComVariant data;
    EXPECT_EQ(E_NOTIMPL, base.BuildConnectRequest(&success, &doc, &id, &data));
    EXPECT_EQ(E_NOTIMPL, base.BuildReadRequest(CComVariant(1), CComVariant(), FALSE, &success, &doc, &data));
    EXPECT_EQ(E_NOTIMPL, base.DirectReadDeviceParameter(CComVariant(1), nullptr, &data));
    // The base refuses 3 as a kind of client information, for reading and for setting alike.
    EXPECT_EQ(E_INVALIDARG, base.GetCommClientInfo(CComVariant(3), CComVariant(), &data));
    EXPECT_EQ(E_INVALIDARG, base.SetCommClientInfo(CComVariant(3), CComVariant(), CComVariant()));
    CComVariant key;
    // The base returns the address text unchanged as its key. The function is virtual, so a
    // derived protocol can form keys of its own.
    ASSERT_EQ(S_OK, base.GetAddressKey(CComVariant(u"<a/>"), &key));
    EXPECT_EQ("<a/>", Utf8(key.bstrVal));
    EXPECT_EQ(E_INVALIDARG, base.GetAddressKey(CComVariant(), nullptr));
    // Without a protocol id there is no semantic information to look for.
    CComPtr<IXMLDOMDocument2> anyDoc;
    VARIANT_BOOL parsed = VARIANT_FALSE;
    xml_LoadDocument(B("<a/>"), &anyDoc, &parsed);
    // The same document gives two results: E_UNEXPECTED while no protocol id is set, and S_FALSE
    // once there is an id but the document holds nothing for it.
    EXPECT_EQ(E_UNEXPECTED, base.SemanticInfo(anyDoc, CComVariant(1), &doc));
    TestProtocol named;
    // S_FALSE passes a SUCCEEDED check, so a caller must compare with S_OK to know that
    // information was found.
    EXPECT_EQ(S_FALSE, named.SemanticInfo(anyDoc, CComVariant(1), &doc));
    EXPECT_EQ(E_INVALIDARG, named.SemanticInfo(nullptr, CComVariant(1), &doc));
}

}  // namespace
}  // namespace xt::test
