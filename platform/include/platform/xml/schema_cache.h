// A set of XDR schemas, each held under the namespace documents use to name it
// ("x-schema:" followed by the schema's file name). Filled once and then shared: documents of any
// thread validate against it while others add schemas; each schema is immutable once added.
#pragma once

#include "platform/hresult.h"

#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace xt::xml {

struct Schema;  // the validator's model of one schema file

class SchemaCache {
public:
    // Reads the XDR schema at filePath and holds it under namespaceUri (replacing one held there).
    // S_OK when added; XML_E_FILE_NOT_FOUND, a parse error code or XML_E_BAD_SCHEMA with *reason.
    // The file name is matched without regard to case when no file has the exact name, as the
    // schema folders come from systems whose file names are case-blind.
    HRESULT add(std::string_view namespaceUri, const std::string& filePath, std::string* reason = nullptr);
    // Same from the schema's text.
    HRESULT addText(std::string_view namespaceUri, std::string_view schemaText,
                    std::string* reason = nullptr);
    HRESULT remove(std::string_view namespaceUri);
    std::shared_ptr<const Schema> find(std::string_view namespaceUri) const;
    std::vector<std::string> namespaces() const;
    std::size_t length() const;

private:
    mutable std::shared_mutex mutex_;
    std::map<std::string, std::shared_ptr<const Schema>, std::less<>> schemas_;
};

// The path of the file filePath names, also when only the case of its file name differs
// (the first such entry in the folder listing sorted by name); "" when there is none.
std::string FindFileIgnoringCase(const std::string& filePath);

}  // namespace xt::xml
