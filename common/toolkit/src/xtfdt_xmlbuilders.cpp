// Building documents: attributes, elements and parsed fragments added to a document.
#include <functional>

#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"
#include "xtfdt_xmlcommon.h"
#include "xtfdt_xmlfunctions.h"

namespace {

// Steps 2 to 4 of adding an attribute: into the element's map, replacing one of the same name.
HRESULT AddAttributeTo(IXMLDOMDocument* pDoc, IXMLDOMNode* pNode, BSTR bsName, const VARIANT& vValue) {
    CComPtr<IXMLDOMNamedNodeMap> spNodeMap;
    HRESULT hRes = pNode->get_attributes(&spNodeMap);
    if (!XT_ASSERT_SUCCEEDED(hRes)) return hRes;
    // A node that can't carry attributes, such as a text node, answers S_FALSE with no map; that
    // passes the check above and is caught here.
    if (!XT_ASSERT(spNodeMap)) return E_FAIL;
    CComPtr<IXMLDOMAttribute> spAttr;
    hRes = pDoc->createAttribute(bsName, &spAttr);
    if (!XT_ASSERT_SUCCEEDED(hRes)) return hRes;
    if (!XT_ASSERT(spAttr)) return E_FAIL;
    hRes = spAttr->put_value(vValue);
    if (!XT_ASSERT_SUCCEEDED(hRes)) return hRes;
    // The null second argument declines the attribute that was replaced, so there is nothing to
    // release.
    hRes = spNodeMap->setNamedItem(spAttr, nullptr);
    if (!XT_ASSERT_SUCCEEDED(hRes)) return hRes;
    return S_OK;
}

// Steps 2 and 3 of adding an element in a namespace.
HRESULT AppendNewElement(IXMLDOMDocument* pDoc, IXMLDOMNode* pParentNode, BSTR bsElementName, BSTR bsNameSpace,
                         IXMLDOMNode** ppNode) {
    // Uses createNode because createElement takes no namespace. Anything but S_OK counts as
    // failure, and *ppNode is written only after the append succeeded, so callers must have set it
    // to null before.
    CComPtr<IXMLDOMNode> spNode;
    HRESULT hRes = pDoc->createNode(CComVariant(static_cast<int>(NODE_ELEMENT)), bsElementName, bsNameSpace, &spNode);
    if (!XT_ASSERT_S_OK(hRes)) return hRes;
    CComPtr<IXMLDOMNode> spAppended;
    hRes = pParentNode->appendChild(spNode, &spAppended);
    if (hRes == S_OK) *ppNode = spAppended.Detach();
    return hRes;
}

// Puts one element moved out of the fragment wrapper into its place; *placed gets the node in
// the target document.
using Placement = std::function<HRESULT(IXMLDOMNode* element, IXMLDOMNode** placed)>;

// Parses the wrapper <f ...>list</f> and moves each of its child elements by `place`.
HRESULT MoveFragmentList(BSTR bsFragmentList, BSTR bsNameSpace, bool insertion, const Placement& place,
                         IXMLDOMNode** ppNode) {
    // The wrapper gives the list the single root element that XML demands. Its elements are
    // detached one by one and handed to `place`, which alone decides where they go in the target
    // document.
    CComPtr<IXMLDOMDocument2> spDoc;
    HRESULT hRes = xt::xmlfn::CreateScratchDocument(spDoc);
    if (FAILED(hRes)) return hRes;
    // With namespace "urn:x" and list "<a/><b/>" the text becomes <f xmlns="urn:x" ><a/><b/></f>,
    // so a and b inherit the default namespace. With an empty namespace it is <f><a/><b/></f>.
    CComBSTR wrapper(SysStringLen(bsNameSpace) ? u"<f xmlns=\"" : u"<f>");
    if (SysStringLen(bsNameSpace)) {
        wrapper.AppendBSTR(bsNameSpace);
        wrapper.Append(u"\" >");
    }
    wrapper.AppendBSTR(bsFragmentList);
    if (FAILED(wrapper.Append(u"</f>"))) return E_OUTOFMEMORY;
    VARIANT_BOOL vbSuccess = VARIANT_FALSE;
    hRes = spDoc->loadXML(wrapper, &vbSuccess);
    // The two branches differ in the logged text and in strictness: insertion accepts any nonzero
    // value, appending only VARIANT_TRUE. Neither ends the function; the selection below decides
    // what happens next.
    if (insertion) XT_CHECK(VARIANT_FALSE != vbSuccess, "((VARIANT_BOOL)0) != vbSuccess");
    else XT_CHECK(VARIANT_TRUE == vbSuccess, "((VARIANT_BOOL)-1) == vbSuccess");
    XT_ASSERT_S_OK(hRes);

    CComPtr<IXMLDOMNodeList> spNodeList;
    // The * matches elements only, so text and comments standing between the list's elements are
    // left behind in the scratch document.
    hRes = spDoc->selectNodes(CComBSTR(u"//f/*"), &spNodeList);
    if (FAILED(hRes)) return hRes;
    LONG lCount = 0;
    hRes = spNodeList->get_length(&lCount);
    if (!XT_CHECK(SUCCEEDED(hRes), "spNodeList->get_length(&lCount)")) return hRes;
    // Stays the result when the loop doesn't run, so a list without elements is reported as a
    // failure.
    hRes = E_FAIL;  // nothing selected
    for (LONG lInd = 0; lInd < lCount; ++lInd) {
        CComPtr<IXMLDOMNode> spChildNode, spTempParent, spOldChild, spPlaced;
        hRes = spNodeList->get_item(lInd, &spChildNode);
        if (!XT_CHECK(SUCCEEDED(hRes), "spNodeList->get_item(lInd, &spChildNode)")) return hRes;
        hRes = spChildNode->get_parentNode(&spTempParent);
        if (!XT_CHECK(SUCCEEDED(hRes), "spChildNode->get_parentNode(&spTempParent)")) return hRes;
        // The node is taken out of the scratch tree before it is placed. The index keeps rising
        // while nodes leave, so the walk relies on the list still holding its whole selection.
        hRes = spTempParent->removeChild(spChildNode, &spOldChild);
        if (!XT_CHECK(SUCCEEDED(hRes), "spTempParent->removeChild(spChildNode, &spOldChild)")) return hRes;
        hRes = place(spOldChild, &spPlaced);
        // The caller gets one reference, to the element placed last: with three elements placed,
        // the references to the first two are released again here.
        if (hRes == S_OK) {
            if (*ppNode) (*ppNode)->Release();
            *ppNode = nullptr;
            hRes = spPlaced.QueryInterface(ppNode);
        }
    }
    return hRes;
}

// The checks the three fragment-list functions share, in their order.
HRESULT CheckFragmentListArguments(IXMLDOMNode** ppNode, IXMLDOMDocument* pParentDoc, IXMLDOMNode* pTarget,
                                   bool sibling, BSTR bsFragmentList, BSTR bsNameSpace) {
    // Checked first because *ppNode has to be null before any later check can return;
    // MoveFragmentList releases whatever non-null node it finds there.
    if (!XT_ASSERT(ppNode != 0)) return E_POINTER;
    *ppNode = nullptr;
    if (!XT_ASSERT(pParentDoc != 0)) return E_POINTER;
    if (sibling ? !XT_CHECK(pTarget != 0, "pSibblingNode != 0") : !XT_CHECK(pTarget != 0, "pParentNode != 0"))
        return E_POINTER;
    // SysStringLen gives 0 for null as well, so this refuses both null and empty lists. The
    // namespace below must be non-null but may be empty, which means a wrapper without xmlns.
    if (!XT_ASSERT(SysStringLen(bsFragmentList) != 0)) return E_INVALIDARG;
    if (!XT_ASSERT(0 != bsNameSpace)) return E_INVALIDARG;
    return S_OK;
}

// Inserts next to the sibling inside its parent: in front of `before`, or at the end for null.
HRESULT InsertIntoParentOf(IXMLDOMNode* sibling, IXMLDOMNode* element, IXMLDOMNode* before, IXMLDOMNode** placed) {
    // The parent is looked up anew for each element. A sibling without a parent, such as a
    // detached node, gives E_FAIL.
    CComPtr<IXMLDOMNode> parent;
    const HRESULT hRes = sibling->get_parentNode(&parent);
    if (FAILED(hRes)) return hRes;
    if (!parent) return E_FAIL;
    if (!before) return parent->appendChild(element, placed);
    // insertBefore takes its reference node as a VARIANT, hence the cast to IUnknown. The
    // reference must be a child of this same parent.
    return parent->insertBefore(element, CComVariant(static_cast<IUnknown*>(before)), placed);
}

}  // namespace

// A null node is refused without a log line, unlike a null document.
HRESULT xml_AddAttribute(IXMLDOMDocument* pDoc, IXMLDOMNode* pNode, BSTR bsName, VARIANT vValue) {
    if (!XT_ASSERT(0 != pDoc)) return E_POINTER;
    if (!pNode) return E_POINTER;
    return AddAttributeTo(pDoc, pNode, bsName, vValue);
}

HRESULT xml_AddAttribute(IXMLDOMDocument* pDoc, BSTR bsPath, BSTR bsName, VARIANT vValue) {
    if (!XT_ASSERT(0 != pDoc)) return E_POINTER;
    CComPtr<IXMLDOMNode> spNode;
    const HRESULT hRes = pDoc->selectSingleNode(bsPath, &spNode);
    if (!XT_ASSERT_SUCCEEDED(hRes)) return hRes;
    // A path that selects nothing returns S_FALSE, which passes the check above, so the pointer
    // itself must be tested.
    if (!XT_ASSERT(spNode)) return E_FAIL;
    return AddAttributeTo(pDoc, spNode, bsName, vValue);
}

// *ppNode is null on every failure after the first check. On success the caller owns the reference
// to the appended element.
HRESULT xml_AddElement(IXMLDOMDocument* pDoc, IXMLDOMNode* pParentNode, BSTR bsElementName, BSTR bsNameSpace,
                       IXMLDOMNode** ppNode) {
    if (!XT_ASSERT(ppNode != 0)) return E_POINTER;
    *ppNode = nullptr;
    if (!XT_ASSERT(pDoc != 0)) return E_POINTER;
    if (!XT_ASSERT(pParentNode != 0)) return E_POINTER;
    if (!XT_ASSERT(SysStringLen(bsElementName) != 0)) return E_INVALIDARG;
    if (!XT_ASSERT(0 != bsNameSpace)) return E_INVALIDARG;
    return AppendNewElement(pDoc, pParentNode, bsElementName, bsNameSpace, ppNode);
}

HRESULT xml_AddElement(IXMLDOMDocument* pDoc, BSTR bsPath, BSTR bsElementName, BSTR bsNameSpace, IXMLDOMNode** ppNode) {
    if (!XT_ASSERT(ppNode != 0)) return E_POINTER;
    *ppNode = nullptr;
    if (!XT_ASSERT(pDoc != 0)) return E_POINTER;
    if (!XT_ASSERT(SysStringLen(bsElementName) != 0)) return E_INVALIDARG;
    if (!XT_ASSERT(0 != bsPath)) return E_INVALIDARG;
    if (!XT_ASSERT(0 != bsNameSpace)) return E_INVALIDARG;
    CComPtr<IXMLDOMNode> spParent;
    const HRESULT hRes = pDoc->selectSingleNode(bsPath, &spParent);
    // A path without a match gives S_FALSE, which is returned as it is with *ppNode null; callers
    // should compare with S_OK or test the node.
    if (!XT_ASSERT_S_OK(hRes)) return hRes;
    return AppendNewElement(pDoc, spParent, bsElementName, bsNameSpace, ppNode);
}

// Creates the element through createElement, so without a namespace argument. Here a path without
// a match becomes E_FAIL, unlike in the overload that takes a namespace.
HRESULT xml_AddElement(IXMLDOMDocument* pDoc, BSTR bsPath, BSTR bsElementName, IXMLDOMNode** ppNode) {
    if (!XT_ASSERT(0 != pDoc)) return E_POINTER;
    if (!XT_CHECK(0 != ppNode, "0 != pNode")) return E_POINTER;
    *ppNode = nullptr;
    CComPtr<IXMLDOMNode> spNode;
    HRESULT hRes = pDoc->selectSingleNode(bsPath, &spNode);
    if (!XT_ASSERT_SUCCEEDED(hRes)) return hRes;
    if (!XT_ASSERT(spNode)) return E_FAIL;
    CComPtr<IXMLDOMElement> spElem;
    hRes = pDoc->createElement(bsElementName, &spElem);
    if (!XT_ASSERT_SUCCEEDED(hRes)) return hRes;
    if (!XT_ASSERT(spElem)) return E_FAIL;
    hRes = spNode->appendChild(spElem, ppNode);
    if (!XT_ASSERT_SUCCEEDED(hRes)) return hRes;
    if (!XT_CHECK(0 != *ppNode, "0 != *pNode")) return E_FAIL;
    return S_OK;
}

// Parses the fragment as a document of its own, so it needs exactly one root element. The
// namespace is not applied to it: the element keeps what the fragment itself declares.
HRESULT xml_AppendFragment(IXMLDOMDocument* pDoc, IXMLDOMNode* pParentNode, BSTR bsFragment, BSTR bsNameSpace,
                           IXMLDOMNode** ppNode) {
    if (!XT_ASSERT(ppNode != 0)) return E_POINTER;
    *ppNode = nullptr;
    if (!XT_ASSERT(pDoc != 0)) return E_POINTER;
    if (!XT_ASSERT(pParentNode != 0)) return E_POINTER;
    if (!XT_ASSERT(SysStringLen(bsFragment) != 0)) return E_INVALIDARG;
    if (!XT_ASSERT(0 != bsNameSpace)) return E_INVALIDARG;
    CComPtr<IXMLDOMDocument2> spDoc;
    HRESULT hRes = xt::xmlfn::CreateScratchDocument(spDoc);
    if (FAILED(hRes)) return hRes;
    VARIANT_BOOL vbSuccess = VARIANT_FALSE;
    hRes = spDoc->loadXML(bsFragment, &vbSuccess);
    XT_CHECK(VARIANT_TRUE == vbSuccess, "((VARIANT_BOOL)-1) == vbSuccess");
    XT_ASSERT_S_OK(hRes);
    // Only the document's first child is moved, so the fragment has to begin with its element; a
    // leading comment would be taken in its place.
    CComPtr<IXMLDOMNode> spFirst, spOld, spAppended;
    // A document left empty by a failed parse has no first child and ends here with E_FAIL, since
    // the checks above only log.
    if (spDoc->get_firstChild(&spFirst) != S_OK || !spFirst) return E_FAIL;
    hRes = spDoc->removeChild(spFirst, &spOld);
    if (FAILED(hRes)) return hRes;
    hRes = pParentNode->appendChild(spOld, &spAppended);
    if (hRes != S_OK) return hRes;
    return spAppended.QueryInterface(ppNode);
}

// Each element goes to the end of the parent's children, so the list keeps its order and *ppNode
// is its last element.
HRESULT xml_AppendFragmentList(IXMLDOMDocument* pParentDoc, IXMLDOMNode* pParentNode, BSTR bsFragmentList,
                               BSTR bsNameSpace, IXMLDOMNode** ppNode) {
    const HRESULT hRes =
        CheckFragmentListArguments(ppNode, pParentDoc, pParentNode, false, bsFragmentList, bsNameSpace);
    if (hRes != S_OK) return hRes;
    return MoveFragmentList(
        bsFragmentList, bsNameSpace, false,
        [&](IXMLDOMNode* element, IXMLDOMNode** placed) { return pParentNode->appendChild(element, placed); },
        ppNode);
}

HRESULT xml_InsertFragmentListBefore(IXMLDOMDocument* pParentDoc, IXMLDOMNode* pSibblingNode, BSTR bsFragmentList,
                                     BSTR bsNameSpace, IXMLDOMNode** ppNode) {
    const HRESULT hRes =
        CheckFragmentListArguments(ppNode, pParentDoc, pSibblingNode, true, bsFragmentList, bsNameSpace);
    if (hRes != S_OK) return hRes;
    return MoveFragmentList(
        bsFragmentList, bsNameSpace, true,
        [&](IXMLDOMNode* element, IXMLDOMNode** placed) {
            // The sibling is both the way to the parent and the fixed reference. Inserting a, b
            // before S gives a S, then a b S, so the list keeps its order.
            return InsertIntoParentOf(pSibblingNode, element, pSibblingNode, placed);
        },
        ppNode);
}

HRESULT xml_InsertFragmentListAfter(IXMLDOMDocument* pParentDoc, IXMLDOMNode* pSibblingNode, BSTR bsFragmentList,
                                    BSTR bsNameSpace, IXMLDOMNode** ppNode) {
    const HRESULT hRes =
        CheckFragmentListArguments(ppNode, pParentDoc, pSibblingNode, true, bsFragmentList, bsNameSpace);
    if (hRes != S_OK) return hRes;
    return MoveFragmentList(
        bsFragmentList, bsNameSpace, true,
        [&](IXMLDOMNode* element, IXMLDOMNode** placed) {
            CComPtr<IXMLDOMNode> next;  // the node behind the sibling at this moment
            const HRESULT found = pSibblingNode->get_nextSibling(&next);
            if (FAILED(found)) return found;
            // The neighbour is asked for again per element. With S T and the list a, b, first a
            // goes before T (S a T), then b before a (S b a T): the list ends up reversed, and
            // *ppNode is b, directly behind S. When S is the last child, next is null and the
            // element is appended.
            return InsertIntoParentOf(pSibblingNode, element, next, placed);
        },
        ppNode);
}
