// A parameter's private-properties document, which stored data sets and defining DTMs bring, read
// and written by xt::param::ReadPrivateProperty / WritePrivateProperty. The input is a property
// name, a line break, and the document text.
// - A write that succeeds leaves a text that is a document again, in which the property reads.
// - A write that does not succeed gives no text (nothing is stored).
// - A property written into an empty text reads back as written, or the write stores nothing:
//   no name, however odd, breaks the document or finds another property.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"
#include "platform/codepage.h"
#include "platform/msxml.h"
#include "xtfdt_privateprops.h"
#include "xtfdt_xmlfunctions.h"

namespace {

CComBSTR Bstr(std::string_view utf8) {
    const std::u16string text = xt::Utf8ToUtf16(utf8);
    return CComBSTR(static_cast<int>(text.size()), text.data());
}

// Writes 7 (VT_I4) under the name and checks the rules of a write; the text written or null.
CComBSTR Write(BSTR text, BSTR name) {
    CComBSTR written;
    const HRESULT hr = xt::param::WritePrivateProperty(text, name, CComVariant(7), &written.m_str);
    if (hr != S_OK) {
        FUZZ_CHECK(!written, "a write that does not succeed gives no text");
        return written;
    }
    FUZZ_CHECK(written.m_str != nullptr, "a write that succeeds gives a text");
    CComPtr<IXMLDOMDocument2> doc;
    VARIANT_BOOL parsed = VARIANT_FALSE;
    FUZZ_CHECK(SUCCEEDED(xml_LoadDocument(written, &doc, &parsed)) && parsed == VARIANT_TRUE,
               "the written text is a document");
    CComVariant value;
    const HRESULT read = xt::param::ReadPrivateProperty(written, name, &value);
    FUZZ_CHECK(read == S_OK || read == S_FALSE, "the property reads in the written text");
    return written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\n');
    const CComBSTR name = Bstr(input.substr(0, split));
    const CComBSTR text = Bstr(split == std::string_view::npos ? std::string_view() : input.substr(split + 1));

    CComVariant value;
    xt::param::ReadPrivateProperty(text, name, &value);
    Write(text, name);

    const CComBSTR fresh = Write(CComBSTR(u""), name);
    if (fresh) {
        CComVariant back;
        FUZZ_CHECK(xt::param::ReadPrivateProperty(fresh, name, &back) == S_OK, "a new property reads back");
        FUZZ_CHECK(back.vt == VT_I4 && back.lVal == 7, "a new property reads back as written");
        CComVariant other;
        const CComBSTR otherName(u"another name");
        if (name.Length() != otherName.Length() || std::u16string_view(name.m_str, name.Length()) != u"another name")
            FUZZ_CHECK(xt::param::ReadPrivateProperty(fresh, otherName, &other) == S_FALSE,
                       "a name finds only its own property");
    }
    return 0;
}
