// The translation document of a DTM and its look-ups (IxtFdtTranslation): the languages the
// document offers, the selected language, and the text of an element in that language. A
// translated text is the content of the element's `locale` child whose "code" attribute is the
// selected language's code; a text the document lacks is simply not translated and the caller
// keeps its own.
//
// T is the object the part belongs to (a DTM class built on the DTM base). Required of T:
//   void OnError(const char* format, ...);          the object's error report
//   HRESULT LoadXMLDocument(BSTR, IXMLDOMDocument2**, VARIANT_BOOL*);   its XML handler, and
//   HRESULT GetParseError(IXMLDOMDocument*, BSTR*);                     the parser's text
//
// Threads: the frame's threads, the DTM thread and user interfaces ask at the same time. A DOM
// document is used by one thread at a time, so every use of the translation document, and the
// selected code, is under m_TranslationLock. The lock is never held while the object or anyone
// else is called: texts and nodes leave it as copies.
#pragma once

#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"
#include "platform/codepage.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/format.h"
#include "platform/msxml.h"
#include "platform/paths.h"
#include "xtfdt_defines.h"
#include "xtfdt_fdt.h"
#include "xtfdt_tracelog.h"
#include "xtfdt_xmlfunctions.h"

namespace xt::translation {
// Why a parsed document cannot be a translation document ("" when it can): its document element
// must be `localization`, or no look-up would ever find a text in it.
std::string StructureFault(IXMLDOMDocument* pDoc);

// A function's translation fragment as the function's own text: every "%d" becomes the function
// id (decimal, as a signed 32-bit number), every "%%" a single "%", and every other character
// stays as it is, so no other "%" sequence can read an argument that is not there.
std::u16string WithFunctionId(std::u16string_view fragment, DWORD dwFunctionId);

// The whole file as 8-bit text (Windows-1252). E_FAIL when it cannot be opened, E_OUTOFMEMORY
// when it does not fit in memory, E_UNEXPECTED when it reads short.
HRESULT ReadAnsiFile(const std::string& linuxPath, std::string* pText);

// The text of the first `locale` child whose code attribute (step bsCodeStep, "@code") equals
// bsCode, among the children of the nodes bsPath selects below pContext. S_OK with the text and
// *pvbFound true, S_FALSE when there is none, the selection's failure for a malformed path.
HRESULT LocaleText(IXMLDOMNode* pContext, std::u16string_view path, BSTR bsCodeStep, BSTR bsCode, BSTR* pbsText,
                   VARIANT_BOOL* pvbFound);

// A new document parsed from a document's text (without schemas): a private copy whose readers
// need no lock.
HRESULT ParseCopy(BSTR bsXml, IXMLDOMDocument2** ppCopy);
}  // namespace xt::translation

template <class T, const CLSID* pClsid>
class IxtFdtTranslationImpl : public xt::ComClass<xt::Dual<IxtFdtTranslation>> {
public:
    // ---- IxtFdtTranslation ----

    HRESULT TranslateString(BSTR bsPath, BSTR* pbsOutString, VARIANT_BOOL* pvbTranslated) override {
        if (!XT_ASSERT(0 != pbsOutString)) return E_INVALIDARG;
        if (!XT_ASSERT(0 != pvbTranslated)) return E_INVALIDARG;
        *pvbTranslated = VARIANT_FALSE;
        *pbsOutString = nullptr;
        if (!XT_ASSERT(0 != bsPath)) return E_INVALIDARG;
        std::lock_guard<std::mutex> hold(m_TranslationLock);
        if (!XT_ASSERT(m_spTranslationDoc)) return E_FAIL;
        if (m_bsLanguageCode.Length() == 0) return S_FALSE;
        const HRESULT hRes = LocaleTextLocked(m_bsLanguageCode, bsPath, pbsOutString, pvbTranslated);
        if (FAILED(hRes)) return hRes;
        return *pvbTranslated ? S_OK : S_FALSE;
    }

    HRESULT GetSupportedLanguageCount(LONG* pnCount) override {
        if (!XT_ASSERT(0 != pnCount)) return E_POINTER;
        *pnCount = 0;
        std::lock_guard<std::mutex> hold(m_TranslationLock);
        if (!m_spTranslationDoc) return S_FALSE;
        CComPtr<IXMLDOMNodeList> spNodeList;
        HRESULT hRes = m_spTranslationDoc->selectNodes(LanguagesWithLcid(), &spNodeList);
        if (!XT_CHECK(SUCCEEDED(hRes) && spNodeList, "spNodeList")) return FAILED(hRes) ? hRes : E_FAIL;
        return spNodeList->get_length(pnCount);
    }

    HRESULT GetSupportedLanguageByIndex(LONG nIndex, DWORD* plcidLanguage) override {
        if (!XT_ASSERT(0 != plcidLanguage)) return E_POINTER;
        std::lock_guard<std::mutex> hold(m_TranslationLock);
        if (!m_spTranslationDoc) return S_FALSE;
        CComPtr<IXMLDOMNodeList> spNodeList;
        HRESULT hRes = m_spTranslationDoc->selectNodes(LanguagesWithLcid(), &spNodeList);
        if (!XT_CHECK(SUCCEEDED(hRes) && spNodeList, "spNodeList")) return E_FAIL;
        LONG nLanguages = 0;
        spNodeList->get_length(&nLanguages);
        if (!XT_ASSERT(nIndex >= 0) || !XT_ASSERT(nIndex < nLanguages)) return E_FAIL;
        CComPtr<IXMLDOMNode> spLanguage;
        hRes = spNodeList->get_item(nIndex, &spLanguage);
        if (!XT_CHECK(SUCCEEDED(hRes) && spLanguage, "spLcidNode")) return E_FAIL;
        CComVariant vLcid;
        if (FAILED(xml_GetParam(spLanguage, m_bsLcidStep, &vLcid, VT_UI4))) return E_FAIL;
        *plcidLanguage = vLcid.ulVal;
        return S_OK;
    }

    HRESULT SelectLanguage(DWORD lcid, VARIANT_BOOL* pvbSuccess) override {
        if (!XT_ASSERT(0 != pvbSuccess)) return E_POINTER;
        *pvbSuccess = VARIANT_FALSE;
        std::lock_guard<std::mutex> hold(m_TranslationLock);
        if (!XT_ASSERT(m_spTranslationDoc)) return E_FAIL;
        // The id is a number, so the selection path cannot be changed by it.
        const std::u16string path = xt::StringFormatW(u"%s[%s = \"%lu\"]", m_bsLanguagesPath.m_str,
                                                      m_bsLcidStep.m_str, static_cast<unsigned long>(lcid));
        CComPtr<IXMLDOMNode> spLanguage;
        HRESULT hRes = m_spTranslationDoc->selectSingleNode(CComBSTR(path.c_str()), &spLanguage);
        if (FAILED(hRes)) return hRes;
        if (!spLanguage) return S_FALSE;
        CComPtr<IXMLDOMNode> spCodeNode;
        hRes = spLanguage->selectSingleNode(m_bsCodeStep, &spCodeNode);
        if (!XT_CHECK(SUCCEEDED(hRes) && spCodeNode, "(((HRESULT)(hRes)) >= 0) && (spCodeNode)")) return S_FALSE;
        CComVariant vTemp;
        hRes = spCodeNode->get_nodeValue(&vTemp);
        if (FAILED(hRes)) return hRes;
        if (!XT_CHECK(VT_BSTR == vTemp.vt, "VT_BSTR == vTemp.vt")) return E_FAIL;
        m_bsLanguageCode.Attach(vTemp.bstrVal);
        vTemp.vt = VT_EMPTY;
        *pvbSuccess = VARIANT_TRUE;
        return S_OK;
    }

    // Parses the text into a new document without schemas and makes it the translation
    // document; the selected code stays. A text that is not a translation document is reported
    // and changes nothing.
    HRESULT SetLanguageDocument(BSTR bsXml, VARIANT_BOOL* pvbSuccess) override {
        XT_TRACE_FUNCTION("IxtFdtTranslationImpl::SetLanguageDocument()");
        if (!XT_ASSERT(0 != pvbSuccess)) return E_POINTER;
        *pvbSuccess = VARIANT_FALSE;
        CComPtr<IXMLDOMDocument2> spDoc;
        HRESULT hRes = xt::CreateMsxmlObject(CLSID_DOMDocument, IXMLDOMDocument2::iid, reinterpret_cast<void**>(&spDoc));
        if (FAILED(hRes) || !spDoc) return FAILED(hRes) ? hRes : E_FAIL;
        VARIANT_BOOL vbLoaded = VARIANT_FALSE;
        CComBSTR bsEmpty(u"");
        hRes = spDoc->loadXML(bsXml ? bsXml : bsEmpty.m_str, &vbLoaded);
        std::string refusal;
        if (FAILED(hRes) || !vbLoaded) {
            CComBSTR bsError;
            Owner().GetParseError(spDoc, &bsError);
            refusal = xt::Utf16ToAnsi(bsError.View());
        } else {
            refusal = xt::translation::StructureFault(spDoc);
        }
        if (!refusal.empty() || FAILED(hRes) || !vbLoaded) {
            Owner().OnError("Invalid translation file:\r\n%s", refusal.c_str());
            return E_FAIL;
        }
        {
            std::lock_guard<std::mutex> hold(m_TranslationLock);
            m_spTranslationDoc = spDoc;
        }
        *pvbSuccess = VARIANT_TRUE;
        return S_OK;
    }

    HRESULT ValidatePath(BSTR bsPath, VARIANT_BOOL* pvbValid) override {
        if (!XT_ASSERT(0 != pvbValid)) return E_POINTER;
        *pvbValid = VARIANT_FALSE;
        if (!XT_ASSERT(0 != bsPath)) return E_INVALIDARG;
        std::lock_guard<std::mutex> hold(m_TranslationLock);
        if (!XT_ASSERT(m_spTranslationDoc)) return E_FAIL;
        CComPtr<IXMLDOMNode> spNode;
        const HRESULT hRes = m_spTranslationDoc->selectSingleNode(bsPath, &spNode);
        if (FAILED(hRes)) return hRes;
        if (!spNode) return S_FALSE;
        *pvbValid = VARIANT_TRUE;
        return S_OK;
    }

    // ---- own virtual operations ----

    virtual ~IxtFdtTranslationImpl() = default;

    // Merges a function's translation fragment file into the document: its Function element
    // goes to the document's FunctionList, its ActiveX element to the ActiveXList.
    virtual HRESULT MergeFunctionTranslation(DWORD dwFunctionId, LPCWSTR pwcFilePath) {
        XT_TRACE_FUNCTION("IxtFdtTranslationImpl::MergeFunctionTranslation()");
        {
            std::lock_guard<std::mutex> hold(m_TranslationLock);
            if (!XT_ASSERT(m_spTranslationDoc)) return E_FAIL;
        }
        if (!XT_ASSERT(0 != pwcFilePath)) return E_INVALIDARG;
        std::string ansi;
        HRESULT hRes = xt::translation::ReadAnsiFile(xt::ToLinuxPath(xt::Utf16ToUtf8(pwcFilePath)), &ansi);
        if (FAILED(hRes)) return hRes;
        const std::u16string text = xt::translation::WithFunctionId(xt::AnsiToUtf16(ansi), dwFunctionId);
        CComBSTR bsFragment(static_cast<int>(text.size()), text.data());
        CComPtr<IXMLDOMDocument2> spFragment;
        VARIANT_BOOL vbLoaded = VARIANT_FALSE;
        hRes = Owner().LoadXMLDocument(bsFragment, &spFragment, &vbLoaded);
        if (FAILED(hRes)) return hRes;
        if (!XT_CHECK(VARIANT_FALSE != vbLoaded, "((VARIANT_BOOL)0) != vbRes") || !spFragment) return E_FAIL;
        std::lock_guard<std::mutex> hold(m_TranslationLock);
        hRes = MoveFirst(spFragment, u"//Function", u"//FunctionList");
        if (SUCCEEDED(hRes)) hRes = MoveFirst(spFragment, u"//ActiveX", u"//ActiveXList");
        return FAILED(hRes) ? hRes : S_OK;
    }

    // ---- own operations ----

    // Copies of the selected language's code and of the code attribute's step; the caller owns
    // them.
    HRESULT Translation_GetLanguage(BSTR* pbsLanguageCode, BSTR* pbsLanguageCodeName) {
        if (!XT_ASSERT(0 != pbsLanguageCode)) return E_POINTER;
        if (!XT_ASSERT(0 != pbsLanguageCodeName)) return E_POINTER;
        std::lock_guard<std::mutex> hold(m_TranslationLock);
        *pbsLanguageCode = m_bsLanguageCode.Copy();
        *pbsLanguageCodeName = m_bsCodeStep.Copy();
        return S_OK;
    }

    // The node (or the nodes) the path selects from the document, taken from a private copy of
    // the document so that the caller may read them on any thread.
    HRESULT Translation_GetSubNode(BSTR bsPath, IXMLDOMNode** ppNode) {
        if (!XT_ASSERT(0 != ppNode)) return E_POINTER;
        *ppNode = nullptr;
        CComPtr<IXMLDOMDocument2> spCopy;
        HRESULT hRes = DocumentCopy(&spCopy);
        if (FAILED(hRes)) return hRes;
        hRes = spCopy->selectSingleNode(bsPath, ppNode);
        if (FAILED(hRes)) return hRes;
        return *ppNode ? S_OK : E_FAIL;
    }
    HRESULT Translation_GetSubNodeList(BSTR bsPath, IXMLDOMNodeList** ppNodeList) {
        if (!XT_ASSERT(0 != ppNodeList)) return E_POINTER;
        *ppNodeList = nullptr;
        CComPtr<IXMLDOMDocument2> spCopy;
        HRESULT hRes = DocumentCopy(&spCopy);
        if (FAILED(hRes)) return hRes;
        hRes = spCopy->selectNodes(bsPath, ppNodeList);
        if (FAILED(hRes)) return hRes;
        return *ppNodeList ? S_OK : E_FAIL;
    }

    // The text of the element at bsPath in the language with code bsLanguageCode.
    HRESULT Translation_GetLocaleText(BSTR bsLanguageCode, BSTR bsPath, BSTR* pbsText, VARIANT_BOOL* pvbFound) {
        if (!XT_ASSERT(0 != pbsText)) return E_POINTER;
        if (!XT_ASSERT(0 != pvbFound)) return E_POINTER;
        *pbsText = nullptr;
        *pvbFound = VARIANT_FALSE;
        std::lock_guard<std::mutex> hold(m_TranslationLock);
        if (!XT_ASSERT(m_spTranslationDoc)) return E_FAIL;
        return LocaleTextLocked(bsLanguageCode, bsPath, pbsText, pvbFound);
    }

protected:
    IxtFdtTranslationImpl() = default;

    // A private copy of the translation document; E_FAIL without one.
    HRESULT DocumentCopy(IXMLDOMDocument2** ppCopy) {
        CComBSTR bsXml;
        {
            std::lock_guard<std::mutex> hold(m_TranslationLock);
            if (!XT_ASSERT(m_spTranslationDoc)) return E_FAIL;
            const HRESULT hRes = m_spTranslationDoc->get_xml(&bsXml);
            if (FAILED(hRes)) return hRes;
        }
        return xt::translation::ParseCopy(bsXml, ppCopy);
    }

    bool HasDocument() {
        std::lock_guard<std::mutex> hold(m_TranslationLock);
        return m_spTranslationDoc != nullptr;
    }

    // Members, in this order.
    CComBSTR m_bsLanguageCode;  // code of the selected language; empty until one is selected
    CComBSTR m_bsLcidStep{u"@lcid"};
    CComBSTR m_bsCodeStep{u"@code"};  // also handed out as the language code's name
    CComBSTR m_bsLanguagesPath{u"localization/general/languages/language"};
    CComPtr<IXMLDOMDocument2> m_spTranslationDoc;
    std::mutex m_TranslationLock;

private:
    T& Owner() { return static_cast<T&>(*this); }

    // "%s[%s]": the languages that have an id.
    CComBSTR LanguagesWithLcid() const {
        return CComBSTR(xt::StringFormatW(u"%s[%s]", m_bsLanguagesPath.m_str, m_bsLcidStep.m_str).c_str());
    }

    HRESULT LocaleTextLocked(BSTR bsCode, BSTR bsPath, BSTR* pbsText, VARIANT_BOOL* pvbFound) {
        return xt::translation::LocaleText(m_spTranslationDoc, std::u16string_view(bsPath, SysStringLen(bsPath)),
                                           m_bsCodeStep, bsCode, pbsText, pvbFound);
    }

    // Appends the fragment's first node at fromPath to the document's first node at toPath,
    // when both are there (under the lock).
    HRESULT MoveFirst(IXMLDOMDocument2* pFragment, const char16_t* fromPath, const char16_t* toPath) {
        CComPtr<IXMLDOMNode> spFrom;
        CComPtr<IXMLDOMNode> spTo;
        HRESULT hRes = pFragment->selectSingleNode(CComBSTR(fromPath), &spFrom);
        if (FAILED(hRes)) return hRes;
        hRes = m_spTranslationDoc->selectSingleNode(CComBSTR(toPath), &spTo);
        if (FAILED(hRes)) return hRes;
        if (!spFrom || !spTo) return S_OK;
        CComPtr<IXMLDOMNode> spAppended;
        return spTo->appendChild(spFrom, &spAppended);
    }
};
