// Reader of registrar scripts (syntax in registrar.h).

#include <strings.h>

#include <cctype>
#include <charconv>

#include "platform/registrar.h"

namespace {

// Bounds the recursion between Key and Body. A root's list is depth 1 and the braces of its keys
// are depth 2, so key bodies can nest 31 deep before depth 33 is refused.
constexpr int kMaxDepth = 32;

// `quoted` keeps quoted text from being taken as a brace, flag or keyword; `line` is where the
// token starts, for messages.
struct Token {
    std::string text;
    bool quoted = false;
    int line = 1;
};

// Recursive descent with one token of lookahead. Each level consumes its own closing brace, and a
// failure is sticky: no further token is read and every caller returns at once.
class Reader {
public:
    Reader(std::string_view text, const xt::RegistrarReplacements& replacements, std::string* error)
        : text_(text), replacements_(replacements), error_(error) {}

    // Blank text gives a script with no roots, which is not an error.
    std::optional<xt::RegistrarScript> Script() {
        xt::RegistrarScript script;
        while (Peek()) {
            xt::RegistrarRoot root;
            Token name = *Next();
            root.root = RootKey(name);
            if (!root.root) return Fail(name.line, "unknown root \"" + name.text + "\"");
            if (!Expect("{", "after root " + name.text)) return std::nullopt;
            if (!KeyList(root.keys, 1)) return std::nullopt;
            script.roots.push_back(std::move(root));
        }
        // Peek also returns null after a failed read, so the end of the text must be told apart
        // from an error here.
        if (failed_) return std::nullopt;
        return script;
    }

private:
    static HKEY RootKey(const Token& t) {
        if (t.quoted) return nullptr;
        const char* s = t.text.c_str();
        if (!::strcasecmp(s, "HKCR") || !::strcasecmp(s, "HKEY_CLASSES_ROOT")) return HKEY_CLASSES_ROOT;
        if (!::strcasecmp(s, "HKLM") || !::strcasecmp(s, "HKEY_LOCAL_MACHINE")) return HKEY_LOCAL_MACHINE;
        if (!::strcasecmp(s, "HKCU") || !::strcasecmp(s, "HKEY_CURRENT_USER")) return HKEY_CURRENT_USER;
        return nullptr;
    }
    // A quoted '}' is therefore a name or a value, not the end of a list.
    static bool Is(const Token& t, const char* word) {
        return !t.quoted && !::strcasecmp(t.text.c_str(), word);
    }

    // Entries up to the closing brace of the enclosing key (or root).
    bool KeyList(std::vector<xt::RegistrarKey>& keys, int depth) {
        if (depth > kMaxDepth) return Fail(line_, "keys nested too deep"), false;
        while (true) {
            const Token* next = Peek();
            if (!next) return Fail(line_, "missing '}'"), false;
            if (Is(*next, "}")) {
                Next();
                return true;
            }
            // A key really called val has to be quoted, here and inside a key's braces.
            if (Is(*next, "val")) {
                return Fail(next->line, "'val' outside a key's braces"), false;
            }
            xt::RegistrarKey key;
            if (!Key(key, depth)) return false;
            keys.push_back(std::move(key));
        }
    }

    // Reads flag, name, optional default value and optional braces. The caller must have peeked a
    // token, since the first Next is dereferenced unchecked.
    bool Key(xt::RegistrarKey& key, int depth) {
        Token name = *Next();
        // For "ForceRemove Foo" the first pass stores the flag and fetches Foo, and the second
        // finds no flag and leaves the loop. A key named like a flag must be quoted.
        for (;;) {
            xt::RegistrarKey::Flag flag = xt::RegistrarKey::Flag::None;
            if (Is(name, "ForceRemove"))
                flag = xt::RegistrarKey::Flag::ForceRemove;
            else if (Is(name, "NoRemove"))
                flag = xt::RegistrarKey::Flag::NoRemove;
            else if (Is(name, "Delete"))
                flag = xt::RegistrarKey::Flag::Delete;
            if (flag == xt::RegistrarKey::Flag::None) break;
            if (key.flag != xt::RegistrarKey::Flag::None)
                return Fail(name.line, "two flags on one key"), false;
            key.flag = flag;
            const std::optional<Token> after = Next();
            if (!after) return Fail(name.line, "a flag needs a key name"), false;
            name = *after;
        }
        // Tested before replacement, so a replacement that yields "{" is still accepted as a name.
        if (!name.quoted && (name.text == "{" || name.text == "}" || name.text == "="))
            return Fail(name.line, "expected a key name, found '" + name.text + "'"), false;
        if (!Replace(name.text, name.line, key.name)) return false;
        if (key.name.empty()) return Fail(name.line, "empty key name"), false;
        // Tested after replacement, so inserted text cannot add a level to the path either.
        if (key.name.find('\\') != std::string::npos)
            return Fail(name.line, "key name \"" + key.name + "\" holds a backslash"), false;
        const Token* next = Peek();
        // Without "=" the default value stays unset, which Register leaves alone; an empty string
        // would be written.
        if (next && Is(*next, "=")) {
            Next();
            xt::RegistrarValue value;
            if (!Value(value)) return false;
            key.defaultValue = std::move(value);
            // `next` points into current_, which Value has read over, so it must be fetched again.
            next = Peek();
        }
        if (next && Is(*next, "{")) {
            Next();
            return Body(key, depth + 1);
        }
        // Braces are optional. The token already peeked stays pending for the enclosing list.
        return true;
    }

    // A key's braces: named values and subkeys.
    bool Body(xt::RegistrarKey& key, int depth) {
        if (depth > kMaxDepth) return Fail(line_, "keys nested too deep"), false;
        while (true) {
            const Token* next = Peek();
            if (!next) return Fail(line_, "missing '}' for key \"" + key.name + "\""), false;
            if (Is(*next, "}")) {
                Next();
                return true;
            }
            if (Is(*next, "val")) {
                Next();
                const std::optional<Token> name = Next();
                if (!name) return Fail(line_, "'val' needs a name"), false;
                xt::RegistrarValue value;
                if (!Replace(name->text, name->line, value.name)) return false;
                // An empty name would make SetValue write the key's default value instead.
                if (value.name.empty()) return Fail(name->line, "empty value name"), false;
                if (!Expect("=", "after value name " + value.name)) return false;
                if (!Value(value)) return false;
                key.values.push_back(std::move(value));
                continue;
            }
            xt::RegistrarKey sub;
            if (!Key(sub, depth)) return false;
            key.keys.push_back(std::move(sub));
        }
    }

    // "s 'text'" or "d 'number'".
    bool Value(xt::RegistrarValue& value) {
        const std::optional<Token> type = Next();
        if (!type) return Fail(line_, "missing value type"), false;
        const std::optional<Token> data = Next();
        if (!data) return Fail(type->line, "missing value after type"), false;
        // A bare brace or equals sign means the value was left out, as in "= s }".
        if (!data->quoted && (data->text == "{" || data->text == "}" || data->text == "="))
            return Fail(data->line,
                        "expected a value after type " + type->text + ", found '" + data->text + "'"),
                   false;
        std::string text;
        if (!Replace(data->text, data->line, text)) return false;
        if (Is(*type, "s")) {
            value.type = REG_SZ;
            value.text = std::move(text);
            return true;
        }
        if (Is(*type, "d")) {
            value.type = REG_DWORD;
            int base = 10;
            std::string_view digits = text;
            // "0x1F" becomes the digits "1F" in base 16, giving 31. A lone "0x" is too short for
            // this branch and fails below, because decimal parsing stops at the x.
            if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
                base = 16;
                digits.remove_prefix(2);
            }
            const auto [end, ec] =
                std::from_chars(digits.data(), digits.data() + digits.size(), value.number, base);
            // The end check refuses trailing text: "12ab" parses as 12 but stops at the a. A
            // number too large for the field is reported through `ec`.
            if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
                return Fail(data->line, "\"" + text + "\" is not a 32-bit number"), false;
            return true;
        }
        return Fail(type->line, "unknown value type \"" + type->text + "\" (expected s or d)"), false;
    }

    // Expands %name% and turns %% into a single percent sign, so "100%%" gives "100%". Inserted
    // text is not scanned again, so a percent sign inside a replacement stays as it is.
    bool Replace(const std::string& in, int line, std::string& out) {
        out.clear();
        for (std::size_t i = 0; i < in.size(); ++i) {
            if (in[i] != '%') {
                out += in[i];
                continue;
            }
            const std::size_t end = in.find('%', i + 1);
            if (end == std::string::npos) return Fail(line, "unpaired '%' in \"" + in + "\""), false;
            const std::string name = in.substr(i + 1, end - i - 1);
            if (name.empty()) {
                out += '%';
            } else {
                const auto found = replacements_.find(name);
                if (found == replacements_.end())
                    return Fail(line, "unknown replacement %" + name + "%"), false;
                out += found->second;
            }
            // Lands on the closing percent sign; the loop's increment then steps past it.
            i = end;
        }
        return true;
    }

    bool Expect(const char* word, const std::string& where) {
        const std::optional<Token> t = Next();
        if (!t)
            return Fail(line_, std::string("expected '") + word + "' " + where + ", found the end"), false;
        if (!Is(*t, word))
            return Fail(t->line,
                        std::string("expected '") + word + "' " + where + ", found \"" + t->text + "\""),
                   false;
        return true;
    }

    // Repeated calls return the same token until Next takes it. The pointer is into current_, so
    // it goes stale at the next read.
    const Token* Peek() {
        if (!peeked_ && !failed_) peeked_ = Read();
        return peeked_ ? &current_ : nullptr;
    }
    // A copy: the next Peek reads over the current token.
    std::optional<Token> Next() {
        const Token* t = Peek();
        // Clears only the flag; current_ is untouched, so `t` can still be copied below.
        peeked_ = false;
        if (!t) return std::nullopt;
        return *t;
    }

    // Returns false both at the end of the text and on a bad token, and failed_ tells which. Bare
    // words end only at white space, so "{val" is one word and braces need space around them.
    bool Read() {
        // The cast matters because isspace is undefined for negative char values.
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) {
            if (text_[pos_] == '\n') ++line_;
            ++pos_;
        }
        if (pos_ >= text_.size()) return false;
        current_ = Token{};
        current_.line = line_;
        if (text_[pos_] == '\'') {
            current_.quoted = true;
            for (++pos_;; ++pos_) {
                if (pos_ >= text_.size()) return Fail(current_.line, "unterminated quoted text"), false;
                const char c = text_[pos_];
                if (c == '\n') return Fail(current_.line, "quoted text runs past the end of its line"), false;
                if (c == '\'') {
                    // A doubled quote stands for one quote: 'it''s' reads as it's.
                    if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
                        current_.text += '\'';
                        ++pos_;
                        continue;
                    }
                    ++pos_;
                    break;
                }
                current_.text += c;
            }
            return true;
        }
        while (pos_ < text_.size() && !std::isspace(static_cast<unsigned char>(text_[pos_]))) {
            // An opening quote must start a token, so a'b is refused rather than split in two.
            if (text_[pos_] == '\'')
                return Fail(line_, "a quote inside the word \"" + current_.text + "\""), false;
            current_.text += text_[pos_++];
        }
        return true;
    }

    // Keeps only the first message, which lies closest to the cause. The nullopt result suits
    // functions returning an optional; those returning bool discard it with ", false".
    std::nullopt_t Fail(int line, const std::string& why) {
        if (!failed_ && error_) *error_ = "line " + std::to_string(line) + ": " + why;
        failed_ = true;
        return std::nullopt;
    }

    std::string_view text_;
    // Held by reference, like the text view, so both must outlive the Reader.
    const xt::RegistrarReplacements& replacements_;
    std::string* error_;
    std::size_t pos_ = 0;
    int line_ = 1;
    Token current_;
    bool peeked_ = false;
    bool failed_ = false;
};

}  // namespace

// Names differing only in case compare as equal, so a map ordered by this treats "Module" and
// "MODULE" as one entry.
bool xt::CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
    return ::strcasecmp(a.c_str(), b.c_str()) < 0;
}

std::optional<xt::RegistrarScript> xt::ParseRegistrarScript(std::string_view text,
                                                            const RegistrarReplacements& replacements,
                                                            std::string* error) {
    return Reader(text, replacements, error).Script();
}
