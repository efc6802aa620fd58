// The device list document and the topology scan request: reading them and writing the list.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "packed_image.h"
#include "fdt_document.h"
#include "xml_text.h"
#include "xtfdt_fdtdevicelist.h"
#include "xtfdt_fdttopologyscanrequestdata.h"
#include "xtfdt_xmlfunctions.h"

namespace {

using xt::test::B;
using xt::test::LoadFdtDocument;
using xt::test::Utf8;

// Both arguments go in verbatim: attributes must start with their own blank, and markup characters
// must arrive already escaped. The fdt prefix declared here is the one the device strings use.
std::string DeviceList(const std::string& attributes, const std::string& devices) {
    return "<?xml version=\"1.0\"?><FDT xmlns=\"x-schema:DTMDeviceListSchema.xml\" "
           "xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"><DeviceList" +
           attributes + ">" + devices + "</DeviceList></FDT>";
}

// One device with exactly one address. Like the list, it does no escaping, so a tag such as T<1>
// is passed as T&lt;1&gt;.
std::string Device(const std::string& systemTag, const std::string& address) {
    return "<Device fdt:systemTag=\"" + systemTag + "\"><BusAddressList><BusAddress fdt:busAddress=\"" + address +
           "\"/></BusAddressList></Device>";
}

// Checks the result with EXPECT because an ASSERT cannot be used in a function that returns a
// value. For a refused export the callers also compare the returned text with "", so nothing may
// have been written.
std::string Export(SxtFdtDeviceList& list, HRESULT expected = S_OK) {
    CComBSTR text;
    EXPECT_EQ(expected, list.Export(&text));
    return Utf8(text);
}

// The head as the writer lays it out. Unlike the input built by DeviceList it has line breaks
// after the declaration and the FDT tag, and the comparisons are exact to the character.
constexpr char kListHead[] =
    "<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:DTMDeviceListSchema.xml\" "
    "xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">\n";

// A list without attributes, one device A at address 3; the channel then reports "ok" for it.
TEST(DeviceList, ReadsAndWritesOneDevice) {
    SxtFdtDeviceList list;
    ASSERT_EQ(S_OK, list.Init(LoadFdtDocument(DeviceList("", Device("A", "3")))));
    EXPECT_FALSE(list.m_bValidShowUI);
    EXPECT_FALSE(list.m_bValidErrorInfo);
    ASSERT_EQ(1u, list.m_vDevices.size());
    // A reference into the list, not a copy: the errorInfo set through it below must also show up
    // when the whole list is exported.
    SxtFdtDevice& device = *list.m_vDevices[0];
    EXPECT_EQ("A", Utf8(device.m_bsSystemTag));
    ASSERT_EQ(1u, device.m_vAddresses.size());
    EXPECT_EQ("3", Utf8(device.m_vAddresses[0]->m_bsAddress));

    // Flag and value are set together, since an attribute whose flag is false is left out of the
    // text.
    device.m_bValidErrorInfo = true;
    device.m_lErrorInfo = eDeviceListOk;
    CComBSTR element;
    ASSERT_EQ(S_OK, device.Export(&element));
    // Each absent optional attribute leaves two blanks. A device has two such attributes;
    // errorInfo is written and errorDescription is not, so two blanks stand before the bracket.
    EXPECT_EQ(
        "<Device fdt:systemTag=\"A\" errorInfo=\"ok\"  >\n<BusAddressList> <BusAddress fdt:busAddress=\"3\" />\n"
        "\n</BusAddressList>\n</Device>\n",
        Utf8(element));
    // The list has three optional attributes and none is set, which gives six blanks. The device's
    // own text is embedded unchanged after one blank.
    EXPECT_EQ(std::string(kListHead) + "<DeviceList      >\n " + Utf8(element) + "\n</DeviceList>\n</FDT>", Export(list));
}

TEST(DeviceList, ReadsEveryAttribute) {
    SxtFdtDeviceList list;
    // Sets every optional attribute of the list and of device A, while B has none, so both forms
    // stand side by side in one document.
    ASSERT_EQ(S_OK, list.Init(LoadFdtDocument(DeviceList(
                        " showUserInterface=\"setNextValidAddress\" errorInfo=\"cancelled\" errorDescription=\"why\"",
                        "<Device fdt:systemTag=\"A\" errorInfo=\"failedDuplicateAddress\" errorDescription=\"dup\">"
                        "<BusAddressList><BusAddress fdt:busAddress=\"1\"/><BusAddress fdt:busAddress=\"2\"/>"
                        "</BusAddressList></Device>" +
                            Device("B", "7")))));
    EXPECT_TRUE(list.m_bValidShowUI);
    EXPECT_EQ(eSetNextValidAddress, list.m_lShowUI);
    EXPECT_EQ(eDeviceListCancelled, list.m_lErrorInfo);
    EXPECT_EQ("why", Utf8(list.m_bsErrorDescription));
    ASSERT_EQ(2u, list.m_vDevices.size());
    EXPECT_EQ(eDeviceListFailedDuplicateAddress, list.m_vDevices[0]->m_lErrorInfo);
    EXPECT_EQ("dup", Utf8(list.m_vDevices[0]->m_bsErrorDescription));
    // Addresses keep the order of the document, so the second one read is "2".
    ASSERT_EQ(2u, list.m_vDevices[0]->m_vAddresses.size());
    EXPECT_EQ("2", Utf8(list.m_vDevices[0]->m_vAddresses[1]->m_bsAddress));
    // The writer uses its own attribute order: showUserInterface came first in the input and goes
    // last here. Device B has neither error attribute, hence its four blanks.
    EXPECT_EQ(std::string(kListHead) +
                  "<DeviceList errorInfo=\"cancelled\" errorDescription=\"why\" showUserInterface=\"setNextValidAddress\">\n"
                  " <Device fdt:systemTag=\"A\" errorInfo=\"failedDuplicateAddress\" errorDescription=\"dup\">\n"
                  "<BusAddressList> <BusAddress fdt:busAddress=\"1\" />\n<BusAddress fdt:busAddress=\"2\" />\n\n"
                  "</BusAddressList>\n</Device>\n<Device fdt:systemTag=\"B\"    >\n<BusAddressList> "
                  "<BusAddress fdt:busAddress=\"7\" />\n\n</BusAddressList>\n</Device>\n\n</DeviceList>\n</FDT>",
              Export(list));

    // The two remaining modes; setNextValidAddress is covered above. The lists have no devices,
    // which reading accepts.
    const struct {
        const char* text;
        LONG mode;
    } modes[] = {{"openUserInterface", eOpenUserInterface}, {"noUserInterface", eNoUserInterface}};
    for (const auto& m : modes) {
        SxtFdtDeviceList other;
        ASSERT_EQ(S_OK, other.Init(LoadFdtDocument(DeviceList(std::string(" showUserInterface=\"") + m.text + "\"", ""))));
        EXPECT_EQ(m.mode, other.m_lShowUI);
    }
}

// A list or device read again holds only what the new document says, nothing of the one before.
TEST(DeviceList, ReadingAgainStartsAnew) {
    SxtFdtDeviceList list;
    // Fills every optional attribute and two devices, so that anything the second Init failed to
    // clear would be seen.
    ASSERT_EQ(S_OK, list.Init(LoadFdtDocument(DeviceList(
                        " showUserInterface=\"openUserInterface\" errorInfo=\"cancelled\" errorDescription=\"why\"",
                        Device("A", "1") + Device("B", "2")))));
    ASSERT_EQ(S_OK, list.Init(LoadFdtDocument(DeviceList("", Device("C", "3")))));
    EXPECT_FALSE(list.m_bValidShowUI);
    EXPECT_FALSE(list.m_bValidErrorInfo);
    EXPECT_FALSE(list.m_bValidErrorDescription);
    ASSERT_EQ(1u, list.m_vDevices.size());
    EXPECT_EQ("C", Utf8(list.m_vDevices[0]->m_bsSystemTag));

    // The same rule for a device read on its own, without going through the list's Init.
    SxtFdtDevice& device = *list.m_vDevices[0];
    CComPtr<IXMLDOMDocument2> other = LoadFdtDocument(DeviceList("", Device("D", "4")));
    CComPtr<IXMLDOMNode> element;
    ASSERT_EQ(S_OK, other->selectSingleNode(CComBSTR(u"FDT/DeviceList/Device"), &element));
    // Set by hand because C had no errorInfo; without this the flag would be false anyway and the
    // check after Init would prove nothing.
    device.m_bValidErrorInfo = true;
    ASSERT_EQ(S_OK, device.Init(element));
    EXPECT_FALSE(device.m_bValidErrorInfo);
    EXPECT_EQ("D", Utf8(device.m_bsSystemTag));
    // One address, not two: the "4" of D replaces the "3" of C instead of being appended to it.
    ASSERT_EQ(1u, device.m_vAddresses.size());
    EXPECT_EQ("4", Utf8(device.m_vAddresses[0]->m_bsAddress));
}

// Reading answers E_FAIL for content it cannot accept. Writing answers E_UNEXPECTED for a list
// without devices and E_FAIL for a number that has no text. A null argument gives E_INVALIDARG in
// both directions.
TEST(DeviceList, UnknownTextsAndRefusals) {
    // An unknown errorInfo is "ok"; an unknown showUserInterface (case counts) is refused.
    SxtFdtDeviceList lenient;
    ASSERT_EQ(S_OK, lenient.Init(LoadFdtDocument(DeviceList(" errorInfo=\"whatever\"", Device("A", "1")))));
    EXPECT_TRUE(lenient.m_bValidErrorInfo);
    EXPECT_EQ(eDeviceListOk, lenient.m_lErrorInfo);
    // The unknown text is not kept: "whatever" is written back as "ok". The four blanks stand for
    // the two attributes that are absent.
    EXPECT_NE(std::string::npos, Export(lenient).find("<DeviceList errorInfo=\"ok\"    >"));
    SxtFdtDeviceList strict;
    // Differs from the accepted setNextValidAddress only in its first letter.
    EXPECT_EQ(E_FAIL, strict.Init(LoadFdtDocument(DeviceList(" showUserInterface=\"SetNextValidAddress\"", ""))));

    // A device without system tag ends the reading; the devices before it stay.
    SxtFdtDeviceList partial;
    // C is a valid device after the broken one. A count of one therefore shows that reading stops
    // there rather than skipping ahead, and that the broken device is not left in the list.
    EXPECT_EQ(E_FAIL, partial.Init(LoadFdtDocument(DeviceList("", Device("A", "1") +
                                                           "<Device><BusAddressList/></Device>" + Device("C", "3")))));
    ASSERT_EQ(1u, partial.m_vDevices.size());
    EXPECT_EQ("A", Utf8(partial.m_vDevices[0]->m_bsSystemTag));
    SxtFdtDeviceList noAddress;
    // The missing busAddress is found at the innermost level, and its failure must pass up through
    // the device to the list's Init.
    EXPECT_EQ(E_FAIL, noAddress.Init(LoadFdtDocument(DeviceList(
                          "", "<Device fdt:systemTag=\"A\"><BusAddressList><BusAddress/></BusAddressList></Device>"))));

    // No devices: read, but not written.
    SxtFdtDeviceList empty;
    ASSERT_EQ(S_OK, empty.Init(LoadFdtDocument(DeviceList("", ""))));
    EXPECT_TRUE(empty.m_vDevices.empty());
    EXPECT_EQ("", Export(empty, E_UNEXPECTED));
    EXPECT_EQ(E_INVALIDARG, empty.Init(nullptr));
    EXPECT_EQ(E_INVALIDARG, empty.Export(nullptr));

    // Values no reader stores are refused on writing.
    SxtFdtDeviceList bad;
    ASSERT_EQ(S_OK, bad.Init(LoadFdtDocument(DeviceList("", Device("A", "1")))));
    bad.m_bValidErrorInfo = true, bad.m_lErrorInfo = 5;
    EXPECT_EQ("", Export(bad, E_FAIL));
    // Moves errorInfo off the refused 5 before the next field is tried; left in place, it would
    // cause the E_FAIL by itself and hide the check of showUserInterface.
    bad.m_lErrorInfo = 4;
    bad.m_bValidShowUI = true, bad.m_lShowUI = 3;
    EXPECT_EQ("", Export(bad, E_FAIL));
    bad.m_lShowUI = 1;
    // A bad value in a single device refuses the whole list, and no partial text comes back.
    bad.m_vDevices[0]->m_bValidErrorInfo = true, bad.m_vDevices[0]->m_lErrorInfo = -1;
    EXPECT_EQ("", Export(bad, E_FAIL));
}

// Texts from the frame's document go back escaped once, so the answer reads back the same.
TEST(DeviceList, TextsWithMarkupRoundTrip) {
    SxtFdtDeviceList list;
    ASSERT_EQ(S_OK, list.Init(LoadFdtDocument(DeviceList(" errorDescription=\"a &amp; &quot;b&quot;\"",
                                              Device("T&lt;1&gt;&quot;", "&amp;4")))));
    list.m_vDevices[0]->m_bValidErrorDescription = true;
    // Set directly, so this is plain text and not markup; the writer has to escape the "<" itself.
    list.m_vDevices[0]->m_bsErrorDescription = u"x<y";
    SxtFdtDeviceList back;
    // Loading the exported text tests the escaping both ways. Unescaped, the "<" would break the
    // document; escaped twice, "a & b" would come back as "a &amp; b".
    ASSERT_EQ(S_OK, back.Init(LoadFdtDocument(Export(list))));
    EXPECT_EQ("a & \"b\"", Utf8(back.m_bsErrorDescription));
    ASSERT_EQ(1u, back.m_vDevices.size());
    EXPECT_EQ("T<1>\"", Utf8(back.m_vDevices[0]->m_bsSystemTag));
    EXPECT_EQ("&4", Utf8(back.m_vDevices[0]->m_vAddresses[0]->m_bsAddress));
    EXPECT_EQ("x<y", Utf8(back.m_vDevices[0]->m_bsErrorDescription));
}

// ---- scan request -------------------------------------------------------------------------

std::string ScanRequest(const std::string& body) {
    // The body goes straight under FDT, so a test can supply ranges, a scan mode, both or neither.
    return "<?xml version=\"1.0\"?><FDT xmlns=\"x-schema:DTMTopologyScanSchema.xml\" "
           "xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">" +
           body + "</FDT>";
}

constexpr char kHart[] = "036D1498-387B-11D4-86E1-00E0987270B9";

// A request carries either address ranges or a scan mode, and the two valid flags tell which one
// was read.
TEST(ScanRequest, ReadsRangesOrAScanMode) {
    SxtFdtScanRequest ranges;
    // Three forms of a range: both ends given, begin only, and begin equal to end.
    ASSERT_EQ(S_OK, ranges.InitFromXml(LoadFdtDocument(ScanRequest(
                        std::string("<BusAddressRanges fdt:busCategory=\"") + kHart +
                        "\"><BusAddressRange busAddressBegin=\"0\" busAddressEnd=\"15\"/>"
                        "<BusAddressRange busAddressBegin=\"20\"/><BusAddressRange busAddressBegin=\"63\" "
                        "busAddressEnd=\"63\"/></BusAddressRanges>"))));
    EXPECT_TRUE(ranges.m_bValidBusAddressRanges);
    EXPECT_FALSE(ranges.m_bValidScanMode);
    EXPECT_EQ(kHart, Utf8(ranges.m_sBusAddressRanges.m_bsBusCategory));
    ASSERT_EQ(3, ranges.m_sBusAddressRanges.GetRangeCount());
    const auto& r = ranges.m_sBusAddressRanges.m_pRanges;
    EXPECT_EQ("0", Utf8(r[0].m_bsBusAddressBegin));
    EXPECT_EQ("15", Utf8(r[0].m_bsBusAddressEnd));
    EXPECT_TRUE(r[0].m_bValidBusAddressEnd);
    EXPECT_EQ("20", Utf8(r[1].m_bsBusAddressBegin));
    // A missing end is allowed and is told by the flag; a missing begin is refused, as the next
    // test shows.
    EXPECT_FALSE(r[1].m_bValidBusAddressEnd);
    EXPECT_EQ("63", Utf8(r[2].m_bsBusAddressEnd));

    // A ranges element without any range is still a valid request, with a count of 0.
    SxtFdtScanRequest none;
    ASSERT_EQ(S_OK, none.InitFromXml(LoadFdtDocument(ScanRequest(std::string("<BusAddressRanges fdt:busCategory=\"") + kHart +
                                                      "\"/>"))));
    EXPECT_EQ(0, none.m_sBusAddressRanges.GetRangeCount());

    const struct {
        const char* text;
        LONG mode;
    } modes[] = {{"allAddresses", eAllAddresses}, {"openGUI", eOpenGUI}, {"OpenGUI", eNoScanMode}};
    for (const auto& m : modes) {
        SxtFdtScanRequest request;
        ASSERT_EQ(S_OK, request.InitFromXml(LoadFdtDocument(ScanRequest(std::string("<ScanMode fdt:busCategory=\"") + kHart +
                                                             "\" scanMode=\"" + m.text + "\"/>"))));
        EXPECT_TRUE(request.m_bValidScanMode);
        EXPECT_EQ(m.mode, request.m_sScanMode.m_lScanMode) << m.text;
        EXPECT_EQ(kHart, Utf8(request.m_sScanMode.m_bsBusCategory));
    }
}

// A wrong choice of elements, both or neither, gives E_UNEXPECTED; a chosen element that lacks a
// required attribute gives E_FAIL.
TEST(ScanRequest, RefusesBothNeitherAndMissingValues) {
    const std::string cat = std::string(" fdt:busCategory=\"") + kHart + "\"";
    const struct {
        std::string body;
        HRESULT expected;
    } cases[] = {
        {"<BusAddressRanges" + cat + "/><ScanMode" + cat + " scanMode=\"openGUI\"/>", E_UNEXPECTED},
        {"", E_UNEXPECTED},
        {"<ScanMode" + cat + "/>", E_FAIL},
        {"<BusAddressRanges" + cat + "><BusAddressRange busAddressEnd=\"3\"/></BusAddressRanges>", E_FAIL},
    };
    for (const auto& c : cases) {
        SxtFdtScanRequest request;
        EXPECT_EQ(c.expected, request.InitFromXml(LoadFdtDocument(ScanRequest(c.body)))) << c.body;
    }
    SxtFdtScanRequest request;
    EXPECT_EQ(E_INVALIDARG, request.InitFromXml(nullptr));
}

TEST(ScanRequest, PacksWithItsRanges) {
    SxtFdtScanRequest request;
    request.m_bValidBusAddressRanges = true;
    request.m_sBusAddressRanges.m_bsBusCategory = B(kHart);
    for (const char* begin : {"0", "10", "20"}) {
        SxtFdtBusAddrRange range;
        range.m_bsBusAddressBegin = B(begin);
        // True for "0" and "20", false for "10", so only the middle range has no valid end. Its
        // end text is set all the same.
        range.m_bValidBusAddressEnd = begin[0] != '1';
        range.m_bsBusAddressEnd = u"5";
        request.m_sBusAddressRanges.m_pRanges.push_back(range);
    }
    // The layout is flag, ranges, flag, scan mode. The ranges group holds the category, the count
    // and then one group per range. The unused scan mode is packed too, and so is an end that is
    // not valid, so the shape does not depend on the flags.
    EXPECT_EQ("BOOL [BSTR I4 [BSTR BOOL BSTR] [BSTR BOOL BSTR] [BSTR BOOL BSTR]] BOOL [I4 BSTR]",
              xt::test::ElementTypes(request));
    SxtFdtScanRequest back;
    ASSERT_EQ(S_OK, UnpackFromHexImage(B(xt::test::HexImage(request)), back));
    EXPECT_TRUE(back.m_bValidBusAddressRanges);
    ASSERT_EQ(3, back.m_sBusAddressRanges.GetRangeCount());
    EXPECT_EQ("10", Utf8(back.m_sBusAddressRanges.m_pRanges[1].m_bsBusAddressBegin));
    EXPECT_FALSE(back.m_sBusAddressRanges.m_pRanges[1].m_bValidBusAddressEnd);
    EXPECT_EQ("20", Utf8(back.m_sBusAddressRanges.m_pRanges[2].m_bsBusAddressBegin));
    // Comparing whole images also covers the fields not checked one by one, such as the end texts.
    EXPECT_EQ(xt::test::HexImage(request), xt::test::HexImage(back));

    // Unpacking replaces the ranges held; a count the image cannot hold is refused.
    SxtFdtScanRequest mode;
    mode.m_bValidScanMode = true;
    mode.m_sScanMode.m_lScanMode = eOpenGUI;
    // back still holds three ranges from the first image, and this image has none, so the count
    // must drop to 0.
    ASSERT_EQ(S_OK, UnpackFromHexImage(B(xt::test::HexImage(mode)), back));
    EXPECT_EQ(0, back.m_sBusAddressRanges.GetRangeCount());
    EXPECT_EQ(eOpenGUI, back.m_sScanMode.m_lScanMode);
    xt::test::ExpectOnlyTheWholeImageUnpacks(request, [] { return std::make_unique<SxtFdtScanRequest>(); });

    // A range count beyond the ranges that follow, or below zero.
    for (const LONG count : {4, -1, 0x7FFFFFFF}) {
        CComVariant packed;
        ASSERT_TRUE(request.ToVariant(&packed));
        // The index serves twice: element 1 of the outer array is the ranges group, and element 1
        // of that group is its count, after the category.
        LONG at = 1;
        CComVariant ranges;
        // SafeArrayGetElement hands out a copy, so changing the count in it leaves the packed
        // image as it was until the group is put back below.
        ASSERT_EQ(S_OK, SafeArrayGetElement(packed.parray, &at, &ranges));
        CComVariant changed(count);
        ASSERT_EQ(S_OK, SafeArrayPutElement(ranges.parray, &at, &changed));
        ASSERT_EQ(S_OK, SafeArrayPutElement(packed.parray, &at, &ranges));
        SxtFdtScanRequest refused;
        EXPECT_FALSE(refused.FromVariant(packed)) << count;
    }
}

}  // namespace
