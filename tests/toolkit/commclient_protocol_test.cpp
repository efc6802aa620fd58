// The communication client's protocols: the choice of the current protocol, the bus
// information of the DTM's parameter document for both frame versions, the semantic
// information, the protocol information kinds, and the end of the protocols at release; and the
// client's place in the DTM object (interfaces and virtual slots).
#include <optional>

#include "commclient_test_fixture.h"
#include "param_test_owner.h"
#include "platform/guid_text.h"
#include "vtable_slot.h"
#include "xtfdt_xmlfunctions.h"

namespace xt::test {
namespace {

TEST_F(CommClientTest, AnswersItsInterfacesAsPartOfTheDtm) {
    CComPtr<IUnknown> identity;
    ASSERT_EQ(S_OK, dtm_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)));
    for (const IID& iid : {IxtFdtCommunicationClient4::iid, IxtFdtSyncCommunicationClient::iid,
                           IxtFdtCommClientOnlineState::iid, IxtFdtCommClientParameterProtocol::iid,
                           IxtFdtCommClientInfo::iid, IxtFDTGenericCommService::iid, IxtFdtConnectionManagement::iid,
                           IxtFdtLinkAgentCallback::iid, IxtFdtDirectParameterAccess::iid, IFdtCommunicationEvents::iid,
                           IFdtCommunicationEvents2::iid}) {
        CComPtr<IUnknown> itf, same;
        ASSERT_EQ(S_OK, dtm_->QueryInterface(iid, reinterpret_cast<void**>(&itf))) << xt::FormatGuid(iid);
        itf->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&same));
        EXPECT_EQ(identity.p, same.p);
    }
    // The FDT callbacks are answered, but the parent's answers go to the connection objects.
    EXPECT_EQ(S_OK, Ask<IFdtCommunicationEvents>()->OnTransactionResponse(nullptr, nullptr));
    EXPECT_NE(std::string::npos, log_.Stop().find("!\"empty function please do not use!\""));
}

// The template's own operations follow IxtFdtCommunicationClient4's six methods in its table,
// the destructor's two entries first.
TEST(CommClientLayout, OwnVirtualOperationsSitInTheirSlots) {
    using C = CTestModuleDtm::CommClient;
    EXPECT_EQ(VtableSlot(&IxtFdtCommunicationClient4::SetExternalCommunication), 7u);
    EXPECT_EQ(VtableSlot(&IxtFdtCommunicationClient4::SendTransactionRequest), 12u);
    const std::vector<std::pair<const char*, std::optional<std::size_t>>> slots = {
        {"Subscribe", VtableSlot(&C::Subscribe)},
        {"Unsubscribe", VtableSlot(&C::Unsubscribe)},
        {"SelectProtocol", VtableSlot(&C::SelectProtocol)},
        {"ConnectResponse", VtableSlot(&C::ConnectResponse)},
        {"DisconnectResponse", VtableSlot(&C::DisconnectResponse)},
        {"Abort", VtableSlot(&C::Abort)},
        {"ConnectToParent", VtableSlot(&C::ConnectToParent)},
        {"FindConnection", VtableSlot(&C::FindConnection)},
        {"GetConnectionForParameter", VtableSlot(&C::GetConnectionForParameter)},
        {"GetConnectionForParameterList", VtableSlot(&C::GetConnectionForParameterList)},
        {"TerminateProtocols", VtableSlot(&C::TerminateProtocols)},
        {"UpdateProtocolAddressLists", VtableSlot(&C::UpdateProtocolAddressLists)},
    };
    for (std::size_t i = 0; i < slots.size(); ++i) EXPECT_EQ(slots[i].second, 15 + i) << slots[i].first;
}

TEST_F(CommClientTest, WithOneProtocolTheParentIsNotAsked) {
    Connect();
    EXPECT_EQ(&Dtm().Protocol(), Dtm().Current());
    EXPECT_EQ(0, parent_->SupportedProtocolsAsked());
    // Bound to the DTM: it builds the connect request from the DTM's unit and slot.
    VARIANT_BOOL success = VARIANT_FALSE;
    CComBSTR doc, id;
    CComVariant data;
    EXPECT_EQ(S_OK, Dtm().Protocol().BuildConnectRequest(&success, &doc, &id, &data));
    // Once chosen, a protocol is not chosen again.
    EXPECT_EQ(E_UNEXPECTED, Dtm().SelectProtocol(nullptr));
}

// With several protocols the parent's bus categories decide, in their order, ignoring case.
TEST_F(CommClientTest, WithTwoProtocolsTheParentsCategoryDecides) {
    Dtm().ProtocolList().push_back(&hart_);
    parent_->Offer({u"", kFskId, u"036d1498-387b-11d4-86e1-00e0987270b9"});
    Connect();
    EXPECT_EQ(&hart_, Dtm().Current());
    EXPECT_EQ(1, parent_->SupportedProtocolsAsked());
    EXPECT_EQ(1, hart_.inits);
}

TEST_F(CommClientTest, WithoutAMatchingCategoryNoProtocolIsChosen) {
    Dtm().ProtocolList().push_back(&hart_);
    parent_->Offer({kFskId});
    Connect();  // the choice's failure does not fail the hand-over
    EXPECT_EQ(nullptr, Dtm().Current());
    EXPECT_EQ(E_FAIL, Dtm().SelectProtocol(nullptr));
    EXPECT_EQ(nullptr, Dtm().Current());
    Dtm().ProtocolList().clear();
    EXPECT_EQ(E_UNEXPECTED, Dtm().SelectProtocol(nullptr));
    EXPECT_EQ(E_FAIL, Dtm().UpdateProtocolAddressLists());
}

// A parameter document chooses among several protocols when exactly one accepts it.
TEST_F(CommClientTest, AParameterDocumentChoosesTheProtocolThatAcceptsIt) {
    Dtm().ProtocolList() = {&fsk_, &hart_};
    hart_.acceptsDocument = VARIANT_TRUE;
    CComPtr<IXMLDOMDocument2> doc;
    VARIANT_BOOL parsed = VARIANT_FALSE;
    ASSERT_EQ(S_OK, xml_LoadDocument(CComBSTR(u"<FDT/>"), &doc, &parsed));
    VARIANT_BOOL success = VARIANT_FALSE;
    auto parameters = Ask<IxtFdtCommClientParameterProtocol>();
    ASSERT_EQ(S_OK, parameters->SetProtocolParameters(doc, &success));
    EXPECT_EQ(VARIANT_TRUE, success);
    EXPECT_EQ(&hart_, Dtm().Current());
    EXPECT_EQ(0, parent_->SupportedProtocolsAsked());
    EXPECT_EQ(E_INVALIDARG, parameters->SetProtocolParameters(nullptr, &success));
}

struct BusInformationCase {
    const char* name;
    LONG frameVersion;
    bool withProtocols;
    std::u16string protocolText;
    HRESULT result;
    std::optional<std::string> information;  // nullopt: null text
};

// The gateway protocol has no text: an FDT 1.2.1 frame gets no bus information, an older one
// an empty element.
TEST_F(CommClientTest, BusInformationForBothFrameVersions) {
    const BusInformationCase cases[] = {
        {"1.2.1, gateway", vsFDT_1_2_1, true, u"", S_OK, std::nullopt},
        {"1.2.1, text", vsFDT_1_2_1, true, u"<x/>",
         S_OK, "<BusInformation fdt:busCategory=\"036D1498-387B-11D4-86E1-00E0987270B9\"><x/></BusInformation>"},
        {"1.2.1, none", vsFDT_1_2_1, false, u"", S_OK, std::nullopt},
        {"1.2.0, gateway", vsFDT_1_2, true, u"", S_OK, "<BusInformation></BusInformation>"},
        {"1.2.0, text", vsFDT_1_2, true, u"<x/>", S_OK, "<BusInformation><x/></BusInformation>"},
        {"1.2.0, none", vsFDT_1_2, false, u"", S_OK, "untouched"},
    };
    for (const BusInformationCase& c : cases) {
        Dtm().UseFrame(u"TAG", nullptr, c.frameVersion);
        hart_.parametersText = c.protocolText;
        if (!c.withProtocols)
            Dtm().ProtocolList().clear();
        else if (c.protocolText.empty())
            Dtm().ProtocolList() = {&Dtm().Protocol()};
        else
            Dtm().ProtocolList() = {&hart_};
        CComBSTR untouched(u"untouched");
        BSTR given = untouched.m_str;
        VARIANT_BOOL success = VARIANT_FALSE;
        EXPECT_EQ(c.result, Ask<IxtFdtCommClientParameterProtocol>()->GetProtocolParameters(&given, &success))
            << c.name;
        EXPECT_EQ(VARIANT_TRUE, success) << c.name;
        CComBSTR information;
        if (given != untouched.m_str) information.Attach(given);
        else information = untouched;
        if (c.information)
            EXPECT_EQ(*c.information, Utf8(information)) << c.name;
        else
            EXPECT_EQ(nullptr, information.m_str) << c.name;
    }
}

TEST_F(CommClientTest, BusInformationSkipsOrRefusesAProtocolThatFails) {
    fsk_.parametersSuccess = VARIANT_FALSE;
    fsk_.parametersText = u"<ignored/>";
    hart_.parametersText = u"<x/>";
    Dtm().ProtocolList() = {&fsk_, &hart_};
    Dtm().UseFrame(u"TAG", nullptr, vsFDT_1_2_1);
    auto parameters = Ask<IxtFdtCommClientParameterProtocol>();
    CComBSTR information;
    VARIANT_BOOL success = VARIANT_FALSE;
    ASSERT_EQ(S_OK, parameters->GetProtocolParameters(&information, &success));
    EXPECT_EQ("<BusInformation fdt:busCategory=\"036D1498-387B-11D4-86E1-00E0987270B9\"><x/></BusInformation>",
              Utf8(information));
    // An older frame asks the first protocol, which says no.
    Dtm().UseFrame(u"TAG", nullptr, vsFDT_1_2);
    information.Empty();
    EXPECT_EQ(S_FALSE, parameters->GetProtocolParameters(&information, &success));
    EXPECT_EQ(VARIANT_FALSE, success);
    EXPECT_EQ(nullptr, information.m_str);
    EXPECT_EQ(nullptr, Dtm().Current());  // asked, not chosen
    EXPECT_EQ(E_INVALIDARG, parameters->GetProtocolParameters(&information, nullptr));
}

TEST_F(CommClientTest, SemanticInformationOnlyForDeviceParametersOfAnFdt121Frame) {
    auto parameters = Ask<IxtFdtCommClientParameterProtocol>();
    CComBSTR info;
    EXPECT_EQ(S_FALSE, parameters->GetSemanticInfo(CComVariant(1033), &info));
    EXPECT_EQ(nullptr, info.m_str);
    Dtm().UseFrame(u"TAG", nullptr, vsFDT_1_2_1);
    ASSERT_EQ(S_OK, parameters->GetSemanticInfo(CComVariant(1), &info));  // "Tag" is the DTM's own
    EXPECT_EQ("", Utf8(info));
    EXPECT_EQ(E_INVALIDARG, parameters->GetSemanticInfo(CComVariant(1), nullptr));
}

TEST_F(CommClientTest, OtherInformationKindsGoToTheCurrentProtocol) {
    auto info = Ask<IxtFdtCommClientInfo>();
    CComVariant value(u"untouched");
    EXPECT_EQ(S_OK, info->GetCommClientInfo(CComVariant(3), CComVariant(), &value));
    EXPECT_EQ("bstr:untouched", Describe(value));
    EXPECT_EQ(S_OK, info->SetCommClientInfo(CComVariant(3), CComVariant(), CComVariant()));
    Connect();
    EXPECT_EQ(E_INVALIDARG, info->GetCommClientInfo(CComVariant(3), CComVariant(), &value));  // the base knows none
    EXPECT_EQ(E_INVALIDARG, info->SetCommClientInfo(CComVariant(3), CComVariant(), CComVariant()));
    EXPECT_EQ(E_INVALIDARG, info->GetCommClientInfo(CComVariant(3), CComVariant(), nullptr));
}

// Releasing communication keeps the protocol for the next hand-over; after PrepareToRelease
// the protocols let go of the DTM.
TEST_F(CommClientTest, ProtocolsEndOnlyAfterPrepareToRelease) {
    Connect();
    ASSERT_EQ(S_OK, Dtm().SetExternalCommunication(nullptr));
    EXPECT_EQ(&Dtm().Protocol(), Dtm().Current());
    EXPECT_EQ(u"5198A23F-54CA-48FC-B33C-BA50AF7837C8", Dtm().Protocol().ProtocolId().View());
    Dtm().MarkPreparedToRelease();
    ASSERT_EQ(S_OK, Dtm().SetExternalCommunication(nullptr));
    EXPECT_EQ(nullptr, Dtm().Current());
    EXPECT_EQ(nullptr, Dtm().Protocol().ProtocolId().m_str);
}

// The frame's PrepareToRelease is that release for good.
TEST_F(CommClientTest, PrepareToReleaseEndsTheProtocols) {
    Connect();
    Dtm().PlaceInState(dsCONFIGURED);
    VARIANT_BOOL released = VARIANT_FALSE;
    ASSERT_EQ(S_OK, Ask<IDtm>()->PrepareToRelease(&released));
    EXPECT_EQ(VARIANT_TRUE, released);
    EXPECT_EQ(nullptr, Dtm().Current());
    EXPECT_EQ(nullptr, Dtm().Protocol().ProtocolId().m_str);
}

TEST_F(CommClientTest, AParentWithoutCommunicationIsRefused) {
    CComPtr<xt::ComObject<TestParamOwner>> notAChannel = TestParamOwner::Create();
    EXPECT_EQ(E_NOINTERFACE, Dtm().SetExternalCommunication(notAChannel->InnerUnknown()));
    EXPECT_EQ(nullptr, Dtm().Current());
}

}  // namespace
}  // namespace xt::test
