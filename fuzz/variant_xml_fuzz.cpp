// Values in their FDT XML form, the fdt:Variant element that frames and device DTMs write,
// read with CFdtVariant::readXML from the document's first node.
// - An unknown dataType answers S_FALSE and leaves the value as it was.
// - A value read prints (printXML) to an element that reads again, and the printed text is a
//   fixed point of printing and reading (numbers and dates may print in another spelling
//   than the one read, never differently the second time).
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/ccombstr.h"
#include "platform/codepage.h"
#include "platform/msxml.h"
#include "xtfdt_variant.h"
#include "xtfdt_xmlfunctions.h"

namespace {

CComBSTR Bstr(std::string_view utf8) {
    const std::u16string text = xt::Utf8ToUtf16(utf8);
    return CComBSTR(static_cast<int>(text.size()), text.data());
}

// The value of the first node of the text's document: readXML's answer, or E_ABORT when the
// text is no document.
HRESULT Read(BSTR text, CFdtVariant& value) {
    CComPtr<IXMLDOMDocument2> doc;
    VARIANT_BOOL ok = VARIANT_FALSE;
    if (FAILED(xml_LoadDocument(text, &doc, &ok)) || ok != VARIANT_TRUE) return E_ABORT;
    CComPtr<IXMLDOMNode> node;
    if (doc->get_firstChild(&node) != S_OK || !node) return E_ABORT;
    return value.readXML(node);
}

std::u16string Printed(const CFdtVariant& value) {
    CComBSTR text;
    FUZZ_CHECK(value.printXML(&text) == S_OK, "a value read prints");
    return std::u16string(text.m_str ? text.m_str : u"", text.Length());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const CComBSTR text = Bstr(std::string_view(reinterpret_cast<const char*>(data), size));
    CFdtVariant value(DWORD{0x5EA7});
    const HRESULT hr = Read(text, value);
    if (hr == S_FALSE) {
        FUZZ_CHECK(value.vt == VT_UI4 && value.ulVal == 0x5EA7, "an unknown dataType leaves the value as it was");
        return 0;
    }
    if (hr != S_OK) return 0;

    const std::u16string printed = Printed(value);
    CFdtVariant again;
    const CComBSTR printedText(static_cast<int>(printed.size()), printed.data());
    FUZZ_CHECK(Read(printedText, again) == S_OK, "a printed value reads again");
    FUZZ_CHECK(again.vt == value.vt, "a printed value reads again as its type");
    FUZZ_CHECK(Printed(again) == printed, "the printed text is a fixed point");
    return 0;
}
