// The storage state of a DTM's data set: when the frame is asked to save it (once per batch of
// changes), and what the frame is told once it has been stored (the OnParameterChangedDocument
// of the persistent parameters and channels that changed), through a running DTM thread and a
// test frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dtm_test_fixture.h"
#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"
#include "stream_test_support.h"
#include "test_channel.h"

namespace xt::test {
namespace {

class StorageStateTest : public DtmTest {
protected:
    void SetUp() override {
        DtmTest::SetUp();
        StartWithFrame(vsFDT_1_2);
        VARIANT_BOOL ok = VARIANT_FALSE;
        ASSERT_EQ(S_OK, Dtm().InitNewDtm(&ok));
    }
    std::size_t SaveRequests() { return frame_->CallsOf("SaveRequest").size(); }
    LONG Storage() {
        LONG state = -1;
        EXPECT_EQ(S_OK, Dtm().GetStorageState(&state));
        return state;
    }
    DWORD Status(DWORD id) {
        ParInfo p;
        EXPECT_EQ(S_OK, Dtm().ParCollGetItemById(id, &p));
        return p.m_dwStatus;
    }
    HRESULT Change(DWORD id, BYTE value) {
        CComPtr<IxtFdtParameterHandler4> handler;
        dtm_.QueryInterface(&handler);
        return handler->SetParameterValue(CComVariant(id, VT_UI4), CComVariant(value));
    }
    // Stores the data set as the frame does, in dsCONFIGURED.
    void Save() {
        CComPtr<IPersistStreamInit> persist;
        dtm_.QueryInterface(&persist);
        TestStream stream;
        ASSERT_EQ(S_OK, persist->Save(stream, TRUE));
    }
    // Every notification the DTM thread accepted before now has reached the frame.
    void Drain(std::size_t functionChanges) {
        ASSERT_EQ(S_OK, Send(ETM_FRAMEEVENT_ONFUNCTIONCHANGED));
        ASSERT_EQ(functionChanges, frame_->WaitForCallsOf("OnFunctionChanged", functionChanges).size());
    }

    TestChannelClasses channelClasses_;
};

TEST_F(StorageStateTest, AStoredDataSetTurnsTransientOnlyWhereTheFrameCanStoreItAgain) {
    EXPECT_EQ(1, Storage()) << "a new DTM's data set is transient";
    Dtm().PlaceInState(dsCONFIGURED);
    ASSERT_EQ(S_OK, Dtm().SetStorageState(0));
    EXPECT_EQ(0, Storage());
    Dtm().PlaceInState(dsRUNNING);
    EXPECT_EQ(S_OK, Dtm().SetStorageState(1));
    EXPECT_EQ(0, Storage());
    EXPECT_EQ(0u, SaveRequests());
    for (EDtmState s : {dsCONFIGURED, dsCOMMUNICATIONSET, dsGOINGONLINE, dsGOINGOFFLINE, dsONLINE}) {
        Dtm().PlaceInState(s);
        ASSERT_EQ(S_OK, Dtm().SetStorageState(0));
        const std::size_t before = SaveRequests();
        EXPECT_EQ(S_OK, Dtm().SetStorageState(1));
        EXPECT_EQ(1, Storage());
        ASSERT_EQ(before + 1, SaveRequests()) << s;
        EXPECT_EQ(std::vector<std::u16string>{kTag}, frame_->CallsOf("SaveRequest").back().args);
    }
    EXPECT_EQ(E_INVALIDARG, Dtm().SetStorageState(2));
    EXPECT_EQ(E_INVALIDARG, Dtm().GetStorageState(nullptr));
    CComPtr<IxtFdtStorageState> storage;
    dtm_.QueryInterface(&storage);
    LONG state = -1;
    EXPECT_EQ(S_OK, storage->SetDtmStorageState(0));
    EXPECT_EQ(S_OK, storage->GetDtmStorageState(&state));
    EXPECT_EQ(0, state);
}

// One batch of changes, however many values it changes and however deep its batches nest, asks
// the frame once, when the outermost batch closes.
TEST_F(StorageStateTest, ABatchOfChangesAsksTheFrameToSaveOnce) {
    Dtm().PlaceInState(dsONLINE);
    ASSERT_EQ(S_OK, Dtm().SetStorageState(0));
    ASSERT_EQ(S_OK, Dtm().SetDelaySaveRequest(TRUE));
    ASSERT_EQ(S_OK, Change(1033, 2));
    ASSERT_EQ(S_OK, Change(1034, 5));
    ASSERT_EQ(S_OK, Dtm().SetStorageState(1));
    EXPECT_EQ(0u, SaveRequests());
    ASSERT_EQ(S_OK, Dtm().SetDelaySaveRequest(FALSE));
    EXPECT_EQ(1u, SaveRequests());

    ASSERT_EQ(S_OK, Dtm().SetStorageState(0));
    ASSERT_EQ(S_OK, Dtm().SetDelaySaveRequest(TRUE));
    ASSERT_EQ(S_OK, Dtm().SetDelaySaveRequest(TRUE));
    ASSERT_EQ(S_OK, Dtm().SetStorageState(1));
    ASSERT_EQ(S_OK, Dtm().SetDelaySaveRequest(FALSE));
    EXPECT_EQ(1u, SaveRequests()) << "an inner batch closes without asking";
    ASSERT_EQ(S_OK, Dtm().SetDelaySaveRequest(FALSE));
    EXPECT_EQ(2u, SaveRequests());
    ASSERT_EQ(S_OK, Dtm().SetDelaySaveRequest(FALSE));
    EXPECT_EQ(2u, SaveRequests()) << "a close without an open batch changes nothing";

    // A change outside a batch is a batch of its own.
    ASSERT_EQ(S_OK, Dtm().SetStorageState(0));
    ASSERT_EQ(S_OK, Change(1033, 3));
    EXPECT_EQ(3u, SaveRequests());
    // A batch on a stored data set that nothing changed asks for nothing.
    ASSERT_EQ(S_OK, Dtm().SetStorageState(0));
    ASSERT_EQ(S_OK, Dtm().SetDelaySaveRequest(TRUE));
    ASSERT_EQ(S_OK, Dtm().SetDelaySaveRequest(FALSE));
    EXPECT_EQ(3u, SaveRequests());
}

// Once the frame has stored the data set it hears, once, which persistent parameters a user
// changed and which channels changed; the marks are then cleared, so the next save tells nothing.
TEST_F(StorageStateTest, AfterASaveTheFrameHearsOfEachChangeOnceAndTheMarksAreCleared) {
    Dtm().PlaceInState(dsCONFIGURED);
    ASSERT_EQ(S_OK, Change(1033, 2));
    ASSERT_EQ(S_OK, Change(1034, 5));
    ASSERT_EQ(S_OK, Change(1034, 6));
    ASSERT_EQ(S_OK, Change(1024, 9));  // not persistent: not told
    CComPtr<IxtFdtChannelPersist> channels;
    dtm_.QueryInterface(&channels);
    ASSERT_EQ(S_OK, channels->SetChannelsTransient(VARIANT_TRUE));
    Save();
    const std::vector<FrameCall> told = frame_->WaitForCallsOf("OnParameterChanged", 1);
    ASSERT_EQ(1u, told.size());
    std::u16string channelsXml = u"<ChannelCollection> ";
    for (int i = 1; i <= 8; ++i)
        channelsXml += u"<Channel name =\"HartCommChannel" + std::u16string(1, char16_t(u'0' + i)) +
                       u"\" clsid =\"C4C30B86-99D3-4776-A69D-B6741EF509CC\"> \r\n\t  </Channel> ";
    channelsXml += u"</ChannelCollection> ";
    const std::u16string parameters =
        u"<PARAMETERS> \r\n"
        u"<Parameter \r\n\tid    =\"1033\" \r\n\tname  =\"Expansion\" \r\n\ttype  =\"VT_UI1\" \r\n\tvalue =\"2\" \r\n/> \r\n"
        u"<Parameter \r\n\tid    =\"1034\" \r\n\tname  =\"Slot\" \r\n\ttype  =\"VT_UI1\" \r\n\tvalue =\"6\" \r\n/> \r\n"
        u"</PARAMETERS> \r\n";
    EXPECT_EQ((std::vector<std::u16string>{kTag, u"<?xml version=\"1.0\"?> \r\n<OnParameterChangedDocument> \r\n\t" +
                                                     parameters + channelsXml + u" \r\n</OnParameterChangedDocument> \r\n"}),
              told[0].args);
    for (DWORD id : {1033u, 1034u, 1024u}) EXPECT_EQ(0u, Status(id) & PS_USERCHANGED) << id;
    EXPECT_FALSE(Dtm().ChannelsTransient());
    EXPECT_EQ(0, Storage());

    Save();
    Drain(1);
    EXPECT_EQ(1u, frame_->CallsOf("OnParameterChanged").size()) << "nothing changed since";
}

// The frame's lock of a data set whose last user let go while changes were unsaved is given back
// once the frame has stored them, not before.
TEST_F(StorageStateTest, AnUnlockHeldBackForUnsavedChangesIsGivenBackByTheSave) {
    Dtm().PlaceInState(dsCONFIGURED);
    ASSERT_EQ(S_OK, Dtm().SetStorageState(0));
    frame_->SetAnswer("LockDataSet", S_OK, VARIANT_TRUE);
    frame_->SetAnswer("UnlockDataSet", S_OK, VARIANT_TRUE);
    ASSERT_EQ(S_OK, Dtm().LockDataSet(true));
    ASSERT_EQ(S_OK, Change(1033, 2));
    ASSERT_EQ(S_OK, Dtm().UnlockDataSet());
    EXPECT_TRUE(frame_->CallsOf("UnlockDataSet").empty()) << "the change is not stored yet";
    Save();
    EXPECT_EQ(1u, frame_->CallsOf("UnlockDataSet").size());
}

// Before the environment step has handed the frame over (as during a load), becoming persistent
// only changes the storage state.
TEST(StorageStateWithoutFrameTest, BecomingPersistentWithoutAFrameOnlyChangesTheState) {
    TestDtmClasses classes;
    TestChannelClasses channelClasses;
    CComPtr<IxtFdtBaseDTM> dtm = TestDtmClasses::CreateDtm();
    CTestModuleDtm& module = *TestDtmClasses::ClassOf(dtm);
    CComVariant value(BYTE{4});
    DWORD status = PS_DEFAULT | PS_USERCHANGED;
    ASSERT_EQ(S_OK, module.PutParameterInfo(1033, &value, &status));
    module.PlaceInState(dsCONFIGURED);
    ASSERT_EQ(S_OK, module.SetStorageState(0));
    LONG state = -1;
    module.GetStorageState(&state);
    EXPECT_EQ(0, state);
    ParInfo p;
    module.ParCollGetItemById(1033, &p);
    EXPECT_EQ(PS_DEFAULT | PS_USERCHANGED, p.m_dwStatus);
}

}  // namespace
}  // namespace xt::test
