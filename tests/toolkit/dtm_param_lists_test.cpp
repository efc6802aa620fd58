// The dialog copies of a DTM's parameter lists, made as its device type is set up, with a
// parameter-list component of the test's own: the top lists copied below "WORKING_COPY", and
// below a copy the sub-lists of the device type's base or named for the device type; the walk
// goes on only through lists copied, and enters no list twice.
#include "dtm_lifecycle_fixture.h"
#include "param_list_double.h"

namespace xt::test {
namespace {

class ParamListsTest : public LifecycleTest {
protected:
    void SetUp() override {
        LifecycleTest::SetUp();
        xt::ComObject<ParamListDouble>::CreateInstance(&lists_.p);
    }
    void TearDown() override {
        Dtm().UseParameterLists(nullptr);
        LifecycleTest::TearDown();
    }
    // The lists go to the DTM before its device type is set up, as a DTM class has them.
    void ConfiguredWithLists() {
        Dtm().UseParameterLists(static_cast<ParameterListInterface*>(lists_.p));
        Configured(vsFDT_1_2);
    }
    static ParamListDouble::List Typed(std::vector<DWORD> params, std::vector<std::u16string> subLists,
                                       const char16_t* type) {
        return {std::move(params), std::move(subLists), {{u"type", type}, {u"name", u"n"}}};
    }

    CComPtr<xt::ComObject<ParamListDouble>> lists_;
};

// Every top list is copied below "WORKING_COPY" with its four properties and its parameters.
// Below a copy: a base list and a list named for the device type ("73K-1200G HART") are copied;
// a list that is neither is not, nor is anything below it, even a base list.
TEST_F(ParamListsTest, TopListsAndTheDeviceTypesListsAreCopied) {
    lists_->Set(u"", {{}, {u"TOP", u"SECOND"}, {}});
    lists_->Set(u"TOP", {{11, 12}, {u"BASE", u"OTHER", u"X_73K-1200G HART"},
                         {{u"type", u"user"}, {u"name", u"Top"}, {u"path", u"/a"}, {u"treegroup_id", u"7"}}});
    lists_->Set(u"BASE", Typed({21}, {}, u"base"));
    lists_->Set(u"OTHER", Typed({31}, {u"DEEP_BASE"}, u"Base"));
    lists_->Set(u"DEEP_BASE", Typed({41}, {}, u"base"));
    lists_->Set(u"X_73K-1200G HART", Typed({}, {}, u"user"));
    lists_->Set(u"SECOND", Typed({51}, {}, u""));
    ConfiguredWithLists();
    EXPECT_EQ((std::vector<std::string>{
                  "list WORKING_COPY below ",
                  "list TOP_COPY below WORKING_COPY type=user name=Top path=/a treegroup_id=7",
                  "params TOP_COPY 11,12",
                  "list BASE_COPY below TOP_COPY type=base name=n path= treegroup_id=",
                  "params BASE_COPY 21",
                  "list X_73K-1200G HART_COPY below TOP_COPY type=user name=n path= treegroup_id=",
                  "list SECOND_COPY below WORKING_COPY type= name=n path= treegroup_id=",
                  "params SECOND_COPY 51",
              }),
              lists_->Added());
}

// Lists that name each other as sub-lists are copied once each; the walk ends.
TEST_F(ParamListsTest, ACycleOfListsEndsTheWalk) {
    lists_->Set(u"", {{}, {u"LOOP"}, {}});
    lists_->Set(u"LOOP", Typed({1}, {u"LOOP", u"INNER"}, u"base"));
    lists_->Set(u"INNER", Typed({2}, {u"LOOP"}, u"base"));
    ConfiguredWithLists();
    EXPECT_EQ((std::vector<std::string>{"list WORKING_COPY below ",
                                        "list LOOP_COPY below WORKING_COPY type=base name=n path= treegroup_id=",
                                        "params LOOP_COPY 1",
                                        "list INNER_COPY below LOOP_COPY type=base name=n path= treegroup_id=",
                                        "params INNER_COPY 2"}),
              lists_->Added());
    EXPECT_NE(std::string::npos, log_.Stop().find("the list is not on the path walked"));
}

// Without the component the DTM has no lists to copy.
TEST_F(ParamListsTest, WithoutTheComponentNothingIsCopied) {
    Configured(vsFDT_1_2);
    EXPECT_EQ(E_POINTER, Dtm().InitAlternativeParamLists(CComVariant(u"TOP"), CComVariant(u"WORKING_COPY"),
                                                         CComVariant(u"TOP_DIALOG_COPY")));
    EXPECT_TRUE(lists_->Added().empty());
}

}  // namespace
}  // namespace xt::test
