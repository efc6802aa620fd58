// File access shared by document loading and the schema cache.
#include "platform/xml/dom.h"
#include "platform/xml/schema_cache.h"
#include "xml_schema.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace xt::xml {
namespace fs = std::filesystem;

// Reads whole files into memory within the kMaxBytes limit and finds files whose names differ only
// in case.
HRESULT ReadWholeFile(const std::string& path, std::string& bytes) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return XML_E_FILE_NOT_FOUND;
    const auto size = fs::file_size(path, ec);
    if (ec) return XML_E_FILE_NOT_FOUND;
    if (size > kMaxBytes) return XML_E_TOO_LARGE;
    std::ifstream in(path, std::ios::binary);
    if (!in) return XML_E_FILE_NOT_FOUND;
    bytes.assign(static_cast<std::size_t>(size), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    // A short read, as when the file shrank after its size was taken, counts as a failure. An
    // empty file passes with empty bytes.
    if (static_cast<std::uintmax_t>(in.gcount()) != size) return XML_E_FILE_NOT_FOUND;
    return S_OK;
}

namespace {
std::string Lower(std::string s) {
    // The unsigned char matters: std::tolower is undefined for negative values other than EOF.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}
}  // namespace

std::string FindFileIgnoringCase(const std::string& filePath) {
    std::error_code ec;
    if (fs::is_regular_file(filePath, ec)) return filePath;
    const fs::path wanted(filePath);
    const fs::path folder = wanted.has_parent_path() ? wanted.parent_path() : fs::path(".");
    const std::string name = Lower(wanted.filename().string());
    std::vector<std::string> hits;
    // Only the file name is matched without case; the folder must be spelled as it is on disk.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (Lower(it->path().filename().string()) == name && it->is_regular_file(ec))
            hits.push_back(it->path().string());
    }
    if (hits.empty()) return {};
    // Directory order is unspecified, so sorting makes the choice repeatable: of "A.xsd" and
    // "a.xsd", "A.xsd" wins.
    std::sort(hits.begin(), hits.end());
    return hits.front();
}

}  // namespace xt::xml
