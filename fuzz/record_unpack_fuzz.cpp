// Records packed into VARIANT arrays (CxtVAPacker) and lists of them (UnpackVector), as other
// components and stored data sets hand them over. The input is read as a VARIANT in the stream
// form (ReadVariantFromStream), then unpacked into every record the toolkit has.
// - A record that unpacks packs back to an array that unpacks to the same packed form.
// - A record that fails keeps what it read before the failing element: its members up to there
//   hold the elements' values, the members from there on what they held before.
// - UnpackVector: on failure the list holds the records unpacked before the failing element;
//   on success one record per element.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "stream_form_bytes.h"
#include "stream_test_support.h"
#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"
#include "xtfdt_dtmthreadrecords.h"
#include "xtfdt_fdt_data.h"
#include "xtfdt_serialization.h"

using Stream = xt::test::TestStream;
using xt::fuzz::Written;

namespace {

template <class Record>
CComVariant Packed(Record& r) {
    CComVariant v;
    FUZZ_CHECK(r.ToVariant(&v), "a record packs");
    return v;
}

ULONG Count(const VARIANT& v) { return v.parray->rgsabound[0].cElements; }
const VARIANT& Element(const VARIANT& v, ULONG i) { return static_cast<const VARIANT*>(v.parray->pvData)[i]; }

// What a member holds after unpacking `element`, compared with what it packs to: texts up to
// their first NUL (a null text and the empty text alike), other values by their bits.
bool SameMember(const VARIANT& packed, const VARIANT& element) {
    if (packed.vt != element.vt) return false;
    switch (packed.vt) {
        case VT_BSTR: {
            const std::u16string a = packed.bstrVal ? std::u16string(packed.bstrVal) : std::u16string();
            const std::u16string b = element.bstrVal ? std::u16string(element.bstrVal) : std::u16string();
            return a == b;
        }
        case VT_BOOL: return (packed.boolVal != VARIANT_FALSE) == (element.boolVal != VARIANT_FALSE);
        case VT_UI1: return packed.bVal == element.bVal;
        default: return packed.ulVal == element.ulVal;  // VT_I4, VT_UI4
    }
}

void Set(CComBSTR& m) { m = u"sentinel"; }
void Set(bool& m) { m = true; }
void Set(LONG& m) { m = 0x5EA7; }
void Set(DWORD& m) { m = 0x5EA7; }

// A record whose members are all set, so that an unpack that touches a member shows.
template <class Record> Record Sentinel();
template <> SProgressEvent Sentinel() {
    SProgressEvent r;
    Set(r.m_bsTitle), Set(r.m_nPercent), Set(r.m_bShow);
    return r;
}
template <> FDT::SxtFDT_FDT_PhysicalLayer Sentinel() {
    FDT::SxtFDT_FDT_PhysicalLayer r;
    Set(r.m_bsText1), Set(r.m_bFlag), Set(r.m_bsText2);
    return r;
}
template <> SOnlineParamData Sentinel() {
    SOnlineParamData r;
    Set(r.m_bsInvokeId), Set(r.m_bsParamPath), Set(r.m_bFlag);
    return r;
}
template <> SParamUpdateInfo Sentinel() {
    SParamUpdateInfo r;
    Set(r.m_dwParID), Set(r.m_dwInterval);
    return r;
}
template <> FDT::SxtFDT_FDT_CommunicationError Sentinel() {
    FDT::SxtFDT_FDT_CommunicationError r;
    Set(r.m_bsCommunicationError), Set(r.m_bsTag), Set(r.m_bErrorCodePresent), Set(r.m_bsErrorCode),
        Set(r.m_bDescriptorPresent), Set(r.m_bsDescriptor);
    return r;
}
template <> FDT::SxtFDT_FDT_BusCategory Sentinel() {
    FDT::SxtFDT_FDT_BusCategory r;
    Set(r.m_bsText1), Set(r.m_bFlag1), Set(r.m_bsText2), Set(r.m_bFlag2), Set(r.m_bFlag3);
    r.m_dwCommunicationTypeEntryCount = 1;
    r.m_plCommunicationTypeEntryArray = {0x5EA7};
    r.m_dwPhysicalLayerCount = 1;
    r.m_psPhysicalLayerArray = {Sentinel<FDT::SxtFDT_FDT_PhysicalLayer>()};
    return r;
}

template <class Record>
void CheckRoundTrip(Record& r) {
    const CComVariant packed = Packed(r);
    Record again;
    FUZZ_CHECK(again.FromVariant(packed), "a packed record unpacks");
    FUZZ_CHECK(Written(Packed(again)) == Written(packed), "a record packs to a fixed point");
}

// A record of one element per member: the members before the failing element hold the
// elements' values, the others their values from before.
template <class Record>
void CheckFlat(const VARIANT& v) {
    Record r = Sentinel<Record>();
    if (r.FromVariant(v)) return CheckRoundTrip(r);
    Record before = Sentinel<Record>();
    const CComVariant now = Packed(r), was = Packed(before);
    if (v.vt != (VT_ARRAY | VT_VARIANT) || !v.parray || v.parray->cDims != 1) {
        FUZZ_CHECK(Written(now) == Written(was), "a value that is no array of elements changes no member");
        return;
    }
    ULONG k = 0;
    while (k < Count(now) && k < Count(v) && SameMember(Element(now, k), Element(v, k))) ++k;
    FUZZ_CHECK(k < Count(now), "a record that fails has a member it could not read");
    for (ULONG i = k; i < Count(now); ++i)
        FUZZ_CHECK(SameMember(Element(now, i), Element(was, i)), "members from the failing element keep their values");
}

void CheckBusCategory(const VARIANT& v) {
    FDT::SxtFDT_FDT_BusCategory r = Sentinel<FDT::SxtFDT_FDT_BusCategory>();
    if (r.FromVariant(v)) {
        FUZZ_CHECK(r.m_plCommunicationTypeEntryArray.size() == r.m_dwCommunicationTypeEntryCount &&
                       r.m_psPhysicalLayerArray.size() == r.m_dwPhysicalLayerCount,
                   "the arrays are as long as their counts");
        CheckRoundTrip(r);
    }
}

template <class Record>
void CheckVector(const VARIANT& v) {
    std::vector<Record> list(2);
    const HRESULT hr = UnpackVector(&list, v);
    if (SUCCEEDED(hr)) {
        FUZZ_CHECK(v.vt == VT_EMPTY ? list.empty() : list.size() == Count(v), "one record per element");
        return;
    }
    if (v.vt != (VT_ARRAY | VT_VARIANT) || !v.parray || v.parray->cDims != 1) {
        FUZZ_CHECK(list.empty(), "a list that is no array of records gives no records");
        return;
    }
    FUZZ_CHECK(list.size() < Count(v), "the failing element gives no record");
    for (ULONG i = 0; i < list.size(); ++i) {
        Record alone;
        FUZZ_CHECK(alone.FromVariant(Element(v, i)), "the records kept are the elements that unpack");
        FUZZ_CHECK(Written(Packed(alone)) == Written(Packed(list[i])), "each record kept is its element's");
    }
    Record failing;
    const VARIANT& next = Element(v, static_cast<ULONG>(list.size()));
    FUZZ_CHECK(next.vt != (VT_ARRAY | VT_VARIANT) || !failing.FromVariant(next), "the list ends at the failing element");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Stream in(std::vector<BYTE>(data, data + size));
    CComVariant v;
    if (ReadVariantFromStream(in, &v) != S_OK) return 0;
    CheckFlat<SProgressEvent>(v);
    CheckFlat<FDT::SxtFDT_FDT_PhysicalLayer>(v);
    CheckFlat<SOnlineParamData>(v);
    CheckFlat<SParamUpdateInfo>(v);
    CheckFlat<FDT::SxtFDT_FDT_CommunicationError>(v);
    CheckBusCategory(v);
    CheckVector<FDT::SxtFDT_FDT_BusCategory>(v);
    CheckVector<SProgressEvent>(v);
    return 0;
}
