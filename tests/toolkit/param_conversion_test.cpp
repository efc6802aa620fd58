// What the parameter interfaces accept of a caller's VARIANTs: ids, indexes and attribute ids
// in any type that is a number, attribute values converted to the attribute's type.
#include <gtest/gtest.h>

#include <string>

#include "param_test_owner.h"
#include "platform/variant_convert.h"
#include "variant_text.h"

namespace {
using xt::test::Describe;
using xt::test::TestParamOwner;
using xt::test::Utf8;

// Each test gets a fresh owner with two parameters: the text 10 at position 0 and the byte 1034 at
// position 1. The tests call through the two interfaces with VARIANTs, as a client would.
class ParamConversionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Detach gives up the reference that Create returned and Attach takes it over without
        // another AddRef, so owner_ holds exactly that one.
        owner_.Attach(TestParamOwner::Create().Detach());
        info_ = owner_->InnerUnknown();
        handler_ = owner_->InnerUnknown();
        ParInfo tag;
        tag.m_dwParID = 10;
        tag.m_bsName = u"Tag";
        tag.m_vtDataType = VT_BSTR;
        owner_->AsHandler().AddParam(tag);
        ParInfo slot;
        slot.m_dwParID = 1034;
        slot.m_vtDataType = VT_UI1;
        slot.m_vValue = BYTE{1};
        owner_->AsHandler().AddParam(slot);
    }

    // Reads the record by its plain number, past the VARIANT conversion under test, so a fault
    // there cannot hide in the check.
    ParInfo Stored(DWORD id) {
        ParInfo p;
        EXPECT_EQ(S_OK, owner_->AsHandler().ParCollGetItemById(id, &p));
        return p;
    }

    // Starts from a 64-bit integer and converts it in place. This reaches types such as VT_INT,
    // which a plain int argument does not give, since that makes a VT_I4.
    static CComVariant Typed(VARTYPE vt, LONGLONG n) {
        CComVariant v(n);
        EXPECT_EQ(S_OK, VariantChangeType(&v, &v, 0, vt));
        return v;
    }

    CComPtr<xt::ComObject<TestParamOwner>> owner_;
    CComQIPtr<IxtFdtParameterInfo> info_;
    CComQIPtr<IxtFdtParameterHandler4> handler_;
};

TEST_F(ParamConversionTest, IdsAsTextAndOtherIntegerTypesAreAccepted) {
    // All ten forms mean the number 10, including the text with blanks around it and the double.
    // Each must find the same parameter.
    const CComVariant ids[] = {CComVariant(u"10"), CComVariant(u" 10 "), Typed(VT_I2, 10), Typed(VT_UI1, 10),
                               Typed(VT_I4, 10), Typed(VT_UI2, 10), Typed(VT_I8, 10), Typed(VT_UI8, 10),
                               CComVariant(10.0), Typed(VT_INT, 10)};
    for (const CComVariant& id : ids) {
        CComVariant name;
        EXPECT_EQ(S_OK, info_->GetParameterAttribute(id, CComVariant(static_cast<int>(eMaskName)), &name))
            << Describe(id);
        EXPECT_EQ("bstr:Tag", Describe(name)) << Describe(id);
    }
    CComVariant value;
    EXPECT_EQ(S_OK, handler_->GetParameterValue(CComVariant(u"1034"), &value));
    EXPECT_EQ("ui1:1", Describe(value));
    CComVariant id;
    // Positions count from zero, so the text "1" selects the second parameter. Its id comes back
    // as a VT_UI4 whatever type the index had.
    EXPECT_EQ(S_OK, info_->GetParameterIdByIndex(CComVariant(u"1"), &id)) << "an index converts like an id";
    EXPECT_EQ("ui4:1034", Describe(id));
}

TEST_F(ParamConversionTest, AnIdThatIsNoNumberIsRefusedWithTheConversionsStatus) {
    CComVariant nullId;
    // VT_NULL carries no data, so setting the type by hand is enough. VariantChangeType does not
    // turn it into a number.
    nullId.vt = VT_NULL;
    struct Case {
        CComVariant id;
        HRESULT expected;
    };
    // The -1 is a number but lies outside the unsigned range of an id, hence overflow. The other
    // three cannot be read as a number at all and give a type mismatch.
    const Case cases[] = {
        {CComVariant(u"ten"), DISP_E_TYPEMISMATCH},
        {CComVariant(u""), DISP_E_TYPEMISMATCH},
        {nullId, DISP_E_TYPEMISMATCH},
        {CComVariant(-1), DISP_E_OVERFLOW},
    };
    for (const Case& c : cases) {
        CComVariant value;
        // Reading a value, setting a value and putting an attribute must all hand back the status
        // of the id conversion unchanged, not a general error.
        EXPECT_EQ(c.expected, handler_->GetParameterValue(c.id, &value)) << Describe(c.id);
        EXPECT_EQ(c.expected, handler_->SetParameterValue(c.id, CComVariant(1u))) << Describe(c.id);
        EXPECT_EQ(c.expected, info_->PutParameterAttribute(c.id, CComVariant(0x4000), CComVariant(1u)));
    }
}

// A value of another type that converts to the attribute's type is taken converted.
TEST_F(ParamConversionTest, AttributeValuesAreConvertedToTheAttributesType) {
    struct Case {
        DWORD attribute;
        CComVariant value;
        std::string stored;
    };
    // True becomes the text "-1" because VARIANT_TRUE is converted by its numeric value. The two
    // rows for eMaskPersistent follow each other so that the second must really change the stored
    // 0 to -1.
    const Case cases[] = {
        {eMaskName, CComVariant(12345), "bstr:12345"},
        {eMaskDescriptor, CComVariant(true), "bstr:-1"},
        {eMaskStatus, CComVariant(u"49"), "ui4:49"},
        {eMaskMode, Typed(VT_I2, 1), "ui4:1"},
        {eMaskValueType, CComVariant(2), "ui2:2"},
        {eMaskPersistent, CComVariant(0), "bool:0"},
        {eMaskPersistent, CComVariant(u"True"), "bool:-1"},
    };
    for (const Case& c : cases) {
        // The attribute id is passed as a signed VT_I4 here and is accepted like the unsigned
        // form. The value is read back through the interface, so the type it is returned in is
        // checked too.
        ASSERT_EQ(S_OK, info_->PutParameterAttribute(CComVariant(10u), CComVariant(static_cast<int>(c.attribute)),
                                                     c.value))
            << std::hex << c.attribute;
        CComVariant got;
        ASSERT_EQ(S_OK, info_->GetParameterAttribute(CComVariant(10u), CComVariant(static_cast<int>(c.attribute)),
                                                     &got));
        EXPECT_EQ(c.stored, Describe(got)) << std::hex << c.attribute;
    }
}

TEST_F(ParamConversionTest, PutParameterInfoConvertsValueAndStatus) {
    CComVariant seven(u"7");
    CComVariant status(u"49");
    // The value takes the type of the parameter, so "7" is stored as a VT_UI1. The status is a
    // DWORD for any parameter, so "49" becomes 49.
    ASSERT_EQ(S_OK, handler_->PutParameterInfo(CComVariant(u"1034"), &seven, &status));
    EXPECT_EQ("ui1:7", Describe(Stored(1034).m_vValue));
    EXPECT_EQ(49u, Stored(1034).m_dwStatus);

    CComVariant notANumber(u"x");
    CComVariant other(0x35);
    // The status 0x35 would convert, but the value "x" does not. The status must stay 49, which
    // shows that both are converted before either is stored.
    EXPECT_NE(S_OK, handler_->PutParameterInfo(CComVariant(1034u), &notANumber, &other));
    EXPECT_EQ("ui1:7", Describe(Stored(1034).m_vValue)) << "nothing changed";
    EXPECT_EQ(49u, Stored(1034).m_dwStatus);
}

TEST(ParInfoConversionTest, TheConstructorTypesValuesAndKeepsLimitsThatDoNotConvert) {
    CComVariant text(u"no number");
    CComVariant five(u"5");
    // Two arguments are text that is no number. As the value it is dropped and leaves the member
    // empty, but as the minimum it is kept as text. The cache takes the converted default 5, not
    // the value.
    const ParInfo p(0, 1, CComVariant(), nullptr, 0, VT_UI1, text, five, five, text);
    EXPECT_EQ("empty", Describe(p.m_vValue));
    EXPECT_EQ("bstr:no number", Describe(p.m_vMinValue)) << "a limit keeps what it was given";
    EXPECT_EQ("ui1:5", Describe(p.m_vMaxValue));
    EXPECT_EQ("ui1:5", Describe(p.m_vDefValue));
    EXPECT_EQ("ui1:5", Describe(p.m_vValueCache));
}

}  // namespace
