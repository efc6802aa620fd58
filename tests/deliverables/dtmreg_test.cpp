#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "deliverable_fixture.h"
#include "dtmreg.h"

namespace {

struct Result {
    int status;
    std::string out;
    std::string err;
};
Result Dtmreg(std::vector<std::string> args) {
    std::ostringstream out, err;
    const int status = dtmreg::Run(args, out, err);
    return {status, out.str(), err.str()};
}

TEST(Dtmreg, RegistersListsAndUnregistersADeliverable) {
    xt::test::TempRegistry registry;
    const std::string path = xt::test::Deliverable(XT_LINKAGENT_PATH).Path();
    Result r = Dtmreg({"register", XT_LINKAGENT_PATH});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "registered " + path + "\n");
    const std::string line =
        "{1D19FCC9-40CF-48B4-B06D-09273689BB38}\tOrvelKestro7300.OrvelKestro7300Connection.1\tFree\t" + path +
        "\tORVEL Kestro 7300 Connection\n";
    EXPECT_EQ(Dtmreg({"list"}).out, line);
    EXPECT_EQ(Dtmreg({"list", XT_LINKAGENT_PATH}).out, line);
    EXPECT_EQ(Dtmreg({"list", XT_SLOTDTM_PATH}).out, "");
    r = Dtmreg({"unregister", XT_LINKAGENT_PATH});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "unregistered " + path + "\n");
    EXPECT_EQ(Dtmreg({"list"}).out, "");
}

TEST(Dtmreg, ListsEveryClassOfSeveralDeliverables) {
    xt::test::TempRegistry registry;
    ASSERT_EQ(Dtmreg({"register", XT_SLOTDTM_PATH, XT_BUSDTM_PATH}).status, 0);
    const std::string listing = Dtmreg({"list"}).out;
    EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 15);
    EXPECT_NE(listing.find("{861BEC74-2F46-480E-A3AC-B84C6B825A78}\tOrvelKestro7300.OrvelHartDTM.1\tFree\t"),
              std::string::npos);
    EXPECT_NE(
        listing.find(
            "{BDFA0559-9171-4087-803C-9F1F2F21717A}\tOrvelKestro7300.BusDTM__DeviceListCtrl.1\tApartment\t"),
        std::string::npos);
}

TEST(Dtmreg, RefusesBadUsageAndReportsLibrariesItCannotUse) {
    xt::test::TempRegistry registry;
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const std::string usage = "usage: dtmreg register|unregister PATH... | dtmreg list [PATH...]\n";
    for (const Case& c : {Case{{}, 2, usage}, Case{{"install", "x"}, 2, usage}, Case{{"register"}, 2, usage},
                          Case{{"register", "/nowhere/libX.so"},
                               1,
                               "dtmreg: /nowhere/libX.so: no library at \"/nowhere/libX.so\"\n"}}) {
        const Result r = Dtmreg(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace
