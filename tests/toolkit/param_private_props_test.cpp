// The private properties of a parameter, read and written through IxtFdtParameterInfo with a name
// in place of an attribute id.
#include <gtest/gtest.h>

#include <string>

#include "param_test_owner.h"
#include "param_id.h"
#include "variant_text.h"

namespace {
using xt::test::Describe;
using xt::test::Id;
using xt::test::TestParamOwner;
using xt::test::Utf8;

constexpr DWORD kPlain = 1;   // defined without private properties
constexpr DWORD kProps = 2;   // with an empty properties text
constexpr DWORD kGiven = 3;   // with the properties its definition wrote

class PrivatePropsTest : public ::testing::Test {
protected:
    void SetUp() override {
        owner_ = TestParamOwner::Create();
        info_ = owner_->InnerUnknown();
        ParInfo plain;
        plain.m_dwParID = kPlain;
        ASSERT_EQ(S_OK, owner_->AsHandler().AddParam(plain));
        ParInfo props;
        props.m_dwParID = kProps;
        props.m_vPrivateProps = u"";
        ASSERT_EQ(S_OK, owner_->AsHandler().AddParam(props));
        ParInfo given;
        given.m_dwParID = kGiven;
        given.m_vPrivateProps =
            u"<PrivateProperties>"
            u"<Property name=\"Scale\" value=\"2.5\" type=\"VT_R8\"/>"
            u"<Property name=\"Note\" value=\"plain text\"/>"
            u"<Property name=\"Typed\" type=\"VT_I4\"/>"
            u"<Property name=\"Empty\"/>"
            u"<Property name=\"Curve\"><Point x=\"1\"/></Property>"
            u"<Property name=\"Scale\" value=\"9\" type=\"VT_R8\"/>"
            u"</PrivateProperties>";
        ASSERT_EQ(S_OK, owner_->AsHandler().AddParam(given));
    }

    HRESULT Get(DWORD id, const char16_t* name, CComVariant* value) {
        return info_->GetParameterAttribute(Id(id), CComVariant(name), value);
    }
    HRESULT Put(DWORD id, const char16_t* name, const CComVariant& value) {
        return info_->PutParameterAttribute(Id(id), CComVariant(name), value);
    }
    std::string Text(DWORD id) {
        ParInfo p;
        EXPECT_EQ(S_OK, owner_->AsHandler().ParCollGetItemById(id, &p));
        return Describe(p.m_vPrivateProps);
    }

    CComPtr<xt::ComObject<TestParamOwner>> owner_;
    CComQIPtr<IxtFdtParameterInfo> info_;
};

// A property written into an empty text reads back with its type; a later value of the same
// type replaces it, one of another type is refused; names compare exactly.
TEST_F(PrivatePropsTest, PutAndGetRoundTripWithTheStoredType) {
    CComVariant v;
    EXPECT_EQ(S_FALSE, Get(kProps, u"Gain", &v)) << "an empty text has none";
    EXPECT_EQ(S_OK, Put(kProps, u"Gain", CComVariant(5)));
    EXPECT_EQ("bstr:<PrivateProperties><Property name=\"Gain\" value=\"5\" type=\"VT_I4\"/></PrivateProperties>\r\n",
              Text(kProps));
    EXPECT_EQ(S_OK, Get(kProps, u"Gain", &v));
    EXPECT_EQ("i4:5", Describe(v));

    EXPECT_EQ(S_OK, Put(kProps, u"Gain", CComVariant(7)));
    EXPECT_EQ(S_FALSE, Put(kProps, u"Gain", CComVariant(u"seven"))) << "another type";
    v.Clear();
    EXPECT_EQ(S_OK, Get(kProps, u"Gain", &v));
    EXPECT_EQ("i4:7", Describe(v));
    v.Clear();
    EXPECT_EQ(S_FALSE, Get(kProps, u"gain", &v));
    EXPECT_EQ("empty", Describe(v));

    EXPECT_EQ(S_OK, Put(kProps, u"Label", CComVariant(u"a < b & \"c\"")));
    v.Clear();
    EXPECT_EQ(S_OK, Get(kProps, u"Label", &v));
    EXPECT_EQ("bstr:a < b & \"c\"", Describe(v));
}

// A name is only ever compared with the stored names: one with quotes or path syntax finds
// nothing it does not equal, and is stored and found as it stands.
TEST_F(PrivatePropsTest, ANameWithQuotesIsOnlyAName) {
    CComVariant v;
    EXPECT_EQ(S_OK, Put(kProps, u"Gain", CComVariant(5)));
    for (const char16_t* probe : {u"Gain\"] | //Property[@name=\"Gain", u"x\" or \"1\"=\"1", u"*"})
        EXPECT_EQ(S_FALSE, Get(kProps, probe, &v)) << Utf8(CComBSTR(probe));
    EXPECT_EQ(S_OK, Put(kProps, u"say \"hi\"", CComVariant(1)));
    EXPECT_EQ(S_OK, Get(kProps, u"say \"hi\"", &v));
    EXPECT_EQ("i4:1", Describe(v));
    v.Clear();
    EXPECT_EQ(S_OK, Get(kProps, u"Gain", &v));
    EXPECT_EQ("i4:5", Describe(v)) << "the other property is untouched";

    // A name the document cannot carry would leave a text that no longer parses: refused.
    const std::string before = Text(kProps);
    EXPECT_EQ(S_FALSE, Put(kProps, u"bell\u0007", CComVariant(1)));
    EXPECT_EQ(before, Text(kProps));
}

// What a defining DTM may have written: the first of two equal names counts, an untyped value is
// text, a type without a value leaves the answer alone, an element with children comes back as
// its XML.
TEST_F(PrivatePropsTest, PropertiesTheDefinitionWroteReadAsTheyStand) {
    struct Case {
        const char16_t* name;
        HRESULT hr;
        std::string value;
    };
    const Case cases[] = {
        {u"Scale", S_OK, "r8:2.500000"},
        {u"Note", S_OK, "bstr:plain text"},
        {u"Typed", S_OK, "empty"},
        {u"Empty", S_FALSE, "empty"},
        {u"Curve", S_OK, "bstr:<Property name=\"Curve\"><Point x=\"1\"/></Property>"},
        {u"Missing", S_FALSE, "empty"},
    };
    for (const Case& c : cases) {
        CComVariant v;
        EXPECT_EQ(c.hr, Get(kGiven, c.name, &v)) << Utf8(CComBSTR(c.name));
        EXPECT_EQ(c.value, Describe(v)) << Utf8(CComBSTR(c.name));
    }
    // A property without a value keeps it without one; the text is still written back.
    EXPECT_EQ(S_OK, Put(kGiven, u"Typed", CComVariant(3)));
    EXPECT_EQ(S_FALSE, Put(kGiven, u"Typed", CComVariant(3.0)));
    EXPECT_EQ(S_OK, Put(kGiven, u"Note", CComVariant(4.5))) << "an untyped property takes any type";
    CComVariant v;
    EXPECT_EQ(S_OK, Get(kGiven, u"Note", &v));
    EXPECT_EQ("bstr:4.500000", Describe(v));
}

// A parameter defined without private properties has none; a text that is no document is
// neither read nor changed.
TEST_F(PrivatePropsTest, NoPropertiesOrABrokenTextChangeNothing) {
    CComVariant v;
    EXPECT_EQ(E_NOTIMPL, Get(kPlain, u"Gain", &v));
    EXPECT_EQ(E_NOTIMPL, Put(kPlain, u"Gain", CComVariant(1)));
    EXPECT_EQ(E_INVALIDARG, Get(77, u"Gain", &v));

    ParInfo broken;
    broken.m_vPrivateProps = u"<PrivateProperties><Property name=\"Gain\"";
    ASSERT_EQ(S_OK, owner_->AsHandler().ParCollSetParamAttributes(kProps, eMaskPrivateProps, broken));
    EXPECT_EQ(S_FALSE, Get(kProps, u"Gain", &v));
    EXPECT_EQ(S_FALSE, Put(kProps, u"Gain", CComVariant(1)));
    EXPECT_EQ("bstr:<PrivateProperties><Property name=\"Gain\"", Text(kProps));

    broken.m_vPrivateProps = u"<Other/>";
    ASSERT_EQ(S_OK, owner_->AsHandler().ParCollSetParamAttributes(kProps, eMaskPrivateProps, broken));
    EXPECT_EQ(S_FALSE, Put(kProps, u"Gain", CComVariant(1))) << "no PrivateProperties element";
    EXPECT_EQ(E_POINTER, owner_->AsHandler().GetPrivateProperty(Id(kProps), CComBSTR(u"Gain"), nullptr));
}

}  // namespace
