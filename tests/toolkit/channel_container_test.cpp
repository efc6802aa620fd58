// The channel container of a DTM with the module DTM's eight HART channels: the channels of a
// new and a stored data set, their communication, toolkit messages, the ChannelCollection
// exchange with other instances and the channel references of the parameter document.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channel_list_bytes.h"
#include "dtm_test_fixture.h"
#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"
#include "stream_test_support.h"
#include "test_channel.h"
#include "xtfdt_channelcontainerimpl.h"
#include "xtfdt_xmlfunctions.h"

namespace xt::test {
namespace {

// Drives a module DTM through its COM interfaces and its channel list, with test channels that
// answer as they are told and record what reaches them. Tests usually fill the list with InitNew
// or AddChannel, put the DTM in a state with PlaceInState, make the call and then read back names,
// channel records, stream bytes or XML. The state matters because the same call can succeed, be
// refused or do less depending on it. Calls that look for child DTMs also need UseFrame and a
// prepared topology first. The names below stand in list order, and the tests use their positions
// as channel indexes.
const std::vector<std::u16string> kHartNames = {u"HartCommChannel1", u"HartCommChannel2", u"HartCommChannel3",
                                                u"HartCommChannel4", u"HartCommChannel5", u"HartCommChannel6",
                                                u"HartCommChannel7", u"HartCommChannel8"};
// Replies of the frame for a channel's children: the number of DtmSystemTag elements decides, so
// an empty tag list means no child, which differs from no reply at all.
const std::u16string kNoChildren = u"<FDT><DtmChildList><DtmSystemTagList/></DtmChildList></FDT>";
const std::u16string kOneChild =
    u"<FDT><DtmChildList><DtmSystemTagList><DtmSystemTag tag=\"CHILD\"/></DtmSystemTagList></DtmChildList></FDT>";

// A null BSTR and an empty one both come out as an empty string, so tests that must tell them
// apart compare the pointer instead. The length comes from the BSTR itself, not from a terminator.
std::u16string Text(BSTR text) { return text ? std::u16string(text, SysStringLen(text)) : std::u16string(); }

class ChannelContainerTest : public DtmTest {
protected:
    // The QueryInterface result is not checked: an interface the DTM lacks gives a null pointer,
    // which shows only when the caller uses it.
    template <class I>
    CComPtr<I> Part() {
        CComPtr<I> part;
        dtm_.QueryInterface(&part);
        return part;
    }
    CComPtr<IxtFdtChannelContainer4> Container() { return Part<IxtFdtChannelContainer4>(); }

    // The frame and the DTM are given the same FDT version, so they agree on what may be
    // exchanged. A second call destroys the earlier frame.
    void UseFrame(LONG version = vsFDT_1_2) {
        frame_ = std::make_unique<TestFrame>(version == vsFDT_1_2_1);
        Dtm().UseFrame(kTag, frame_->Container(), version);
    }
    // The frame's topology shows no child DTM below any of the named channels.
    void NoChildrenBelow(const std::vector<std::u16string>& names) {
        // The topology is keyed by the DTM's tag, a slash and the channel name, the same path the
        // DTM passes to GetChildNodes.
        for (const std::u16string& name : names) frame_->SetChildNodes(std::u16string(kTag) + u"/" + name, kNoChildren);
    }
    // A failed ASSERT leaves only this helper, not the test that called it, so later failures in a
    // test may stem from here.
    void InitNew() {
        VARIANT_BOOL ok = VARIANT_FALSE;
        ASSERT_EQ(Container()->InitNewChannelContainer(&ok), S_OK);
        ASSERT_EQ(ok, VARIANT_TRUE);
    }
    // Reads the list through its count and index access. Results are not checked: if the count
    // cannot be read it stays 0 and the names come back empty.
    std::vector<std::u16string> Names() {
        DWORD count = 0;
        Dtm().Channels().GetCount(&count);
        std::vector<std::u16string> names;
        for (LONG i = 0; i < static_cast<LONG>(count); ++i) {
            CComBSTR name;
            CLSID clsid{};
            Dtm().Channels().ChannelInfoAt(i, &name, &clsid);
            names.emplace_back(name.View());
        }
        return names;
    }
    // An index outside the list records a test failure and returns null.
    CComPtr<IUnknown> Object(LONG index) {
        CComPtr<IUnknown> channel;
        EXPECT_EQ(Dtm().Channels().ChannelAt(index, &channel), S_OK);
        return channel;
    }
    // The reference taken here ends with the statement, so the returned channel stays valid only
    // while the list, or the test, still holds it. The index must be a listed one, since the
    // result is dereferenced.
    CTestChannel& Channel(LONG index) { return *TestChannelOf(Object(index)); }
    // Copies the current answers, changes the copy and sets it back, so a test alters one answer
    // and keeps those set before. The function pointer accepts only lambdas without captures.
    void SetAnswers(LONG index, void (*change)(CTestChannel::Answers&)) {
        CTestChannel::Answers answers = Channel(index).Current();
        change(answers);
        Channel(index).Set(answers);
    }
    // Insert takes the process channel before the info string, the reverse of the order here. S_OK
    // is expected, so a name already listed cannot be added through this helper.
    VARIANT_BOOL AddChannel(const char16_t* name, LPCOLESTR info = nullptr, LPCOLESTR procName = nullptr,
                            DWORD procValue = 0) {
        VARIANT_BOOL ok = VARIANT_FALSE;
        EXPECT_EQ(Dtm().Channels().Insert(name, CLSID_TestHartChannel, procName, procValue, info, &ok), S_OK);
        return ok;
    }
    // 0xFFFFFFFF means that no VT_UI4 status was delivered. It has to differ from 0, which is a
    // real answer: the channel is not listed.
    DWORD Status(const char16_t* name, HRESULT expected = S_OK) {
        CComVariant status;
        EXPECT_EQ(Part<IxtFdtChannelManagement>()->GetChannelStatus(CComBSTR(name), &status), expected);
        return status.vt == VT_UI4 ? status.ulVal : 0xFFFFFFFFu;
    }
    std::string Log() { return log_.Stop(); }

    TestChannelClasses channelClasses_;
};

TEST_F(ChannelContainerTest, ANewDataSetHasTheEightHartChannelsStoredByteForByte) {
    InitNew();
    EXPECT_EQ(Names(), kHartNames);
    // Each channel gets its own number, 100 to 107, so data written in the wrong order or to the
    // wrong channel would change the bytes.
    for (LONG i = 0; i < 8; ++i) {
        EXPECT_EQ(Channel(i).Seen().initNew, 1) << i;
        CTestChannel::Answers answers = Channel(i).Current();
        answers.ownData = 100 + i;
        Channel(i).Set(answers);
    }
    TestStream stream;
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(Container()->SaveChannelContainer(static_cast<IStream*>(stream), &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    // The list part, then each channel's own data in list order.
    std::vector<BYTE> expected = StoredHartChannels();
    // Each channel adds six bytes, a type and a 32-bit value: channel 0 with 100 gives 03 00 64 00
    // 00 00.
    for (unsigned i = 0; i < 8; ++i) {
        AppendU16(expected, VT_I4);
        AppendU32(expected, 100 + i);
    }
    EXPECT_EQ(stream.Bytes(), expected);

    // A second DTM loads the stream, so nothing left over in the first one can make the check
    // pass.
    CComPtr<IxtFdtBaseDTM> other = TestDtmClasses::CreateDtm();
    CComPtr<IxtFdtChannelContainer4> otherContainer;
    other.QueryInterface(&otherContainer);
    // Saving left the stream at its end, and loading reads from the current position.
    stream.Seek(0);
    ASSERT_EQ(otherContainer->LoadChannelContainer(static_cast<IStream*>(stream), &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    // Loading must stop exactly behind its own part, because whatever follows in a data set is
    // read from there.
    EXPECT_EQ(stream.Position(), expected.size());
    CTestModuleDtm& loaded = *TestDtmClasses::ClassOf(other);
    for (LONG i = 0; i < 8; ++i) {
        CComPtr<IUnknown> channel;
        ASSERT_EQ(loaded.Channels().ChannelAt(i, &channel), S_OK);
        // Each channel is loaded once with its own value and is not initialised as new as well,
        // which would mix defaults with stored data.
        EXPECT_EQ(TestChannelOf(channel)->Seen().loaded, std::vector<LONG>{100 + i}) << i;
        EXPECT_EQ(TestChannelOf(channel)->Seen().initNew, 0) << i;
    }
}

TEST_F(ChannelContainerTest, AStoredListThatFailsToLoadLeavesTheContainerAsItWas) {
    InitNew();
    // Holding the old channels keeps their addresses from being reused, so equal pointers later
    // really mean the same objects.
    std::vector<CComPtr<IUnknown>> before;
    for (LONG i = 0; i < 8; ++i) before.push_back(Object(i));
    const std::vector<BYTE> good = StoredHartChannels();
    const std::vector<std::vector<BYTE>> bad = {
        std::vector<BYTE>(good.begin(), good.begin() + 200),  // cut in the second entry
        StoredChannelList(2, {"HartCommChannel1", "HartCommChannel1"}),
        StoredChannelList(1, {"HartCommChannel1"}, kForeignClsidText),
    };
    for (const std::vector<BYTE>& bytes : bad) {
        TestStream stream(bytes);
        // Starts as VARIANT_TRUE so that the check below proves the failing call wrote
        // VARIANT_FALSE.
        VARIANT_BOOL ok = VARIANT_TRUE;
        EXPECT_TRUE(FAILED(Container()->LoadChannelContainer(static_cast<IStream*>(stream), &ok)));
        EXPECT_EQ(ok, VARIANT_FALSE);
        EXPECT_EQ(Names(), kHartNames);
        for (LONG i = 0; i < 8; ++i) {
            EXPECT_EQ(Object(i), before[static_cast<std::size_t>(i)]);
            // Channels read their own data only after the list part has loaded, so a bad list must
            // not reach the existing channels.
            EXPECT_TRUE(Channel(i).Seen().loaded.empty());
        }
    }
    VARIANT_BOOL ok = VARIANT_TRUE;
    // The DTM itself serves as an object without a stream interface, which must give a different
    // error from a null pointer.
    CComPtr<IUnknown> notAStream = Part<IUnknown>();
    EXPECT_EQ(Container()->LoadChannelContainer(notAStream, &ok), E_NOINTERFACE);
    EXPECT_EQ(Container()->LoadChannelContainer(nullptr, nullptr), E_POINTER);
}

TEST_F(ChannelContainerTest, TheCollectionIsHandedOutOnlyOnceTheDtmRuns) {
    InitNew();
    // Walks the states by their numeric order, which the rule relies on: from dsRUNNING upwards
    // the collection is handed out.
    for (LONG s = dsNOTHING; s <= dsONLINE; ++s) {
        const auto state = static_cast<EDtmState>(s);
        Dtm().PlaceInState(state);
        const bool handedOut = state >= dsRUNNING;
        alignas(void*) unsigned char sentinel[sizeof(void*)] = {};  // never called: only its address is compared
        IUnknown* const untouched = reinterpret_cast<IUnknown*>(sentinel);
        IUnknown* channels = untouched;
        // The refusal is S_FALSE, which SUCCEEDED accepts, and the out pointer is left alone.
        // Callers must therefore compare with S_OK before they use the pointer.
        EXPECT_EQ(Part<IDtmChannel>()->GetChannels(&channels), handedOut ? S_OK : S_FALSE) << s;
        if (!handedOut) {
            EXPECT_EQ(channels, untouched) << s;
            continue;
        }
        CComPtr<IUnknown> held;
        // GetChannels returns a reference that the caller owns. Attach takes it over without
        // another AddRef, so it is released once.
        held.Attach(channels);
        CComPtr<IChannelCollection> collection;
        ASSERT_EQ(held.QueryInterface(&collection), S_OK);
        LONG count = 0;
        collection->get_Count(&count);
        EXPECT_EQ(count, 8);
    }
}

TEST_F(ChannelContainerTest, CreatingTheChannelsConnectsEachToTheDtmAndTheFrame) {
    UseFrame();
    InitNew();
    // COM identity holds only for IUnknown pointers, so both sides are queried for IUnknown before
    // the pointers are compared with those the channels recorded.
    CComPtr<IUnknown> identity = Part<IUnknown>();
    CComPtr<IUnknown> frame;
    frame_->Container()->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&frame));
    for (const EDtmState state : {dsNEWCREATED, dsEXISTINGCREATED}) {
        // The records grow over both rounds, so only messages after this count belong to the
        // current one. Channel 0 can stand for the rest because each channel gets the same number
        // per round.
        const std::size_t already = Channel(0).Seen().messages.size();
        Dtm().PlaceInState(state);
        VARIANT_BOOL ok = VARIANT_FALSE;
        ASSERT_EQ(Container()->CreateChannels(&ok), S_OK);
        EXPECT_EQ(ok, VARIANT_TRUE);
        for (LONG i = 0; i < 8; ++i) {
            const CTestChannel::Record seen = Channel(i).Seen();
            EXPECT_EQ(seen.dtm, identity.p);
            EXPECT_EQ(seen.container, frame.p);
            EXPECT_EQ(seen.channelId, kHartNames[static_cast<std::size_t>(i)]);
            std::vector<ChannelMessageRecord> messages(seen.messages.begin() + static_cast<long>(already),
                                                       seen.messages.end());
            // The language, then for a loaded data set the child tags from the topology.
            ASSERT_EQ(messages.size(), state == dsEXISTINGCREATED ? 2u : 1u);
            EXPECT_EQ(messages[0].id, XTFDT_MSG_SET_LANGUAGE);
            EXPECT_EQ(messages[0].data.vt, VT_I4);
            EXPECT_EQ(messages[0].data.lVal, 1024);
            if (state == dsEXISTINGCREATED) {
                EXPECT_EQ(messages[1].id, XTFDT_MSG_INIT_CHILD_TAGS);
                EXPECT_FALSE(messages[1].posted);
            }
        }
    }
}

TEST_F(ChannelContainerTest, InitialisingAChannelChecksItsArgumentsAndPassesTheProcessChannel) {
    UseFrame();
    InitNew();
    VARIANT_BOOL ok = VARIANT_TRUE;
    // A null channel, an empty channel id and a missing result pointer are each refused with an
    // error, while a channel without the base interface gives S_OK with VARIANT_FALSE.
    EXPECT_EQ(Dtm().InitChannel(nullptr, CComBSTR(u"X"), &ok), E_POINTER);
    EXPECT_EQ(Dtm().InitChannel(Object(0), CComBSTR(u""), &ok), E_INVALIDARG);
    EXPECT_EQ(Dtm().InitChannel(Object(0), CComBSTR(u"X"), nullptr), E_POINTER);
    SetAnswers(1, [](CTestChannel::Answers& a) { a.offersBase = false; });
    EXPECT_EQ(Dtm().InitChannel(Object(1), CComBSTR(u"X"), &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_FALSE);

    // A listed process channel reaches a channel that takes it when the channels are created.
    ASSERT_EQ(AddChannel(u"Process", nullptr, u"P1", 7), VARIANT_TRUE);
    SetAnswers(8, [](CTestChannel::Answers& a) { a.offersProcessChannel = true; });
    Dtm().PlaceInState(dsNEWCREATED);
    // Channel 1 still refuses its base interface here, yet creation returns S_OK and goes on to
    // the last channel.
    ASSERT_EQ(Container()->CreateChannels(&ok), S_OK);
    EXPECT_EQ(Channel(8).Seen().procChannelName, u"P1");
    EXPECT_EQ(Channel(8).Seen().procChannelValue, 7u);
    EXPECT_EQ(Channel(8).Seen().channelId, u"Process");
}

TEST_F(ChannelContainerTest, EnablingGoesOnPastARefusalAndStopsAtAChannelWithoutTheBaseInterface) {
    InitNew();
    Dtm().PlaceInState(dsGOINGONLINE);
    // The two faults act differently: channel 1 is asked and refuses, so the loop goes on; channel
    // 4 cannot be asked at all, which ends it.
    SetAnswers(1, [](CTestChannel::Answers& a) { a.enableResult = E_FAIL; });
    SetAnswers(4, [](CTestChannel::Answers& a) { a.offersBase = false; });
    // One enabled channel is enough for S_OK, so the result does not say that all of them can
    // communicate.
    EXPECT_EQ(Container()->EnableCommunication(), S_OK);
    // Channels 0 to 3 are asked once each. Channel 1 refuses and gets no message, and nothing from
    // channel 4 on is asked or told.
    const std::vector<int> asked = {1, 1, 1, 1, 0, 0, 0, 0};
    const std::vector<bool> told = {true, false, true, true, false, false, false, false};
    for (LONG i = 0; i < 8; ++i) {
        const CTestChannel::Record seen = Channel(i).Seen();
        EXPECT_EQ(seen.enabled, asked[static_cast<std::size_t>(i)]) << i;
        const bool posted = !seen.messages.empty() && seen.messages.back().posted &&
                            seen.messages.back().id == XTFDT_MSG_COMMUNICATION_ENABLED;
        EXPECT_EQ(posted, told[static_cast<std::size_t>(i)]) << i;
    }

    // No channel enabled, or none at all: E_FAIL; no collection in this state: E_UNEXPECTED.
    for (LONG i = 0; i < 8; ++i) SetAnswers(i, [](CTestChannel::Answers& a) { a.enableResult = E_FAIL; a.offersBase = true; });
    EXPECT_EQ(Container()->EnableCommunication(), E_FAIL);
    // Create leaves an empty collection behind, which covers the case of no channel at all.
    ASSERT_EQ(Dtm().Channels().Create(), S_OK);
    EXPECT_EQ(Container()->EnableCommunication(), E_FAIL);
    Dtm().PlaceInState(dsNEWCREATED);
    EXPECT_EQ(Container()->EnableCommunication(), E_UNEXPECTED);
}

TEST_F(ChannelContainerTest, EndingCommunicationStopsAtTheFirstRefusalAndReleasingThenKeepsTheChannels) {
    InitNew();
    SetAnswers(0, [](CTestChannel::Answers& a) { a.offersBase = false; });  // skipped
    // The refusal is the VARIANT_FALSE answer of the channel; the container turns it into
    // E_UNEXPECTED and a false result.
    SetAnswers(2, [](CTestChannel::Answers& a) { a.endResult = VARIANT_FALSE; });
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(Container()->DisableCommunication(&ok), E_UNEXPECTED);
    EXPECT_EQ(ok, VARIANT_FALSE);
    EXPECT_EQ(Dtm().EndChannelCommunication(&ok), E_UNEXPECTED);
    EXPECT_EQ(Container()->ReleaseChannels(&ok), E_UNEXPECTED);
    // Three calls end communication, ReleaseChannels among them. Each passes over channel 0, ends
    // channel 1, is refused by channel 2 and stops, which makes 3 for channels 1 and 2 and 0
    // behind them.
    const std::vector<int> ended = {0, 3, 3, 0, 0, 0, 0, 0};
    for (LONG i = 0; i < 8; ++i) EXPECT_EQ(Channel(i).Seen().ended, ended[static_cast<std::size_t>(i)]) << i;
    // Releasing while a channel still communicates must not drop any channel, not even those
    // already ended.
    EXPECT_EQ(Names(), kHartNames);

    SetAnswers(2, [](CTestChannel::Answers& a) { a.endResult = VARIANT_TRUE; });
    EXPECT_EQ(Container()->DisableCommunication(&ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    // Taken before the release, since the list gives no access to the channel afterwards.
    CComPtr<IUnknown> first = Object(1);
    ASSERT_EQ(Container()->ReleaseChannels(&ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    EXPECT_TRUE(Names().empty());
    // The container let go of the channels: only the test's own reference is left.
    first->AddRef();
    EXPECT_EQ(first->Release(), 1u);
    EXPECT_EQ(Container()->DisableCommunication(nullptr), E_POINTER);
}

TEST_F(ChannelContainerTest, TheDtmsBroadcastReachesEveryChannel) {
    EXPECT_EQ(Container()->Broadcast(CComVariant(9998), CComVariant()), S_OK);  // no channel yet
    InitNew();
    SetAnswers(3, [](CTestChannel::Answers& a) { a.offersBase = false; });
    // Goes through the DTM's own interface, not the container's, to show that the DTM passes
    // messages on. The SHORT must arrive as VT_I2, with its type unchanged.
    EXPECT_EQ(dtm_->Broadcast(CComVariant(9998), CComVariant(static_cast<SHORT>(-1))), S_OK);
    for (LONG i = 0; i < 8; ++i) {
        const std::vector<ChannelMessageRecord> messages = Channel(i).Seen().messages;
        // A channel without the base interface is passed over and the later ones are still
        // reached, unlike in EnableCommunication, where it ends the loop.
        if (i == 3) {
            EXPECT_TRUE(messages.empty());
            continue;
        }
        ASSERT_EQ(messages.size(), 1u) << i;
        EXPECT_EQ(messages[0].id, 9998u);
        EXPECT_EQ(messages[0].data.vt, VT_I2);
        EXPECT_FALSE(messages[0].posted);
    }
}

TEST_F(ChannelContainerTest, TheChannelCollectionIsWrittenOnlyWhileTheChannelsAreTransient) {
    InitNew();
    CComPtr<IxtFdtChannelPersist> persist = Part<IxtFdtChannelPersist>();
    // While the channels are not transient the call returns S_OK and writes nothing. The caller's
    // string must stay as it was, so the pointer is compared and not only the text.
    CComBSTR text(u"as it was");
    BSTR const before = text.m_str;
    EXPECT_EQ(persist->PutChannelsToXml(&text), S_OK);
    EXPECT_EQ(text.m_str, before);

    // The channel's parameter document goes into its element as it stands; a channel that offers
    // none gets a single space instead.
    SetAnswers(0, [](CTestChannel::Answers& a) {
        a.offersParameters = true;
        a.parameters = u"<PARAMETERS><Parameter id=\"1\"/></PARAMETERS>";
    });
    // The name holds characters that would break an attribute value, so it proves the escaping:
    // A&B<\"C has to become A&amp;B&lt;&quot;C.
    ASSERT_EQ(AddChannel(u"A&B<\"C"), VARIANT_TRUE);
    ASSERT_EQ(persist->SetChannelsTransient(VARIANT_TRUE), S_OK);
    CComBSTR xml;
    ASSERT_EQ(persist->PutChannelsToXml(&xml), S_OK);
    // The text is compared character by character, including the space before each equals sign and
    // the line break and tab after each start tag.
    std::u16string expected = u"<ChannelCollection> ";
    for (std::size_t i = 0; i < 8; ++i) {
        expected += u"<Channel name =\"" + kHartNames[i] + u"\" clsid =\"C4C30B86-99D3-4776-A69D-B6741EF509CC\"> \r\n\t";
        expected += i == 0 ? u"<PARAMETERS><Parameter id=\"1\"/></PARAMETERS>" : u" ";
        expected += u" </Channel> ";
    }
    expected += u"<Channel name =\"A&amp;B&lt;&quot;C\" clsid =\"C4C30B86-99D3-4776-A69D-B6741EF509CC\"> \r\n\t  </Channel> ";
    expected += u"</ChannelCollection> ";
    EXPECT_EQ(Text(xml), expected);
    // The text is well formed and gives the name back as it was.
    CComPtr<IXMLDOMDocument2> doc;
    VARIANT_BOOL parsed = VARIANT_FALSE;
    ASSERT_EQ(xml_LoadDocument(xml, &doc, &parsed), S_OK);
    ASSERT_EQ(parsed, VARIANT_TRUE);
    CComPtr<IXMLDOMNodeList> elements;
    ASSERT_EQ(doc->selectNodes(CComBSTR(u"ChannelCollection/Channel"), &elements), S_OK);
    CComPtr<IXMLDOMNode> last;
    // Node lists count from zero, so item 8 is the ninth element, the one with the escaped name.
    ASSERT_EQ(elements->get_item(8, &last), S_OK);
    CComVariant name;
    ASSERT_EQ(xml_GetParam(last, CComBSTR(u"@name"), &name, VT_BSTR), S_OK);
    EXPECT_EQ(Text(name.bstrVal), u"A&B<\"C");
    EXPECT_EQ(persist->PutChannelsToXml(nullptr), E_POINTER);
}

TEST_F(ChannelContainerTest, AnotherInstancesChannelsAreTakenOver) {
    UseFrame();
    InitNew();
    Dtm().PlaceInState(dsRUNNING);
    ASSERT_EQ(AddChannel(u"Q\"uote"), VARIANT_TRUE);
    std::vector<std::u16string> all = kHartNames;
    all.push_back(u"Q\"uote");
    // Every channel needs a reply about its children, because without one they cannot be counted.
    // Channel 3 is then given a child.
    NoChildrenBelow(all);
    frame_->SetChildNodes(std::u16string(kTag) + u"/HartCommChannel3", kOneChild);
    // Only a channel that offers the parameters interface can receive the PARAMETERS element sent
    // for it below.
    SetAnswers(0, [](CTestChannel::Answers& a) { a.offersParameters = true; });
    CComPtr<IxtFdtChannelPersist> persist = Part<IxtFdtChannelPersist>();

    const std::u16string clsid = u"\"C4C30B86-99D3-4776-A69D-B6741EF509CC\"";
    std::u16string xml = u"<ChannelCollection>";
    xml += u"<Channel name=\"HartCommChannel1\" clsid=" + clsid +
           u"><PARAMETERS><Parameter id=\"7\" value=\"x\"/></PARAMETERS></Channel>";
    // Channels 3 and 8 are left out on purpose and 9 is new, so one exchange covers keeping,
    // removing and adding.
    for (const char16_t* name : {u"HartCommChannel2", u"HartCommChannel4", u"HartCommChannel5",
                                 u"HartCommChannel6", u"HartCommChannel7", u"HartCommChannel9"})
        xml += u"<Channel name=\"" + std::u16string(name) + u"\" clsid=" + clsid + u"/>";
    xml += u"<Channel name=\"Q&quot;uote\" clsid=" + clsid + u"/>";
    xml += u"<Channel name=\"Intruder\" clsid=\"5E0B7A13-2C4D-4F68-9A1B-7D3E6C8F2A40\"/>";
    xml += u"</ChannelCollection>";
    ASSERT_EQ(persist->GetChannelsFromXml(CComBSTR(xml.c_str())), S_OK);

    // Channel 3 has a child DTM and stays; channel 8 goes; channel 9 comes; the foreign class
    // stays out; the name with a quote is matched as it stands.
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"HartCommChannel1", u"HartCommChannel2", u"HartCommChannel3",
                                                    u"HartCommChannel4", u"HartCommChannel5", u"HartCommChannel6",
                                                    u"HartCommChannel7", u"Q\"uote", u"HartCommChannel9"}));
    EXPECT_EQ(Channel(8).Seen().channelId, u"HartCommChannel9");  // initialised: the DTM runs
    // The channel receives a complete document: an XML declaration is put in front of the element
    // taken from the collection.
    EXPECT_EQ(Channel(0).Seen().parametersReceived,
              u"<?xml version=\"1.0\"?> \r\n<PARAMETERS><Parameter id=\"7\" value=\"x\"/></PARAMETERS>");
    // Taking over channels adds and removes entries but does not mark them transient, unlike
    // InsertChannel and RemoveChannel.
    EXPECT_FALSE(Dtm().ChannelsTransient());
    EXPECT_NE(Log().find("IsChannelClass(clsid)"), std::string::npos);

    // Text that does not parse is refused before the list is touched, so the nine channels remain.
    EXPECT_EQ(persist->GetChannelsFromXml(CComBSTR(u"<ChannelCollection><Channel")), E_FAIL);
    EXPECT_EQ(Names().size(), 9u);
}

TEST_F(ChannelContainerTest, StatusInsertAndRemoveFollowTheFramesTopology) {
    InitNew();
    Dtm().PlaceInState(dsRUNNING);
    // Without a frame a listed channel's children cannot be counted.
    EXPECT_EQ(Status(u"HartCommChannel1", E_POINTER), 0xFFFFFFFFu);
    UseFrame();
    NoChildrenBelow(kHartNames);
    frame_->SetChildNodes(std::u16string(kTag) + u"/HartCommChannel3", kOneChild);
    // An unlisted name gives 0 without asking the frame, which the empty call record confirms.
    EXPECT_EQ(Status(u"Nowhere"), 0u);
    EXPECT_TRUE(frame_->CallsOf("GetChildNodes").empty());
    EXPECT_EQ(Status(u"HartCommChannel1"), CHST_EXISTS);
    EXPECT_EQ(Status(u"HartCommChannel3"), CHST_EXISTS | CHST_HASCHILDREN);
    const std::vector<FrameCall> asked = frame_->CallsOf("GetChildNodes");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].args, (std::vector<std::u16string>{kTag, std::u16string(kTag) + u"/HartCommChannel3"}));
    // In this state the child flag is not reported although the frame still shows a child below
    // channel 3.
    Dtm().PlaceInState(dsNEWENABLED);
    EXPECT_EQ(Status(u"HartCommChannel3"), CHST_EXISTS);
    Dtm().PlaceInState(dsRUNNING);

    CComPtr<IxtFdtChannelManagement> management = Part<IxtFdtChannelManagement>();
    VARIANT_BOOL ok = VARIANT_TRUE;
    // A name already listed is no error here: S_OK with VARIANT_FALSE, so callers have to look at
    // both values.
    EXPECT_EQ(management->InsertChannel(CComBSTR(u"HartCommChannel1"), CComBSTR(kHartClsidText), &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_FALSE);
    // The class id is accepted only as bare GUID text, without braces.
    EXPECT_TRUE(FAILED(management->InsertChannel(CComBSTR(u"New"), CComBSTR(u"{C4C30B86-99D3-4776-A69D-B6741EF509CC}"), &ok)));
    Dtm().PlaceInState(dsUP);
    EXPECT_EQ(management->InsertChannel(CComBSTR(u"New"), CComBSTR(kHartClsidText), &ok), E_FAIL);
    Dtm().PlaceInState(dsRUNNING);
    // None of the inserts that added nothing may mark the channels transient; only the successful
    // one below does.
    EXPECT_FALSE(Dtm().ChannelsTransient());
    ASSERT_EQ(management->InsertChannel(CComBSTR(u"New"), CComBSTR(kHartClsidText), &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    // In dsRUNNING an inserted channel is initialised at once and so already knows its id.
    EXPECT_EQ(Channel(8).Seen().channelId, u"New");
    EXPECT_TRUE(Dtm().ChannelsTransient());
    // A frame that answers no child list for a channel: its children cannot be counted.
    EXPECT_EQ(Status(u"New", E_FAIL), 0xFFFFFFFFu);

    // Clears the mark left by the insert, so that the next checks show what removing does by
    // itself.
    Part<IxtFdtChannelPersist>()->SetChannelsTransient(VARIANT_FALSE);
    // A channel with a child DTM is kept, and this is reported by VARIANT_FALSE with S_OK, not by
    // an error code.
    EXPECT_EQ(management->RemoveChannel(CComBSTR(u"HartCommChannel3"), &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_FALSE);
    EXPECT_FALSE(Dtm().ChannelsTransient());
    EXPECT_EQ(management->RemoveChannel(CComBSTR(u"HartCommChannel2"), &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    EXPECT_TRUE(Dtm().ChannelsTransient());
    CComVariant count;
    ASSERT_EQ(management->GetChannelCount(&count), S_OK);
    EXPECT_EQ(count.vt, VT_UI4);
    // Eight HART channels, plus New, less HartCommChannel2.
    EXPECT_EQ(count.ulVal, 8u);
}

TEST_F(ChannelContainerTest, ChannelReferencesCarryTheInfoStringOnlyForAn121Frame) {
    for (const LONG version : {vsFDT_1_2, vsFDT_1_2_1}) {
        // A fresh DTM for each version starts without channels, which the null check below needs.
        // It replaces the old DTM before UseFrame destroys the old frame.
        dtm_ = TestDtmClasses::CreateDtm();
        UseFrame(version);
        BSTR none = nullptr;
        EXPECT_EQ(Container()->PrepareXmlChannelRefs(&none), S_OK);
        EXPECT_EQ(none, nullptr);
        InitNew();
        ASSERT_EQ(AddChannel(u"I&nfo", u"<fdt:ChannelInformation/>"), VARIANT_TRUE);
        CComBSTR refs;
        ASSERT_EQ(Container()->PrepareXmlChannelRefs(&refs), S_OK);
        std::u16string expected = u"<fdt:ChannelReferences> ";
        for (const std::u16string& name : kHartNames) expected += u"<fdt:ChannelReference idref = \"" + name + u"\" />";
        // The name is escaped, but the info string is inserted as it stands because it is markup
        // itself. A 1.2 frame gets the closed element without it.
        expected += version == vsFDT_1_2_1
                        ? u"<fdt:ChannelReference idref = \"I&amp;nfo\" ><fdt:ChannelInformation/></fdt:ChannelReference>"
                        : u"<fdt:ChannelReference idref = \"I&amp;nfo\" />";
        expected += u" </fdt:ChannelReferences>";
        EXPECT_EQ(Text(refs), expected) << version;
    }
}

TEST_F(ChannelContainerTest, ChannelsOfModulesGoIntoTheInternalTopology) {
    // Creates an empty list directly, without InitNew, so that only the four channels below take
    // part.
    ASSERT_EQ(Dtm().Channels().Create(), S_OK);
    for (const char16_t* name : {u"C1", u"C2", u"C3", u"C4"}) AddChannel(name);
    // C1 and C3 belong to module 2 and C2 to module 0. C4 is given no module and so stays in the
    // plain channel references.
    SetAnswers(0, [](CTestChannel::Answers& a) { a.offersProcessChannel = true; a.moduleIndex = 2; });
    SetAnswers(1, [](CTestChannel::Answers& a) { a.offersProcessChannel = true; a.moduleIndex = 0; });
    SetAnswers(2, [](CTestChannel::Answers& a) { a.offersProcessChannel = true; a.moduleIndex = 2; });
    CComBSTR channels, modules;
    ASSERT_EQ(Dtm().PrepareXmlChannelModuleRefs(&channels, &modules), S_OK);
    EXPECT_EQ(Text(channels), u"<fdt:ChannelReferences> <fdt:ChannelReference idref = \"C4\" /> </fdt:ChannelReferences>");
    // The module index appears twice in a block, as moduleId and as slot.
    auto block = [](int module, const std::u16string& refs) {
        const std::u16string id = module == 0 ? u"0" : u"2";
        return u"\t<InternalChannel fdt:readAccess=\"1\" fdt:writeAccess=\"0\">\n\t\t<Module moduleId=\"" + id +
               u"\" moduleTypeId=\"0\" slot=\"" + id +
               u"\" configurationData=\"\">\n\t\t\t<fdt:VersionInformation\n\t\t\t  name=\"\"\n\t\t\t/>\n\t\t\t\t"
               u"<fdt:ChannelReferences>\n" +
               refs + u"\t\t\t\t</fdt:ChannelReferences>\n\t\t</Module>\n\t</InternalChannel>\n";
    };
    // Module 0 comes first although C1 of module 2 is listed before C2; within a module the list
    // order holds, and the unused index 1 gets no block. C2 and C1 are followed by a line break,
    // C3 as the last reference is not.
    const std::u16string expected =
        u"\t<InternalTopology fdt:readAccess=\"1\" fdt:writeAccess=\"0\">\n" +
        block(0, u"<fdt:ChannelReference idref = \"C2\" />\n") +
        block(2, u"<fdt:ChannelReference idref = \"C1\" />\n<fdt:ChannelReference idref = \"C3\" />") +
        u"\n\t</InternalTopology>\n";
    EXPECT_EQ(Text(modules), expected);
}

}  // namespace
}  // namespace xt::test
