// The registry file's text, read as the registry reads its file.
// - A text that is refused names its line ("line N: why").
// - A text that reads writes back (FormatTree) to text that reads again to the same text: what
//   the registry writes it can always read, and nothing read is lost in writing it back.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "fuzz_lines.h"
#include "registry_text.h"

using namespace xt::reg;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Tree tree;
    const std::string error = ParseTree(text, tree);
    if (!error.empty()) {
        xt::fuzz::CheckLineError(error, text);
        return 0;
    }
    const std::string written = FormatTree(tree);
    Tree again;
    const std::string reread = ParseTree(written, again);
    if (!reread.empty()) std::fprintf(stderr, "%s\n--- %s\n", written.c_str(), reread.c_str());
    FUZZ_CHECK(reread.empty(), "what the registry writes it reads");
    FUZZ_CHECK(FormatTree(again) == written, "the written text is a fixed point");
    return 0;
}
