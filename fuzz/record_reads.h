// Reading a record from a document twice, into a new record and into one that holds a value in
// every member, to state what a reader does to the record: on success every member it reads
// holds the same value in both; on a refusal the members it reached before the failure hold the
// same value in both (what they read), and every member after the first one left alone is left
// alone too (each holds what it held before the read).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

#include "fuzz_check.h"
#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"
#include "platform/codepage.h"
#include "platform/com_ptr.h"
#include "platform/msxml.h"
#include "xtfdt_xmlfunctions.h"

namespace xt::fuzz {

// The input's bytes as the document text (UTF-8).
inline CComBSTR DocumentText(const std::uint8_t* data, std::size_t size) {
    const std::u16string text = xt::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size));
    return CComBSTR(static_cast<int>(text.size()), text.data());
}

// A document as the toolkit loads one without schemas; a text that does not parse gives an empty
// document, which the readers must refuse.
inline CComPtr<IXMLDOMDocument2> LoadPlain(BSTR text) {
    CComPtr<IXMLDOMDocument2> doc;
    VARIANT_BOOL parsed = VARIANT_FALSE;
    FUZZ_CHECK(xml_LoadDocument(text, &doc, &parsed) == S_OK && doc, "a text loads into a document, parsed or not");
    return doc;
}

#ifdef XT_SCHEMA_DIR
// A document validated against schemas of the schema folder, as a channel loads the documents
// of device DTMs; null when the text does not parse or is not valid.
class ValidatingLoader {
public:
    explicit ValidatingLoader(std::initializer_list<const char*> schemas) {
        FUZZ_CHECK(CreateSchemaCache(&cache_) == S_OK, "a schema cache is made");
        for (const std::string name : schemas) {
            const HRESULT hr =
                cache_->add(CComBSTR(xt::Utf8ToUtf16("x-schema:" + name).c_str()),
                            CComVariant(xt::Utf8ToUtf16(std::string(XT_SCHEMA_DIR) + "/" + name).c_str()));
            FUZZ_CHECK(hr == S_OK, "the shipped schemas load");
        }
    }
    CComPtr<IXMLDOMDocument2> Load(BSTR text) const {
        CComPtr<IXMLDOMDocument2> doc;
        FUZZ_CHECK(CreateXmlDocument(&doc) == S_OK, "a document is made");
        FUZZ_CHECK(doc->putref_schemas(CComVariant(static_cast<IUnknown*>(cache_.p))) == S_OK, "the schemas are taken");
        VARIANT_BOOL ok = VARIANT_FALSE;
        if (doc->loadXML(text, &ok) != S_OK || ok != VARIANT_TRUE) return nullptr;
        return doc;
    }

private:
    CComPtr<IXMLDOMSchemaCollection> cache_;
};
#endif

// Member values as comparable texts.
inline std::string State(const CComBSTR& text) {
    if (!text.m_str) return "null";
    // Built front to back: g++ 12 wrongly warns of an overlap on a text prepended to a temporary.
    std::string quoted = "'";
    quoted += xt::Utf16ToUtf8(std::u16string_view(text.m_str, text.Length()));
    quoted += '\'';
    return quoted;
}
inline std::string State(bool value) { return value ? "true" : "false"; }
template <class Number>
    requires(std::is_integral_v<Number> && !std::is_same_v<Number, bool>)
std::string State(Number value) {
    return std::to_string(value);
}
// An optional value: what it means is its value when given, else nothing.
inline std::string Optional(bool valid, const std::string& value) { return valid ? value : "absent"; }

// One member of a record in the reader's order, its value as text, and for the value of an
// optional attribute the flag that says whether the document gave it (-1 for other members).
struct Member {
    std::string name;
    std::string value;
    int given = -1;
};
using Members = std::vector<Member>;

// An optional attribute: its flag, then its value (which a reader leaves as it was when the
// document does not give the attribute).
inline void AddOptional(Members& members, const std::string& name, bool given, std::string value) {
    members.push_back(Member{name + " given", State(given)});
    members.push_back(Member{name, std::move(value), given ? 1 : 0});
}

// The members of two records, a new one and one that held other values, before and after the
// same read: checks the rule of a refusal or of a success (see the top of this file).
inline void CheckReadOrder(const Members& newBefore, const Members& heldBefore, const Members& newAfter,
                           const Members& heldAfter, bool succeeded) {
    const std::size_t n = newBefore.size();
    FUZZ_CHECK(heldBefore.size() == n && newAfter.size() == n && heldAfter.size() == n, "the records list the same members");
    bool leftAlone = false;
    for (std::size_t i = 0; i < n; ++i) {
        // A member whose flag the read cleared in both was reached: the document did not give it.
        const bool notGiven = newAfter[i].given == 0 && heldAfter[i].given == 0;
        const bool read = notGiven || newAfter[i].value == heldAfter[i].value;
        const bool untouched = newAfter[i].value == newBefore[i].value && heldAfter[i].value == heldBefore[i].value;
        if (!read && !untouched) std::fprintf(stderr, "member %s: %s / %s\n", newAfter[i].name.c_str(),
                                               newAfter[i].value.c_str(), heldAfter[i].value.c_str());
        FUZZ_CHECK(read || untouched, "a member the reader reaches gets the same value whatever the record held");
        if (succeeded) continue;
        if (read && !untouched && leftAlone) std::fprintf(stderr, "member %s read after one left alone\n", newAfter[i].name.c_str());
        FUZZ_CHECK(!(read && !untouched && leftAlone), "a refusal reads no member after the one it stopped at");
        leftAlone = leftAlone || (untouched && !read);
    }
}

// Reads into a new record and into one that `fill` gave a value in every member; `members` lists a
// record's members in the reader's order, `read` runs the reader on a record. Checks the outcome
// and the read order; on success calls `succeeded` with the two records.
template <class Record, class Fill, class List, class Read, class Succeeded>
void CheckReads(Fill fill, List members, Read read, Succeeded succeeded) {
    Record fresh, held;
    fill(held);
    const Members newBefore = members(fresh), heldBefore = members(held);
    const HRESULT hr = read(fresh);
    const HRESULT heldHr = read(held);
    FUZZ_CHECK(hr == heldHr, "the outcome does not depend on what the record held");
    FUZZ_CHECK(hr == S_OK || FAILED(hr), "a reader succeeds with S_OK or refuses with a failure code");
    CheckReadOrder(newBefore, heldBefore, members(fresh), members(held), hr == S_OK);
    if (hr == S_OK) succeeded(fresh, held);
}

// The communication reference a reader hands out: the one it read on success, none on a refusal.
inline void CheckReferenceOut(HRESULT hr, const CComBSTR& out, const CComBSTR& member) {
    if (FAILED(hr)) {
        FUZZ_CHECK(!out.m_str, "a refusal hands out no reference");
        return;
    }
    FUZZ_CHECK(out.Length() == member.Length() && out.View() == member.View(), "a success hands out the reference read");
}

}  // namespace xt::fuzz
