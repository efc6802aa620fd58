// The interfaces DTMs, channels, user interfaces and the frame reach each other through: each is
// declared once with its id, and callers that reach a method by position find it there.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/guid_text.h"
#include "platform/persist.h"
#include "vtable_slot.h"
#include "xtfdt_activexcontainer.h"
#include "xtfdt_activexinterfaces.h"
#include "xtfdt_channelinterfaces.h"
#include "xtfdt_commclientinterfaces.h"
#include "xtfdt_dtminterfaces.h"
#include "xtfdt_fdt.h"
#include "xtfdt_fdt_channel.h"
#include "xtfdt_fdt_dtm.h"
#include "xtfdt_fdt_frame.h"
#include "xtfdt_parameterinterfaces.h"
#include "xtfdt_translationinterfaces.h"

namespace {
using xt::test::VtableSlot;

// IUnknown's three and IDispatch's four slots come first.
constexpr std::size_t kFirstOwnSlot = 7;

// Callers that go by position depend on the declaration order in IDtmEvents, so inserting,
// removing or moving a method there shifts every later slot and sends a call to the wrong method.
// Slots count from zero: the fifteenth own method is 7 + 14 = 21.
TEST(InterfaceDeclarations, FrameEventsSitWhereTheFrameEventThreadAndTheScanResponseReachThem) {
    // The scan response is the fifteenth method after IDispatch's.
    EXPECT_EQ(VtableSlot(&IDtmEvents::OnScanResponse), kFirstOwnSlot + 14);
    // Event 13 goes to the notification just before OnOnlineStateChanged, with the system tag
    // alone; event 19 to the one just after OnChannelFunctionChanged, with the tag and a text.
    const auto online = VtableSlot(&IDtmEvents::OnOnlineStateChanged);
    // VtableSlot gives an optional, and the neighbour checks dereference it. The assertion ends
    // the test before an empty one is read.
    ASSERT_TRUE(online);
    // The check is relative to the neighbour, so it holds wherever the pair sits in the table:
    // with OnOnlineStateChanged in slot n, OnPrint has to be in n - 1. Only a method put between
    // the two, or a swap, breaks it.
    EXPECT_EQ(VtableSlot(&IDtmEvents::OnPrint), *online - 1);
    const auto channel = VtableSlot(&IDtmEvents::OnChannelFunctionChanged);
    ASSERT_TRUE(channel);
    EXPECT_EQ(VtableSlot(&IDtmEvents::OnNavigation), *channel + 1);
    // A right slot says nothing about the arguments, and a caller by position passes them without
    // the compiler comparing the two sides. The exact member pointer type is therefore fixed at
    // compile time: the result, the parameter list, and also the class, since a method inherited
    // from a base would give a pointer to a member of that base.
    static_assert(std::is_same_v<decltype(&IDtmEvents::OnPrint), HRESULT (IDtmEvents::*)(BSTR)>);
    static_assert(std::is_same_v<decltype(&IDtmEvents::OnNavigation), HRESULT (IDtmEvents::*)(BSTR, BSTR)>);
}

// Pins sample methods of several interfaces to absolute slots. A late method guards those before
// it too: PrivateDialogEnabled at offset 11, slot 18, stays there only while eleven own methods
// precede it.
TEST(InterfaceDeclarations, MethodsKeepTheirSlotsAfterIDispatch) {
    // The optionals are stored as they come, without a check. An empty one never equals a number,
    // so it fails the comparison below under its own name instead of ending the test.
    const std::vector<std::pair<const char*, std::optional<std::size_t>>> slots = {
        {"IDtm::Environment", VtableSlot(&IDtm::Environment)},
        {"IDtm::SetLanguage", VtableSlot(&IDtm::SetLanguage)},
        {"IDtm::PrivateDialogEnabled", VtableSlot(&IDtm::PrivateDialogEnabled)},
        {"IxtFdtChannelContainer4::DisableCommunication", VtableSlot(&IxtFdtChannelContainer4::DisableCommunication)},
        {"IxtFdtChannelContainer4::PrepareXmlChannelRefs", VtableSlot(&IxtFdtChannelContainer4::PrepareXmlChannelRefs)},
        {"IxtFdtBaseChannel::GetString", VtableSlot(&IxtFdtBaseChannel::GetString)},
        {"IFdtCommunication::SequenceEnd", VtableSlot(&IFdtCommunication::SequenceEnd)},
        {"IxtFdtActiveX4::ActiveX_Release", VtableSlot(&IxtFdtActiveX4::ActiveX_Release)},
        {"IxtSdaHandler::HandleCancelRequest", VtableSlot(&IxtSdaHandler::HandleCancelRequest)},
        {"ParameterListInterface::GetListProperties", VtableSlot(&ParameterListInterface::GetListProperties)},
        {"FrameDataAccessEventsInterface::OnWriteResponse", VtableSlot(&FrameDataAccessEventsInterface::OnWriteResponse)},
        {"IChannelCollectionManagement::Add", VtableSlot(&IChannelCollectionManagement::Add)},
    };
    // Matched to the list above by position alone, so a new entry goes into both at the same
    // index. For example, the seventh value, offset 7, belongs to IFdtCommunication::SequenceEnd
    // and means slot 14. Offset 0 marks the first method an interface adds after IDispatch's.
    const std::vector<std::size_t> expected = {
        kFirstOwnSlot + 0, kFirstOwnSlot + 8,  kFirstOwnSlot + 11, kFirstOwnSlot + 0,
        kFirstOwnSlot + 9, kFirstOwnSlot + 8,  kFirstOwnSlot + 7,  kFirstOwnSlot + 5,
        kFirstOwnSlot + 3, kFirstOwnSlot + 8,  kFirstOwnSlot + 3,  kFirstOwnSlot + 4,
    };
    // The loop is bounded by the first list and indexes the second unchecked, so both need the
    // same length. The streamed name tells which method moved, and the remaining entries are still
    // compared.
    for (std::size_t i = 0; i < slots.size(); ++i) EXPECT_EQ(slots[i].second, expected[i]) << slots[i].first;
}

// A copied id would make QueryInterface hand out the wrong interface.
TEST(InterfaceDeclarations, EveryInterfaceHasItsOwnId) {
    // Only interfaces listed here are compared, so a new one needs its own entry. IUnknown and
    // IDispatch belong in the list as well: where an interface declares no id of its own, the
    // lookup of iid finds the one of its base, and that shows up as a duplicate only if the base
    // is listed too.
    const std::vector<std::pair<const char*, IID>> ids = {
        {"IDtm", IDtm::iid}, {"IDtm2", IDtm2::iid}, {"IDtmInformation", IDtmInformation::iid},
        {"IDtmInformation2", IDtmInformation2::iid}, {"IDtmParameter", IDtmParameter::iid},
        {"IDtmOnlineParameter", IDtmOnlineParameter::iid}, {"IDtmDiagnosis", IDtmDiagnosis::iid},
        {"IDtmOnlineDiagnosis", IDtmOnlineDiagnosis::iid}, {"IDtmImportExport", IDtmImportExport::iid},
        {"IDtmChannel", IDtmChannel::iid}, {"IDtmActiveXInformation", IDtmActiveXInformation::iid},
        {"IDtmDocumentation", IDtmDocumentation::iid}, {"IDtmApplication", IDtmApplication::iid},
        {"IDtmSingleDeviceDataAccess", IDtmSingleDeviceDataAccess::iid},
        {"IDtmSingleInstanceDataAccess", IDtmSingleInstanceDataAccess::iid}, {"IFdtEvents", IFdtEvents::iid},
        {"IFdtChannel", IFdtChannel::iid}, {"IFdtCommunication", IFdtCommunication::iid},
        {"IFdtChannelSubTopology", IFdtChannelSubTopology::iid},
        {"IFdtChannelSubTopology2", IFdtChannelSubTopology2::iid}, {"IFdtChannelScan", IFdtChannelScan::iid},
        {"IFdtFunctionBlockData", IFdtFunctionBlockData::iid}, {"IFdtTopology", IFdtTopology::iid},
        {"IFdtContainer", IFdtContainer::iid}, {"IDtmEvents", IDtmEvents::iid}, {"IDtmEvents2", IDtmEvents2::iid},
        {"IDtmAuditTrailEvents", IDtmAuditTrailEvents::iid}, {"IDtmScanEvents", IDtmScanEvents::iid},
        {"FrameActiveXInterface", FrameActiveXInterface::iid},
        {"FrameDialogActiveXInterface", FrameDialogActiveXInterface::iid},
        {"FrameUserDialogInterface", FrameUserDialogInterface::iid},
        {"FrameDataAccessEventsInterface", FrameDataAccessEventsInterface::iid},
        {"IxtFdtBaseDTM", IxtFdtBaseDTM::iid}, {"IxtFdtDtmEvents", IxtFdtDtmEvents::iid},
        {"IxtFdtDtmThread", IxtFdtDtmThread::iid}, {"IxtFdtStorageState", IxtFdtStorageState::iid},
        {"IxtFdtAuditTrail", IxtFdtAuditTrail::iid}, {"IxtFdtExtDocument", IxtFdtExtDocument::iid},
        {"IxtSdaHandler", IxtSdaHandler::iid}, {"ParameterListInterface", ParameterListInterface::iid},
        {"ParameterTransferInterface", ParameterTransferInterface::iid},
        {"IxtFdtChannelContainer4", IxtFdtChannelContainer4::iid},
        {"IxtFdtChannelManagement", IxtFdtChannelManagement::iid},
        {"IxtFdtChannelPersist", IxtFdtChannelPersist::iid}, {"IxtFdtBaseChannel", IxtFdtBaseChannel::iid},
        {"ChannelModulesInterface", ChannelModulesInterface::iid},
        {"ProcessChannelInterface", ProcessChannelInterface::iid},
        {"IChannelCollectionManagement", IChannelCollectionManagement::iid},
        {"IChannelCollection", IChannelCollection::iid}, {"IxtFdtTranslation", IxtFdtTranslation::iid},
        {"IxtFdtDtmTranslation", IxtFdtDtmTranslation::iid}, {"IxtFdtTranslationEvent", IxtFdtTranslationEvent::iid},
        {"IxtFDT_AboutInformations", IxtFDT_AboutInformations::iid},
        {"IxtFdtActiveXContainer", IxtFdtActiveXContainer::iid},
        {"IxtFdtActiveXManagement", IxtFdtActiveXManagement::iid}, {"IxtFdtActiveX4", IxtFdtActiveX4::iid},
        {"IxtFdtActiveXInfo", IxtFdtActiveXInfo::iid}, {"IDtmActiveXControl", IDtmActiveXControl::iid},
        {"IxtFdtParameterHandler4", IxtFdtParameterHandler4::iid}, {"IxtFdtParameterInfo", IxtFdtParameterInfo::iid},
        {"IxtFdtParameterValidation", IxtFdtParameterValidation::iid},
        {"IxtFdtParametersImportExport", IxtFdtParametersImportExport::iid},
        {"IxtFdtCommunicationClient4", IxtFdtCommunicationClient4::iid},
        {"IxtFdtSyncCommunicationClient", IxtFdtSyncCommunicationClient::iid},
        {"IxtFdtCommClientOnlineState", IxtFdtCommClientOnlineState::iid},
        {"IxtFdtCommClientParameterProtocol", IxtFdtCommClientParameterProtocol::iid},
        {"IxtFdtCommClientInfo", IxtFdtCommClientInfo::iid}, {"IxtFDTGenericCommService", IxtFDTGenericCommService::iid},
        {"IxtFdtConnectionManagement", IxtFdtConnectionManagement::iid},
        {"IxtFdtDirectParameterAccess", IxtFdtDirectParameterAccess::iid},
        {"IxtFdtLinkAgentCallback", IxtFdtLinkAgentCallback::iid}, {"IxtFDTLinkAgent", IxtFDTLinkAgent::iid},
        {"IPropertyBag", IPropertyBag::iid}, {"IPersistPropertyBag", IPersistPropertyBag::iid},
        {"IPersistStreamInit", IPersistStreamInit::iid}, {"IDispatch", IDispatch::iid}, {"IUnknown", IUnknown::iid},
    };
    // Holds the ids met so far, so one pass compares each entry with all earlier ones.
    std::set<std::string> seen;
    for (const auto& [name, iid] : ids) {
        // The text form serves twice: as a key that std::set can order, and as readable output in
        // the failure message.
        const std::string text = xt::FormatGuid(iid);
        // The second member of insert's result is false when the text was already there. The
        // message names the later of the two interfaces; the earlier is found by searching for the
        // printed id. The loop goes on after a failure, so one run reports every duplicate.
        EXPECT_TRUE(seen.insert(text).second) << name << " shares its id " << text;
    }
}
}  // namespace
