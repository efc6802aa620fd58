// The rules of the frame's endings of session starts, step by step on the link's refusal: an ending
// refuses starts from its beginning; one the DTM refused gives them back only once no other ending
// since the latest connect still runs or took effect; one a connect overtook changes nothing any
// more.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvelhartserver.h"
#include "sessionstartendings.h"

namespace xt::test {
namespace {

using xt::busdtm::CSessionStartEndings;

// One step of a row: an ending begins (its name), one ends ("-name" refused by the DTM, "+name"
// took effect), or a connect is asked ("connect"); then whether starts are refused.
struct Step {
    std::string what;
    bool refused;
};

TEST(SessionStartEndingRules, EachStepLeavesStartsAsTheRulesSay) {
    struct Row {
        const char* name;
        std::vector<Step> steps;
    } rows[] = {
        {"a refused ending gives starts back", {{"a", true}, {"-a", false}}},
        {"one that took effect keeps them refused until a connect", {{"a", true}, {"+a", true}, {"connect", false}}},
        {"a connect forgets an ending that took effect: a refused one after it gives starts back",
         {{"a", true}, {"+a", true}, {"connect", false}, {"b", true}, {"-b", false}}},
        {"a refused ending while another still runs keeps them refused",
         {{"a", true}, {"b", true}, {"-a", true}, {"-b", false}}},
        {"a refused ending after another took effect keeps them refused",
         {{"a", true}, {"b", true}, {"+a", true}, {"-b", true}}},
        {"an ending a connect overtook changes nothing: refused",
         {{"a", true}, {"connect", false}, {"b", true}, {"-a", true}, {"-b", false}}},
        {"an ending a connect overtook changes nothing: took effect",
         {{"a", true}, {"connect", false}, {"+a", false}, {"b", true}, {"-b", false}}},
    };
    for (const Row& row : rows) {
        COrvelHartServer link;
        CSessionStartEndings endings(link);
        std::vector<std::pair<std::string, unsigned>> marks;
        for (const Step& step : row.steps) {
            if (step.what == "connect") {
                EXPECT_TRUE(endings.AllowFor(endings.Count())) << row.name;
            } else if (step.what[0] == '-' || step.what[0] == '+') {
                for (const auto& [name, mark] : marks)
                    if (name == step.what.substr(1)) endings.End(mark, step.what[0] == '+');
            } else {
                marks.emplace_back(step.what, endings.Begin());
            }
            EXPECT_EQ(step.refused, WaitForSingleObject(link.SessionStartsRefused(), 0) == WAIT_OBJECT_0)
                << row.name << ", after " << step.what;
        }
    }
}

}  // namespace
}  // namespace xt::test
