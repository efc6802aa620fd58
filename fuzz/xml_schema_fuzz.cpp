// XDR schemas from the frame's schema folder. The input is a schema, then optionally a line
// "%%" and a document validated against it (the schema is held under "x-schema:Fuzz.xml").
// - A schema the cache refuses says why and leaves the cache without it.
// - A schema it takes is found under its namespace; a document that loads against it
//   serializes to text that loads again against it.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/xml/dom.h"
#include "platform/xml/schema_cache.h"

using namespace xt::xml;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find("\n%%\n");
    const std::string_view schemaText = input.substr(0, split);
    const std::string_view document = split == std::string_view::npos ? std::string_view() : input.substr(split + 4);

    auto cache = std::make_shared<SchemaCache>();
    std::string reason;
    const HRESULT hr = cache->addText("x-schema:Fuzz.xml", schemaText, &reason);
    if (FAILED(hr)) {
        FUZZ_CHECK(!reason.empty(), "a refused schema says why");
        FUZZ_CHECK(cache->length() == 0 && !cache->find("x-schema:Fuzz.xml"), "a refused schema is not held");
        return 0;
    }
    FUZZ_CHECK(hr == S_OK && cache->find("x-schema:Fuzz.xml") && cache->length() == 1, "a schema taken is held");
    if (document.empty()) return 0;

    Document doc;
    doc.setSchemas(cache);
    if (!doc.loadXml(document)) {
        FUZZ_CHECK(FAILED(doc.parseError().code) && !doc.parseError().reason.empty(), "a failed load says why");
        FUZZ_CHECK(!doc.documentElement(), "a failed load leaves an empty document");
        return 0;
    }
    const std::string text = doc.xml();
    Document again;
    again.setSchemas(cache);
    FUZZ_CHECK(again.loadXml(text), "a valid document's text validates again");
    FUZZ_CHECK(again.xml() == text, "the text is a fixed point");
    return 0;
}
