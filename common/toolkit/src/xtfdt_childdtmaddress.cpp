/*
 * Reads and writes a child device's bus address, and writes its tag, in an XML document the caller
 * supplies. The address stands either in a slaveAddress or in a busAddress attribute; reader and
 * writer both prefer slaveAddress when it exists, so they meet at the same place. The writers
 * change an existing attribute in place and otherwise create what is missing, but the DtmDevice
 * element must already be there.
 */
#include "xtfdt_childdtmaddress.h"

#include "platform/ccomvariant.h"
#include "platform/format.h"
#include "xtfdt_defines.h"
#include "xtfdt_xmlfunctions.h"

namespace xt::channel {
namespace {
// The paths are relative and begin with the root element, so they match only from the document
// node.
constexpr const char16_t* kDevice = u"FDT/DtmDevice";
constexpr const char16_t* kBusInformation = u"FDT/DtmDevice/BusInformation";
constexpr const char16_t* kSlaveAddress = u"FDT/DtmDevice/BusInformation/SlaveAddress/@slaveAddress";
constexpr const char16_t* kMasterSlaveBus = u"FDT/DtmDevice/BusInformation/MasterSlaveBus";
constexpr const char16_t* kBusAddress = u"FDT/DtmDevice/BusInformation/MasterSlaveBus/@busAddress";

// The HRESULT is dropped: a failed query and a path without a match both come back as null.
CComPtr<IXMLDOMNode> Select(IXMLDOMNode* pDoc, const char16_t* path) {
    CComPtr<IXMLDOMNode> spNode;
    pDoc->selectSingleNode(CComBSTR(path), &spNode);
    return spNode;
}

// The element at the path, appended below its parent (in the parent's namespace) when missing.
HRESULT ElementAt(IXMLDOMDocument* pDoc, const char16_t* parentPath, const char16_t* name, const char16_t* path,
                  CComPtr<IXMLDOMNode>& spElement) {
    spElement = Select(pDoc, path);
    if (spElement) return S_OK;
    CComPtr<IXMLDOMNode> spParent = Select(pDoc, parentPath);
    if (!XT_CHECK(spParent, "spParent")) return E_FAIL;
    CComBSTR bsNamespace;
    spParent->get_namespaceURI(&bsNamespace.m_str);
    // A parent outside any namespace yields a null string; an empty one is passed on in its place.
    if (!bsNamespace) bsNamespace = u"";
    const HRESULT hRes = xml_AddElement(pDoc, spParent, CComBSTR(name), bsNamespace, &spElement);
    if (!XT_CHECK(SUCCEEDED(hRes) && spElement, "xml_AddElement(pDoc, bsPath, bsElement)"))
        return FAILED(hRes) ? hRes : E_FAIL;
    return S_OK;
}
}  // namespace

HRESULT ReadChildAddress(IXMLDOMNode* pDoc, LONG* plAddress) {
    if (!XT_CHECK(pDoc && plAddress, "0 != pDoc && 0 != pnAddr")) return E_INVALIDARG;
    // With neither attribute present the busAddress path is tried, and the failure of that read
    // gives E_FAIL.
    const char16_t* path = xml_ParamExists(pDoc, CComBSTR(kSlaveAddress)) ? kSlaveAddress : kBusAddress;
    // A local takes the value, so a failed read leaves the caller's *plAddress unchanged.
    LONG lAddress = -1;
    if (FAILED(GetXMLValue(&lAddress, pDoc, CComBSTR(path)))) return E_FAIL;
    *plAddress = lAddress;
    return S_OK;
}

HRESULT WriteChildAddress(IXMLDOMDocument* pDoc, LONG lAddress) {
    if (!XT_CHECK(pDoc, "0 != pDoc")) return E_INVALIDARG;
    // The attribute holds signed decimal text, so 5 is written as "5".
    const CComVariant vAddress(CComBSTR(xt::StringFormatW(u"%d", lAddress).c_str()));
    if (CComPtr<IXMLDOMNode> spAttr = Select(pDoc, kSlaveAddress)) {
        const HRESULT hRes = spAttr->put_nodeValue(vAddress);
        XT_CHECK(SUCCEEDED(hRes), "spAttr->put_nodeValue(vTemp)");
        return hRes;
    }
    // A second BusInformation would hide the address from every reader: the one there takes it.
    CComPtr<IXMLDOMNode> spBusInformation, spMasterSlaveBus;
    // The order matters: MasterSlaveBus is appended below BusInformation, which must exist by
    // then. If the second step fails, a BusInformation added by the first stays in the document.
    HRESULT hRes = ElementAt(pDoc, kDevice, u"BusInformation", kBusInformation, spBusInformation);
    if (SUCCEEDED(hRes)) hRes = ElementAt(pDoc, kBusInformation, u"MasterSlaveBus", kMasterSlaveBus, spMasterSlaveBus);
    if (FAILED(hRes)) return hRes;
    hRes = xml_AddAttribute(pDoc, spMasterSlaveBus, CComBSTR(u"busAddress"), vAddress);
    XT_CHECK(SUCCEEDED(hRes), "xml_AddAttribute(pDoc, bsPath, CComBSTR(\"busAddress\"), vTemp)");
    return hRes;
}

HRESULT WriteChildTag(IXMLDOMDocument* pDoc, BSTR bsTag) {
    if (!XT_CHECK(pDoc, "0 != pDoc")) return E_INVALIDARG;
    // Copied by length; a null tag is written as empty text.
    const CComVariant vTag(CComBSTR(static_cast<int>(SysStringLen(bsTag)), bsTag ? bsTag : u""));
    if (CComPtr<IXMLDOMNode> spAttr = Select(pDoc, u"FDT/DtmDevice/@fdt:tag")) {
        const HRESULT hRes = spAttr->put_nodeValue(vTag);
        XT_CHECK(SUCCEEDED(hRes), "spAttr->put_nodeValue(vTemp)");
        return hRes;
    }
    // The attribute is made in the FDT data-types namespace: one made by its prefix alone would
    // be written with the prefix undeclared, and the child could not read its document.
    CComPtr<IXMLDOMNode> spDevice = Select(pDoc, kDevice);
    if (!XT_CHECK(spDevice, "spDevice")) return E_FAIL;
    CComPtr<IXMLDOMNode> spNew;
    HRESULT hRes = pDoc->createNode(CComVariant(static_cast<int>(NODE_ATTRIBUTE)), CComBSTR(u"fdt:tag"),
                                    CComBSTR(u"x-schema:FDTDataTypesSchema.xml"), &spNew);
    CComPtr<IXMLDOMNamedNodeMap> spAttributes;
    // Success with a null node is treated as a failure, so the calls below do not run on a null
    // pointer.
    if (SUCCEEDED(hRes)) hRes = spNew ? spNew->put_nodeValue(vTag) : E_FAIL;
    if (SUCCEEDED(hRes)) hRes = spDevice->get_attributes(&spAttributes);
    // The new attribute belongs to no element until this call, so a failure in an earlier step
    // leaves the device element unchanged.
    if (SUCCEEDED(hRes)) hRes = spAttributes ? spAttributes->setNamedItem(spNew, nullptr) : E_FAIL;
    XT_CHECK(SUCCEEDED(hRes), "xml_AddAttribute(spDoc, CComBSTR(\"FDT/DtmDevice\"), CComBSTR(\"fdt:tag\"), vTemp)");
    return hRes;
}
}  // namespace xt::channel
