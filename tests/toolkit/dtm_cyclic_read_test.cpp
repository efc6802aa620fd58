// The cyclic reading of parameters on the DTM thread: the table the DTM's thread events change,
// each tick driven with a chosen elapsed time, the reads it asks of the parameter handler and
// the timer that ticks it; and the whole road while the DTM is online, from an open user
// interface's changing values to the device reads through the communication client.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dtm_test_fixture.h"
#include "function_container_fixture.h"
#include "platform/clock.h"
#include "platform/pumping_wait.h"
#include "test_comm_client.h"

namespace xt::test {
namespace {

class CyclicReadTest : public DtmTest {
protected:
    void SetUp() override {
        DtmTest::SetUp();
        StartWithFrame(vsFDT_1_2_1);
        thread_ = Dtm().ThreadObject();
        ASSERT_TRUE(thread_);
        Dtm().OnDeviceRead([this](DWORD id, VARIANT_BOOL* ok) {
            std::lock_guard<std::mutex> hold(lock_);
            reads_.push_back(id);
            *ok = answer_;
            return hr_;
        });
    }
    void TearDown() override {
        Dtm().OnDeviceRead(nullptr);
        DtmTest::TearDown();
    }
    // A table event as the DTM sends it.
    HRESULT Entry(DWORD event, DWORD id, DWORD interval) {
        SParamUpdateInfo info;
        info.m_dwParID = id;
        info.m_dwInterval = interval;
        CComVariant packed;
        EXPECT_TRUE(info.ToVariant(&packed));
        return Send(event, packed);
    }
    // One tick on the DTM thread; the reads it asked for.
    std::vector<DWORD> Tick(DWORD elapsed) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            reads_.clear();
        }
        EXPECT_EQ(S_OK, OnThread([&] { return thread_->OnTimer(elapsed) ? S_OK : S_FALSE; }));
        std::lock_guard<std::mutex> hold(lock_);
        return reads_;
    }
    // The table's entry of the id, read on the DTM thread ("none" when absent).
    std::string EntryOf(DWORD id) {
        std::string text = "none";
        OnThread([&] {
            const auto& table = thread_->ParamUpdateTable();
            const auto it = table.find(id);
            if (it != table.end())
                text = std::to_string(it->second.m_dwInterval) + " left " + std::to_string(it->second.m_dwRemaining) +
                       (it->second.m_bPending ? " pending" : "") + " users " + std::to_string(it->second.m_dwUsers);
            return S_OK;
        });
        return text;
    }
    HRESULT OnThread(std::function<HRESULT()> call) { return xt::RunOnThread(thread_->ThreadId(), std::move(call)); }
    void Answer(HRESULT hr, VARIANT_BOOL ok) {
        std::lock_guard<std::mutex> hold(lock_);
        hr_ = hr;
        answer_ = ok;
    }

    CTestDtmThread* thread_ = nullptr;
    std::mutex lock_;
    std::vector<DWORD> reads_;
    HRESULT hr_ = S_OK;
    VARIANT_BOOL answer_ = VARIANT_TRUE;
};

// Users of one parameter share its entry: the smallest interval wins, and the entry goes with
// its last user; a change never lengthens the interval.
TEST_F(CyclicReadTest, EntriesCountTheirUsersAndKeepTheSmallestInterval) {
    ASSERT_EQ(S_OK, Entry(ETM_PARAMUPDATE_ADD, 5, 1000));
    EXPECT_EQ("1000 left 1000 users 1", EntryOf(5));
    ASSERT_EQ(S_OK, Entry(ETM_PARAMUPDATE_ADD, 5, 500));
    EXPECT_EQ("500 left 500 users 2", EntryOf(5));
    ASSERT_EQ(S_OK, Entry(ETM_PARAMUPDATE_ADD, 5, 800));
    EXPECT_EQ("500 left 500 users 3", EntryOf(5));
    ASSERT_EQ(S_OK, Entry(ETM_PARAMUPDATE_CHANGE, 5, 2000));
    EXPECT_EQ("500 left 500 users 3", EntryOf(5));
    ASSERT_EQ(S_OK, Entry(ETM_PARAMUPDATE_CHANGE, 5, 300));
    EXPECT_EQ("300 left 300 users 3", EntryOf(5));
    EXPECT_EQ(E_FAIL, Entry(ETM_PARAMUPDATE_CHANGE, 6, 300));
    ASSERT_EQ(S_OK, Entry(ETM_PARAMUPDATE_REMOVE, 5, 0));
    ASSERT_EQ(S_OK, Entry(ETM_PARAMUPDATE_REMOVE, 5, 0));
    EXPECT_EQ("300 left 300 users 1", EntryOf(5));
    ASSERT_EQ(S_OK, Entry(ETM_PARAMUPDATE_REMOVE, 5, 0));
    EXPECT_EQ("none", EntryOf(5));
    EXPECT_EQ(E_FAIL, Entry(ETM_PARAMUPDATE_REMOVE, 5, 0));
    EXPECT_EQ(S_OK, Send(ETM_PARAMUPDATE_DONE, CComVariant(5u, VT_UI4)));  // unknown: ignored
}

// A due entry is read once per tick; while its read is outstanding it waits, and it is read at
// the first tick after the done report; a late tick makes up the time with one read.
TEST_F(CyclicReadTest, ADueEntryIsReadOnceItsLastReadIsDone) {
    ASSERT_EQ(S_OK, Entry(ETM_PARAMUPDATE_ADD, 7, 300));
    ASSERT_EQ(S_OK, Entry(ETM_PARAMUPDATE_ADD, 5, 100));
    EXPECT_EQ(std::vector<DWORD>{}, Tick(50));
    EXPECT_EQ("100 left 50 users 1", EntryOf(5));
    EXPECT_EQ(std::vector<DWORD>{5}, Tick(200));  // 50 left: read once, due again a whole interval on
    EXPECT_EQ("100 left 100 pending users 1", EntryOf(5));
    EXPECT_EQ("300 left 50 users 1", EntryOf(7));
    EXPECT_EQ(std::vector<DWORD>{7}, Tick(100));  // 5 is due but its read is outstanding
    EXPECT_EQ("100 left 0 pending users 1", EntryOf(5));
    EXPECT_EQ(std::vector<DWORD>{}, Tick(20));
    ASSERT_EQ(S_OK, Send(ETM_PARAMUPDATE_DONE, CComVariant(5u, VT_UI4)));
    EXPECT_EQ("100 left 0 users 1", EntryOf(5));
    EXPECT_EQ(std::vector<DWORD>{5}, Tick(1));
    EXPECT_EQ("100 left 100 pending users 1", EntryOf(5));
}

// A read the handler refuses or fails never reports done: the entry is not left pending and is
// read again when next due.
TEST_F(CyclicReadTest, ARefusedReadLeavesNothingPending) {
    ASSERT_EQ(S_OK, Entry(ETM_PARAMUPDATE_ADD, 5, 100));
    Answer(S_OK, VARIANT_FALSE);
    EXPECT_EQ(std::vector<DWORD>{5}, Tick(100));
    EXPECT_EQ("100 left 100 users 1", EntryOf(5));
    Answer(E_FAIL, VARIANT_TRUE);
    EXPECT_EQ(std::vector<DWORD>{5}, Tick(100));
    EXPECT_EQ("100 left 100 users 1", EntryOf(5));
    Answer(S_OK, VARIANT_TRUE);
    EXPECT_EQ(std::vector<DWORD>{5}, Tick(100));
    EXPECT_EQ("100 left 100 pending users 1", EntryOf(5));
}

// A DTM class without the parameter handler: a due entry is not read, and it is not left waiting
// for a done report that would never come (its next due time reads it once a handler answers).
TEST_F(CyclicReadTest, ADtmWithoutParameterHandlerLeavesNoEntryPending) {
    ASSERT_EQ(S_OK, Entry(ETM_PARAMUPDATE_ADD, 5, 100));
    Dtm().OfferParameterHandler(false);
    EXPECT_EQ(std::vector<DWORD>{}, Tick(100));
    EXPECT_EQ("100 left 100 users 1", EntryOf(5));
    Dtm().OfferParameterHandler(true);
    EXPECT_EQ(std::vector<DWORD>{5}, Tick(100));
    EXPECT_EQ("100 left 100 pending users 1", EntryOf(5));
}

// The timer: the running interval again changes nothing (the last tick stays), another one
// restarts it, 0 stops it; the thread's ticks come from its own loop, with the measured time.
TEST_F(CyclicReadTest, TheTimerTicksTheTableWithTheMeasuredTime) {
    // Stop the DTM thread's timers from using the real clock: the test moves time itself.
    ASSERT_EQ(S_OK, Entry(ETM_PARAMUPDATE_ADD, 5, 250));
    xt::TestClock clock(5000);
    ULONGLONG lastTick = 0;
    auto timer = [&](LONG interval) {
        HRESULT hr = thread_->SetUpdateTimer(CComVariant(static_cast<int>(interval)));
        OnThread([&] {
            lastTick = thread_->LastTick();
            return S_OK;
        });
        return hr;
    };
    ASSERT_EQ(S_OK, timer(100));
    EXPECT_EQ(5000u, lastTick);
    clock.Advance(40);
    ASSERT_EQ(S_OK, timer(100));
    EXPECT_EQ(5000u, lastTick);
    ASSERT_EQ(S_OK, timer(200));
    EXPECT_EQ(5040u, lastTick);
    {
        std::lock_guard<std::mutex> hold(lock_);
        reads_.clear();
    }
    clock.Advance(260);  // the timer is due: the loop's tick measures 260 ms and reads 5
    // The thread's timer fires on real time (every 100 ms): serve the thread until its tick has
    // run, bounded by time rather than by rounds, which a loaded machine can use up first.
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         std::chrono::steady_clock::now() < until && EntryOf(5).find("pending") == std::string::npos;)
        OnThread([] { return S_OK; });
    EXPECT_EQ("250 left 250 pending users 1", EntryOf(5));
    {
        std::lock_guard<std::mutex> hold(lock_);
        EXPECT_EQ(std::vector<DWORD>{5}, reads_);
    }
    ASSERT_EQ(S_OK, timer(0));
    EXPECT_EQ(0u, thread_->TimerInterval());
}

// Two DTMs of the library read cyclically at once: while one DTM's device read blocks, the other's
// timer goes on ticking and reading (its timer's tick never waits for the other DTM's).
TEST_F(CyclicReadTest, OneDtmsBlockedReadDoesNotStopAnothersTicks) {
    CComPtr<IxtFdtBaseDTM> other = TestDtmClasses::CreateDtm();
    ASSERT_TRUE(other);
    CTestModuleDtm& second = *TestDtmClasses::ClassOf(other);
    second.UseFrame(kTag, Frame().Container(), vsFDT_1_2_1);
    ASSERT_TRUE(second.ThreadMgr_StartThread());
    CTestDtmThread* secondThread = second.ThreadObject();
    ASSERT_TRUE(secondThread);

    HANDLE gate = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::mutex lock;
    std::condition_variable changed;
    int blocked = 0, secondReads = 0;
    Dtm().OnDeviceRead([&](DWORD, VARIANT_BOOL* ok) {
        {
            std::lock_guard<std::mutex> hold(lock);
            ++blocked;
        }
        changed.notify_all();
        WaitForSingleObject(gate, 10000);
        *ok = VARIANT_FALSE;
        return S_OK;
    });
    second.OnDeviceRead([&](DWORD, VARIANT_BOOL* ok) {
        {
            std::lock_guard<std::mutex> hold(lock);
            ++secondReads;
        }
        changed.notify_all();
        *ok = VARIANT_FALSE;  // not sent: read again when next due
        return S_OK;
    });
    SParamUpdateInfo info;
    info.m_dwParID = 5;
    info.m_dwInterval = 100;
    CComVariant packed;
    ASSERT_TRUE(info.ToVariant(&packed));
    ASSERT_EQ(S_OK, Send(ETM_PARAMUPDATE_ADD, packed));
    ASSERT_EQ(S_OK, second.SendThreadEvent(ETM_PARAMUPDATE_ADD, packed));
    ASSERT_EQ(S_OK, thread_->SetUpdateTimer(CComVariant(100)));
    {
        std::unique_lock<std::mutex> hold(lock);
        ASSERT_TRUE(changed.wait_for(hold, std::chrono::seconds(10), [&] { return blocked == 1; }));
    }
    ASSERT_EQ(S_OK, secondThread->SetUpdateTimer(CComVariant(100)));
    bool secondWentOn = false;
    {
        std::unique_lock<std::mutex> hold(lock);
        secondWentOn = changed.wait_for(hold, std::chrono::seconds(10), [&] { return secondReads >= 3; });
        EXPECT_EQ(1, blocked);
    }
    EXPECT_TRUE(secondWentOn);
    SetEvent(gate);
    EXPECT_EQ(S_OK, secondThread->SetUpdateTimer(CComVariant(0)));
    EXPECT_EQ(S_OK, thread_->SetUpdateTimer(CComVariant(0)));
    second.OnDeviceRead(nullptr);
    second.ThreadMgr_StopThread();
    other.Release();
    CloseHandle(gate);
}


// A DTM whose client stands for the device, with one device parameter that an open user
// interface shows as a changing value. The DTM thread's timer runs on a test clock, so each of
// its ticks is one Advance of the clock.
class CyclicReadOnlineTest : public FunctionContainerTest {
protected:
    static constexpr DWORD kLevel = 2001;
    static constexpr DWORD kInterval = 250;  // the update timer ticks every 100 ms

    void SetUp() override {
        FunctionContainerTest::SetUp();
        StartWithFrame(vsFDT_1_2_1);
        thread_ = Dtm().ThreadObject();
        ASSERT_TRUE(thread_);
        xt::ComObject<CTestCommClient>::CreateInstance(&client_);
        client_->Attach(dtm_);
        Dtm().UseClient(static_cast<IxtFdtCommunicationClient4*>(client_));
        ParInfo p;
        p.m_dwParID = kLevel;
        p.m_dwMode = PARMODE_DEVICE;
        p.m_bsName = "Level";
        p.m_vtDataType = VT_UI1;
        p.m_vValue = BYTE{1};
        ASSERT_EQ(S_OK, Dtm().Collection().AddParam(p));
        client_->SetDeviceValue(kLevel, CComVariant(BYTE{42}));
        // The done reports (message 9) the DTM thread gets, by parameter id.
        Dtm().OnThreadEventWith([this](DWORD id, const VARIANT& data) {
            if (id != ETM_PARAMUPDATE_DONE) return;
            CComVariant parId;
            VariantChangeType(&parId, &data, 0, VT_UI4);
            std::lock_guard<std::mutex> hold(lock_);
            dones_.push_back(parId.ulVal);
        });
    }
    void TearDown() override {
        Dtm().OnThreadEventWith(nullptr);
        DtmTest::TearDown();
        if (client_) client_->Release();
    }
    std::string EntryOf(DWORD id) {
        std::string text = "none";
        xt::RunOnThread(thread_->ThreadId(), [&] {
            const auto& table = thread_->ParamUpdateTable();
            const auto it = table.find(id);
            if (it != table.end())
                text = "left " + std::to_string(it->second.m_dwRemaining) + (it->second.m_bPending ? " pending" : "");
            return S_OK;
        });
        return text;
    }
    // One timer period on the clock; the DTM thread's loop then ticks (bounded by time, not by a
    // count of looks, which a loaded machine answers faster than the loop wakes: a tick that does
    // not come within the bound leaves the entry as it was and the caller's expectation fails).
    std::string Period(xt::TestClock& clock, const std::string& expected) {
        clock.Advance(100);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        std::string entry = EntryOf(kLevel);
        while (entry != expected && std::chrono::steady_clock::now() < deadline) entry = EntryOf(kLevel);
        return entry;
    }
    std::vector<DWORD> Dones() {
        std::lock_guard<std::mutex> hold(lock_);
        return dones_;
    }

    CTestDtmThread* thread_ = nullptr;
    xt::ComObject<CTestCommClient>* client_ = nullptr;
    std::mutex lock_;
    std::vector<DWORD> dones_;
};

// Online, the parameter is read once per interval, each read only after the previous one's answer
// came back as a done report; offline no read is asked any more.
TEST_F(CyclicReadOnlineTest, ReadsOncePerIntervalWhileOnlineEachAfterThePreviousIsDone) {
    using Calls = std::vector<std::string>;
    xt::TestClock clock(5000);
    CComPtr<TestUserInterface> ui = MakeUserInterface();
    ui->UseDynamicParameters({{kLevel, kInterval}});
    ASSERT_EQ(S_OK, ui->Register(dtm_, u"UI-1"));
    EXPECT_EQ("left 250", EntryOf(kLevel));

    // The client reports its connection made, as it does when going online.
    Dtm().PlaceInState(dsGOINGONLINE);
    ASSERT_EQ(S_OK, Dtm().SetDTMState(dsONLINE));
    ASSERT_EQ(100u, thread_->TimerInterval());
    client_->TakeCalls();

    EXPECT_EQ("left 150", Period(clock, "left 150"));
    EXPECT_EQ("left 50", Period(clock, "left 50"));
    EXPECT_TRUE(client_->TakeCalls().empty());
    EXPECT_EQ("left 250 pending", Period(clock, "left 250 pending"));
    EXPECT_EQ(Calls{"read 2001"}, client_->TakeCalls());

    // Due again while the device has not answered: no second read.
    EXPECT_EQ("left 150 pending", Period(clock, "left 150 pending"));
    EXPECT_EQ("left 50 pending", Period(clock, "left 50 pending"));
    EXPECT_EQ("left 0 pending", Period(clock, "left 0 pending"));
    EXPECT_TRUE(client_->TakeCalls().empty());
    EXPECT_TRUE(Dones().empty());

    // The answer comes on the connection's thread; its done report frees the entry, and the next
    // tick reads again.
    std::thread connection([this] { EXPECT_EQ(1u, client_->DeliverAnswers()); });
    connection.join();
    EXPECT_EQ("left 0", EntryOf(kLevel));
    EXPECT_EQ(std::vector<DWORD>{kLevel}, Dones());
    EXPECT_EQ("left 250 pending", Period(clock, "left 250 pending"));
    EXPECT_EQ(Calls{"read 2001"}, client_->TakeCalls());
    client_->DeliverAnswers();
    EXPECT_EQ("left 250", EntryOf(kLevel));

    // Going offline leaves ONLINE and stops the timer: the entry stays, and time passing asks no
    // read.
    ASSERT_EQ(S_OK, Dtm().SetDTMState(dsGOINGOFFLINE));
    EXPECT_EQ(0u, thread_->TimerInterval());
    for (int period = 0; period < 5; ++period) EXPECT_EQ("left 250", Period(clock, "none"));
    EXPECT_TRUE(client_->TakeCalls().empty());
    EXPECT_EQ(S_OK, CTestUserInterface::Unregister(dtm_, u"UI-1"));
}
}  // namespace
}  // namespace xt::test
