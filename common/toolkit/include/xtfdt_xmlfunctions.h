// Free functions for reading values out of FDT documents and for building documents: typed
// getters by path below a node, builders of attributes, elements and fragments, a loader for
// documents that need no schema, the attribute-text escaper, and a scoped holder of another DTM
// borrowed from the frame's topology. Each checks its pointers first and writes an assertion
// line for each failed check.
#pragma once

#include "platform/ccombstr.h"
#include "platform/com_ptr.h"
#include "platform/module.h"
#include "platform/msxml.h"
#include "xtfdt_fdt.h"

// The value of the node that bsParam selects below pNode, as vt: text nodes and attributes give
// their text for VT_BSTR, every other vt starts from the node's typed value. E_FAIL when the
// path selects nothing.
HRESULT xml_GetParam(IXMLDOMNode* pNode, BSTR bsParam, VARIANT* vtRetValue, VARTYPE vt);
// Whether bsParam selects a node below pNode.
bool xml_ParamExists(IXMLDOMNode* pNode, BSTR bsParam);

// Mandatory values: E_FAIL, target unchanged, when the path selects nothing.
HRESULT GetXMLValue(BYTE* pValue, IXMLDOMNode* pNode, BSTR bsPath);
HRESULT GetXMLValue(LONG* pValue, IXMLDOMNode* pNode, BSTR bsPath);
HRESULT GetXMLValue(DWORD* pValue, IXMLDOMNode* pNode, BSTR bsPath);
HRESULT GetXMLValue(CComBSTR* pValue, IXMLDOMNode* pNode, BSTR bsPath);
// A BSTR target (also `&text` of a CComBSTR) holds null or a text the caller owns; a read frees
// that text and puts a copy the caller frees in its place.
HRESULT GetXMLValue(BSTR* pValue, IXMLDOMNode* pNode, BSTR bsPath);

// Optional values: S_OK with *pbValid false, target unchanged, when the path selects nothing.
HRESULT GetOptXMLValue(DWORD* pValue, bool* pbValid, IXMLDOMNode* pNode, BSTR bsPath);
HRESULT GetOptXMLValue(BYTE* pValue, bool* pbValid, IXMLDOMNode* pNode, BSTR bsPath);
HRESULT GetOptXMLValue(bool* pValue, bool* pbValid, IXMLDOMNode* pNode, BSTR bsPath);
HRESULT GetOptXMLValue(CComBSTR* pValue, bool* pbValid, IXMLDOMNode* pNode, BSTR bsPath);
HRESULT GetOptXMLValue(BSTR* pValue, bool* pbValid, IXMLDOMNode* pNode, BSTR bsPath);

// An optional text looked up at the node, then at each ancestor up to the document; S_FALSE with
// *pbValid false when none has it.
HRESULT GetOptXMLValueInherited(BSTR* pbsValue, bool* pbValid, IXMLDOMNode* pNode, BSTR bsPath);
// The concatenated text of the node bsPath selects (E_POINTER when none).
HRESULT xml_GetNodeText(IXMLDOMNode* pNode, BSTR bsPath, BSTR* pbsUtf8Text);

// Adds (or replaces) an attribute on an element, the value in the DOM's text form of vValue.
HRESULT xml_AddAttribute(IXMLDOMDocument* pDoc, IXMLDOMNode* pNode, BSTR bsName, VARIANT vValue);
HRESULT xml_AddAttribute(IXMLDOMDocument* pDoc, BSTR bsPath, BSTR bsName, VARIANT vValue);

// Appends a new element in a namespace under a node, or under the node bsPath selects (S_FALSE
// and *ppNode null when it selects nothing).
HRESULT xml_AddElement(IXMLDOMDocument* pDoc, IXMLDOMNode* pParentNode, BSTR bsElementName, BSTR bsNameSpace,
                       IXMLDOMNode** ppNode);
HRESULT xml_AddElement(IXMLDOMDocument* pDoc, BSTR bsPath, BSTR bsElementName, BSTR bsNameSpace, IXMLDOMNode** ppNode);
// Without namespace; E_FAIL when the path selects nothing.
HRESULT xml_AddElement(IXMLDOMDocument* pDoc, BSTR bsPath, BSTR bsElementName, IXMLDOMNode** ppNode);

// Parses bsFragment and moves its top node under pParentNode.
HRESULT xml_AppendFragment(IXMLDOMDocument* pDoc, IXMLDOMNode* pParentNode, BSTR bsFragment, BSTR bsNameSpace,
                           IXMLDOMNode** ppNode);
// Parses a sequence of elements (in bsNameSpace as default namespace when it is not empty) and
// moves each under pParentNode / in front of / behind pSibblingNode; *ppNode is the last moved.
// E_FAIL when the list holds no element.
HRESULT xml_AppendFragmentList(IXMLDOMDocument* pParentDoc, IXMLDOMNode* pParentNode, BSTR bsFragmentList,
                               BSTR bsNameSpace, IXMLDOMNode** ppNode);
HRESULT xml_InsertFragmentListBefore(IXMLDOMDocument* pParentDoc, IXMLDOMNode* pSibblingNode, BSTR bsFragmentList,
                                     BSTR bsNameSpace, IXMLDOMNode** ppNode);
// Each element goes directly behind the sibling, so several end up in reverse order.
HRESULT xml_InsertFragmentListAfter(IXMLDOMDocument* pParentDoc, IXMLDOMNode* pSibblingNode, BSTR bsFragmentList,
                                    BSTR bsNameSpace, IXMLDOMNode** ppNode);

// Parses a text into a new document without schemas: S_OK and the document even when the text
// does not parse (then *pvbResult is VARIANT_FALSE).
HRESULT xml_LoadDocument(BSTR bsXml, IXMLDOMDocument2** ppXmlDoc, VARIANT_BOOL* pvbResult);

// The text escaped for a double-quoted attribute value (", &, < and the characters XML does not
// keep as written become references). Escape outside text exactly once, where it enters a document.
HRESULT Text2XML(BSTR bsText, BSTR* pbsXmlText);

// The text of RT_HTML resource nResID of a module, read as ANSI text up to its first NUL byte.
// E_FAIL when the module has no such resource or its text is empty.
HRESULT LoadHtmlResource(WORD nResID, BSTR* pbsHtml, HINSTANCE hModule);

// Borrows the DTM object of a system tag from the frame's topology for the holder's life.
// Usable either way: users test m_spDtm.
class CDtmForSystemTag {
public:
    CDtmForSystemTag(IUnknown* pFrame, BSTR bsSystemTag);
    ~CDtmForSystemTag();
    CDtmForSystemTag(const CDtmForSystemTag&) = delete;
    CDtmForSystemTag& operator=(const CDtmForSystemTag&) = delete;

    CComPtr<IFdtTopology> m_spTopo;
    CComPtr<IUnknown> m_spDtm;

private:
    BSTR m_bsSystemTag = nullptr;
};
