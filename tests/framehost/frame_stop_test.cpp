// A stop while the frame host sets a DTM's communication: the host takes the DTM offline from its
// own thread (which ends what the DTM's SetCommunication waits for), waits for the call, and
// releases the DTM with the rest. The DTM says from its own thread, and late, that it is prepared
// to release its communication: the host waits for that word of the stop's own call before the
// release asks again, so that the release's wait is for the release's word, not the stop's.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framehost/frame_host.h"
#include "platform/com_creation.h"
#include "stub_dtm.h"
#include "temp_registry.h"
#include "wait_bound.h"
#include "xtfdt_fdt.h"

namespace xt::test {
namespace {

constexpr CLSID kClsid = {0x6e1f0c55, 0x3b0e, 0x4a58, {0x9d, 0x1e, 0x52, 0x0a, 0x7c, 0x44, 0x18, 0x01}};
constexpr const char* kProgId = "Test.StoppedWhileSetting";

// Its communication set, it goes online once the stop's call took it offline (a job queued
// before). The stop's call has its word said only once the release asks again (or after 2 s); the
// release's call takes it offline on its own thread once the communication's release is asked (or
// after 1 s), and says so then. Online, it refuses the release of its communication and its own.
class StoppedWhileSettingDtm : public StubDtm {
public:
    static StoppedWhileSettingDtm* made;
    std::vector<std::string> calls;  // under lock_

    ~StoppedWhileSettingDtm() override {
        for (std::thread& t : threads_) t.join();
    }
    HRESULT Environment(BSTR tag, IFdtContainer* container, VARIANT_BOOL* result) override {
        tag_ = tag;
        container->QueryInterface(IID_IDtmEvents, reinterpret_cast<void**>(&events_));
        return Answer(result, true);
    }
    HRESULT SetCommunication(IFdtCommunication*, VARIANT_BOOL* result) override {
        std::unique_lock hold(lock_);
        setting_ = true;
        changed_.notify_all();
        changed_.wait_for(hold, std::chrono::milliseconds(kWaitBoundMs), [this] { return prepares_ >= 1; });
        online_ = true;
        return Answer(result, true);
    }
    HRESULT PrepareToReleaseCommunication(VARIANT_BOOL* result) override {
        std::lock_guard hold(lock_);
        calls.push_back("prepare");
        const int n = ++prepares_;
        changed_.notify_all();
        threads_.emplace_back([this, n] {
            {
                std::unique_lock wait(lock_);
                if (n == 1) {
                    changed_.wait_for(wait, std::chrono::seconds(2), [this] { return prepares_ >= 2; });
                } else {
                    changed_.wait_for(wait, std::chrono::seconds(1), [this] { return releaseAsked_; });
                    online_ = false;
                }
            }
            events_->OnPreparedToReleaseCommunication(CComBSTR(tag_.c_str()));
        });
        return Answer(result, true);
    }
    HRESULT ReleaseCommunication(VARIANT_BOOL* result) override {
        std::lock_guard hold(lock_);
        calls.push_back(online_ ? "communication release refused" : "communication released");
        releaseAsked_ = true;
        changed_.notify_all();
        return Answer(result, !online_);
    }
    HRESULT PrepareToRelease(VARIANT_BOOL* result) override {
        std::lock_guard hold(lock_);
        calls.push_back(online_ ? "release refused" : "release");
        if (!online_) threads_.emplace_back([this] { events_->OnPreparedToRelease(CComBSTR(tag_.c_str())); });
        return Answer(result, !online_);
    }
    bool WaitSetting() {
        std::unique_lock hold(lock_);
        return changed_.wait_for(hold, std::chrono::milliseconds(kWaitBoundMs), [this] { return setting_; });
    }
    std::vector<std::string> Calls() {
        std::lock_guard hold(lock_);
        return calls;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::u16string tag_;
    CComPtr<IDtmEvents> events_;
    std::vector<std::thread> threads_;
    bool setting_ = false;
    bool online_ = false;
    bool releaseAsked_ = false;
    int prepares_ = 0;
};
StoppedWhileSettingDtm* StoppedWhileSettingDtm::made = nullptr;

TEST(FrameStop, AStopWhileTheCommunicationIsSetReleasesTheDtmOnItsOwnWord) {
    TempRegistry registry;
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_CLASSES_ROOT, (std::string(kProgId) + "\\CLSID").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                    nullptr, &key, nullptr);
    const char kClsidText[] = "{6E1F0C55-3B0E-4A58-9D1E-520A7C441801}";
    RegSetValueExA(key, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(kClsidText), sizeof kClsidText);
    RegCloseKey(key);
    const DWORD cookie = xt::RegisterProcessClass(kClsid, [](IUnknown*, REFIID riid, void** out) {
        xt::ComObject<StoppedWhileSettingDtm>* dtm = nullptr;  // its first reference is the test's
        const HRESULT hr = xt::ComObject<StoppedWhileSettingDtm>::CreateInstance(&dtm);
        if (FAILED(hr)) return hr;
        StoppedWhileSettingDtm::made = dtm;
        return dtm->QueryInterface(riid, out);
    });
    {
        std::vector<std::string> said;
        std::mutex saying;
        xt::frame::FrameHost host(u"", [&](const std::string& line) {
            std::lock_guard hold(saying);
            said.push_back(line);
        });
        std::string why;
        ASSERT_TRUE(host.Create({u"Test.StoppedWhileSetting", u"Module1", u"", u"", u""}, &why)) << why;
        StoppedWhileSettingDtm* dtm = StoppedWhileSettingDtm::made;
        ASSERT_NE(nullptr, dtm);
        std::thread stop([&] {
            if (dtm->WaitSetting()) host.Events().RequestStop();
        });
        EXPECT_FALSE(host.SetCommunication(u"Module1", nullptr, &why));
        stop.join();
        EXPECT_EQ("the run was asked to stop during the communication", why);
        EXPECT_TRUE(host.ReleaseAll());
        EXPECT_EQ((std::vector<std::string>{"prepare", "prepare", "communication released", "release"}), dtm->Calls());
        EXPECT_EQ("Released Module1", said.back());
        dtm->Release();
    }
    xt::RevokeProcessClass(cookie);
}

}  // namespace
}  // namespace xt::test
