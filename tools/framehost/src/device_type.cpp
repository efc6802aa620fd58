/*
 * Builds an FDT document that describes one device type by name. DeviceTypeDocument asks the DTM
 * for its information through the frame, and DescribedDeviceType copies the matching element out
 * of it. Where that yields nothing, an element with the name alone takes its place.
 */
#include "framehost/device_type.h"

#include "platform/ccombstr.h"
#include "xtfdt_fdt_dtm.h"
#include "xtfdt_xmlfunctions.h"

namespace xt::frame {
namespace {
// The root stays open for the caller to close, and declares the fdt prefix the fallback element
// relies on.
constexpr const char16_t* kHead = u"<?xml version=\"1.0\"?><FDT xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">";

// The element of the information document that describes the device type; empty when none does.
std::u16string DescribedDeviceType(BSTR information, const std::u16string& name) {
    CComPtr<IXMLDOMDocument2> doc;
    VARIANT_BOOL parsed = VARIANT_FALSE;
    if (!information || FAILED(xml_LoadDocument(information, &doc, &parsed)) || !parsed || !doc) return {};
    CComPtr<IXMLDOMNodeList> types;
    if (FAILED(doc->selectNodes(CComBSTR(u"FDT/DtmInfo/DtmDeviceTypes/fdt:DtmDeviceType"), &types)) || !types) return {};
    // Stays 0 if the length cannot be read, which skips the loop.
    LONG count = 0;
    types->get_length(&count);
    for (LONG i = 0; i < count; ++i) {
        CComPtr<IXMLDOMNode> type;
        if (FAILED(types->get_item(i, &type)) || !type) continue;
        CComBSTR typeName;
        // The name must match exactly, and the first match whose XML can be read wins.
        if (FAILED(GetXMLValue(&typeName, type, CComBSTR(u"fdt:VersionInformation/@name"))) || Text(typeName) != name)
            continue;
        CComBSTR element;
        if (SUCCEEDED(type->get_xml(&element.m_str))) return Text(element);
    }
    return {};
}
}  // namespace

std::u16string DeviceTypeDocument(const Frame& frame, IUnknown* dtm, const std::u16string& name) {
    CComPtr<IDtmInformation> information;
    if (dtm) dtm->QueryInterface(IID_IDtmInformation, reinterpret_cast<void**>(&information));
    CComBSTR text;
    // Without the interface the text stays null, which DescribedDeviceType answers with an empty
    // string.
    if (information) frame.Run([&] { return information->GetInformation(&text.m_str); });
    std::u16string element = DescribedDeviceType(text, name);
    if (element.empty()) element = u"<fdt:DtmDeviceType><fdt:VersionInformation name=\"" + name + u"\"/></fdt:DtmDeviceType>";
    return kHead + element + u"</FDT>";
}

}  // namespace xt::frame
