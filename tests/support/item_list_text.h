// The items of a single-item answer document as short lines a test compares: "id quality value",
// the value being the item's error description, or else the attribute a test names below the
// item's fdt:Variant. The document is validated against the item-list schema first.
#pragma once

#include <string>
#include <vector>

#include "fdt_document.h"
#include "variant_text.h"

namespace xt::test {

inline std::vector<std::string> ItemLines(const std::string& document, const char* valuePath) {
    CComPtr<IXMLDOMDocument2> doc =
        LoadValidatedFdtDocument(document, {"FDTDataTypesSchema.xml", "DTMItemListSchema.xml"});
    std::vector<std::string> out;
    CComPtr<IXMLDOMNodeList> items;
    if (!doc || FAILED(doc->selectNodes(B("//DtmItem"), &items)) || !items) return out;
    for (CComPtr<IXMLDOMNode> item; items->nextNode(&item) == S_OK && item; item.Release()) {
        CComBSTR id, quality, error, value;
        GetXMLValue(&id, item, B("@fdt:id"));
        GetXMLValue(&quality, item, B("Quality/@qualityBits"));
        bool valid = false;
        GetOptXMLValue(&error, &valid, item, B("ItemError/ItemErrorDescription/@itemErrorDescription"));
        if (!valid) GetOptXMLValue(&value, &valid, item, B(valuePath));
        out.push_back(Utf8(id) + " " + Utf8(quality) + " " + (error.Length() ? Utf8(error) : Utf8(value)));
    }
    return out;
}

}  // namespace xt::test
