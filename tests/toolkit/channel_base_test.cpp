// The channel base as a DTM and the frame reach it: what a channel class built on the toolkit
// templates answers and in which slots, its members as built, the toolkit channel messages down
// the chain of the channel class and the templates, its communication switched on and off, the
// abort of all its connections, its path and channel-parameter document, and what it reports to
// its DTM.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "channel_test_fixture.h"
#include "platform/resources.h"
#include "vtable_slot.h"
#include "xtfdt_module.h"

namespace xt::test {
namespace {

// A DTM that aggregates its channel: the channel's controlling unknown answers for the DTM's
// container of open user interfaces, which records what it is handed; every other interface is
// the channel's own.
class AggregatingDtm final : public IxtFdtActiveXContainer {
public:
    // Hands this object to the channel as its controlling unknown. COM lets an aggregated object
    // be asked for IUnknown alone at creation, so inner_ receives the channel's own unknown, the
    // one that does not delegate back here.
    AggregatingDtm() {
        EXPECT_EQ(S_OK, xt::ComObject<CTestCommChannel>::CreateInstance(this, IUnknown::iid,
                                                                        reinterpret_cast<void**>(&inner_)));
    }
    // Returns a borrowed pointer: the reference taken by the query ends with this call, and inner_
    // keeps the channel alive as long as the DTM lives. A failed query gives null, which the
    // caller has to check.
    CTestCommChannel* Channel() {
        CComPtr<IFdtChannel> channel;
        inner_->QueryInterface(IID_IFdtChannel, reinterpret_cast<void**>(&channel));
        return static_cast<CTestCommChannel*>(channel.p);
    }
    // The channel goes first, while what it might still call is whole.
    ~AggregatingDtm() { inner_.Release(); }
    // Copies the list under the lock, so a test can compare it while another thread is still
    // handing messages in.
    std::vector<DWORD> Forwarded() {
        std::lock_guard<std::mutex> hold(lock_);
        return forwarded_;
    }

    // Answers for its own identity and the container, and leaves every other interface to the
    // inner unknown. No reference is counted for the two it answers itself, because AddRef and
    // Release do nothing here. The check of inner_ covers queries that arrive before the channel
    // exists or after it was released.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IUnknown::iid || riid == IID_IxtFdtActiveXContainer) {
            *ppv = static_cast<IxtFdtActiveXContainer*>(this);
            return S_OK;
        }
        return inner_ ? inner_->QueryInterface(riid, ppv) : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }  // lives on the test's stack
    ULONG Release() override { return 1; }

    // Records the id as a DWORD whatever numeric type it came in, so that Forwarded can be
    // compared with the id a test sent. The message's data is ignored.
    HRESULT FireActiveXMessage(VARIANT vMessageId, VARIANT) override {
        CComVariant id;
        VariantChangeType(&id, &vMessageId, 0, VT_UI4);
        std::lock_guard<std::mutex> hold(lock_);
        forwarded_.push_back(id.ulVal);
        return S_OK;
    }
    HRESULT GetActiveXFunctionList(BSTR*) override { return E_NOTIMPL; }
    HRESULT SetActiveX(BSTR, IUnknown*) override { return E_NOTIMPL; }
    HRESULT FireSetDTMState(DWORD) override { return E_NOTIMPL; }
    HRESULT FireErrorDevParResponse(VARIANT, BSTR, VARIANT) override { return E_NOTIMPL; }
    HRESULT SendCloseActiveX(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT SendOpenActiveX(LONG, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT SetActiveXEnable(LONG, VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT UserMessage(BSTR, BSTR, VARIANT, LONG*) override { return E_NOTIMPL; }

private:
    // The only reference the DTM holds on its channel; the destructor releases it before the other
    // members go.
    CComPtr<IUnknown> inner_;
    // Guards forwarded_.
    std::mutex lock_;
    std::vector<DWORD> forwarded_;
};

// Where the translated name of parameter 1000, the channel's tag, is looked up; the language cases
// of the message table put a text there and read it back.
constexpr const char16_t* kTagPath = u"localization/ChannelList/Channel/ParameterList/Parameter[@parId=\"1000\"]/Name";

class ChannelBase : public ChannelTest {
protected:
    // The default trace flags let a test find the channel's state messages in the log; Reports
    // passes others to see the channel's errors.
    explicit ChannelBase(DWORD flags = xt::trace::kStateAndActivity) : ChannelTest(flags) {}

    // Reads parameter 1000. A value that is no BSTR gives an empty string, so the caller's
    // comparison fails instead of reading the wrong member of the variant.
    CComBSTR Tag() {
        CComVariant value;
        EXPECT_EQ(S_OK, channel_->GetParameterValue(CComVariant(1000u), &value));
        return value.vt == VT_BSTR ? CComBSTR(value.bstrVal) : CComBSTR();
    }
    // Changes the tag as a parameter and not through the channel-parameter document, so tests can
    // tell the two ways apart.
    HRESULT SetTag(const char16_t* tag) {
        return channel_->SetParameterValue(CComVariant(1000u), CComVariant(tag));
    }
    std::u16string ChannelParameters(HRESULT expected = S_OK) {
        CComBSTR document;
        EXPECT_EQ(expected, channel_->GetChannelParameters(nullptr, nullptr, &document));
        return U16(document);
    }
};

// The document as the frame reads it, with the tag and id as given (already escaped).
std::u16string ChannelParameterDocument(const std::u16string& tag, const std::u16string& id) {
    // Spaces and line breaks count, since the tests compare the whole text. Nothing is escaped
    // here: for a tag of A & B the caller passes A &amp; B.
    return u"<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:FDTBasicChannelParameterSchema.xml\"\n"
           u"     xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">\n    <FDTChannelType>\n"
           u"    <fdt:VersionInformation\n        name=\"Channel name\"\n        vendor=\"Quillon Technologies\"\n"
           u"        version=\"1.0\"\n        date=\"2004-05-18\"/>\n    </FDTChannelType>\n"
           u"    <FDTBasicChannel\n        fdt:tag=\"" +
           tag + u"\"\n        fdt:id=\"" + id + u"\" />\n</FDT>";
}

// ---- the object ----

TEST_F(ChannelBase, AnswersItsInterfacesAsOneObjectAndIDispatchThroughTheScanInterface) {
    // COM identifies an object by its IUnknown pointer, so each interface below has to lead back
    // to this same one.
    CComPtr<IUnknown> identity;
    ASSERT_EQ(S_OK, channel_->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(&identity)));
    const std::pair<const char*, IID> answered[] = {
        {"IxtFdtBaseChannel", IID_IxtFdtBaseChannel},
        {"IFdtChannel", IID_IFdtChannel},
        {"IxtFdtParameterHandler4", IID_IxtFdtParameterHandler4},
        {"IxtFdtParameterInfo", IID_IxtFdtParameterInfo},
        {"IxtFdtParameterValidation", IID_IxtFdtParameterValidation},
        {"IxtFdtParametersImportExport", IID_IxtFdtParametersImportExport},
        {"IPersistStreamInit", IID_IPersistStreamInit},
        {"IFdtChannelScan", IID_IFdtChannelScan},
        {"IFdtFunctionBlockData", IID_IFdtFunctionBlockData},
        {"IFdtCommunication", IID_IFdtCommunication},
        {"IFdtChannelSubTopology", IID_IFdtChannelSubTopology},
        {"IFdtChannelSubTopology2", IID_IFdtChannelSubTopology2},
        {"IxtFdtTranslationEvent", IID_IxtFdtTranslationEvent},
    };
    for (const auto& [name, iid] : answered) {
        CComPtr<IUnknown> itf;
        ASSERT_EQ(S_OK, channel_->QueryInterface(iid, reinterpret_cast<void**>(&itf))) << name;
        CComPtr<IUnknown> same;
        ASSERT_EQ(S_OK, itf->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(&same))) << name;
        EXPECT_EQ(identity.p, same.p) << name;
    }
    CComPtr<IDispatch> dispatch;
    ASSERT_EQ(S_OK, channel_->QueryInterface(IDispatch::iid, reinterpret_cast<void**>(&dispatch)));
    // Several bases of the channel can each supply an IDispatch, and their addresses differ, so
    // the test fixes which one a caller gets.
    EXPECT_EQ(static_cast<IDispatch*>(static_cast<IFdtChannelScan*>(channel_.p)), dispatch.p);
    // The DTM's interfaces are the DTM's: a channel lends only its translation, and only with a DTM.
    for (const IID& iid : {IID_IxtFdtActiveXContainer, IID_IxtFdtBaseDTM, IID_IxtFdtTranslation}) {
        // Starts as a value that is not null, so the null check proves that a refused query clears
        // the pointer. A raw pointer is used because a smart pointer would try to release the 1.
        IUnknown* itf = reinterpret_cast<IUnknown*>(1);
        EXPECT_EQ(E_NOINTERFACE, channel_->QueryInterface(iid, reinterpret_cast<void**>(&itf)));
        EXPECT_EQ(nullptr, itf);
    }
}

// Callers reach the channel's interfaces and its own operations by position.
TEST(ChannelSlots, OperationsSitInTheirSlots) {
    // Slots count from zero: IUnknown's methods take 0 to 2 and IDispatch's 3 to 6, so 7 is the
    // first place after them. GetString at 15 is followed directly by the template's own
    // operations at 16 and 17.
    EXPECT_EQ(VtableSlot(&IxtFdtBaseChannel::GetChannelState), 7u);
    EXPECT_EQ(VtableSlot(&IxtFdtBaseChannel::GetString), 15u);
    using Prime = CxtFDT_PrimeChannelImpl<CTestCommChannel, &CLSID_TestCommChannel>;
    EXPECT_EQ(VtableSlot(&Prime::GetCurLanguageId), 16u);
    EXPECT_EQ(VtableSlot(&Prime::GetSystemTag), 17u);
    // The 121 channel's own operations follow the function-block methods in the channel's first
    // table, in this order. Between them g++ places the base comm channel's entries: its
    // overriders of IxtFdtBaseChannel's methods (five) and its destructor (two).
    using C = CTestCommChannel::Channel121;
    // The starting slot for the count: the seven entries described above fill 9 to 15, so the
    // channel's own operations begin at 16.
    EXPECT_EQ(VtableSlot(&IFdtFunctionBlockData::GetFBInstanceData), 8u);
    const std::vector<std::pair<const char*, std::optional<std::size_t>>> slots = {
        {"DoUpdateChildList", VtableSlot(&C::DoUpdateChildList)},
        {"GetInfoFromDTM", VtableSlot(&C::GetInfoFromDTM)},
        {"PerformAsyncScan", VtableSlot(&C::PerformAsyncScan)},
        {"SetDeviceDtmInfo", VtableSlot(&C::SetDeviceDtmInfo)},
        {"GetScanErrorResult", VtableSlot(&C::GetScanErrorResult)},
        {"SendChildChangedEvent", VtableSlot(&C::SendChildChangedEvent)},
        {"DoAsyncScan", VtableSlot(&C::DoAsyncScan)},
        {"FinalConstruct", VtableSlot(&C::FinalConstruct)},
        {"FinalRelease", VtableSlot(&C::FinalRelease)},
        {"GetControllingUnknown", VtableSlot(&C::GetControllingUnknown)},
        {"InitializeChannel", VtableSlot(&C::InitializeChannel)},
        {"UnInitializeChannel", VtableSlot(&C::UnInitializeChannel)},
    };
    // A function without a slot gives an empty optional, so this has to hold before the value is
    // read below.
    ASSERT_TRUE(slots[0].second.has_value());
    EXPECT_EQ(16u, *slots[0].second);
    // Entry i has to sit at 16 + i, which puts UnInitializeChannel, entry 11, at slot 27. A
    // virtual method inserted or moved in between shifts everything after it and breaks callers
    // that go by position.
    for (std::size_t i = 0; i < slots.size(); ++i) EXPECT_EQ(slots[i].second, *slots[0].second + i) << slots[i].first;
}

// Checks the channel before any Open or Enable. The message table builds on some of these values:
// user level 8, index 255 and version vsFDT_1_2 are what it expects to remain when a message
// carries data the channel does not take.
TEST_F(ChannelBase, MembersStartAsTheTablesGiveThem) {
    EXPECT_FALSE(channel_->m_bRequiresSave.load());
    EXPECT_EQ(0u, channel_->m_bsDtmSystemTag.Length());
    EXPECT_FALSE(channel_->m_spContainer);
    EXPECT_FALSE(channel_->m_spDtm);
    EXPECT_FALSE(channel_->m_bCommunicationEnabled.load());
    EXPECT_EQ(8u, channel_->m_dwUserLevel.load());
    EXPECT_EQ(chsSTOPPED, channel_->m_eChannelState.load());
    EXPECT_EQ(u"Quillon Technologies", channel_->m_bsChannelVendor.View());
    EXPECT_EQ(u"2004-05-18", channel_->m_bsChannelDate.View());
    EXPECT_EQ(u"Channel name", channel_->m_bsChannelTypeName.View());
    EXPECT_EQ(vsFDT_1_2, channel_->m_lFrameVersionMode.load());
    EXPECT_EQ(1u, channel_->m_dwVersionMajor);
    EXPECT_EQ(0u, channel_->m_dwVersionMinor);
    // 1033 is the Windows language id of US English; the language messages further down switch to
    // 1031, German.
    EXPECT_EQ(1033u, channel_->m_CurLanguageId.load());
    EXPECT_EQ(0u, channel_->m_bsChannelId.Length());
    EXPECT_EQ(0u, channel_->AbortDoneEventsPending());
    EXPECT_EQ(255, channel_->m_byChannelIndex.load());
    EXPECT_TRUE(channel_->ChildList().empty());
    EXPECT_EQ(0u, channel_->m_ScanTasks.Count());
    EXPECT_FALSE(channel_->m_bChildListChanged.load());
}

// ---- what the DTM hands the channel ----

TEST_F(ChannelBase, TakesItsDtmContainerAndIdFromTheDtm) {
    // Set before SetDtm, because the channel picks the tag up when it is given its DTM.
    owner_->SetSystemTag(u"Module 3");
    EXPECT_EQ(E_NOINTERFACE, channel_->SetDtm(nullptr));
    EXPECT_EQ(S_OK, channel_->SetDtm(static_cast<IDtm*>(owner_.p)));
    EXPECT_EQ(u"Module 3", channel_->m_bsDtmSystemTag.View());
    CComBSTR tag;
    ASSERT_EQ(S_OK, channel_->GetSystemTag(&tag));
    EXPECT_EQ(u"Module 3", tag.View());
    // An object that is no toolkit DTM cannot tell its system tag.
    CComPtr<IDtm> plain;
    ASSERT_EQ(S_OK, xt::ComObject<CTestChildDtm>::CreateInstance(nullptr, IUnknown::iid, reinterpret_cast<void**>(&plain)));
    EXPECT_EQ(E_NOINTERFACE, channel_->SetDtm(plain));
    // The refused object also costs the channel the DTM it had: the earlier one is not kept.
    EXPECT_FALSE(channel_->m_spDtm);

    // A DTM is an object, but no container, so it is refused.
    EXPECT_EQ(E_NOINTERFACE, channel_->SetContainer(static_cast<IDtm*>(owner_.p)));
    EXPECT_EQ(S_OK, channel_->SetContainer(frame_.Container()));
    EXPECT_EQ(frame_.Container(), channel_->m_spContainer.p);
    // The refused container led to no call; the accepted one is asked for its schema path exactly
    // once.
    EXPECT_EQ(1u, frame_.CallsOf("GetXmlSchemaPath").size());

    EXPECT_EQ(S_OK, channel_->SetChannelId(CComBSTR(u"HartCommChannel2")));
    EXPECT_EQ(u"HartCommChannel2", channel_->m_bsChannelId.View());
    // A null id is no error: it clears the id set before.
    EXPECT_EQ(S_OK, channel_->SetChannelId(nullptr));
    EXPECT_FALSE(channel_->m_bsChannelId);
}

TEST_F(ChannelBase, CommunicationIsEnabledWithTheRequestHandlerAndEndsWithConnectionsOpen) {
    Open(0);
    EXPECT_TRUE(channel_->m_bCommunicationEnabled.load());
    EXPECT_EQ(chsRUNNING, channel_->m_eChannelState.load());
    // Leaves one connection open on purpose, so that EndCommunication below meets it and writes
    // its message to the log.
    ConnectAndWait(child_);
    CComVariant state;
    EXPECT_EQ(E_POINTER, channel_->GetChannelState(nullptr));
    ASSERT_EQ(S_OK, channel_->GetChannelState(&state));
    EXPECT_EQ(VT_UI4, state.vt);
    // The running channel reports its state as 1, in a VT_UI4 variant.
    EXPECT_EQ(1u, state.ulVal);
    EXPECT_EQ(E_INVALIDARG, channel_->EndCommunication(nullptr));
    VARIANT_BOOL ended = VARIANT_FALSE;
    // The open connection is logged but does not hold up the end: the call succeeds, and the
    // channel is stopped with its main thread gone.
    EXPECT_EQ(S_OK, channel_->EndCommunication(&ended));
    EXPECT_EQ(VARIANT_TRUE, ended);
    EXPECT_FALSE(channel_->m_bCommunicationEnabled.load());
    EXPECT_EQ(chsSTOPPED, channel_->m_eChannelState.load());
    EXPECT_TRUE(ThreadGone(channel_->MainThread()));
    // Needs the fixture's default trace flags. Stopping the log yields its text, so this check
    // comes after everything that should be in it.
    EXPECT_NE(std::string::npos, log_.Stop().find("!\"EndCommunication: Connections open!\""));
    // A channel whose start fails stays disabled.
    channel_->OnInitialize(nullptr, E_FAIL);
    EXPECT_EQ(E_FAIL, channel_->EnableCommunication());
    EXPECT_FALSE(channel_->m_bCommunicationEnabled.load());
}

// ---- toolkit channel messages ----

struct MessageCase {
    // Also becomes the last part of the test's name, so it has to be unique in the table and made
    // of letters and digits.
    const char* name;
    DWORD id;
    CComVariant data;
    // What ChannelMessage returns for this id and data.
    HRESULT hr;
    // Whether the message also reaches the DTM's container through FireActiveXMessage.
    bool forwarded;
};
// Found by googletest through the argument's namespace; without it a failing case would be shown
// as the raw bytes of the struct.
void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

class ChannelMessages : public ChannelBase, public ::testing::WithParamInterface<MessageCase> {};

// Each message goes down the chain (test class, 121, base comm, prime) to the part that takes it;
// what that part does is checked beside the case table.
TEST_P(ChannelMessages, GoDownTheChainToThePartThatTakesThem) {
    const MessageCase& c = GetParam();
    // The case uses its own aggregated channel instead of the fixture's channel_, because only
    // with this outer object can the test see what is forwarded.
    AggregatingDtm dtm;
    CTestCommChannel* channel = dtm.Channel();
    ASSERT_NE(nullptr, channel);
    // A state other than dsONLINE, so that the change made by the CommunicationEnabled message
    // shows.
    owner_->m_eState = dsCOMMUNICATIONSET;
    owner_->SetTranslations({{kTagPath, u"Kanal-Tag"}});
    // The frame's answer for the InitChildTags case: one child with the system tag C1.
    frame_.SetChildNodes(u"<FDT><DtmChildList><DtmSystemTagList><DtmSystemTag systemTag=\"C1\"/></DtmSystemTagList>"
                         u"</DtmChildList></FDT>");
    // Two objects play the DTM here: owner_ is the one the channel is given to talk to, while dtm
    // is the controlling unknown that receives forwarded messages.
    ASSERT_EQ(S_OK, channel->Enable(static_cast<IDtm*>(owner_.p), frame_.Container()));

    EXPECT_EQ(c.hr, channel->ChannelMessage(CComVariant(c.id), c.data));
    // Checked without waiting, as forwarding is done by the time ChannelMessage returns. It has to
    // happen once, with the id unchanged, or not at all.
    EXPECT_EQ(c.forwarded ? std::vector<DWORD>{c.id} : std::vector<DWORD>{}, dtm.Forwarded());
    switch (c.id) {
        // The message only starts the scan, which runs later, so the test waits for it before
        // looking at its invoke id.
        case XTFDT_MSG_ASYNC_SCAN: {
            const auto scans = channel->WaitForScans(1);
            ASSERT_EQ(1u, scans.size());
            EXPECT_EQ(u"Scan1", scans[0].invokeId);
            break;
        }
        // Only the low byte of the number is kept: 300 is 0x12C, and 0x2C is 44. The text x is no
        // number and leaves the index at 255, though the message still succeeds and is forwarded.
        case XTFDT_MSG_SET_CHANNEL_INDEX: EXPECT_EQ(c.data.vt == VT_I4 ? 44 : 255, channel->m_byChannelIndex.load()); break;
        // The number 1031 and the text 1031 lead to the same language. The parameter's name is
        // then read from the DTM's translation, which shows that the new language has taken
        // effect.
        case XTFDT_MSG_SET_LANGUAGE: {
            EXPECT_EQ(1031u, channel->m_CurLanguageId.load());
            CComBSTR name;
            ASSERT_EQ(S_OK, channel->GetParameterInfo(1000, nullptr, &name, nullptr, nullptr, nullptr, nullptr, nullptr));
            EXPECT_EQ(u"Kanal-Tag", name.View());
            break;
        }
        case XTFDT_MSG_COMMUNICATION_ENABLED: EXPECT_EQ(dsONLINE, owner_->m_eState.load()); break;
        // Only a VT_UI4 is taken: 4u sets level 4, while the plain int 4 is a VT_I4 and leaves
        // level 8. Both return S_OK and are forwarded.
        case AXMSG_USER_LEVEL: EXPECT_EQ(c.data.vt == VT_UI4 ? 4u : 8u, channel->m_dwUserLevel.load()); break;
        case XTFDT_MSG_INIT_CHILD_TAGS:
            ASSERT_EQ(1u, channel->ChildTags().size());
            EXPECT_EQ(u"C1", channel->ChildTags()[0].View());
            break;
        // The text 1 converts to a number and selects vsFDT_1_2_1. The text x does not convert, so
        // the message fails, the version stays and nothing is forwarded.
        case XTFDT_MSG_FRAME_VERSION:
            EXPECT_EQ(c.hr == S_OK ? vsFDT_1_2_1 : vsFDT_1_2, channel->m_lFrameVersionMode.load());
            break;
        // For the other ids the result and the forwarding checked above are the whole test.
        default: break;
    }
    // Ends the channel's communication while the DTM on this stack frame is still whole.
    VARIANT_BOOL ended = VARIANT_FALSE;
    EXPECT_EQ(S_OK, channel->EndCommunication(&ended));
}

// A {invoke id, request} array as message 13 carries it.
CComVariant ScanData() {
    CComVariant data;
    // Two variants with indexes 0 and 1: the invoke id first, then the request.
    SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 0, 2);
    LONG i = 0;
    CComVariant id(u"Scan1");
    // The array stores a copy of the variant, so id and request still free their own strings when
    // this function ends.
    SafeArrayPutElement(psa, &i, &id);
    i = 1;
    CComVariant request(u"<FDT/>");
    SafeArrayPutElement(psa, &i, &request);
    // From here data owns the array and destroys it when it is cleared, so the array must not be
    // destroyed separately.
    data.vt = VT_ARRAY | VT_VARIANT;
    data.parray = psa;
    return data;
}

// Every forwarded row returns S_OK, but S_OK does not mean forwarded: the scan, the removal of an
// unknown connection and the child tags are dealt with in the channel. Refused messages are not
// forwarded, and an id that no part knows, such as 4711, gives S_FALSE.
INSTANTIATE_TEST_SUITE_P(
    Table, ChannelMessages,
    ::testing::Values(MessageCase{"AsyncScan", XTFDT_MSG_ASYNC_SCAN, ScanData(), S_OK, false},
                      MessageCase{"ChannelIndexLowByte", XTFDT_MSG_SET_CHANNEL_INDEX, CComVariant(300), S_OK, true},
                      MessageCase{"ChannelIndexNoNumber", XTFDT_MSG_SET_CHANNEL_INDEX, CComVariant(u"x"), S_OK, true},
                      MessageCase{"Language", XTFDT_MSG_SET_LANGUAGE, CComVariant(1031), S_OK, true},
                      MessageCase{"LanguageAsText", XTFDT_MSG_SET_LANGUAGE, CComVariant(u"1031"), S_OK, true},
                      MessageCase{"CommunicationEnabled", XTFDT_MSG_COMMUNICATION_ENABLED, CComVariant(), S_OK, true},
                      MessageCase{"UserLevel", AXMSG_USER_LEVEL, CComVariant(4u), S_OK, true},
                      MessageCase{"UserLevelOfAnotherType", AXMSG_USER_LEVEL, CComVariant(4), S_OK, true},
                      MessageCase{"AbortNotAHandle", XTFDT_MSG_ABORT_CONNECTIONS, CComVariant(7), E_INVALIDARG, false},
                      MessageCase{"RemoveUnknownConnection", XTFDT_MSG_REMOVE_CONNECTION, CComVariant(u"X"), S_OK, false},
                      MessageCase{"RemoveNotAText", XTFDT_MSG_REMOVE_CONNECTION, CComVariant(7), E_INVALIDARG, false},
                      MessageCase{"InitChildTags", XTFDT_MSG_INIT_CHILD_TAGS, CComVariant(), S_OK, false},
                      MessageCase{"FrameVersion", XTFDT_MSG_FRAME_VERSION, CComVariant(u"1"), S_OK, true},
                      MessageCase{"FrameVersionNoNumber", XTFDT_MSG_FRAME_VERSION, CComVariant(u"x"), DISP_E_TYPEMISMATCH, false},
                      MessageCase{"Unknown", 4711, CComVariant(1), S_FALSE, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChannelBase, MessageIdsAreNumbersAndTheDtmIsLentOnlyToAPointer) {
    Open(0);
    // An id may come as text if it reads as a number: 15 is the message that sets the channel
    // index. A word such as fifteen fails in the conversion, before any part of the chain sees it.
    EXPECT_EQ(S_OK, channel_->ChannelMessage(CComVariant(u"15"), CComVariant(3)));
    EXPECT_EQ(3, channel_->m_byChannelIndex.load());
    EXPECT_EQ(DISP_E_TYPEMISMATCH, channel_->ChannelMessage(CComVariant(u"fifteen"), CComVariant(3)));

    CComPtr<IUnknown> lent;
    // A plain VARIANT, since it only points at the caller's pointer and owns nothing that would
    // have to be cleared.
    VARIANT byRef;
    VariantInit(&byRef);
    byRef.vt = VT_BYREF | VT_UNKNOWN;
    byRef.ppunkVal = &lent;
    EXPECT_EQ(S_OK, channel_->ChannelMessage(CComVariant(XTFDT_MSG_GET_DTM), byRef));
    // Compared through IUnknown, because pointers to two interfaces of one object may differ.
    CComPtr<IUnknown> ownerIdentity;
    owner_->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(&ownerIdentity));
    EXPECT_EQ(ownerIdentity.p, lent.p);
    EXPECT_EQ(S_OK, channel_->ChannelMessage(CComVariant(XTFDT_MSG_GET_DTM), CComVariant(1)));  // nothing to fill
    // Puts the channel in the state of having no DTM: the request now fails, and the caller's
    // pointer stays null.
    channel_->m_spDtm.Release();
    CComPtr<IUnknown> none;
    byRef.ppunkVal = &none;
    EXPECT_EQ(E_NOINTERFACE, channel_->ChannelMessage(CComVariant(XTFDT_MSG_GET_DTM), byRef));
    EXPECT_FALSE(none);
}

TEST_F(ChannelBase, PostedMessagesRunOnTheMainThreadOnceItRuns) {
    // Before Open there is no main thread to run the message, so posting reports S_FALSE.
    EXPECT_EQ(S_FALSE, channel_->PostChannelMessage(CComVariant(XTFDT_MSG_FRAME_VERSION), CComVariant(1)));
    Open(0);
    // The id is converted while posting, so the sender learns of a bad one at once.
    EXPECT_EQ(DISP_E_TYPEMISMATCH, channel_->PostChannelMessage(CComVariant(u"x"), CComVariant(1)));
    // Sent as an int, which is a VT_I4; it arrives as VT_UI4, the type the id was converted to on
    // the way.
    ASSERT_EQ(S_OK, channel_->PostChannelMessage(CComVariant(static_cast<int>(XTFDT_MSG_FRAME_VERSION)), CComVariant(1)));
    ASSERT_TRUE(channel_->WaitForChannelMessages(1));
    const auto messages = channel_->ChannelMessages();
    EXPECT_EQ(XTFDT_MSG_FRAME_VERSION, messages[0].messageId);
    EXPECT_EQ(VT_UI4, messages[0].idType);
    EXPECT_EQ(channel_->MainThread(), messages[0].threadId);
    // Having seen the message does not show that it has been carried out, so the test lets the
    // channel finish before it checks the version.
    Settle();
    EXPECT_EQ(vsFDT_1_2_1, channel_->m_lFrameVersionMode.load());
}

// ---- the abort of all connections ----

class AbortsOfAllConnections : public ChannelBase, public ::testing::WithParamInterface<LONG> {};

TEST_P(AbortsOfAllConnections, TellEachClientOnceEmptyTheTableAndSignalTheSender) {
    Open(GetParam());
    std::vector<CComPtr<xt::ComObject<CTestChildDtm>>> children;
    // The channel's state at the moment each client was told, by the connection reference that
    // OnAbort names.
    std::map<std::u16string, LONG> stateAtAbort;
    // The callbacks may run on the channel's threads while the test reads the map.
    std::mutex lock;
    for (int i = 0; i < 3; ++i) {
        children.push_back(NewChild(false, false));
        ConnectAndWait(children.back());
        children.back()->OnAnswer([&](const ChildAnswer& a) {
            // Answers to other calls say nothing about the abort.
            if (a.method != "OnAbort") return;
            std::lock_guard<std::mutex> hold(lock);
            stateAtAbort[a.invokeId] = channel_->m_eChannelState.load();
        });
    }
    ASSERT_EQ(3, channel_->GetConnectionCount());
    // A manual-reset event, not signalled at first: once set it stays set, even if that happens
    // before the wait begins.
    const HANDLE done = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    // The event travels as the platform's 32-bit handle id.
    ASSERT_EQ(S_OK, channel_->PostChannelMessage(CComVariant(XTFDT_MSG_ABORT_CONNECTIONS),
                                                 CComVariant(xt::HandleId(done), VT_UI4)));
    // What follows is checked without another wait, so the signal may come only after the table is
    // empty and the state is chsABORTED.
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(done, 10000));
    CloseHandle(done);
    EXPECT_EQ(0, channel_->GetConnectionCount());
    EXPECT_EQ(chsABORTED, channel_->m_eChannelState.load());
    EXPECT_EQ(0u, channel_->AbortDoneEventsPending());
    // Each connection leaves the table through a removal message of its own that carries the
    // connection's reference as text, so three connections give three of them.
    std::vector<std::u16string> removed;
    for (const ReceivedChannelMessage& m : channel_->ChannelMessages())
        if (m.messageId == XTFDT_MSG_REMOVE_CONNECTION) removed.emplace_back(U16(m.data.bstrVal));
    EXPECT_EQ(3u, removed.size());
    for (const auto& child : children) {
        const auto answers = child->Answers();
        // One answer to the connect and one abort: a second OnAbort for the same connection would
        // make it three.
        ASSERT_EQ(2u, answers.size());
        EXPECT_EQ("OnAbort", answers[1].method);
        const std::u16string reference = answers[1].invokeId;  // OnAbort names the connection
        // The abort has to name the reference the client was given in its connect response.
        EXPECT_EQ(U16(ReferenceIn(answers[0].response)), reference);
        EXPECT_NE(removed.end(), std::find(removed.begin(), removed.end(), reference));
        std::lock_guard<std::mutex> hold(lock);
        // Clients are told while the channel is still aborting; chsABORTED follows only when no
        // connection is left.
        EXPECT_EQ(chsABORTING, stateAtAbort[reference]);
    }
    // Aborted, the channel drops what comes; a new start of the handler runs it again.
    VARIANT_BOOL ended = VARIANT_FALSE;
    ASSERT_EQ(S_OK, channel_->EndCommunication(&ended));
    ASSERT_EQ(S_OK, channel_->EnableCommunication());
    EXPECT_EQ(chsRUNNING, channel_->m_eChannelState.load());
}

// Runs the test with Open(0) and with Open(5), so that the order of telling, removing and
// signalling holds in both set-ups.
INSTANTIATE_TEST_SUITE_P(MainOnlyAndFiveCommThreads, AbortsOfAllConnections, ::testing::Values(0, 5));

// A second abort that comes while the first one's connections are still being removed (the DTM's
// own on a lost controller, and the frame's release): both senders are told once none is left.
TEST_F(ChannelBase, TwoAbortsAtOnceSignalBothSenders) {
    Open(0);
    std::vector<CComPtr<xt::ComObject<CTestChildDtm>>> children;
    for (int i = 0; i < 2; ++i) {
        children.push_back(NewChild(false, false));
        ConnectAndWait(children.back());
    }
    const HANDLE first = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    const HANDLE second = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    // Queued from inside the first abort: ahead of the removals it posts.
    children.front()->OnAnswer([&](const ChildAnswer& a) {
        // This runs inside the first abort, so the queue then holds the second abort followed by
        // the removals. The second abort therefore finds connections still in the table and has to
        // wait for them too.
        if (a.method == "OnAbort") {
            EXPECT_EQ(S_OK, channel_->PostChannelMessage(CComVariant(XTFDT_MSG_ABORT_CONNECTIONS),
                                                         CComVariant(xt::HandleId(second), VT_UI4)));
        }
    });
    ASSERT_EQ(S_OK, channel_->PostChannelMessage(CComVariant(XTFDT_MSG_ABORT_CONNECTIONS),
                                                 CComVariant(xt::HandleId(first), VT_UI4)));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(second, 10000));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(first, 10000));
    EXPECT_EQ(0, channel_->GetConnectionCount());
    // Both waiting events were used up; one left behind could be signalled later, after its handle
    // was closed.
    EXPECT_EQ(0u, channel_->AbortDoneEventsPending());
    // The callback refers to the local handle second, so it is taken away before that handle is
    // closed.
    children.front()->OnAnswer(nullptr);
    CloseHandle(first);
    CloseHandle(second);
}

TEST_F(ChannelBase, AnAbortWithoutConnectionsSignalsAtOnce) {
    Open(0);
    const HANDLE done = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    // Called directly and not posted, so the event has to be set by the time the call returns; the
    // wait of 0 milliseconds only looks at it.
    EXPECT_EQ(S_OK, channel_->ChannelMessage(CComVariant(XTFDT_MSG_ABORT_CONNECTIONS),
                                             CComVariant(xt::HandleId(done), VT_UI4)));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(done, 0));
    EXPECT_EQ(chsABORTED, channel_->m_eChannelState.load());
    CloseHandle(done);
}

// Told on the channel's thread, the sender wakes as the channel goes on: it is told only once the
// channel is aborted, which then takes no connect while the sender takes its DTM offline. (Told
// before, the sender found the channel not yet aborted in some rounds: a few in a hundred.)
TEST_F(ChannelBase, TheSenderOfAnAbortWithoutConnectionsIsToldOnceTheChannelIsAborted) {
    Open(0);
    // A wrong order shows in only some rounds, so one pass proves little. If it showed in 3 rounds
    // of 100, all 200 rounds would pass by chance about twice in a thousand runs.
    for (int round = 0; round < 200; ++round) {
        // From the second round on the channel starts out aborted by the round before; enabling it
        // again brings it back to running without an EndCommunication.
        ASSERT_EQ(S_OK, channel_->EnableCommunication());
        ASSERT_EQ(chsRUNNING, channel_->m_eChannelState.load());
        const HANDLE done = CreateEvent(nullptr, TRUE, FALSE, nullptr);
        ASSERT_EQ(S_OK, channel_->PostChannelMessage(CComVariant(XTFDT_MSG_ABORT_CONNECTIONS),
                                                     CComVariant(xt::HandleId(done), VT_UI4)));
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(done, kWaitBoundMs));
        CloseHandle(done);
        // Read straight after waking, with no wait in between, as any delay would hide a signal
        // that came too early.
        ASSERT_EQ(chsABORTED, channel_->m_eChannelState.load()) << "round " << round;
    }
}

// ---- IFdtChannel ----

TEST_F(ChannelBase, ThePathIsTheDtmsSystemTagAndTheChannelId) {
    Open(0);
    CComBSTR path;
    EXPECT_EQ(E_INVALIDARG, channel_->GetChannelPath(nullptr));
    ASSERT_EQ(S_OK, channel_->GetChannelPath(&path));
    EXPECT_EQ(u"Parent/Channel1", path.View());
    // An empty id is allowed: the separator stays, and the path ends in a slash.
    channel_->SetChannelId(CComBSTR(u""));
    // Frees the first path before its variable is handed out again to be filled.
    path.Empty();
    ASSERT_EQ(S_OK, channel_->GetChannelPath(&path));
    EXPECT_EQ(u"Parent/", path.View());
    // In these two states the DTM yields no path: the call gives S_FALSE and a null string, which
    // is not an error. Without any DTM, below, it is one.
    for (EDtmState s : {dsNEWCREATED, dsNEWENABLED}) {
        owner_->m_eState = s;
        CComBSTR none;
        EXPECT_EQ(S_FALSE, channel_->GetChannelPath(&none));
        EXPECT_FALSE(none);
    }
    channel_->m_spDtm.Release();
    CComBSTR none;
    EXPECT_EQ(E_NOINTERFACE, channel_->GetChannelPath(&none));
}

TEST_F(ChannelBase, TheChannelParameterDocumentIsMadeFromTheTagAsItIsNow) {
    Open(0);
    // After Open the tag reads the same as the channel's id; the next check changes the tag alone
    // and so shows which attribute comes from which.
    EXPECT_EQ(ChannelParameterDocument(u"Channel1", u"Channel1"), ChannelParameters());
    // The tag changed another way than through the frame: a user interface.
    ASSERT_EQ(S_OK, SetTag(u"Loop \"A\" & B <1>"));
    EXPECT_EQ(ChannelParameterDocument(u"Loop &quot;A&quot; &amp; B &lt;1&gt;", u"Channel1"), ChannelParameters());
    // As with the path, a DTM that is only newly created gives S_FALSE and no document.
    owner_->m_eState = dsNEWCREATED;
    CComBSTR none;
    EXPECT_EQ(S_FALSE, channel_->GetChannelParameters(nullptr, nullptr, &none));
    EXPECT_FALSE(none);
    EXPECT_EQ(E_INVALIDARG, channel_->GetChannelParameters(nullptr, nullptr, nullptr));
}

TEST_F(ChannelBase, ChannelParametersRoundTripThroughTheFrame) {
    Open(0);
    ASSERT_EQ(S_OK, SetTag(u"Loop \"A\" & B"));
    const std::u16string document = ChannelParameters();
    // Overwrites the tag, so that the old value can come back only from the document.
    ASSERT_EQ(S_OK, SetTag(u"Other"));
    // Has the DTM report storage state 0, so the 1 found at the end comes from this change.
    owner_->SetStorageStateAnswer(0);
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(S_OK, channel_->SetChannelParameters(nullptr, nullptr, CComBSTR(document.c_str()), &ok));
    EXPECT_EQ(VARIANT_TRUE, ok);
    // The entities in the document have been turned back into the plain characters.
    EXPECT_EQ(u"Loop \"A\" & B", Tag().View());
    EXPECT_EQ(document, ChannelParameters());
    EXPECT_TRUE(owner_->ErrorTexts().empty());
    // The data set was stored: it is changed now, and so are the channels.
    const auto states = owner_->StorageStatesSet();
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(1, states.back());
    EXPECT_GT(owner_->TransientCalls(), 0);
}

TEST_F(ChannelBase, ARefusedChannelParameterDocumentIsReportedToTheUser) {
    Open(0);
    struct Case {
        const char* name;
        std::u16string document;
    };
    // Each document fails for a different reason: a foreign id, XML that does not load, a missing
    // tag attribute, and an element the schema does not have.
    const Case cases[] = {
        {"another channel's id", ChannelParameterDocument(u"New", u"Channel2")},
        {"not well formed", u"<FDT>"},
        {"no tag", u"<FDT xmlns=\"x-schema:FDTBasicChannelParameterSchema.xml\" "
                   u"xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"><FDTBasicChannel fdt:id=\"Channel1\"/></FDT>"},
        {"not valid", u"<FDT xmlns=\"x-schema:FDTBasicChannelParameterSchema.xml\"><Other/></FDT>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A document that does not load is reported more than once, so the test asks for at least
        // one new error and compares only the last.
        const std::size_t before = owner_->ErrorTexts().size();
        // Starts as true, so the false below proves that the call wrote it. The refusal itself
        // shows only there, as the call returns S_OK.
        VARIANT_BOOL ok = VARIANT_TRUE;
        EXPECT_EQ(S_OK, channel_->SetChannelParameters(nullptr, nullptr, CComBSTR(c.document.c_str()), &ok));
        EXPECT_EQ(VARIANT_FALSE, ok);
        EXPECT_EQ(u"Channel1", Tag().View());
        // After what the XML handler reported of a document that does not load.
        const auto errors = owner_->ErrorTexts();
        ASSERT_LT(before, errors.size());
        EXPECT_EQ(u"An error occurred during IFdtChannel::SetChannelParameters", errors.back());
    }
    // In the DTM's language when its translation has the message.
    owner_->SetTranslations({{u"localization/ToolkitMessages/Message[@id=\"5001\"]", u"Kanalparameter 100% falsch"}});
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(S_OK, channel_->SetChannelParameters(nullptr, nullptr, CComBSTR(u"<FDT>"), &ok));
    // The percent sign arrives unchanged, so a translated message must not be used as a format
    // string on its way to the user.
    EXPECT_EQ(u"Kanalparameter 100% falsch", owner_->ErrorTexts().back());
    EXPECT_EQ(E_INVALIDARG, channel_->SetChannelParameters(nullptr, nullptr, CComBSTR(u"<FDT>"), nullptr));
    // The DTM's state is looked at before the document: in this state even malformed XML gives
    // S_FALSE.
    owner_->m_eState = dsNEWENABLED;
    EXPECT_EQ(S_FALSE, channel_->SetChannelParameters(nullptr, nullptr, CComBSTR(u"<FDT>"), &ok));
}

TEST_F(ChannelBase, AChannelWithoutFunctionBlocks) {
    VARIANT_BOOL selected = VARIANT_TRUE;
    // An unknown function block is no error: the call succeeds and answers false, and the data is
    // a valid but empty document.
    EXPECT_EQ(S_OK, channel_->SelectFBInstance(CComBSTR(u"FB1"), &selected));
    EXPECT_EQ(VARIANT_FALSE, selected);
    CComBSTR data;
    ASSERT_EQ(S_OK, channel_->GetFBInstanceData(CComBSTR(u"FB1"), &data));
    EXPECT_EQ(u"<?xml version=\"1.0\"?> <FDT xmlns=\"x-schema:FDTFailSafeDataSchema.xml\" "
              u"xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\" >\n</FDT>",
              data.View());
    EXPECT_EQ(E_INVALIDARG, channel_->SelectFBInstance(nullptr, nullptr));
    EXPECT_EQ(E_INVALIDARG, channel_->GetFBInstanceData(nullptr, nullptr));
}

// ---- texts ----

constexpr xt::StringResource kStrings[] = {{224, "SetParameters for the new DeviceDTM failed!"}};
// Its address is handed to the module, so the table has static storage and outlives the test.
const xt::ResourceTable kTable{kStrings, {}};

TEST_F(ChannelBase, GetStringGivesStringResourcesOnly) {
    xt::AttachResources(xt::ThisModule(), &kTable);
    CComBSTR text;
    EXPECT_EQ(S_OK, channel_->GetString(224, &text));
    EXPECT_EQ(u"SetParameters for the new DeviceDTM failed!", text.View());
    struct Case {
        DWORD id;
        bool out;
        HRESULT hr;
    };
    // Ids run from 1 to 0xFFFF. 225 lies in that range but has no text, which gives E_FAIL; 0 and
    // anything above 16 bits are invalid arguments. Cut to 16 bits, 0x10000 would become 0 and
    // 0xFFFFFFFF would become 0xFFFF, so the full value has to be checked.
    for (const Case& c : {Case{225, true, E_FAIL}, Case{0, true, E_INVALIDARG}, Case{224, false, E_INVALIDARG},
                          Case{0x10000, true, E_INVALIDARG}, Case{0xFFFFFFFF, true, E_INVALIDARG}}) {
        BSTR none = nullptr;
        EXPECT_EQ(c.hr, channel_->GetString(c.id, c.out ? &none : nullptr)) << c.id;
        EXPECT_EQ(nullptr, none);
    }
    // Takes the table away again, because the module is shared with the tests that run after this
    // one.
    xt::AttachResources(xt::ThisModule(), nullptr);
}

// ---- reports to the DTM ----

class Reports : public ChannelBase {
protected:
    // Turns on the tracing of channel errors, which the first test looks for in the log.
    Reports() : ChannelBase(xt::trace::kChannelErrors) {}
};

TEST_F(Reports, ErrorsGoToTheDtmWholeUpToTheLimitAndToTheTrace) {
    Open(0);
    channel_->OnError("channel %s failed with %d", "Channel1", 5);
    // The form that takes the channel as an argument reports to the same DTM as the member
    // function.
    CTestCommChannel::OnError(channel_, "%s", "from the parameter handler");
    // Longer than the limit: of the 5000 characters the first 4095 reach the DTM.
    channel_->OnError("%s", std::string(5000, 'x').c_str());
    const auto errors = owner_->ErrorTexts();
    ASSERT_EQ(3u, errors.size());
    EXPECT_EQ(u"channel Channel1 failed with 5", errors[0]);
    EXPECT_EQ(u"from the parameter handler", errors[1]);
    EXPECT_EQ(std::u16string(4095, u'x'), errors[2]);
    const std::string log = log_.Stop();
    EXPECT_NE(std::string::npos, log.find("an error occured: OnError was called"));
    EXPECT_NE(std::string::npos, log.find("channel Channel1 failed with 5\r\n"));
}

TEST_F(Reports, ProgressStorageStateAndTheAuditTrail) {
    Open(0);
    ASSERT_EQ(S_OK, channel_->SendProgress(u"Scanning", 300, TRUE));
    const auto messages = owner_->DtmMessages();
    ASSERT_EQ(1u, messages.size());
    EXPECT_EQ(18u, messages[0].messageId);
    SProgressEvent progress;
    ASSERT_TRUE(progress.FromVariant(messages[0].data));
    EXPECT_EQ(u"Scanning", progress.m_bsTitle.View());
    // 300 is passed on as it is; the channel does not limit a percentage to 100.
    EXPECT_EQ(300, progress.m_nPercent);
    EXPECT_TRUE(progress.m_bShow);

    EXPECT_EQ(S_OK, channel_->SetStorageState(1));
    EXPECT_EQ(std::vector<LONG>{1}, owner_->StorageStatesSet());
    // Setting the storage state both stores it in the DTM and causes one transient call.
    EXPECT_EQ(1, owner_->TransientCalls());

    // A value without an audit trail goes nowhere; with one, raw (the trail escapes what it writes),
    // cut to 260 characters.
    EXPECT_EQ(S_OK, channel_->SendVariableEvent("Tag", CComVariant(u"a"), CComVariant(u"b"), nullptr));
    EXPECT_TRUE(owner_->AuditEvents().empty());
    owner_->OfferAuditTrail(true);
    // The old and the new value have to be of the same type; a text against a number is refused,
    // and so is a missing name below.
    EXPECT_EQ(E_INVALIDARG, channel_->SendVariableEvent("Tag", CComVariant(u"a"), CComVariant(1), nullptr));
    EXPECT_EQ(E_INVALIDARG, channel_->SendVariableEvent(nullptr, CComVariant(1), CComVariant(2), nullptr));
    const std::u16string longText(300, u'y');
    EXPECT_EQ(S_OK, channel_->SendVariableEvent("Tag", CComVariant(u"\"a\" & b"), CComVariant(longText.c_str()), "set by user"));
    // A user's change of the tag is one, without a descriptor.
    ASSERT_EQ(S_OK, SetTag(u"New"));
    const auto events = owner_->AuditEvents();
    // Only two events are left: the one sent before the trail was offered and the two refused
    // calls added none.
    ASSERT_EQ(2u, events.size());
    EXPECT_EQ(u"set by user", events[0].descriptor);
    // The type of the values is appended to the name in brackets.
    EXPECT_EQ(u"Tag (VT_BSTR)", events[0].variable);
    EXPECT_EQ(u"\"a\" & b", events[0].oldValue);
    EXPECT_EQ(std::u16string(260, u'y'), events[0].newValue);
    // A missing descriptor is written out as this text and not left empty.
    EXPECT_EQ(u"<null>", events[1].descriptor);
    EXPECT_EQ(u"Channel Tag (VT_BSTR)", events[1].variable);
    EXPECT_EQ(u"Channel1", events[1].oldValue);
    EXPECT_EQ(u"New", events[1].newValue);

    // Without a DTM, messages to it fail, but setting the storage state still returns S_OK, so
    // callers do not see an error there.
    channel_->m_spDtm.Release();
    EXPECT_EQ(E_NOINTERFACE, channel_->SendProgress(u"x", 1, FALSE));
    EXPECT_EQ(E_NOINTERFACE, channel_->SendDtmMessage(16, CComVariant(u"x")));
    EXPECT_EQ(S_OK, channel_->SetStorageState(1));
}

}  // namespace
}  // namespace xt::test
