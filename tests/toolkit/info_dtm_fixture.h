// A test of a DTM with the translation part (info_test_dtm.h), made as the frame makes it, with
// its trace log captured in a registry of the test's own.
#pragma once

#include <gtest/gtest.h>

#include "info_test_dtm.h"
#include "log_capture.h"

namespace xt::test {

class InfoDtmTest : public ::testing::Test {
protected:
    void MakeDtm() {
        dtm_.Release();
        ASSERT_EQ(S_OK, xt::ComObject<CInfoTestDtm>::CreateInstance(nullptr, IxtFdtBaseDTM::iid,
                                                                     reinterpret_cast<void**>(&dtm_)));
    }
    CInfoTestDtm& Dtm() { return *static_cast<CInfoTestDtm*>(dtm_.p); }
    template <class I>
    CComPtr<I> Part() {
        CComPtr<I> part;
        dtm_->QueryInterface(I::iid, reinterpret_cast<void**>(&part));
        return part;
    }

    LogCapture log_{xt::trace::kStateAndActivity};
    CComPtr<IxtFdtBaseDTM> dtm_;
};

}  // namespace xt::test
