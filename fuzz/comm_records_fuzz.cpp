// The communication records as they cross deliverables: the byte image of a record's packed
// VARIANT array (its stream form) and the hex text of that image. The input is the image; every
// record below unpacks it through UnpackFromStreamImage, and one of them (by the input's
// length) also through UnpackFromHexImage from the input's hex text and through FromVariant
// from the VARIANT the image begins with. The records: the HART request and response records,
// the scan request, the gateway command records and their envelopes, the gateway protocol's
// request and response records.
// - The entry points agree: the same result, the same record afterwards.
// - A record that unpacks packs to the elements it read, element for element (texts up to their
//   first NUL, a flag as true or false, the elements after the record's own left out): so an image
//   holding nothing of the kind packs back to the very bytes read, and any image packs to a fixed
//   point.
// - An image that is no single packed VARIANT array (it does not read, bytes follow the VARIANT,
//   the VARIANT is no array), or a VARIANT that is no array, changes nothing in the record.
// - A record that fails keeps the elements it read before the failing one. The failing element is
//   missing, of another type, a nested record that fails by the same rule, or a count that the
//   elements cannot hold. The members from the failing element on keep their values wherever the
//   record keeps its shape (typed payloads and scan ranges are made anew by the unpacking).
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "orvelkestro7300_commandrecords.h"
#include "orvelkestro7300_requestinfo.h"
#include "orvelkestro7300_responseinfo.h"
#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"
#include "stream_form_bytes.h"
#include "stream_test_support.h"
#include "xtfdt_fdttopologyscanrequestdata.h"
#include "xtfdt_hart_requestinfo.h"
#include "xtfdt_hart_responseinfo.h"
#include "xtfdt_serialization.h"

using Stream = xt::test::TestStream;
using xt::fuzz::Written;

namespace {

CComVariant Packed(CxtVAPacker& record, const char* what) {
    CComVariant v;
    FUZZ_CHECK(record.ToVariant(&v), what);
    return v;
}

bool IsArray(const VARIANT& v) { return v.vt == (VT_ARRAY | VT_VARIANT) && v.parray && v.parray->cDims == 1; }
ULONG Count(const VARIANT& v) { return v.parray->rgsabound[0].cElements; }
const VARIANT& At(const VARIANT& v, ULONG i) { return static_cast<const VARIANT*>(v.parray->pvData)[i]; }

// A text as a text member holds it after unpacking (up to its first NUL; null stays null), or
// whole, as a VARIANT member holds it.
bool SameText(BSTR member, BSTR element) {
    if (!element) return !member;
    if (!member) return false;
    const std::u16string_view taken(member, SysStringLen(member));
    return taken == std::u16string_view(element) || taken == std::u16string_view(element, SysStringLen(element));
}

// Whether `packed`, packed from a member, holds what the member took from `element`.
bool Taken(const VARIANT& packed, const VARIANT& element) {
    if (packed.vt != element.vt) return false;
    switch (packed.vt) {
        case VT_BSTR: return SameText(packed.bstrVal, element.bstrVal);
        case VT_BOOL:  // a flag member reads true or false, a VARIANT member keeps the value
            return packed.boolVal == element.boolVal ||
                   packed.boolVal == (element.boolVal != VARIANT_FALSE ? VARIANT_TRUE : VARIANT_FALSE);
        case VT_UI1: return packed.bVal == element.bVal;
        case VT_I4: return packed.lVal == element.lVal;
        case VT_UI4: return packed.ulVal == element.ulVal;
        case VT_ARRAY | VT_VARIANT: {
            if (!IsArray(packed) || !IsArray(element) || Count(packed) > Count(element)) return false;
            for (ULONG i = 0; i < Count(packed); ++i)
                if (!Taken(At(packed, i), At(element, i))) return false;
            return true;
        }
        default: return Written(packed) == Written(element);  // a VARIANT member: the element itself
    }
}

// Whether the record dropped anything of `element` when it took it: an element after its own,
// text after a NUL, a flag other than 0 and -1.
bool Dropped(const VARIANT& packed, const VARIANT& element) {
    switch (packed.vt) {
        case VT_BSTR: return element.bstrVal && SysStringLen(element.bstrVal) != SysStringLen(packed.bstrVal);
        case VT_BOOL: return element.boolVal != packed.boolVal;
        case VT_ARRAY | VT_VARIANT: {
            if (Count(packed) != Count(element)) return true;
            for (ULONG i = 0; i < Count(packed); ++i)
                if (Dropped(At(packed, i), At(element, i))) return true;
            return false;
        }
        default: return false;
    }
}

// The rule of a failed unpack, for the record's packed form `now` after the failure, the array
// `input` it unpacked from and its packed form `before` (null where it was made anew).
void CheckFailed(const VARIANT& now, const VARIANT& input, const VARIANT* before) {
    FUZZ_CHECK(IsArray(now) && IsArray(input), "a record and its input are arrays of elements");
    ULONG k = 0;
    while (k < Count(now) && k < Count(input) && Taken(At(now, k), At(input, k))) ++k;
    FUZZ_CHECK(k < Count(now), "a record that fails has an element it could not take");
    const bool sameShape = before && IsArray(*before) && Count(*before) == Count(now);
    bool nested = false;  // the failing element is a nested record that failed in turn
    if (k < Count(input)) {
        const VARIANT& failing = At(input, k);
        const VARIANT& member = At(now, k);
        if (IsArray(failing) && IsArray(member)) {
            nested = true;
            const VARIANT* nestedBefore = sameShape && IsArray(At(*before, k)) ? &At(*before, k) : nullptr;
            CheckFailed(member, failing, nestedBefore);
        } else if (failing.vt == member.vt) {
            FUZZ_CHECK(member.vt == VT_I4 || member.vt == VT_UI4, "an element of the right type is refused only as a count");
        }
    }
    if (!sameShape) return;
    for (ULONG i = k; i < Count(now); ++i) {
        if (i == k && nested) continue;  // checked above, by its own elements
        FUZZ_CHECK(Written(At(now, i)) == Written(At(*before, i)), "members from the failing element keep their values");
    }
}

struct Input {
    std::vector<BYTE> bytes;
    CComBSTR hex;                 // the bytes as hex text, upper or lower case by the input's length
    CComVariant value;            // the image read as a VARIANT
    bool singleArray = false;     // ... which is one array with nothing after it
};

// The rules of one unpacking from `input` (VT_EMPTY when the image did not read), which left
// `record` packing to `now`; `before` is what it packed before.
template <class Record>
void CheckOutcome(bool unpacked, const VARIANT& now, const VARIANT& before, const VARIANT& input) {
    if (unpacked) {
        FUZZ_CHECK(IsArray(input), "only an array of elements unpacks");
        FUZZ_CHECK(Taken(now, input), "a record packs to the elements it read");
        const std::vector<BYTE> image = Written(now);
        Record again;
        FUZZ_CHECK(UnpackFromStreamImage(image.data(), static_cast<DWORD>(image.size()), again) == S_OK,
                   "a record's image unpacks");
        FUZZ_CHECK(Written(Packed(again, "an unpacked image packs")) == image, "an image is a fixed point");
        return;
    }
    if (!IsArray(input)) {
        FUZZ_CHECK(Written(now) == Written(before), "a value that is no array of elements changes nothing");
        return;
    }
    CheckFailed(now, input, &before);
}

// `others`: also unpack the hex text, and the VARIANT read with FromVariant, into records of the
// kind (one record per input does, in turn: what they add is the same for all).
template <class Record, class Fill>
void CheckRecord(const Input& in, bool others, Fill fill) {
    Record record, held;
    fill(record), fill(held);
    const CComVariant before = Packed(held, "a filled record packs");
    const HRESULT hr = UnpackFromStreamImage(in.bytes.data(), static_cast<DWORD>(in.bytes.size()), record);
    FUZZ_CHECK(hr == S_OK || FAILED(hr), "an image unpacks with S_OK or fails with a failure code");
    const CComVariant now = Packed(record, "a record packs after unpacking, whatever the outcome");
    FUZZ_CHECK(FAILED(hr) || in.singleArray, "only a single packed array unpacks");
    CheckOutcome<Record>(SUCCEEDED(hr), now, before, in.singleArray ? in.value : CComVariant());
    if (SUCCEEDED(hr) && !Dropped(now, in.value) && Written(in.value) == in.bytes)
        FUZZ_CHECK(Written(now) == in.bytes, "an image with nothing dropped packs back to its bytes");
    if (!others) return;
    Record fromHex, fromValue;
    fill(fromHex), fill(fromValue);
    FUZZ_CHECK(UnpackFromHexImage(in.hex, fromHex) == hr, "the hex text unpacks as its bytes do");
    FUZZ_CHECK(Written(now) == Written(Packed(fromHex, "a record packs after unpacking")),
               "the hex text and its bytes leave the same record");
    // FromVariant on whatever VARIANT the image begins with, bytes after it or not.
    const bool fromVariant = fromValue.FromVariant(in.value);
    CheckOutcome<Record>(fromVariant, Packed(fromValue, "a record packs after unpacking"), before, in.value);
    if (in.singleArray) FUZZ_CHECK(fromVariant == SUCCEEDED(hr), "FromVariant unpacks the array as the image does");
}

constexpr OLECHAR kSentinel[] = u"held before";

// Records holding a value in every member, each different from a new record's.
void FillLongAddress(SxtFDT_HART_LongAddress& a) {
    a.m_byManufacturerId = 0xA1, a.m_byDeviceTypeId = 0xA2, a.m_byAddress1 = 0xA3, a.m_byAddress2 = 0xA4;
    a.m_byAddress3 = 0xA5;
}

void FillHartConnectRequest(HARTConnectRequestInfo& r) {
    r.m_bsTag = kSentinel;
    r.m_bValidPreambleCount = true, r.m_byPreambleCount = 0xB1;
    r.m_bValidPrimaryMaster = true, r.m_bPrimaryMaster = true;
    r.m_bValidLongFrameRequired = true, r.m_bLongFrameRequired = true;
    r.m_bValidLongAddress = true;
    FillLongAddress(r.m_sLongAddress);
    r.m_byShortAddress = 0xB2;
    r.m_bValidSystemTag = true, r.m_bsSystemTag = kSentinel;
}

// A kind without payload: the payload of the kind read is made anew.
void FillHartTransactRequest(HARTTransactRequestInfo& r) {
    r.m_bsCommReference = kSentinel;
    r.m_vReserved1 = 0x5EA7;
    r.m_vReserved2 = kSentinel;
    r.m_lReqType = HART_ctSubscribeReq;
}

void FillHartConnectResponse(HARTConnectResponseInfo& r) {
    r.m_bsCommReference = kSentinel;
    r.m_bsTag = kSentinel;
    r.m_byPreambleCount = 0xB1;
    r.m_bPrimaryMaster = true;
    r.m_bValidLongAddress = true;
    FillLongAddress(r.m_sLongAddress);
    r.m_byShortAddress = 0xB2;
}

void FillHartTransactResponse(HARTTransactResponseInfo& r) {
    r.m_bsCommReference = kSentinel;
    r.m_vReserved = 0x5EA7;
    r.m_lReqType = 4200;  // no kind of the record: no payload
}

// No ranges: the ranges read are made anew.
void FillScanRequest(SxtFdtScanRequest& r) {
    r.m_bValidBusAddressRanges = true;
    r.m_sBusAddressRanges.m_bsBusCategory = kSentinel;
    r.m_bValidScanMode = true;
    r.m_sScanMode.m_lScanMode = 0x5EA7;
    r.m_sScanMode.m_bsBusCategory = kSentinel;
}

void FillHartCmdRequest(COrvelNexHartCmdRequest& r) {
    r.m_byChannel = 0xC1, r.m_dwCommand = 0x5EA7, r.m_byPollingAddress = 0xC2, r.m_byPreambleCount = 0xC3;
    r.m_bLongFrame = true, r.m_byManufacturerId = 0xC4, r.m_byDeviceTypeId = 0xC5, r.m_byAddress1 = 0xC6;
    r.m_byAddress2 = 0xC7, r.m_byAddress3 = 0xC8, r.m_bsData = kSentinel;
}

void FillHartCmdResponse(COrvelNexHartCmdResponse& r) {
    r.m_byReserved1 = 0xC1, r.m_byReserved2 = 0xC2, r.m_bsResultData = kSentinel;
}

Input ReadInput(const std::uint8_t* data, std::size_t size) {
    Input in;
    in.bytes.assign(data, data + size);
    static constexpr char kUpper[] = "0123456789ABCDEF", kLower[] = "0123456789abcdef";
    const char* digits = size % 2 ? kLower : kUpper;
    std::u16string hex;
    for (const BYTE b : in.bytes) hex += {static_cast<char16_t>(digits[b >> 4]), static_cast<char16_t>(digits[b & 15])};
    in.hex = CComBSTR(static_cast<int>(hex.size()), hex.data());
    Stream stream(in.bytes);
    if (ReadVariantFromStream(stream, &in.value) == S_OK)
        in.singleArray = stream.Position() == size && IsArray(in.value);
    return in;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Input in = ReadInput(data, size);
    const std::size_t others = size % 17;  // the record that also takes the other ways in
    // HART records.
    CheckRecord<HARTConnectRequestInfo>(in, others == 0, FillHartConnectRequest);
    CheckRecord<HARTDisconnectRequestInfo>(in, others == 1, [](HARTDisconnectRequestInfo& r) { r.m_bsCommReference = kSentinel; });
    CheckRecord<HARTTransactRequestInfo>(in, others == 2, FillHartTransactRequest);
    CheckRecord<HARTConnectResponseInfo>(in, others == 3, FillHartConnectResponse);
    CheckRecord<HARTDisconnectResponseInfo>(in, others == 4, [](HARTDisconnectResponseInfo& r) { r.m_bsCommReference = kSentinel; });
    CheckRecord<HARTTransactResponseInfo>(in, others == 5, FillHartTransactResponse);
    CheckRecord<SxtFdtScanRequest>(in, others == 6, FillScanRequest);
    // Gateway command records and their envelopes (of a type without record: made anew).
    CheckRecord<COrvelNexRequest>(in, others == 7, [](COrvelNexRequest& r) { r.m_lReqType = 7; });
    CheckRecord<COrvelNexResponse>(in, others == 8, [](COrvelNexResponse& r) { r.m_lReqType = 7; });
    CheckRecord<COrvelNexHartCmdRequest>(in, others == 9, FillHartCmdRequest);
    CheckRecord<COrvelNexHartCmdResponse>(in, others == 10, FillHartCmdResponse);
    // Gateway protocol records.
    CheckRecord<OrvelNexConnectRequestInfo>(in, others == 11, [](OrvelNexConnectRequestInfo& r) { r.m_byExpansion = 0xD1, r.m_bySlot = 0xD2; });
    CheckRecord<OrvelNexDisconnectRequestInfo>(in, others == 12, [](OrvelNexDisconnectRequestInfo& r) { r.m_bsCommReference = kSentinel; });
    CheckRecord<OrvelNexTransactRequestInfo>(in, others == 13, [](OrvelNexTransactRequestInfo& r) {
        r.m_bsCommReference = kSentinel, r.m_bsRequestData = kSentinel;
    });
    CheckRecord<OrvelNexConnectResponseInfo>(in, others == 14, [](OrvelNexConnectResponseInfo& r) { r.m_bsCommReference = kSentinel; });
    CheckRecord<OrvelNexDisconnectResponseInfo>(in, others == 15, [](OrvelNexDisconnectResponseInfo& r) { r.m_bsCommReference = kSentinel; });
    CheckRecord<OrvelNexTransactResponseInfo>(in, others == 16, [](OrvelNexTransactResponseInfo& r) {
        r.m_bsCommReference = kSentinel, r.m_bsResultData = kSentinel;
    });
    return 0;
}
