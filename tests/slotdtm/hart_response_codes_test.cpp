// A field device's response codes as the HART channel reads them: the error codes by which a
// device refuses a command, apart from success, warnings, delayed responses and communication
// errors, and the words they are told with.
#include <gtest/gtest.h>

#include <set>

#include "hartresponsecodes.h"

namespace {

TEST(HartResponseCodes, OnlyErrorCodesSentInsteadOfTheCommandAreRefusals) {
    std::set<int> refusals{1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 15, 16, 17, 18, 19, 20, 21, 22, 23, 28, 29, 32};
    for (int code = 35; code <= 95; ++code) refusals.insert(code);
    for (int status = 0; status <= 255; ++status)
        EXPECT_EQ(refusals.contains(status), xt::hart::IsRefusal(static_cast<BYTE>(status))) << status;
}

TEST(HartResponseCodes, ACodeIsToldWithItsNumberAndTheMeaningEveryCommandShares) {
    EXPECT_EQ("response code 0 (success)", xt::hart::ResponseCodeText(0));
    EXPECT_EQ("response code 2 (invalid selection)", xt::hart::ResponseCodeText(2));
    EXPECT_EQ("response code 7 (in write protect mode)", xt::hart::ResponseCodeText(7));
    EXPECT_EQ("response code 33 (delayed response initiated)", xt::hart::ResponseCodeText(33));
    EXPECT_EQ("response code 64 (command not implemented)", xt::hart::ResponseCodeText(64));
    EXPECT_EQ("response code 40 (a code of the command's own)", xt::hart::ResponseCodeText(40));
}

}  // namespace
