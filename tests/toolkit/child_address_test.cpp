// A child DTM's bus address and tag in its parameter document, as a sub-topology channel reads
// and writes them: the address is read back from wherever it was written.
#include <gtest/gtest.h>

#include <string>

#include "platform/ccombstr.h"
#include "platform/codepage.h"
#include "xtfdt_childdtmaddress.h"
#include "xtfdt_xmlfunctions.h"

namespace xt::test {
namespace {

// Parses small parameter documents, lets the channel helpers read or change the address and tag in
// them, and checks the outcome. Written documents are serialised and parsed again before they are
// read back, so the checks see what the text holds and not only the tree in memory. The parse
// helper checks the call's result and the parsed flag separately, and as these are EXPECTs, a test
// goes on after a bad document.
CComPtr<IXMLDOMDocument2> Load(const std::u16string& text) {
    CComPtr<IXMLDOMDocument2> doc;
    VARIANT_BOOL parsed = VARIANT_FALSE;
    EXPECT_EQ(S_OK, xml_LoadDocument(CComBSTR(text.c_str()), &doc, &parsed));
    EXPECT_EQ(VARIANT_TRUE, parsed);
    return doc;
}
std::u16string Xml(IXMLDOMDocument2* doc) {
    CComBSTR text;
    doc->get_xml(&text.m_str);
    return std::u16string(text.View());
}
// A device in the parameter schema's default namespace, as a module DTM writes it.
std::u16string Device(const std::u16string& inner) {
    // The inner elements carry no prefix, so they inherit the default namespace, while the tag
    // attribute belongs to the fdt prefix.
    return u"<FDT xmlns=\"x-schema:DTMParameterSchema.xml\" xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">"
           u"<DtmDevice fdt:tag=\"T\">" + inner + u"</DtmDevice></FDT>";
}

// The -7 set before the read shows that a failed read leaves the caller's variable alone. With
// both elements present the result is 2, although MasterSlaveBus with 1 stands first in the
// document.
TEST(ChildAddress, IsReadFromSlaveAddressElseFromTheMasterSlaveBus) {
    const struct {
        const char* what;
        std::u16string inner;
        HRESULT hr;
        LONG address;
    } cases[] = {
        {"slave address", u"<BusInformation><SlaveAddress slaveAddress=\"211\"/></BusInformation>", S_OK, 211},
        {"bus address", u"<BusInformation><MasterSlaveBus busAddress=\"305\"/></BusInformation>", S_OK, 305},
        {"both", u"<BusInformation><MasterSlaveBus busAddress=\"1\"/><SlaveAddress slaveAddress=\"2\"/></BusInformation>",
         S_OK, 2},
        {"neither", u"<BusInformation/>", E_FAIL, -7},
        {"no number", u"<BusInformation><SlaveAddress slaveAddress=\"x\"/></BusInformation>", E_FAIL, -7},
    };
    for (const auto& c : cases) {
        LONG address = -7;
        EXPECT_EQ(c.hr, xt::channel::ReadChildAddress(Load(Device(c.inner)), &address)) << c.what;
        EXPECT_EQ(c.address, address) << c.what;
    }
}

// An existing SlaveAddress is overwritten in place and otherwise busAddress is set, creating
// whatever elements are missing.
TEST(ChildAddress, IsWrittenWhereItIsReadInTheDocumentsNamespace) {
    const struct {
        const char* what;
        std::u16string inner;
        std::u16string written;
    } cases[] = {
        {"slave address", u"<BusInformation><SlaveAddress slaveAddress=\"3\"/></BusInformation>",
         u"<BusInformation><SlaveAddress slaveAddress=\"512\"/></BusInformation>"},
        {"empty bus information", u"<BusInformation/>",
         u"<BusInformation><MasterSlaveBus busAddress=\"512\"/></BusInformation>"},
        {"no bus information", u"", u"<BusInformation><MasterSlaveBus busAddress=\"512\"/></BusInformation>"},
        {"an earlier bus address", u"<BusInformation><MasterSlaveBus busAddress=\"9\"/></BusInformation>",
         u"<BusInformation><MasterSlaveBus busAddress=\"512\"/></BusInformation>"},
    };
    for (const auto& c : cases) {
        CComPtr<IXMLDOMDocument2> doc = Load(Device(c.inner));
        ASSERT_EQ(S_OK, xt::channel::WriteChildAddress(doc, 512)) << c.what;
        // The search wants the exact markup. An element created outside the document's default
        // namespace would be serialised with an xmlns attribute of its own, and the text would not
        // match.
        EXPECT_NE(std::u16string::npos, Xml(doc).find(c.written)) << c.what << ": " << xt::Utf16ToAnsi(Xml(doc));
        LONG address = -1;
        EXPECT_EQ(S_OK, xt::channel::ReadChildAddress(Load(Xml(doc)), &address)) << c.what;
        EXPECT_EQ(512, address) << c.what;
    }
}

// The first document already has the tag T, which must be replaced. The second has no tag but
// declares the fdt prefix, so the attribute can be added under it.
TEST(ChildAddress, TheTagIsSetOrAdded) {
    CComPtr<IXMLDOMDocument2> tagged = Load(Device(u""));
    ASSERT_EQ(S_OK, xt::channel::WriteChildTag(tagged, CComBSTR(u"FT-9")));
    CComPtr<IXMLDOMDocument2> untagged = Load(u"<FDT xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"><DtmDevice/></FDT>");
    ASSERT_EQ(S_OK, xt::channel::WriteChildTag(untagged, CComBSTR(u"FT-9")));
    for (IXMLDOMDocument2* doc : {tagged.p, untagged.p}) {
        CComBSTR tag;
        EXPECT_EQ(S_OK, GetXMLValue(&tag, Load(Xml(doc)), CComBSTR(u"FDT/DtmDevice/@fdt:tag"))) << xt::Utf16ToAnsi(Xml(doc));
        EXPECT_EQ(u"FT-9", std::u16string(tag.View())) << xt::Utf16ToAnsi(Xml(doc));
    }
}

}  // namespace
}  // namespace xt::test
