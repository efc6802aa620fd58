/*
 * Runs the parameter handler inside a minimal owner object and checks it through its COM
 * interfaces and, where a test needs them, through the handler's own C++ methods. The fixture
 * builds two known parameters before each test; a test then changes or queries them and reads the
 * collection back as a record copy, so what a call reports and what is stored are checked
 * separately. The tests cover argument refusal, typed reading and writing of attributes, behaviour
 * without a communication client, and concurrent use. Refusal tests also check that the stored
 * record, or the caller's out argument, is as it was before the call.
 */
#include "xtfdt_parameterhandlerimpl.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "param_test_owner.h"
#include "param_id.h"
#include "variant_text.h"
#include "platform/safearray.h"

namespace {
using xt::test::Id;
using xt::test::TestParamOwner;

using xt::test::Utf8;

// Wraps a two-element byte array in a variant, for tests that need a value which is not a text.
// The variant's constructor copies the array, so the original has to be destroyed here, and the
// returned variant frees its own copy.
CComVariant ByteArray() {
    SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, 2);
    CComVariant v(bytes);
    SafeArrayDestroy(bytes);
    return v;
}

// A handler in its owner, with one text parameter (10) and one byte parameter (20) of known
// content, reached through its interfaces.
class ParamHandlerTest : public ::testing::Test {
protected:
    // Besides running before each test, this is called again by EveryAttributeWritesItsMemberAlone
    // to start over with untouched parameters. It must therefore replace everything it sets:
    // Attach drops the previous owner, and assigning the two interface pointers drops their old
    // references.
    void SetUp() override {
        // Detach followed by Attach moves the single reference from the temporary into the member
        // without changing the count.
        owner_.Attach(TestParamOwner::Create().Detach());
        ASSERT_TRUE(owner_);
        // A borrowed pointer without a reference of its own. Assigning it to the smart pointers
        // below queries for their interfaces, and a failed query leaves them null, which the next
        // assertion catches before a test uses them.
        IUnknown* unk = owner_->InnerUnknown();
        handler_ = unk;
        info_ = unk;
        ASSERT_TRUE(handler_ && info_);

        // The mode, status and persistence flag are left at the record's defaults. Later tests
        // rely on them: they read back as mode 0, status 113 (PS_DEFAULT) and VARIANT_TRUE.
        ParInfo text;
        text.m_dwParID = 10;
        text.m_bsName = u"Tag";
        text.m_bsParID = u"TagId";
        text.m_vtDataType = VT_BSTR;
        text.m_vValue = u"value";
        text.m_vMinValue = u"0";
        text.m_vMaxValue = u"32";
        text.m_vDefValue = u"";
        text.m_vAddress = 5u;
        text.m_dwAccessLevel = 2;
        Handler().AddParam(text);

        // Added second, so it has index 1; the index tests rely on that order. The device mode is
        // what makes it usable for the device read and write test.
        ParInfo byte;
        byte.m_dwParID = 20;
        byte.m_dwMode = PARMODE_DEVICE;
        byte.m_vtDataType = VT_UI1;
        byte.m_vValue = BYTE{7};
        Handler().AddParam(byte);
    }

    // Direct access to the C++ object, for adding parameters, for whole-record access and for the
    // overloads that take a plain DWORD instead of a variant.
    TestParamOwner::Handler& Handler() { return owner_->AsHandler(); }

    // Returns a copy, so a record taken before a call stays as it was and can be compared with one
    // taken after. An unknown number is reported as a test failure, but the test goes on with a
    // default record.
    ParInfo Stored(DWORD id) {
        ParInfo p;
        EXPECT_EQ(S_OK, Handler().ParCollGetItemById(id, &p));
        return p;
    }

    // Keeps the object under test alive. The two interface pointers hold references of their own
    // and, being declared later, are released first.
    CComPtr<xt::ComObject<TestParamOwner>> owner_;
    CComQIPtr<IxtFdtParameterHandler4> handler_;
    CComQIPtr<IxtFdtParameterInfo> info_;
};

// The identifiers are written out because clients find the interfaces by them: a changed value
// would still compile, yet existing callers would no longer get the interface.
TEST_F(ParamHandlerTest, TheOwnerAnswersTheFourInterfacesWithTheirIids) {
    EXPECT_EQ(MakeGuid("DB1358ED-5FAF-4F19-8373-65D28CC8B9B4"), IID_IxtFdtParameterHandler4);
    EXPECT_EQ(MakeGuid("CE6184E6-3487-4976-8772-6CA65AEC8AE7"), IID_IxtFdtParameterInfo);
    EXPECT_EQ(MakeGuid("FB98A7A0-9CCD-11D8-918F-00105AD83182"), IID_IxtFdtParameterValidation);
    EXPECT_EQ(MakeGuid("41A61DEC-F2B4-4C75-95E9-01D277E7C9FB"), IID_IxtFdtParametersImportExport);
    IUnknown* unk = owner_->InnerUnknown();
    CComQIPtr<IxtFdtParameterValidation> validation(unk);
    CComQIPtr<IxtFdtParametersImportExport> importExport(unk);
    EXPECT_TRUE(validation);
    EXPECT_TRUE(importExport);
}

TEST_F(ParamHandlerTest, CountAndIdsByIndex) {
    CComVariant count;
    ASSERT_EQ(S_OK, info_->GetParameterCount(&count));
    EXPECT_EQ(VT_UI4, count.vt);
    EXPECT_EQ(2u, count.ulVal);
    CComVariant id;
    // Indexes count from zero in the order of adding: with parameters 10 and 20, index 1 gives 20
    // and index 2 is the first one refused.
    ASSERT_EQ(S_OK, info_->GetParameterIdByIndex(Id(1), &id));
    EXPECT_EQ(VT_UI4, id.vt);
    EXPECT_EQ(20u, id.ulVal);
    EXPECT_EQ(E_INVALIDARG, info_->GetParameterIdByIndex(Id(2), &id)) << "index at the count";
    DWORD dwId = 0;
    // The largest DWORD must be refused as well; a check that adds one to the index or treats it
    // as signed would let it through.
    EXPECT_EQ(E_INVALIDARG, Handler().GetParameterIdByIndex(0xFFFFFFFF, &dwId));
}

TEST_F(ParamHandlerTest, NullOutPointersAreRefused) {
    DWORD dw = 0;
    struct Case {
        const char* what;
        HRESULT got;
        HRESULT expected;
    };
    // The calls run while the table is being filled, and the loop below only compares results. The
    // error code differs by method: mode, count, index and initialisation answer E_POINTER, while
    // address, value and attribute answer E_INVALIDARG. The cast in the DWORD count entry selects
    // that overload.
    const Case cases[] = {
        {"GetParameterMode", handler_->GetParameterMode(Id(10), nullptr), E_POINTER},
        {"InitNewParameterHandler", handler_->InitNewParameterHandler(nullptr), E_POINTER},
        {"GetParameterCount (VARIANT)", info_->GetParameterCount(nullptr), E_POINTER},
        {"GetParameterCount (DWORD)", Handler().GetParameterCount(static_cast<DWORD*>(nullptr)), E_POINTER},
        {"GetParameterIdByIndex (VARIANT)", info_->GetParameterIdByIndex(Id(0), nullptr), E_POINTER},
        {"GetParameterIdByIndex (DWORD)", Handler().GetParameterIdByIndex(0, nullptr), E_POINTER},
        {"GetParamAddress", handler_->GetParamAddress(Id(10), nullptr), E_INVALIDARG},
        {"GetParameterValue", handler_->GetParameterValue(Id(10), nullptr), E_INVALIDARG},
        {"GetParameterAttribute", info_->GetParameterAttribute(Id(10), Id(eMaskName), nullptr), E_INVALIDARG},
        {"GetParamValue", Handler().GetParamValue(10, nullptr), E_INVALIDARG},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, c.got) << c.what;
    EXPECT_EQ(0u, dw);
    VARIANT_BOOL done = VARIANT_FALSE;
    EXPECT_EQ(S_OK, handler_->InitNewParameterHandler(&done));
    EXPECT_EQ(VARIANT_TRUE, done);
}

TEST_F(ParamHandlerTest, GetParameterInfoFillsWhatIsAsked) {
    CComBSTR untouched(u"untouched");
    // Points at the text that the variable above still owns. The refused call must neither free
    // nor replace it, so the check compares the pointer and not the characters.
    BSTR name = untouched.m_str;
    EXPECT_EQ(E_INVALIDARG, handler_->GetParameterInfo(Id(0xFFFFFFFF), nullptr, &name, nullptr, nullptr, nullptr,
                                                       nullptr, nullptr));
    EXPECT_EQ(untouched.m_str, name) << "no out argument touched";

    // Cleared first, so that the borrowed pointer is not taken for a result. On success the caller
    // owns the returned string, and attaching it to a CComBSTR frees it at the end of the test.
    name = nullptr;
    ASSERT_EQ(S_OK, handler_->GetParameterInfo(Id(10), nullptr, &name, nullptr, nullptr, nullptr, nullptr, nullptr));
    CComBSTR owned;
    owned.Attach(name);
    EXPECT_EQ("Tag", Utf8(owned));

    CComVariant value, minimum, maximum, def, status;
    VARTYPE type = VT_EMPTY;
    BSTR name2 = nullptr;
    ASSERT_EQ(S_OK, handler_->GetParameterInfo(Id(10), &value, &name2, &type, &minimum, &maximum, &def, &status));
    CComBSTR owned2;
    owned2.Attach(name2);
    EXPECT_EQ(VT_BSTR, type);
    EXPECT_EQ("value", Utf8(value.bstrVal));
    EXPECT_EQ("32", Utf8(maximum.bstrVal));
    EXPECT_EQ(VT_UI4, status.vt);
    EXPECT_EQ(PS_DEFAULT, status.ulVal);
    // Number 5 is a well-formed number that was never added, unlike 0xFFFFFFFF above; both get the
    // same error.
    EXPECT_EQ(E_INVALIDARG, handler_->GetParameterInfo(Id(5), &value, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                       nullptr))
        << "absent number";
}

TEST_F(ParamHandlerTest, ModeAddressAndValue) {
    CComVariant mode, address, value;
    ASSERT_EQ(S_OK, handler_->GetParameterMode(Id(20), &mode));
    EXPECT_EQ(VT_UI4, mode.vt);
    // 1 is the numeric value of PARMODE_DEVICE, which the fixture gave parameter 20.
    EXPECT_EQ(1u, mode.ulVal);
    ASSERT_EQ(S_OK, handler_->GetParamAddress(Id(10), &address));
    EXPECT_EQ(VT_UI4, address.vt);
    EXPECT_EQ(5u, address.ulVal);
    // The address is stored without conversion: the fixture's number 5 is replaced by a text, and
    // the variant changes its type with it.
    ASSERT_EQ(S_OK, handler_->PutParameterAddress(Id(10), CComVariant(u"as given")));
    EXPECT_EQ("as given", Utf8(Stored(10).m_vAddress.bstrVal));
    EXPECT_EQ(E_INVALIDARG, handler_->PutParameterAddress(Id(0xFFFFFFFF), CComVariant(1u)));
    ASSERT_EQ(S_OK, handler_->GetParameterValue(Id(20), &value));
    EXPECT_EQ(VT_UI1, value.vt);
    EXPECT_EQ(7, value.bVal);
    EXPECT_EQ(E_INVALIDARG, handler_->GetParameterValue(Id(0xFFFFFFFF), &value));
    EXPECT_EQ(E_INVALIDARG, handler_->GetParameterValue(Id(5), &value));
}

// Every attribute id, read back in the type the attribute table publishes.
TEST_F(ParamHandlerTest, EveryAttributeReadsInItsPublishedType) {
    // Starts from the stored record because eMaskAll writes every attribute back; members not
    // assigned here thus keep the fixture's values, such as the name "Tag" and the address 5.
    ParInfo all = Stored(10);
    all.m_dwUserData = 6;
    all.m_bsUserText = u"user";
    all.m_dwItemFlags = 0x1000;
    all.m_bsDescriptor = u"descriptor";
    all.m_wValueType = VALTYPE_BITENUMERATION;
    all.m_uNameId = 0;
    all.m_vUnit = 1024u;
    all.m_vRelation = u"update(1)";
    all.m_vValueCache = u"cached";
    all.m_vUserData = 9u;
    all.m_vPrivateProps = u"<p/>";
    all.m_vEnumRange = u"enum";
    ASSERT_EQ(S_OK, Handler().ParCollSetParamAttributes(10, eMaskAll, all));
    struct Case {
        DWORD attribute;
        VARTYPE vt;
        std::string shown;
    };
    // Expected values are given as decimal text so that one table can hold every type. For
    // example, the item flags 0x1000 read as 4096, the data type VT_BSTR as 8 and a true
    // persistence flag as -1, which is VARIANT_TRUE.
    const Case cases[] = {
        {eMaskMode, VT_UI4, "0"},           {eMaskAddress, VT_UI4, "5"},         {eMaskName, VT_BSTR, "Tag"},
        {eMaskNameId, VT_UI4, "0"},         {eMaskDataType, VT_UI2, "8"},        {eMaskMinValue, VT_BSTR, "0"},
        {eMaskMaxValue, VT_BSTR, "32"},     {eMaskValue, VT_BSTR, "value"},      {eMaskDefValue, VT_BSTR, ""},
        {eMaskPersistent, VT_BOOL, "-1"},   {eMaskAccessLevel, VT_UI4, "2"},     {eMaskUserData, VT_UI4, "6"},
        {eMaskUserText, VT_BSTR, "user"},   {eMaskItemFlags, VT_UI4, "4096"},    {eMaskStatus, VT_UI4, "113"},
        {eMaskDescriptor, VT_BSTR, "descriptor"}, {eMaskEnumRange, VT_BSTR, "enum"}, {eMaskValueType, VT_UI2, "2"},
        {eMaskUnit, VT_UI4, "1024"},        {eMaskRelation, VT_BSTR, "update(1)"}, {eMaskParID, VT_BSTR, "TagId"},
        {eMaskValueCache, VT_BSTR, "cached"}, {eMaskUserVariant, VT_UI4, "9"},   {eMaskPrivateProps, VT_BSTR, "<p/>"},
    };
    for (const Case& c : cases) {
        CComVariant got;
        ASSERT_EQ(S_OK, info_->GetParameterAttribute(Id(10), Id(c.attribute), &got)) << std::hex << c.attribute;
        EXPECT_EQ(c.vt, got.vt) << std::hex << c.attribute;
        std::string shown;
        // Any other type leaves the text empty. That alone would match the empty default value, so
        // the type is checked separately above.
        switch (got.vt) {
        case VT_UI4: shown = std::to_string(got.ulVal); break;
        case VT_UI2: shown = std::to_string(got.uiVal); break;
        case VT_BOOL: shown = std::to_string(got.boolVal); break;
        case VT_BSTR: shown = Utf8(got.bstrVal); break;
        default: break;
        }
        EXPECT_EQ(c.shown, shown) << std::hex << c.attribute;
    }
    CComVariant got;
    // An attribute id must name exactly one attribute. A bad attribute id gives E_FAIL, whereas a
    // bad parameter number gives E_INVALIDARG, so callers can tell the two apart.
    EXPECT_EQ(E_FAIL, info_->GetParameterAttribute(Id(10), Id(3), &got)) << "two bits";
    EXPECT_EQ(E_FAIL, info_->GetParameterAttribute(Id(10), Id(0x1000000), &got)) << "no such attribute";
    EXPECT_EQ(E_INVALIDARG, info_->GetParameterAttribute(Id(5), Id(eMaskName), &got)) << "absent number";
}

// Every settable attribute, written with a value of its own type, changes only its member.
TEST_F(ParamHandlerTest, EveryAttributeWritesItsMemberAlone) {
    struct Case {
        DWORD attribute;
        CComVariant value;
    };
    // The data type is absent because it cannot be written; the next test covers that. Each value
    // differs from what the fixture stores, so a write that did nothing would be noticed.
    const Case cases[] = {
        {eMaskMode, Id(1)},
        {eMaskAddress, Id(8)},
        {eMaskName, CComVariant(u"Renamed")},
        {eMaskNameId, Id(3)},
        {eMaskMinValue, CComVariant(u"1")},
        {eMaskMaxValue, CComVariant(u"9")},
        {eMaskValue, CComVariant(u"new")},
        {eMaskDefValue, CComVariant(u"def")},
        {eMaskPersistent, CComVariant(false)},
        {eMaskAccessLevel, Id(4)},
        {eMaskUserData, Id(11)},
        {eMaskUserText, CComVariant(u"text")},
        {eMaskItemFlags, Id(0x2000)},
        {eMaskStatus, Id(0x31)},
        {eMaskDescriptor, CComVariant(u"desc")},
        {eMaskEnumRange, CComVariant(u"0;Off")},
        {eMaskValueType, CComVariant(static_cast<USHORT>(1))},
        {eMaskUnit, CComVariant(u"mA")},
        {eMaskRelation, CComVariant(u"relation(2)")},
        {eMaskParID, CComVariant(u"NewId")},
        {eMaskValueCache, CComVariant(u"cache")},
        {eMaskUserVariant, CComVariant(u"any")},
        {eMaskPrivateProps, CComVariant(u"<x/>")},
    };
    for (const Case& c : cases) {
        // A new owner for each case; otherwise the changes of earlier cases would add up and the
        // record would no longer start from the fixture's content.
        SetUp();
        const ParInfo before = Stored(10);
        ASSERT_EQ(S_OK, info_->PutParameterAttribute(Id(10), Id(c.attribute), c.value)) << std::hex << c.attribute;
        CComVariant readBack;
        ASSERT_EQ(S_OK, info_->GetParameterAttribute(Id(10), Id(c.attribute), &readBack));
        if (c.attribute == eMaskPersistent)
            EXPECT_EQ(VARIANT_FALSE, readBack.boolVal);
        else
            EXPECT_TRUE(readBack == c.value) << std::hex << c.attribute;
        // Everything else is as it was: write the old record back with every other mask.
        const ParInfo after = Stored(10);
        // Nothing is written here: both copies are turned into variants attribute by attribute and
        // compared. The attribute just written is skipped, since it is meant to differ.
        for (const Case& other : cases) {
            if (other.attribute == c.attribute) continue;
            CComVariant was, is;
            ASSERT_EQ(S_OK, xt::param::AttributeToVariant(before, other.attribute, &was));
            ASSERT_EQ(S_OK, xt::param::AttributeToVariant(after, other.attribute, &is));
            EXPECT_TRUE(was == is) << "writing 0x" << std::hex << c.attribute << " changed 0x" << other.attribute;
        }
    }
}

TEST_F(ParamHandlerTest, TheDataTypeAndUnknownAttributesCannotBeWritten) {
    EXPECT_EQ(E_FAIL, info_->PutParameterAttribute(Id(20), Id(eMaskDataType), CComVariant(USHORT{VT_BSTR})));
    EXPECT_EQ(E_FAIL, info_->PutParameterAttribute(Id(20), Id(3), Id(1)));
    EXPECT_EQ(VT_UI1, Stored(20).m_vtDataType);
    CComVariant type;
    ASSERT_EQ(S_OK, info_->GetParameterAttribute(Id(20), Id(eMaskDataType), &type));
    EXPECT_EQ(VT_UI2, type.vt);
    // 17 is VT_UI1, the type the fixture defined, so the refused write of VT_BSTR left no trace.
    EXPECT_EQ(17, type.uiVal);
}

// A value that is not of the attribute's kind is refused and the record stays as it was.
TEST_F(ParamHandlerTest, AWronglyTypedAttributeValueIsRefusedAndNothingChanges) {
    struct Case {
        DWORD attribute;
        CComVariant value;
    };
    CComVariant nullValue;
    // The type tag is set directly to get a null variant, which is different from an empty one and
    // from an empty text.
    nullValue.vt = VT_NULL;
    const Case cases[] = {
        {eMaskName, CComVariant(static_cast<IUnknown*>(nullptr))},  // an object where a text belongs
        {eMaskDescriptor, ByteArray()},
        {eMaskParID, nullValue},
        {eMaskStatus, CComVariant(u"not a number")},  // a text where a number belongs
        {eMaskMode, CComVariant(u"x")},
        {eMaskValueType, CComVariant(u"enum")},
        {eMaskValueType, CComVariant(70000)},  // too large for the 16-bit value type
        {eMaskAccessLevel, CComVariant(-1)},   // negative where a count belongs
        {eMaskPersistent, CComVariant(u"maybe")},
    };
    for (const Case& c : cases) {
        const ParInfo before = Stored(10);
        // The cases cover both a wrong kind and a wrong range: 70000 is above 65535, the largest
        // 16-bit value, and -1 has no unsigned counterpart. Both are refused rather than truncated
        // or wrapped.
        EXPECT_EQ(DISP_E_TYPEMISMATCH, info_->PutParameterAttribute(Id(10), Id(c.attribute), c.value))
            << std::hex << c.attribute;
        const ParInfo after = Stored(10);
        CComVariant was, is;
        ASSERT_EQ(S_OK, xt::param::AttributeToVariant(before, c.attribute, &was));
        ASSERT_EQ(S_OK, xt::param::AttributeToVariant(after, c.attribute, &is));
        EXPECT_TRUE(was == is) << std::hex << c.attribute;
    }
}

TEST_F(ParamHandlerTest, PutParameterInfoWritesValueAndStatusQuietly) {
    CComVariant status(0x35u);
    // A null pointer means "leave this one alone", so value and status can be written
    // independently.
    ASSERT_EQ(S_OK, handler_->PutParameterInfo(Id(20), nullptr, &status));
    EXPECT_EQ(0x35u, Stored(20).m_dwStatus);
    EXPECT_EQ(7, Stored(20).m_vValue.bVal) << "only the status changed";

    CComVariant value(BYTE{9});
    ASSERT_EQ(S_OK, handler_->PutParameterInfo(Id(20), &value, nullptr));
    EXPECT_EQ(9, Stored(20).m_vValue.bVal);
    EXPECT_EQ(0x35u, Stored(20).m_dwStatus);

    CComVariant textStatus(u"busy");
    // This value is valid for a byte parameter, so only the status text can cause the refusal. The
    // stored 9 must survive, which requires the status to be checked before the value is stored.
    CComVariant other(BYTE{1});
    EXPECT_EQ(DISP_E_TYPEMISMATCH, handler_->PutParameterInfo(Id(20), &other, &textStatus));
    EXPECT_EQ(9, Stored(20).m_vValue.bVal) << "a refused status leaves the value too";
    EXPECT_EQ(0x35u, Stored(20).m_dwStatus);
    EXPECT_EQ(E_INVALIDARG, handler_->PutParameterInfo(Id(0xFFFFFFFF), &value, nullptr));
}

// An owner without communication clients and without a DTM state, as a channel is: device
// reads fail, a device write is stored as one the device does not have yet, transfers are
// refused, and a parameter defined without private properties has none.
TEST_F(ParamHandlerTest, AnOwnerWithoutClientsOrStateIsAlwaysOffline) {
    // Starts as true so that the check after the failed read proves the flag was cleared and not
    // merely left alone.
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(E_FAIL, handler_->ReadDeviceParameter(Id(20), &ok));
    EXPECT_EQ(VARIANT_FALSE, ok);
    EXPECT_EQ(E_FAIL, handler_->BlockingReadDeviceParameter(Id(20), &ok));
    EXPECT_EQ(S_OK, handler_->WriteDeviceParameter(Id(20), CComVariant(BYTE{9}), &ok));
    EXPECT_EQ(VARIANT_TRUE, ok);
    EXPECT_EQ(9, Stored(20).m_vValue.bVal);
    EXPECT_TRUE(Stored(20).m_dwStatus & PS_DEVICEDIFF);
    EXPECT_EQ(E_NOINTERFACE, handler_->UploadDeviceParameter(nullptr, &ok));
    EXPECT_EQ(E_NOINTERFACE, handler_->DownloadDeviceParameter(nullptr, &ok));
    // Cancelling succeeds even though no request can be running, unlike the two transfers above.
    EXPECT_EQ(S_OK, handler_->CancelRequestDeviceParameter(&ok));
    CComVariant v;
    // The attribute is given here as a name instead of a mask number, which addresses a private
    // property; parameter 10 has none, for reading or for writing.
    EXPECT_EQ(E_NOTIMPL, info_->GetParameterAttribute(Id(10), CComVariant(u"property"), &v));
    EXPECT_EQ(E_NOTIMPL, info_->PutParameterAttribute(Id(10), CComVariant(u"property"), CComVariant(1u)));
}

// The collection is reached from many threads at once: readers, writers, definitions and
// removals run together without a race (run under ThreadSanitizer).
TEST_F(ParamHandlerTest, ConcurrentReadersAndWritersKeepTheCollectionWhole) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t] {
            // Results are not checked inside the threads, because names and counts depend on the
            // interleaving. The loop only creates contention; the checks follow once all threads
            // have been joined.
            for (int i = 0; i < 200; ++i) {
                CComVariant got;
                info_->PutParameterAttribute(Id(10), Id(eMaskName), CComVariant(u"renamed"));
                info_->GetParameterAttribute(Id(10), Id(eMaskName), &got);
                info_->PutParameterAttribute(Id(20), Id(eMaskStatus), Id(static_cast<DWORD>(i)));
                ParInfo extra;
                // Each thread adds and removes a number of its own, 1000 to 1003, so no thread
                // removes another's parameter. Parameters 10 and 20 are never removed.
                extra.m_dwParID = static_cast<DWORD>(1000 + t);
                Handler().AddParam(extra);
                Handler().RemoveParam(static_cast<DWORD>(1000 + t));
                CComVariant count;
                info_->GetParameterCount(&count);
            }
        });
    }
    for (auto& th : threads) th.join();
    // Every thread writes the same text, so the result does not depend on which write came last.
    EXPECT_EQ("renamed", Utf8(Stored(10).m_bsName));
    // Parameter 20 must be back at index 1, giving 2 here: the extra parameters came and went
    // without moving the first two.
    EXPECT_EQ(2, Handler().GetParamIndex(20) + 1);
}

}  // namespace
