// Registrar scripts, as deliverables hand them over at registration. The replacements are those a
// deliverable gives (%MODULE%, a path holding a quote and a percent sign).
// - A script that is refused names its line ("line N: why").
// - A script that reads has no empty or backslashed key name and no empty value name, and
//   written back in the script syntax (every name and text quoted, quotes doubled, percent signs
//   doubled) it reads again, without replacements, to the same script.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "fuzz_lines.h"
#include "platform/registrar.h"

namespace {

std::string Quoted(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += "''";
        else if (c == '%') out += "%%";
        else out += c;
    }
    return out + "'";
}

std::string Value(const xt::RegistrarValue& v) {
    return v.type == REG_DWORD ? "d " + Quoted(std::to_string(v.number)) : "s " + Quoted(v.text);
}

void WriteKey(const xt::RegistrarKey& key, std::string& out) {
    using Flag = xt::RegistrarKey::Flag;
    FUZZ_CHECK(!key.name.empty() && key.name.find('\\') == std::string::npos, "key names are single names");
    if (key.flag == Flag::ForceRemove) out += "ForceRemove ";
    if (key.flag == Flag::NoRemove) out += "NoRemove ";
    if (key.flag == Flag::Delete) out += "Delete ";
    out += Quoted(key.name);
    if (key.defaultValue) {
        FUZZ_CHECK(key.defaultValue->name.empty(), "a default value has no name");
        out += " = " + Value(*key.defaultValue);
    }
    out += "\n{\n";
    for (const auto& v : key.values) {
        FUZZ_CHECK(!v.name.empty(), "named values have names");
        out += "val " + Quoted(v.name) + " = " + Value(v) + "\n";
    }
    for (const auto& sub : key.keys) WriteKey(sub, out);
    out += "}\n";
}

std::string Write(const xt::RegistrarScript& script) {
    std::string out;
    for (const auto& root : script.roots) {
        out += root.root == HKEY_CLASSES_ROOT ? "HKCR" : root.root == HKEY_LOCAL_MACHINE ? "HKLM" : "HKCU";
        out += "\n{\n";
        for (const auto& key : root.keys) WriteKey(key, out);
        out += "}\n";
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    static const xt::RegistrarReplacements replacements{{"MODULE", "/opt/kestro/lib/libBus DTM's 100%.so"},
                                                        {"APPID", "{5198A23F-54CA-48FC-B33C-BA50AF7837C8}"}};
    std::string error;
    const auto script = xt::ParseRegistrarScript(text, replacements, &error);
    if (!script) {
        xt::fuzz::CheckLineError(error, text);
        return 0;
    }
    const std::string written = Write(*script);
    std::string why;
    const auto again = xt::ParseRegistrarScript(written, {}, &why);
    if (!again) std::fprintf(stderr, "%s\n--- %s\n", written.c_str(), why.c_str());
    FUZZ_CHECK(again.has_value(), "a script written back reads again");
    FUZZ_CHECK(Write(*again) == written, "the written script is a fixed point");
    return 0;
}
