// The translation part's helpers that do not depend on the object it belongs to.
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "platform/xml/dom.h"
#include "xtfdt_ixtfdttranslationimpl.h"

namespace xt::translation {

// Returns an empty string when the root element is the expected one, otherwise a sentence to show.
// The name comparison is exact, so a root called Localization is reported as a fault.
std::string StructureFault(IXMLDOMDocument* pDoc) {
    CComPtr<IXMLDOMElement> spRoot;
    if (!pDoc || FAILED(pDoc->get_documentElement(&spRoot)) || !spRoot) return "The document has no element.";
    CComBSTR bsName;
    spRoot->get_nodeName(&bsName);
    if (bsName.View() == u"localization") return {};
    return "The document element is \"" + xt::Utf16ToAnsi(bsName.View()) + "\", not \"localization\".";
}

// Replaces each %d by the number and each %% by a single percent sign; other text stays as it is.
// With id 12, "a%d/50%%/%s" becomes "a12/50%/%s", and an id of 0xFFFFFFFF is written as -1.
std::u16string WithFunctionId(std::u16string_view fragment, DWORD dwFunctionId) {
    // "%d" of the id as the printf form wrote it: a signed 32-bit decimal number.
    const std::string number = std::to_string(static_cast<std::int32_t>(dwFunctionId));
    std::u16string text;
    text.reserve(fragment.size());
    for (std::size_t i = 0; i < fragment.size(); ++i) {
        // The length check lets a percent sign at the very end be copied as ordinary text without
        // reading past the fragment.
        if (fragment[i] == u'%' && i + 1 < fragment.size()) {
            if (fragment[i + 1] == u'd') {
                text.append(number.begin(), number.end());
                ++i;
                continue;
            }
            // Both characters are consumed together, so "%%d" yields the literal "%d" and not the
            // number.
            if (fragment[i + 1] == u'%') {
                text.push_back(u'%');
                ++i;
                continue;
            }
        }
        text.push_back(fragment[i]);
    }
    return text;
}

// Reads the bytes unchanged, without any code page conversion. *pText is replaced only when the
// whole file has been read.
HRESULT ReadAnsiFile(const std::string& linuxPath, std::string* pText) {
    if (!pText) return E_POINTER;
    std::error_code ec;
    // A missing path and a directory are both refused here. The error_code overloads are used so
    // that a file system failure comes back as a result and not as an exception.
    if (!std::filesystem::is_regular_file(linuxPath, ec)) return E_FAIL;
    std::ifstream in(linuxPath, std::ios::binary);
    if (!in) return E_FAIL;
    const std::uintmax_t size = std::filesystem::file_size(linuxPath, ec);
    if (ec) return E_FAIL;
    // A fragment larger than any document the parser takes is not read into memory at all.
    if (size > xt::xml::kMaxBytes) return E_OUTOFMEMORY;
    std::string text;
    try {
        text.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // The file may have shrunk since its size was taken; a short read is an error, not a shorter
    // text. An empty file reads zero of zero bytes and succeeds.
    if (static_cast<std::uintmax_t>(in.gcount()) != size) return E_UNEXPECTED;
    *pText = std::move(text);
    return S_OK;
}

// Looks through the locale elements under path and returns the text of the first one whose code
// equals bsCode. No match is S_FALSE with a null text and pvbFound false, so a caller that tests
// only for failure must also look at the flag.
HRESULT LocaleText(IXMLDOMNode* pContext, std::u16string_view path, BSTR bsCodeStep, BSTR bsCode, BSTR* pbsText,
                   VARIANT_BOOL* pvbFound) {
    if (!pContext || !pbsText || !pvbFound) return E_POINTER;
    *pbsText = nullptr;
    *pvbFound = VARIANT_FALSE;
    // The code comes from the translation file: it is compared here, never written into the
    // selection path, so no code can change what the path selects.
    std::u16string localePath(path);
    localePath += u"/locale";
    CComPtr<IXMLDOMNodeList> spLocales;
    HRESULT hRes = pContext->selectNodes(CComBSTR(static_cast<int>(localePath.size()), localePath.data()), &spLocales);
    if (FAILED(hRes)) return hRes;
    if (!spLocales) return S_FALSE;
    // The length comes from the BSTR itself, and a null code is compared as an empty text.
    const std::u16string_view wanted(bsCode ? bsCode : u"", SysStringLen(bsCode));
    // Release runs after every round, also after a continue, so that the pointer is empty before
    // nextNode stores the next element in it.
    for (CComPtr<IXMLDOMNode> spLocale; spLocales->nextNode(&spLocale) == S_OK && spLocale; spLocale.Release()) {
        CComPtr<IXMLDOMNode> spCode;
        // bsCodeStep is relative to the locale element. An element without a code, or with an
        // unreadable one, is skipped and does not end the search.
        if (spLocale->selectSingleNode(bsCodeStep, &spCode) != S_OK || !spCode) continue;
        CComBSTR bsValue;
        if (FAILED(spCode->get_text(&bsValue)) || bsValue.View() != wanted) continue;
        hRes = spLocale->get_text(pbsText);
        if (FAILED(hRes)) return hRes;
        *pvbFound = VARIANT_TRUE;
        return S_OK;
    }
    return S_FALSE;
}

// Parses the text into a new document of its own, which the caller owns. On failure *ppCopy is
// null.
HRESULT ParseCopy(BSTR bsXml, IXMLDOMDocument2** ppCopy) {
    if (!ppCopy) return E_POINTER;
    *ppCopy = nullptr;
    CComPtr<IXMLDOMDocument2> spCopy;
    HRESULT hRes = xt::CreateMsxmlObject(CLSID_DOMDocument, IXMLDOMDocument2::iid, reinterpret_cast<void**>(&spCopy));
    if (FAILED(hRes) || !spCopy) return FAILED(hRes) ? hRes : E_FAIL;
    VARIANT_BOOL vbLoaded = VARIANT_FALSE;
    hRes = spCopy->loadXML(bsXml, &vbLoaded);
    // loadXML reports malformed text through the flag and a result that is not a failure code, so
    // both have to be tested.
    if (FAILED(hRes) || !vbLoaded) return E_FAIL;
    *ppCopy = spCopy.Detach();
    return S_OK;
}

}  // namespace xt::translation
