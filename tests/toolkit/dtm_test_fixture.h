// A DTM made by class id with its trace log captured, and a test frame beside it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "log_capture.h"
#include "test_frame.h"
#include "test_module_dtm.h"
#include "xtfdt_workers.h"

namespace xt::test {

class DtmTest : public ::testing::Test {
protected:
    static constexpr const char16_t* kTag = u"DTM_TAG";

    void SetUp() override {
        dtm_ = TestDtmClasses::CreateDtm();
        ASSERT_TRUE(dtm_);
    }
    void TearDown() override {
        if (dtm_) {
            Dtm().SetInterfacePointer(ETM_SET_FRAME, nullptr);
            Dtm().ThreadMgr_StopThread();
        }
        dtm_.Release();
        // A worker the DTM started (progress, reloads) may still be on its way; it ends before
        // the test does, not while the program exits.
        EXPECT_TRUE(xt::dtm::WaitForWorkerThreads(10000));
        frame_.reset();
    }

    CTestModuleDtm& Dtm() { return *TestDtmClasses::ClassOf(dtm_); }
    TestFrame& Frame() { return *frame_; }

    // Starts the DTM thread and hands it a frame of the given FDT version, as the environment
    // step does.
    void StartWithFrame(LONG frameVersion) {
        frame_ = std::make_unique<TestFrame>(frameVersion == vsFDT_1_2_1);
        Dtm().UseFrame(kTag, frame_->Container(), frameVersion);
        ASSERT_TRUE(Dtm().ThreadMgr_StartThread());
        ASSERT_EQ(S_OK, Dtm().SetInterfacePointer(ETM_SET_FRAME, frame_->Container()));
    }
    HRESULT Send(DWORD id, const VARIANT& data = CComVariant()) { return Dtm().SendThreadEvent(id, data); }

    LogCapture log_{xt::trace::kStateAndActivity};
    TestDtmClasses classes_;
    std::unique_ptr<TestFrame> frame_;
    CComPtr<IxtFdtBaseDTM> dtm_;
};

inline std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

}  // namespace xt::test
