// The sub-topology of a channel: asynchronous scans started and cancelled by the frame and run
// on the request handler's main thread, device lists that give the children bus addresses, the
// child list kept in line with the frame's topology, and the owning DTM's child-changed counter.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "channel_test_fixture.h"

namespace xt::test {
namespace {

// Well formed on purpose, because a malformed request is refused before a scan starts. The scan
// records the request it was given and a test compares it with this text character for character.
constexpr const char16_t* kScanRequest =
    u"<FDT xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"><ScanMode fdt:busCategory=\"036D1498-387B-11D4-86E1-00E0987270B9\" "
    u"scanMode=\"allAddresses\"/></FDT>";

// The calls the frame would make are wrapped here so that a test can tell an answer that was
// written from one that was left alone. The channel keeps two lists of its children, plain tags
// and full child records, and they are read separately because one can be rebuilt without the
// other.
class SubTopology : public ChannelTest {
protected:
    void SetUp() override {
        ChannelTest::SetUp();
        Open(0);
    }
    // The result starts as VARIANT_TRUE, so a VARIANT_FALSE seen afterwards must have been written
    // by the call. A null invokeId leaves the CComBSTR empty and so hands the channel a null BSTR.
    HRESULT Start(const char16_t* invokeId, const char16_t* request, VARIANT_BOOL& result) {
        result = VARIANT_TRUE;
        CComBSTR id;
        if (invokeId) id = invokeId;
        return channel_->StartScan(id, CComBSTR(request), &result);
    }
    // Preset to VARIANT_TRUE for the same reason as in Start: a refused cancel has to write
    // VARIANT_FALSE itself.
    HRESULT Cancel(const char16_t* invokeId, VARIANT_BOOL& result) {
        result = VARIANT_TRUE;
        return channel_->CancelScan(CComBSTR(invokeId), &result);
    }
    // Children below the channel as the frame's topology lists them, with what the channel class
    // knows of each (its address).
    void Children(const std::vector<std::pair<const char16_t*, LONG>>& children) {
        // Tags go into the document unescaped, so they must hold no XML special characters. This
        // prepares the frame's answer and the child data, but the channel's own lists stay as they
        // are until DoUpdateChildList runs.
        std::u16string document = u"<FDT><DtmChildList><DtmSystemTagList>";
        for (const auto& [tag, address] : children) {
            document += u"<DtmSystemTag systemTag=\"" + std::u16string(tag) + u"\"/>";
            channel_->SetChildInfo(tag, TestChildInfo{std::u16string(u"Tag of ") + tag, address, u"Device"});
        }
        frame_.SetChildNodes(u"Parent/Channel1", document + u"</DtmSystemTagList></DtmChildList></FDT>");
    }
    std::vector<std::u16string> ChildTagsNow() {
        std::vector<std::u16string> tags;
        for (const CComBSTR& t : channel_->ChildTags()) tags.emplace_back(t.View());
        return tags;
    }
    std::vector<std::u16string> ChildListNow() {
        std::vector<std::u16string> tags;
        for (const SxtFdtChildInfo& c : channel_->ChildList()) tags.emplace_back(c.m_bsSystemTag.View());
        return tags;
    }
    // A missing answer comes back as the text <null>, which keeps it apart from an answer that is
    // an empty string.
    std::u16string SetDeviceList(const std::u16string& document, HRESULT expected = S_OK) {
        CComBSTR result;
        EXPECT_EQ(expected, channel_->SetDeviceList(CComBSTR(document.c_str()), &result));
        return result ? U16(result) : u"<null>";
    }
};

// ---- scans ----

TEST_F(SubTopology, ScansStartInTheStatesThatTakeThemAndRunOnTheMainThread) {
    // Three of these seven states take a scan. The refused ones stand between them, so a scan
    // wrongly started in dsGOINGOFFLINE would upset the count checked at dsONLINE.
    const struct {
        EDtmState state;
        bool starts;
    } states[] = {{dsRUNNING, false},      {dsCONFIGURED, false},  {dsCOMMUNICATIONSET, true},
                  {dsGOINGONLINE, true},   {dsGOINGOFFLINE, false}, {dsONLINE, true},
                  {dsNEWCREATED, false}};
    std::size_t started = 0;
    for (const auto& s : states) {
        SCOPED_TRACE(static_cast<int>(s.state));
        owner_->m_eState = s.state;
        VARIANT_BOOL result;
        // The state's number makes the id unique within the loop, so the last recorded scan can be
        // matched to the start just made.
        const std::u16string id = xt::AnsiToUtf16("Scan" + std::to_string(s.state));
        EXPECT_EQ(s.starts ? S_OK : S_FALSE, Start(id.c_str(), kScanRequest, result));
        EXPECT_EQ(s.starts ? VARIANT_TRUE : VARIANT_FALSE, result);
        if (!s.starts) continue;
        // Recorded scans pile up over the whole loop, so the wait is for the running total: 1
        // after dsCOMMUNICATIONSET, 2 after dsGOINGONLINE, 3 after dsONLINE.
        const auto scans = channel_->WaitForScans(++started);
        ASSERT_EQ(started, scans.size());
        EXPECT_EQ(id, scans.back().invokeId);
        EXPECT_EQ(kScanRequest, scans.back().request);
        EXPECT_EQ(channel_->MainThread(), scans.back().threadId);
    }
    // The waits above end on recorded scans, not on removed tasks, so the channel is left to
    // settle before the tasks are counted.
    Settle();
    EXPECT_EQ(0u, channel_->m_ScanTasks.Count());  // each scan took its task away
}

TEST_F(SubTopology, AScanThatCannotStartLeavesNoTask) {
    VARIANT_BOOL result;
    EXPECT_EQ(S_FALSE, Start(u"Scan1", u"<FDT>", result));  // not well formed
    EXPECT_EQ(VARIANT_FALSE, result);
    // A scan without an invoke id is refused in the same way as a malformed request, with S_FALSE
    // and a false result.
    EXPECT_EQ(S_FALSE, Start(nullptr, kScanRequest, result));
    EXPECT_EQ(VARIANT_FALSE, result);
    // With no place to write the result the call fails outright with E_INVALIDARG instead of
    // answering S_FALSE.
    EXPECT_EQ(E_INVALIDARG, channel_->StartScan(CComBSTR(u"Scan1"), CComBSTR(kScanRequest), nullptr));
    // Without its request thread a scan would never answer: the frame is told so at once.
    VARIANT_BOOL ended = VARIANT_FALSE;
    // This has to follow the other refusals: once communication has ended, even a valid request is
    // turned down, and the earlier checks would no longer show their own reason.
    ASSERT_EQ(S_OK, channel_->EndCommunication(&ended));
    EXPECT_EQ(S_FALSE, Start(u"Scan1", kScanRequest, result));
    EXPECT_EQ(VARIANT_FALSE, result);
    EXPECT_EQ(0u, channel_->m_ScanTasks.Count());
    EXPECT_TRUE(channel_->WaitForScans(1, 0).empty());
}

TEST_F(SubTopology, ACancelMarksTheRunningScanItsScanSees) {
    // Manual reset matters here: one SetEvent leaves the gate open for both scans, where an
    // auto-reset event would let a single wait through. Until then both tasks stay registered and
    // can be cancelled.
    const HANDLE gate = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    channel_->HoldScans(gate);
    VARIANT_BOOL result;
    ASSERT_EQ(S_OK, Start(u"Scan1", kScanRequest, result));
    ASSERT_EQ(S_OK, Start(u"Scan2", kScanRequest, result));
    // An id that was never started has no task, so there is nothing to cancel.
    EXPECT_EQ(S_FALSE, Cancel(u"Never", result));
    EXPECT_EQ(VARIANT_FALSE, result);
    EXPECT_EQ(S_OK, Cancel(u"Scan1", result));
    EXPECT_EQ(VARIANT_TRUE, result);
    EXPECT_EQ(S_OK, Cancel(u"Scan1", result));  // twice: still the running scan
    EXPECT_EQ(VARIANT_TRUE, result);
    // The state is checked as well as the id. Scan2 is still held at the gate, yet its cancel is
    // refused while going offline, and the refusal leaves no mark: the scan later reports that it
    // was not cancelled.
    owner_->m_eState = dsGOINGOFFLINE;
    EXPECT_EQ(S_FALSE, Cancel(u"Scan2", result));
    owner_->m_eState = dsONLINE;
    SetEvent(gate);
    const auto scans = channel_->WaitForScans(2);
    ASSERT_EQ(2u, scans.size());
    // Scans are recorded in the order they were started, so index 0 is Scan1 and index 1 is Scan2.
    EXPECT_TRUE(scans[0].cancelled);
    EXPECT_FALSE(scans[1].cancelled);
    // The channel lets go of the gate before the handle is closed, so no later scan can wait on a
    // closed handle.
    channel_->HoldScans(nullptr);
    CloseHandle(gate);
    EXPECT_EQ(S_FALSE, Cancel(u"Scan1", result));  // gone with its scan
}

// A scan that waits on something meanwhile ends its wait on its task's event, which the cancel
// sets, whenever the scan asked for it, and which lasts while the scan holds it.
TEST(ScanTasks, ACancelSetsTheEventOfItsTask) {
    // The task list is used on its own here, without a channel or threads, so each wait can have a
    // zero timeout and simply reads the event's state.
    CxtFdtScanTasks tasks;
    const CComBSTR first(u"Scan1"), second(u"Scan2");
    EXPECT_EQ(nullptr, tasks.CancelledEvent(first));
    ASSERT_EQ(S_OK, tasks.Add(first));
    ASSERT_EQ(S_OK, tasks.Add(second));
    const std::shared_ptr<void> asked = tasks.CancelledEvent(first);
    ASSERT_NE(nullptr, asked);
    // Asking again yields the same event, so whoever holds it from an earlier call is woken by the
    // cancel too.
    EXPECT_EQ(asked, tasks.CancelledEvent(first));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(asked.get(), 0));
    ASSERT_TRUE(tasks.Cancel(first));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(asked.get(), 0));
    // Asked for once the cancel came.
    ASSERT_TRUE(tasks.Cancel(second));
    // An event first asked for after the cancel is already set. Otherwise a scan that asks late
    // would wait for a signal that has already passed.
    const std::shared_ptr<void> late = tasks.CancelledEvent(second);
    ASSERT_NE(nullptr, late);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(late.get(), 0));
    // Tasks do not share an event, so cancelling one scan cannot end the wait of another.
    EXPECT_NE(asked, late);
    ASSERT_TRUE(tasks.Remove(first));
    // The shared pointer keeps the handle open after its task is removed. This is also the second
    // successful wait on the event, which shows that a wait does not reset it.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(asked.get(), 0));
}

// ---- device lists ----

// A device list of one device, with the list's and the device's attributes as given.
std::u16string DeviceList(const std::u16string& listAttributes, const std::u16string& device) {
    // Both arguments are pasted in as raw XML, so the caller escapes them, as in D&amp;1. An empty
    // device text gives a list without devices.
    return u"<FDT xmlns=\"x-schema:DTMDeviceListSchema.xml\" xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"><DeviceList " +
           listAttributes + u">" + device + u"</DeviceList></FDT>";
}

TEST_F(SubTopology, TheNextValidAddressIsTheLowestNoChildHolds) {
    Children({{u"C0", 0}, {u"C1", 1}, {u"C3", 3}});
    // The search for a free address goes by the channel's child list, so the list must be filled
    // first. With 0, 1 and 3 held, the answer is 2.
    ASSERT_EQ(S_OK, channel_->DoUpdateChildList());
    const std::u16string answer =
        SetDeviceList(DeviceList(u"showUserInterface=\"setNextValidAddress\"", u"<Device fdt:systemTag=\"D&amp;1\"/>"));
    // The system tag is unescaped on the way in, so the channel sees D&1, and it is escaped again
    // in the answer below.
    EXPECT_EQ((std::vector<std::pair<std::u16string, LONG>>{{u"D&1", 2}}), channel_->AddressesSet());
    // The answer is compared as exact text, runs of spaces included. The chosen address does not
    // appear in it: the BusAddressList stays empty although address 2 was set.
    EXPECT_EQ(u"<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:DTMDeviceListSchema.xml\" "
              u"xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">\n<DeviceList errorInfo=\"ok\"   "
              u"showUserInterface=\"setNextValidAddress\">\n <Device fdt:systemTag=\"D&amp;1\" errorInfo=\"ok\"  >\n"
              u"<BusAddressList> \n</BusAddressList>\n</Device>\n\n</DeviceList>\n</FDT>",
              answer);
}

TEST_F(SubTopology, EachDeviceTellsWhetherItGotAnAddress) {
    std::vector<std::pair<const char16_t*, LONG>> all;
    std::vector<std::u16string> tags;
    // Builds 64 distinct tags from the units digit and a letter for the tens: address 0 becomes
    // C0A, 12 becomes C2B and 63 becomes C3G.
    for (LONG a = 0; a < 64; ++a) {
        std::u16string tag = u"C";
        tag += static_cast<char16_t>(u'0' + a % 10);
        tag += static_cast<char16_t>(u'A' + a / 10);
        tags.push_back(tag);
    }
    // A second loop is needed because the pairs hold raw c_str pointers. Taken while tags was
    // still growing, they could dangle as soon as the vector moved its strings.
    for (LONG a = 0; a < 64; ++a) all.emplace_back(tags[static_cast<std::size_t>(a)].c_str(), a);
    Children(all);
    ASSERT_EQ(S_OK, channel_->DoUpdateChildList());
    // A refused address is still recorded as an attempt, which is why the cases below list 4 among
    // the addresses tried.
    channel_->RefuseAddress(4);
    struct Case {
        const char* name;
        std::u16string list;
        std::vector<LONG> tried;
        const char16_t* deviceErrorInfo;
        const char16_t* listErrorInfo;
    };
    const auto addresses = [](std::initializer_list<const char16_t*> list) {
        std::u16string text = u"<Device fdt:systemTag=\"D\"><BusAddressList>";
        for (const char16_t* a : list) text += u"<BusAddress fdt:busAddress=\"" + std::u16string(a) + u"\"/>";
        return text + u"</BusAddressList></Device>";
    };
    // Children hold all of 0 to 63, which leaves the automatic search nothing to try. Addresses
    // named in the list are tried even so: 12, 0 and 6 are accepted although children hold them.
    // An address outside the range ends the device's list, so 5 is not tried after 70, whereas a
    // refused 4 moves on to 6.
    const Case cases[] = {
        {"all 64 held", DeviceList(u"showUserInterface=\"setNextValidAddress\"", u"<Device fdt:systemTag=\"D\"/>"), {},
         u"failedToSet", u"failedToSet"},
        {"out of range stops", DeviceList(u"", addresses({u"70", u"5"})), {}, u"failedToSet", u"failedToSet"},
        {"leading digits", DeviceList(u"", addresses({u"12ab"})), {12}, u"ok", u"ok"},
        {"not a number is 0", DeviceList(u"", addresses({u"x"})), {0}, u"ok", u"ok"},
        {"refused then the next", DeviceList(u"", addresses({u"4", u"6"})), {4, 6}, u"ok", u"ok"},
        {"none taken", DeviceList(u"", addresses({u"4"})), {4}, u"failedToSet", u"failedToSet"},
        {"the list's own error stays", DeviceList(u"errorInfo=\"cancelled\"", addresses({u"4"})), {4}, u"failedToSet",
         u"cancelled"},
    };
    // Attempts add up across the cases, so each case looks only at those past the previous total.
    // The first two add none and the third adds 12, so the fourth starts reading at index 1.
    std::size_t before = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u16string answer = SetDeviceList(c.list);
        std::vector<LONG> tried;
        const auto set = channel_->AddressesSet();
        for (std::size_t i = before; i < set.size(); ++i) tried.push_back(set[i].second);
        before = set.size();
        EXPECT_EQ(c.tried, tried);
        EXPECT_NE(std::u16string::npos, answer.find(u"<DeviceList errorInfo=\"" + std::u16string(c.listErrorInfo) + u"\""));
        EXPECT_NE(std::u16string::npos,
                  answer.find(u"<Device fdt:systemTag=\"D\" errorInfo=\"" + std::u16string(c.deviceErrorInfo) + u"\""));
    }
}

TEST_F(SubTopology, ADeviceListThatIsNoDocumentOrHasNoDevicesAnswersNothing) {
    EXPECT_EQ(u"<null>", SetDeviceList(u"<FDT><DeviceList>", E_FAIL));  // refused, not an empty list
    // A well-formed list without devices succeeds but writes no answer, unlike the malformed one
    // above, which fails.
    EXPECT_EQ(u"<null>", SetDeviceList(DeviceList(u"", u"")));
    // The value is matched by case: with a capital S it is not the known setNextValidAddress, and
    // the list is refused.
    EXPECT_EQ(u"<null>", SetDeviceList(DeviceList(u"showUserInterface=\"SetNextValidAddress\"", u""), E_FAIL));
    CComBSTR result;
    EXPECT_EQ(E_INVALIDARG, channel_->SetDeviceList(CComBSTR(u"<FDT/>"), nullptr));
    EXPECT_EQ(S_FALSE, channel_->SetDeviceList(nullptr, &result));
    // A list that would otherwise be worked through is put off with S_FALSE in this state, before
    // any address is tried.
    owner_->m_eState = dsNEWENABLED;
    EXPECT_EQ(S_FALSE, channel_->SetDeviceList(CComBSTR(DeviceList(u"", u"<Device fdt:systemTag=\"D\"/>").c_str()), &result));
    EXPECT_FALSE(result);
    EXPECT_TRUE(channel_->AddressesSet().empty());
}

// ---- the child list ----

TEST_F(SubTopology, TheChildListFollowsTheTopologyButNotItsOrder) {
    Children({{u"A", 5}, {u"B", -1}});
    ASSERT_EQ(S_OK, channel_->DoUpdateChildList());
    EXPECT_EQ((std::vector<std::u16string>{u"A", u"B"}), ChildListNow());
    EXPECT_EQ((std::vector<std::u16string>{u"A", u"B"}), ChildTagsNow());
    const auto list = channel_->ChildList();
    EXPECT_EQ(u"Tag of A", list[0].m_bsTag.View());
    EXPECT_EQ(5, list[0].m_lAddress);
    EXPECT_EQ(u"Device", list[0].m_bsName.View());
    EXPECT_FALSE(channel_->m_bChildListChanged.load());

    // The same children in another order: nothing is read again.
    Children({{u"B", 7}, {u"A", 7}});
    ASSERT_EQ(S_OK, channel_->DoUpdateChildList());
    EXPECT_EQ((std::vector<std::u16string>{u"A", u"B"}), ChildListNow());
    // A's data now says 7, but the list still holds 5: the tags are compared without regard to
    // order, and a match skips reading the child data.
    EXPECT_EQ(5, channel_->ChildList()[0].m_lAddress);

    // Another child in place of one: both lists are built again in topology order.
    Children({{u"B", 7}, {u"C", 8}});
    ASSERT_EQ(S_OK, channel_->DoUpdateChildList());
    EXPECT_EQ((std::vector<std::u16string>{u"B", u"C"}), ChildListNow());
    EXPECT_EQ((std::vector<std::u16string>{u"B", u"C"}), ChildTagsNow());
    // B was in the old list too, yet its address is now 7 instead of -1: a rebuild reads the data
    // of children that stayed as well.
    EXPECT_EQ(7, channel_->ChildList()[0].m_lAddress);

    // Only the tag list differs: only it is built again.
    VARIANT_BOOL ok = VARIANT_FALSE;
    // The qualified call runs the base class's version, which takes C out of the tag list but
    // leaves the child records alone. With X added, the tags are B and X while the records are
    // still B and C.
    ASSERT_EQ(S_OK, channel_->Communication::OnRemoveChild(CComBSTR(u"C")));
    ASSERT_EQ(S_OK, channel_->SetChildTag(CComBSTR(u"X"), &ok));
    channel_->SetChildInfo(u"C", TestChildInfo{u"changed", 9, u"Device"});
    ASSERT_EQ(S_OK, channel_->DoUpdateChildList());
    EXPECT_EQ((std::vector<std::u16string>{u"B", u"C"}), ChildTagsNow());
    // C's data was changed to 9 beforehand, so an 8 here proves that the child records were not
    // rebuilt along with the tags.
    EXPECT_EQ(8, channel_->ChildList()[1].m_lAddress);

    // No children: both lists end empty.
    frame_.SetChildNodes(u"Parent/Channel1", u"<FDT><DtmChildList><DtmSystemTagList/></DtmChildList></FDT>");
    ASSERT_EQ(S_OK, channel_->DoUpdateChildList());
    EXPECT_TRUE(channel_->ChildList().empty());
    EXPECT_TRUE(channel_->ChildTags().empty());
    // A topology that cannot be parsed gives S_FALSE, unlike the valid empty one above, which
    // succeeds and clears both lists.
    frame_.SetChildNodes(u"Parent/Channel1", u"<FDT>");
    EXPECT_EQ(S_FALSE, channel_->DoUpdateChildList());
}

TEST_F(SubTopology, AddedAndRemovedChildrenRaiseTheDtmsCounter) {
    auto child = NewChild(false, false);
    child->SetParameterDocument(u"<FDT xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"><fdt:DtmDeviceType><fdt:BusCategories>"
                                u"<fdt:BusCategory busCategory=\"036D1498-387B-11D4-86E1-00E0987270B9\"/>"
                                u"</fdt:BusCategories></fdt:DtmDeviceType></FDT>");
    frame_.AddDtm(u"Child", static_cast<IFdtCommunicationEvents*>(child.p));
    // The system tag Child ties the pieces together: the frame's entry, this data and the
    // OnAddChild calls below must all use it.
    channel_->SetChildInfo(u"Child", TestChildInfo{u"TT-101", 4, u"Transmitter"});
    EXPECT_EQ(0u, owner_->ChildChangedCounter());
    owner_->m_eState = dsRUNNING;
    // In dsRUNNING the addition is refused as a whole: no record is added and the counter does not
    // move.
    EXPECT_EQ(S_FALSE, channel_->OnAddChild(CComBSTR(u"Child")));
    EXPECT_TRUE(channel_->ChildList().empty());
    EXPECT_EQ(0u, owner_->ChildChangedCounter());
    owner_->m_eState = dsONLINE;
    EXPECT_EQ(S_OK, channel_->OnAddChild(CComBSTR(u"Child")));
    ASSERT_EQ(1u, channel_->ChildList().size());
    EXPECT_EQ(u"TT-101", channel_->ChildList()[0].m_bsTag.View());
    EXPECT_EQ(1u, owner_->ChildChangedCounter());
    EXPECT_EQ(S_OK, channel_->OnRemoveChild(CComBSTR(u"Stranger")));  // not listed: still counted
    EXPECT_EQ(2u, owner_->ChildChangedCounter());
    EXPECT_EQ(S_OK, channel_->OnRemoveChild(CComBSTR(u"Child")));
    EXPECT_TRUE(channel_->ChildList().empty());
    EXPECT_TRUE(channel_->ChildTags().empty());
    EXPECT_EQ(3u, owner_->ChildChangedCounter());
    // Sending the event directly raises the counter as well, from the 3 left by one addition and
    // two removals to 4.
    EXPECT_EQ(S_OK, channel_->SendChildChangedEvent());
    EXPECT_EQ(4u, owner_->ChildChangedCounter());
    // This comes last because the event reaches the counter through this pointer; without it the
    // call answers E_NOINTERFACE.
    channel_->m_spDtm.Release();
    EXPECT_EQ(E_NOINTERFACE, channel_->SendChildChangedEvent());
}

}  // namespace
}  // namespace xt::test
