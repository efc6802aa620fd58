// The channel list: its entry table beside the channel collection, and its part of the data-set
// stream, golden bytes and stored lists that are cut short, corrupted or name other classes.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"
#include "channel_list_bytes.h"
#include "stream_test_support.h"
#include "test_channel.h"
#include "xtfdt_channellist.h"
#include "xtfdt_serialization.h"

namespace {
using xt::test::Append;
using xt::test::AppendBlock;
using xt::test::AppendU16;
using xt::test::AppendU32;
using xt::test::AppendStoredChannel;
using xt::test::kForeignClsidText;
using xt::test::kHartClsidText;
using xt::test::StoredChannelList;
using xt::test::TestStream;

// Checks a channel list that keeps a table of entries in step with a collection of channel
// objects, and that writes and reads the table as part of a stream. Tests change the list with
// Insert, Remove or Load and then look at both sides, the table through Names and the collection
// through CollectionCount and ChannelAt. Stored bytes are compared with lists built by hand, and
// damaged ones must leave everything as it was. SetUp supplies the channel table, without which
// Load refuses every class, and the collection, without which Insert fails.
class ChannelListTest : public ::testing::Test {
protected:
    void SetUp() override {
        list_.SetChannelClasses(xt::test::kHartChannelTable);
        ASSERT_EQ(list_.Create(), S_OK);
    }
    // The expected result comes last so that plain calls stay short. The returned flag starts as
    // VARIANT_FALSE, so VARIANT_TRUE means the list set it.
    VARIANT_BOOL Insert(const char16_t* name, const CLSID& clsid = xt::test::CLSID_TestHartChannel,
                        HRESULT expected = S_OK) {
        VARIANT_BOOL ok = VARIANT_FALSE;
        EXPECT_EQ(list_.Insert(name, clsid, &ok), expected);
        return ok;
    }
    std::vector<std::u16string> Names() {
        DWORD count = 0;
        list_.GetCount(&count);
        std::vector<std::u16string> names;
        for (LONG i = 0; i < static_cast<LONG>(count); ++i) {
            CComBSTR name;
            CLSID clsid{};
            EXPECT_EQ(list_.ChannelInfoAt(i, &name, &clsid), S_OK);
            names.emplace_back(name.View());
        }
        return names;
    }
    CComPtr<IUnknown> ChannelAt(LONG index) {
        CComPtr<IUnknown> channel;
        EXPECT_EQ(list_.ChannelAt(index, &channel), S_OK);
        return channel;
    }
    // Counts through the collection's own interface and not the entry table, so a mismatch between
    // the two shows up. It returns -1 when no collection is reached, which differs from an empty
    // one.
    LONG CollectionCount() {
        CComPtr<IUnknown> unknown;
        EXPECT_EQ(list_.GetChannelCollection(&unknown), S_OK);
        CComPtr<IChannelCollection> collection;
        if (unknown) unknown.QueryInterface(&collection);
        LONG count = -1;
        if (collection) collection->get_Count(&count);
        return count;
    }
    // Returns the result unchecked because many callers expect the load to fail.
    HRESULT Load(const std::vector<BYTE>& bytes, VARIANT_BOOL* ok) {
        TestStream stream(bytes);
        return list_.Load(stream, ok);
    }
    std::vector<BYTE> Saved() {
        TestStream stream;
        VARIANT_BOOL ok = VARIANT_FALSE;
        EXPECT_EQ(list_.Save(stream, &ok), S_OK);
        EXPECT_EQ(ok, VARIANT_TRUE);
        return stream.Bytes();
    }

    // Members are destroyed in reverse order, so the list lets go of its channels while the
    // channel classes and the log capture still exist.
    xt::test::LogCapture log_{xt::trace::kStateAndActivity};
    xt::test::TestChannelClasses classes_;
    CChannelList list_;
};

TEST_F(ChannelListTest, AnEmptyListStoresOnlyItsCountAndLoadsBackEmpty) {
    // An empty list is the type 03 00 for VT_I4 and a 32-bit count of 0, six bytes in all.
    EXPECT_EQ(Saved(), (std::vector<BYTE>{0x03, 0x00, 0x00, 0x00, 0x00, 0x00}));
    // The entry added here must be gone after the load: loading replaces the list and does not add
    // to it.
    Insert(u"Old");
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(Load({0x03, 0x00, 0x00, 0x00, 0x00, 0x00}, &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    EXPECT_TRUE(Names().empty());
    EXPECT_EQ(CollectionCount(), 0);
}

TEST_F(ChannelListTest, TheModulesEightChannelsAreStoredByteForByteAndLoadBack) {
    std::vector<const char*> names;
    for (const ChannelTableRecord& record : xt::test::kHartChannelTable) {
        VARIANT_BOOL ok = VARIANT_FALSE;
        ASSERT_EQ(list_.Insert(record.pszName, record.clsid, record.pszProcChannelName, record.dwProcChannelValue,
                               record.pszInfoString, &ok),
                  S_OK);
        ASSERT_EQ(ok, VARIANT_TRUE);
    }
    const std::vector<BYTE> expected = xt::test::StoredHartChannels();
    // 03 00 08 00 00 00, then "HartCommChannel1" with count 0x22, the class id with count 0x4A,
    // no process channel, 13 00 00 00 00 00, no info string.
    ASSERT_GE(expected.size(), 10u);
    // Fixes the first bytes as literals, so that a mistake in the helper that builds the expected
    // list cannot go unnoticed.
    EXPECT_EQ(std::vector<BYTE>(expected.begin(), expected.begin() + 10),
              (std::vector<BYTE>{0x03, 0x00, 0x08, 0x00, 0x00, 0x00, 0x22, 0x00, 0x00, 0x00}));
    // The count takes 6 bytes, the name's own count 4 and its text 34, so the class id's count
    // starts at 44. Its 36 characters and terminator at two bytes each make 74, or 0x4A.
    EXPECT_EQ(expected[44], 0x4A);
    EXPECT_EQ(Saved(), expected);

    // This list is loaded without a call to Create, so loading has to supply the collection
    // itself.
    CChannelList loaded;
    loaded.SetChannelClasses(xt::test::kHartChannelTable);
    TestStream stream(expected);
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(loaded.Load(stream, &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    EXPECT_EQ(stream.Position(), expected.size());
    // Saving the loaded list must give the same bytes again, which shows that no field was lost or
    // changed on the way.
    TestStream again;
    ASSERT_EQ(loaded.Save(again, &ok), S_OK);
    EXPECT_EQ(again.Bytes(), expected);
    DWORD count = 0;
    loaded.GetCount(&count);
    ASSERT_EQ(count, 8u);
    for (LONG i = 0; i < 8; ++i) {
        CComPtr<IUnknown> channel;
        EXPECT_EQ(loaded.ChannelAt(i, &channel), S_OK);
        EXPECT_NE(xt::test::TestChannelOf(channel), nullptr);
    }
}

TEST_F(ChannelListTest, AllFiveFieldsOfAnEntryComeBack) {
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(list_.Insert(u"Ch", xt::test::CLSID_TestHartChannel, u"Proc", 0x01020304u,
                           u"<fdt:ChannelInformation/>", &ok),
              S_OK);
    // The entry uses both optional fields, so its process channel and info string are stored as
    // text blocks where the other lists hold a count of 0.
    std::vector<BYTE> expected;
    AppendU16(expected, VT_I4);
    AppendU32(expected, 1);
    AppendStoredChannel(expected, "Ch", kHartClsidText, "Proc", 0x01020304u, "<fdt:ChannelInformation/>");
    EXPECT_EQ(Saved(), expected);

    // A stored process value of another integer type is read as its 32-bit value.
    std::vector<BYTE> signedValue;
    AppendU16(signedValue, VT_I4);
    AppendU32(signedValue, 1);
    AppendBlock(signedValue, "Ch");
    AppendBlock(signedValue, kHartClsidText);
    AppendU32(signedValue, 0);
    // The 16-bit value FFFE is -2. It is widened with its sign and then read as unsigned, which
    // gives 0xFFFFFFFE and not 0x0000FFFE.
    Append(signedValue, {0x02, 0x00, 0xFE, 0xFF});  // VT_I2 -2
    AppendU32(signedValue, 0);
    ASSERT_EQ(Load(signedValue, &ok), S_OK);
    CComBSTR procName;
    DWORD procValue = 0;
    ASSERT_EQ(list_.ProcChannelAt(0, &procName, &procValue), S_OK);
    // A stored count of 0 comes back as a null string, so a channel without a process channel
    // stays distinct from one with text.
    EXPECT_EQ(procName.m_str, nullptr);
    EXPECT_EQ(procValue, 0xFFFFFFFEu);
}

// Whatever is wrong with a stored list, the load fails and the list keeps its entries and the
// channel objects it had.
TEST_F(ChannelListTest, AStoredListThatDoesNotLoadLeavesTheListAsItWas) {
    Insert(u"Before");
    // Holding the channel keeps its address in use, so the later comparison cannot match a new
    // object by chance.
    const CComPtr<IUnknown> before = ChannelAt(0);

    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
    };
    std::vector<Case> cases;
    const std::vector<BYTE> good = StoredChannelList(2, {"HartCommChannel1", "HartCommChannel2"});
    // Cuts the 266 bytes at each length from 0 to 265. This includes cuts between fields and at
    // 136, right behind the first entry, where only the stored count shows that something is
    // missing.
    for (std::size_t cut = 0; cut < good.size(); ++cut)
        cases.push_back({"cut short", std::vector<BYTE>(good.begin(), good.begin() + static_cast<long>(cut))});
    // Both entries are sound, so the load fails only when it looks for the third. What was read
    // until then must not reach the list.
    cases.push_back({"count beyond the entries", StoredChannelList(3, {"HartCommChannel1", "HartCommChannel2"})});
    cases.push_back({"duplicate name", StoredChannelList(2, {"HartCommChannel1", "HartCommChannel1"})});
    cases.push_back({"class id in braces", StoredChannelList(1, {"HartCommChannel1"}, "{C4C30B86-99D3-4776-A69D-B6741EF509CC}")});
    cases.push_back({"class id not a GUID", StoredChannelList(1, {"HartCommChannel1"}, "HartCommChannel")});
    cases.push_back({"class outside the channel table", StoredChannelList(1, {"HartCommChannel1"}, kForeignClsidText)});
    // The count has a readable type and value, but it is text, so the load must check the type and
    // not just take the next four bytes.
    std::vector<BYTE> textCount;
    AppendU16(textCount, VT_BSTR);
    AppendBlock(textCount, "two");
    cases.push_back({"count not a number", textCount});
    // All fields but the process value are valid, which makes its text type the only reason for
    // the failure.
    std::vector<BYTE> textValue;
    AppendU16(textValue, VT_I4);
    AppendU32(textValue, 1);
    AppendBlock(textValue, "Ch");
    AppendBlock(textValue, kHartClsidText);
    AppendU32(textValue, 0);
    AppendU16(textValue, VT_BSTR);
    AppendBlock(textValue, "x");
    AppendU32(textValue, 0);
    cases.push_back({"process value not a number", textValue});

    for (const Case& c : cases) {
        VARIANT_BOOL ok = VARIANT_TRUE;
        EXPECT_TRUE(FAILED(Load(c.bytes, &ok))) << c.what << " (" << c.bytes.size() << " bytes)";
        EXPECT_EQ(ok, VARIANT_FALSE) << c.what;
        EXPECT_EQ(Names(), std::vector<std::u16string>{u"Before"}) << c.what;
        // The same object must still be there, not a new one of the same name, since others may
        // hold a reference to it.
        EXPECT_EQ(ChannelAt(0), before) << c.what;
        EXPECT_EQ(CollectionCount(), 1) << c.what;
    }
}

TEST_F(ChannelListTest, AStoredListCreatesOnlyTheDtmsOwnChannelClasses) {
    // The foreign class is creatable: only the channel table keeps it out.
    EXPECT_EQ(Insert(u"Foreign", xt::test::CLSID_TestForeignChannel), VARIANT_TRUE);
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(Load(StoredChannelList(1, {"HartCommChannel1"}, kForeignClsidText), &ok), REGDB_E_CLASSNOTREG);
    EXPECT_NE(log_.Stop().find("IsChannelClass(clsid)"), std::string::npos);

    // Without a channel table no class counts as the DTM's own, so even the HART class is refused.
    CChannelList withoutTable;
    TestStream stream(StoredChannelList(1, {"HartCommChannel1"}));
    EXPECT_EQ(withoutTable.Load(stream, &ok), REGDB_E_CLASSNOTREG);
}

TEST_F(ChannelListTest, InsertRemoveAndLookUpKeepTheTableAndTheCollectionTogether) {
    EXPECT_EQ(Insert(u"HartCommChannel1"), VARIANT_TRUE);
    // A name already listed creates nothing.
    EXPECT_EQ(Insert(u"HartCommChannel1", xt::test::CLSID_TestHartChannel, S_FALSE), VARIANT_FALSE);
    EXPECT_EQ(Names().size(), 1u);
    EXPECT_EQ(CollectionCount(), 1);
    // A class that cannot be created adds nothing.
    EXPECT_EQ(Insert(u"Nowhere", MakeGuid("00000000-0000-0000-0000-0000000000AB"), REGDB_E_CLASSNOTREG),
              VARIANT_FALSE);
    Insert(u"HartCommChannel2");
    Insert(u"HartCommChannel3");
    const CComPtr<IUnknown> third = ChannelAt(2);

    VARIANT_BOOL ok = VARIANT_FALSE;
    // Removing the middle entry moves later ones down: HartCommChannel3 goes from index 2 to 1 and
    // must bring its own object along, or names and channels would no longer match.
    EXPECT_EQ(list_.Remove(u"HartCommChannel2", &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"HartCommChannel1", u"HartCommChannel3"}));
    EXPECT_EQ(ChannelAt(1), third);
    EXPECT_EQ(CollectionCount(), 2);
    // Removing an unknown name returns S_FALSE, which is a success code, so the flag or an exact
    // comparison has to tell the two cases apart.
    EXPECT_EQ(list_.Remove(u"HartCommChannel2", &ok), S_FALSE);
    EXPECT_EQ(ok, VARIANT_FALSE);

    EXPECT_EQ(list_.IndexOf(u"HartCommChannel3"), 1);
    // Names are compared with case, and -1 means not found.
    EXPECT_EQ(list_.IndexOf(u"hartcommchannel3"), -1);
    CComPtr<IUnknown> none;
    // Valid indexes run from 0 to one below the count, here 0 and 1, so both -1 and 2 are refused.
    EXPECT_EQ(list_.ChannelAt(-1, &none), E_FAIL);
    EXPECT_EQ(list_.ChannelAt(2, &none), E_FAIL);
    CComBSTR name;
    CLSID clsid{};
    EXPECT_EQ(list_.ChannelInfoAt(2, &name, &clsid), E_FAIL);
    EXPECT_EQ(list_.ChannelInfoAt(0, nullptr, &clsid), E_POINTER);
}

TEST_F(ChannelListTest, TheCollectionIsReachedDirectlyAndThroughItsMarshalledForm) {
    Insert(u"HartCommChannel1");
    for (int round = 0; round < 2; ++round) {  // the marshalled form serves more than once
        CComPtr<IUnknown> direct, marshalled;
        ASSERT_EQ(list_.GetChannelCollection(&direct), S_OK);
        ASSERT_EQ(list_.GetChannelCollectionFromStream(&marshalled), S_OK);
        // Both ways must lead to the same object, not to a copy, or changes made through one would
        // not be seen through the other.
        EXPECT_EQ(direct, marshalled);
    }
    // Releasing the collection empties the entry table as well. Insert then fails and does not
    // quietly create a new collection.
    list_.ReleaseCollection();
    CComPtr<IUnknown> none;
    EXPECT_EQ(list_.GetChannelCollection(&none), E_UNEXPECTED);
    EXPECT_EQ(list_.GetChannelCollectionFromStream(&none), E_UNEXPECTED);
    EXPECT_TRUE(Names().empty());
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(list_.Insert(u"HartCommChannel1", xt::test::CLSID_TestHartChannel, &ok), E_FAIL);
}

// The frame's threads and the DTM thread use one list at once: a reader sees whole entries and
// the channel each names.
TEST_F(ChannelListTest, ThreadsChangingAndReadingTheListAtOnceSeeWholeEntries) {
    Insert(u"HartCommChannel1");
    // Adds and removes only the second channel, so index 0 stays valid for the reader all the
    // time.
    std::thread changer([this] {
        for (int i = 0; i < 200; ++i) {
            VARIANT_BOOL ok = VARIANT_FALSE;
            list_.Insert(u"HartCommChannel2", xt::test::CLSID_TestHartChannel, &ok);
            list_.Remove(u"HartCommChannel2", &ok);
        }
    });
    for (int i = 0; i < 200; ++i) {
        DWORD count = 0;
        list_.GetCount(&count);
        // The count may be read before or after any change, so 1 and 2 are both right. Checks in
        // this loop must not return early: destroying a thread that has not been joined ends the
        // program.
        EXPECT_TRUE(count == 1 || count == 2) << count;
        CComBSTR name;
        CLSID clsid{};
        EXPECT_EQ(list_.ChannelInfoAt(0, &name, &clsid), S_OK);
        EXPECT_EQ(name.View(), u"HartCommChannel1");
        CComPtr<IUnknown> channel;
        EXPECT_EQ(list_.ChannelAt(0, &channel), S_OK);
        TestStream stream;
        VARIANT_BOOL ok = VARIANT_FALSE;
        // Saving walks the whole list while the other thread changes it, so it must succeed with
        // one entry as well as with two.
        EXPECT_EQ(list_.Save(stream, &ok), S_OK);
    }
    // The thread uses the fixture through this, so it has to end before the test does. Each insert
    // is followed by its removal, which leaves the first channel alone.
    changer.join();
    EXPECT_EQ(Names(), std::vector<std::u16string>{u"HartCommChannel1"});
}

}  // namespace
