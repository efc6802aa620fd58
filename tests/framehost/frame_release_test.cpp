// The frame host's release of a DTM whose communication it set: a DTM that came back online after
// its communication was released refuses its release; the host takes it offline once more and
// asks again, and one that still refuses is reported, never released in silence.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framehost/frame_host.h"
#include "stub_dtm.h"

namespace {

// A DTM that refuses its release while online. Setting its communication takes it online; each
// preparation of the communication's release takes it offline, except the first `backOnline`
// ones, after which it is online again (a job queued earlier brought it back).
class OnlineAgainDtm : public xt::test::StubDtm {
public:
    int backOnline = 0;
    std::vector<std::string> calls;

    HRESULT SetCommunication(IFdtCommunication*, VARIANT_BOOL* result) override {
        online_ = true;
        return Answer(result, true);
    }
    HRESULT PrepareToRelease(VARIANT_BOOL* result) override {
        calls.push_back(online_ ? "release refused" : "release");
        return Answer(result, !online_);
    }
    HRESULT PrepareToReleaseCommunication(VARIANT_BOOL* result) override {
        calls.push_back("offline");
        online_ = backOnline-- > 0;
        return Answer(result, true);
    }
    HRESULT ReleaseCommunication(VARIANT_BOOL* result) override { return Answer(result, true); }

private:
    bool online_ = false;
};

TEST(FrameRelease, ADtmOnlineAgainIsTakenOfflineAndAskedAgainOrReported) {
    struct Case {
        int backOnline;
        bool released;
        std::vector<std::string> calls;
        const char* line;
    };
    const Case cases[] = {
        {0, true, {"offline", "release"}, "Released Module1"},
        {1, true, {"offline", "release refused", "offline", "release"}, "Released Module1"},
        {2, false, {"offline", "release refused", "offline", "release refused"},
         "Left Module1 unreleased (the release was refused by the DTM)"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> said;
        xt::frame::FrameHost host(u"", [&said](const std::string& line) { said.push_back(line); });
        xt::ComObject<OnlineAgainDtm>* dtm = nullptr;
        ASSERT_EQ(S_OK, xt::ComObject<OnlineAgainDtm>::CreateInstance(&dtm));
        dtm->AddRef();
        dtm->backOnline = c.backOnline;
        std::string why;
        ASSERT_TRUE(host.Place({u"Test.OnlineAgain", u"Module1", u"", u"", u""}, static_cast<IDtm*>(dtm), &why)) << why;
        ASSERT_TRUE(host.SetCommunication(u"Module1", nullptr, &why)) << why;
        EXPECT_EQ(c.released, host.ReleaseAll()) << c.backOnline;
        EXPECT_EQ(c.calls, dtm->calls) << c.backOnline;
        ASSERT_FALSE(said.empty());
        EXPECT_EQ(c.line, said.back()) << c.backOnline;
        EXPECT_TRUE(host.Events().Nodes().empty());
        dtm->Release();
        dtm->Release();
    }
}

}  // namespace
