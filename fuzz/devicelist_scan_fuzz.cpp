// The frame's documents to a channel: the device list (SxtFdtDeviceList::Init) and the topology
// scan request (SxtFdtScanRequest::InitFromXml). The input is the document text (UTF-8), loaded
// without schemas; each reader reads it into a new record and into one holding other values
// (record_reads.h):
// - A refusal is a failure code and leaves the record as the readers leave it: the members read
//   before the failure hold what they read (the devices read before a device that fails stay in
//   the list), the others what they held.
// - A success gives both records the same values. A device list with devices writes its answer
//   document (Export), which reads back to the same list (an empty description is not written,
//   so it reads back as none); one without devices is not written (E_UNEXPECTED). A scan request
//   packs to an image that unpacks to the same request.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "record_reads.h"
#include "xtfdt_fdtdevicelist.h"
#include "xtfdt_fdttopologyscanrequestdata.h"

using namespace xt::fuzz;

namespace {

constexpr OLECHAR kHeld[] = u"held before";

// ---- device list --------------------------------------------------------------------------

// A description: written only when it is given and not empty.
std::string Description(bool given, const CComBSTR& text, bool asWritten) {
    return Optional(given && (!asWritten || text.Length() > 0), State(text));
}

std::string DeviceValues(const SxtFdtDevice& d, bool asWritten) {
    std::string out = State(d.m_bsSystemTag) + "/" + Optional(d.m_bValidErrorInfo, State(d.m_lErrorInfo)) + "/" +
                      Description(d.m_bValidErrorDescription, d.m_bsErrorDescription, asWritten) + "/";
    for (const auto& a : d.m_vAddresses) out += (a ? State(a->m_bsAddress) : "none") + ",";
    return out;
}

std::string Devices(const SxtFdtDeviceList& l, bool asWritten = false) {
    std::string out;
    for (const auto& d : l.m_vDevices) {
        out += '[';
        out += d ? DeviceValues(*d, asWritten) : std::string("none");
        out += ']';
    }
    return out;
}

// What a list says; `asWritten`: as its document says it (empty descriptions left out).
std::string ListValues(const SxtFdtDeviceList& l, bool asWritten = false) {
    return Optional(l.m_bValidShowUI, State(l.m_lShowUI)) + "/" + Optional(l.m_bValidErrorInfo, State(l.m_lErrorInfo)) +
           "/" + Description(l.m_bValidErrorDescription, l.m_bsErrorDescription, asWritten) + "/" + Devices(l, asWritten);
}

Members ListMembers(const SxtFdtDeviceList& l) {
    Members m;
    AddOptional(m, "showUserInterface", l.m_bValidShowUI, State(l.m_lShowUI));
    AddOptional(m, "errorInfo", l.m_bValidErrorInfo, State(l.m_lErrorInfo));
    AddOptional(m, "errorDescription", l.m_bValidErrorDescription, State(l.m_bsErrorDescription));
    m.push_back({"devices", Devices(l)});
    return m;
}

// The list held before has no devices: a reader adds the devices it reads to the list.
void FillList(SxtFdtDeviceList& l) {
    l.m_bValidShowUI = true, l.m_lShowUI = 0x5EA7;
    l.m_bValidErrorInfo = true, l.m_lErrorInfo = 0x5EA7;
    l.m_bValidErrorDescription = true, l.m_bsErrorDescription = kHeld;
}

void CheckDeviceList(IXMLDOMDocument* doc) {
    CheckReads<SxtFdtDeviceList>(FillList, ListMembers, [&](SxtFdtDeviceList& l) { return l.Init(doc); },
                                 [](SxtFdtDeviceList& fresh, SxtFdtDeviceList& held) {
                                     FUZZ_CHECK(ListValues(fresh) == ListValues(held), "both records hold the same values");
                                     CComBSTR written;
                                     const HRESULT hr = fresh.Export(&written);
                                     if (fresh.m_vDevices.empty()) {
                                         FUZZ_CHECK(hr == E_UNEXPECTED && !written.m_str, "a list without devices is not written");
                                         return;
                                     }
                                     FUZZ_CHECK(hr == S_OK, "a list read writes its document");
                                     SxtFdtDeviceList back;
                                     const HRESULT backHr = back.Init(LoadPlain(written));
                                     if (backHr != S_OK) std::fprintf(stderr, "%s\n", xt::Utf16ToUtf8(written.View()).c_str());
                                     FUZZ_CHECK(backHr == S_OK, "the document written reads back");
                                     FUZZ_CHECK(ListValues(back, true) == ListValues(fresh, true),
                                                "the document written reads back to the same list");
                                 });
}

// ---- scan request -------------------------------------------------------------------------

std::string Ranges(const SxtFdtScanRequest& r) {
    std::string out;
    for (const SxtFdtBusAddrRange& range : r.m_sBusAddressRanges.m_pRanges) {
        out += '[';
        out += State(range.m_bsBusAddressBegin);
        out += '-';
        out += Optional(range.m_bValidBusAddressEnd, State(range.m_bsBusAddressEnd));
        out += ']';
    }
    return out;
}

std::string ScanValues(const SxtFdtScanRequest& r) {
    return Optional(r.m_bValidBusAddressRanges, State(r.m_sBusAddressRanges.m_bsBusCategory) + Ranges(r)) + "/" +
           Optional(r.m_bValidScanMode, State(r.m_sScanMode.m_bsBusCategory) + State(r.m_sScanMode.m_lScanMode));
}

// The reader reads both categories, then the ranges or the scan mode, whichever was given.
Members ScanMembers(const SxtFdtScanRequest& r, bool rangesFirst) {
    Members m;
    AddOptional(m, "ranges' busCategory", r.m_bValidBusAddressRanges, State(r.m_sBusAddressRanges.m_bsBusCategory));
    AddOptional(m, "scan mode's busCategory", r.m_bValidScanMode, State(r.m_sScanMode.m_bsBusCategory));
    const Member ranges{"ranges", Ranges(r)}, mode{"scanMode", State(r.m_sScanMode.m_lScanMode)};
    m.push_back(rangesFirst ? ranges : mode);
    m.push_back(rangesFirst ? mode : ranges);
    return m;
}

void CheckScanRequest(IXMLDOMDocument* doc) {
    SxtFdtScanRequest fresh, held;
    held.m_bValidBusAddressRanges = true, held.m_sBusAddressRanges.m_bsBusCategory = kHeld;
    SxtFdtBusAddrRange range;
    range.m_bsBusAddressBegin = kHeld, range.m_bValidBusAddressEnd = true, range.m_bsBusAddressEnd = kHeld;
    held.m_sBusAddressRanges.m_pRanges.assign(2, range);
    held.m_bValidScanMode = true, held.m_sScanMode.m_bsBusCategory = kHeld, held.m_sScanMode.m_lScanMode = 0x5EA7;
    const SxtFdtScanRequest newBefore = fresh, heldBefore = held;
    const HRESULT hr = fresh.InitFromXml(doc);
    FUZZ_CHECK(held.InitFromXml(doc) == hr, "the outcome does not depend on what the record held");
    FUZZ_CHECK(hr == S_OK || FAILED(hr), "a reader succeeds with S_OK or refuses with a failure code");
    const bool rangesFirst = fresh.m_bValidBusAddressRanges && !fresh.m_bValidScanMode;
    CheckReadOrder(ScanMembers(newBefore, rangesFirst), ScanMembers(heldBefore, rangesFirst),
                   ScanMembers(fresh, rangesFirst), ScanMembers(held, rangesFirst), hr == S_OK);
    if (hr != S_OK) return;
    FUZZ_CHECK(fresh.m_bValidBusAddressRanges != fresh.m_bValidScanMode, "a request has ranges or a scan mode");
    FUZZ_CHECK(ScanValues(fresh) == ScanValues(held), "both records hold the same values");
    CComBSTR image;
    FUZZ_CHECK(PackToHexImage(fresh, &image) == S_OK, "a request read packs");
    SxtFdtScanRequest unpacked;
    FUZZ_CHECK(UnpackFromHexImage(image, unpacked) == S_OK, "its image unpacks");
    FUZZ_CHECK(ScanValues(unpacked) == ScanValues(fresh), "the image unpacks to the same request");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const CComPtr<IXMLDOMDocument2> doc = LoadPlain(DocumentText(data, size));
    CheckDeviceList(doc);
    CheckScanRequest(doc);
    return 0;
}
