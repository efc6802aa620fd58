/*
 * Turns a registry tree into the text of its file and back. FormatTree writes the header and walks
 * both roots, picking for each value the most readable form that keeps its exact bytes. ParseTree
 * takes the text line by line: a key line selects the current key, and the value lines after it
 * are stored there. Each line gets its own LineReader, whose first error ends the parse. The two
 * directions must stay in step, because what one writes the other has to accept and restore
 * unchanged.
 */
#include "registry_text.h"

#include <charconv>
#include <utility>

#include "platform/registry.h"

namespace xt::reg {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

std::string ByteHex(unsigned char b) {
    return {kHexDigits[b >> 4], kHexDigits[b & 0xF]};
}

// ----- writing -----

std::string Escape(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        // Escaping the quote lets a reader find the end of a string by searching for the next '"',
        // and escaping '%' keeps the escapes unambiguous: 50% becomes 50%25. Backslashes stay as
        // they are, in paths and data alike.
        if (c >= 0x20 && c <= 0x7E && c != '"' && c != '%') {
            out += ch;
        } else {
            out += '%';
            out += ByteHex(c);
        }
    }
    return out;
}

std::string Quoted(std::string_view bytes) {
    return '"' + Escape(bytes) + '"';
}

// The view borrows from `data`; a `size` one short of the full length leaves out the final NUL.
std::string_view AsText(const std::vector<BYTE>& data, std::size_t size) {
    return {reinterpret_cast<const char*>(data.data()), size};
}

std::string HexBytes(const std::vector<BYTE>& data) {
    std::string out;
    for (BYTE b : data) out += ByteHex(b);
    return out;
}

std::string HexNumber(const std::vector<BYTE>& data) {
    std::string out;
    // Numbers are stored lowest byte first, so the bytes are written from the back: 01 00 00 00
    // becomes 00000001.
    for (std::size_t i = data.size(); i-- > 0;) out += ByteHex(data[i]);
    return out;
}

// The items of a list that `multi_sz` can write: each non-empty and NUL-ended, the list ended
// by one more NUL. False for any other bytes.
bool SplitMultiString(const std::vector<BYTE>& data, std::vector<std::string_view>& items) {
    if (data.size() < 2 || data[data.size() - 1] != 0 || data[data.size() - 2] != 0) return false;
    // Only the list's own NUL is dropped, so each item still ends in one and the search below
    // always finds it. The bytes of a, NUL, b, NUL, NUL give the items a and b.
    std::string_view rest = AsText(data, data.size() - 1);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\0');
        // An empty item would read back as the end of the list. Two NULs alone also end up here.
        if (end == 0) return false;
        items.push_back(rest.substr(0, end));
        rest.remove_prefix(end + 1);
    }
    return true;
}

std::string FormatData(const Value& v) {
    const std::vector<BYTE>& d = v.data;
    // The text forms leave out the final NUL and the reader puts it back, so they fit only data
    // that has one. A NUL further in is kept as %00.
    const bool nulEnded = !d.empty() && d.back() == 0;
    if (v.type == REG_SZ && nulEnded) return "sz:" + Quoted(AsText(d, d.size() - 1));
    if (v.type == REG_EXPAND_SZ && nulEnded) return "expand_sz:" + Quoted(AsText(d, d.size() - 1));
    if (v.type == REG_DWORD && d.size() == 4) return "dword:" + HexNumber(d);
    if (v.type == REG_QWORD && d.size() == 8) return "qword:" + HexNumber(d);
    if (v.type == REG_BINARY) return "hex:" + HexBytes(d);
    std::vector<std::string_view> items;
    if (v.type == REG_MULTI_SZ && SplitMultiString(d, items)) {
        std::string out = "multi_sz:";
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i) out += ',';
            out += Quoted(items[i]);
        }
        return out;
    }
    // Takes other types and data the forms above would change: a REG_MULTI_SZ of just two NULs
    // becomes hex(7):0000. The type is written in decimal, as ReadValue expects.
    return "hex(" + std::to_string(v.type) + "):" + HexBytes(d);
}

void FormatKey(const Key& key, const std::string& path, std::string& out) {
    out += "[" + path + "]\n";
    // Values must come before the subkeys, because a value line belongs to the last key line above
    // it. Each key gets its own line, so one without values or subkeys survives too.
    for (const Value& v : key.values()) out += Quoted(v.name) + "=" + FormatData(v) + "\n";
    for (const auto& [folded, sub] : key.subkeys()) FormatKey(*sub, path + "\\" + Escape(sub->name()), out);
}

// ----- reading -----

// One line being read, left to right; the first failure sticks and names what was wrong.
class LineReader {
public:
    explicit LineReader(std::string_view line) : rest_(line) {}

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    bool AtEnd() const { return rest_.empty(); }
    // Dropping the rest of the line makes later Take calls fail and ExpectEnd pass, so callers can
    // run several steps and check ok() once. Later messages are ignored.
    void Fail(std::string why) {
        if (ok()) error_ = std::move(why);
        rest_ = {};
    }

    bool Take(char c) {
        if (rest_.empty() || rest_.front() != c) return false;
        rest_.remove_prefix(1);
        return true;
    }
    void Expect(char c) {
        if (!Take(c)) Fail(std::string("expected '") + c + "'");
    }
    // Everything up to `stop` (not taken), or the rest of the line.
    std::string_view Until(char stop) {
        const std::size_t end = rest_.find(stop);
        std::string_view part = rest_.substr(0, end);
        rest_.remove_prefix(part.size());
        return part;
    }
    // Leaves the line empty, so ExpectEnd passes after data that runs to the end of the line.
    std::string_view Rest() { return std::exchange(rest_, {}); }
    void ExpectEnd() {
        if (!AtEnd()) Fail("unexpected text after the data");
    }

    // Undoes Escape; refuses raw bytes outside printable ASCII and broken "%hh" escapes.
    std::string Unescape(std::string_view text) {
        std::string out;
        for (std::size_t i = 0; i < text.size() && ok(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c < 0x20 || c > 0x7E) {
                Fail("byte 0x" + ByteHex(c) + " must be written as %" + ByteHex(c));
            } else if (c != '%') {
                out += text[i];
            } else {
                // Both digits must lie inside the text: "%4" at the end gives -1. The failure then
                // stops the loop through ok().
                int byte = i + 2 < text.size() ? HexPair(text[i + 1], text[i + 2]) : -1;
                if (byte < 0) Fail("'%' must be followed by two hex digits");
                out += static_cast<char>(byte);
                i += 2;
            }
        }
        return out;
    }
    std::string QuotedText() {
        Expect('"');
        // A plain search is enough because Escape writes a quote inside the text as %22.
        std::string_view inner = Until('"');
        if (!Take('"')) Fail("missing closing '\"'");
        return Unescape(inner);
    }
    std::vector<BYTE> HexData(std::string_view digits) {
        std::vector<BYTE> out;
        // Failing here also keeps the loop from running. No digits at all is valid and gives empty
        // data.
        if (digits.size() % 2) Fail("odd number of hex digits");
        for (std::size_t i = 0; i + 1 < digits.size() && ok(); i += 2) {
            const int byte = HexPair(digits[i], digits[i + 1]);
            if (byte < 0) Fail(Quoted(digits.substr(i, 2)) + " is not a hex byte");
            out.push_back(static_cast<BYTE>(byte));
        }
        return out;
    }
    // A number of `bytes` bytes written as 2*bytes hex digits, stored little-endian.
    std::vector<BYTE> HexNumberData(std::string_view digits, std::size_t bytes) {
        // The length error is recorded first, so it wins over anything HexData reports. For 4
        // bytes, 00000001 is read as 00 00 00 01 and reversed to 01 00 00 00.
        if (digits.size() != 2 * bytes) Fail("expected " + std::to_string(2 * bytes) + " hex digits");
        std::vector<BYTE> out = HexData(digits);
        return {out.rbegin(), out.rend()};
    }

private:
    static int HexDigit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    // Returns an int so that -1 stays distinct from every byte; "ff" gives 15 * 16 + 15 = 255.
    static int HexPair(char hi, char lo) {
        const int h = HexDigit(hi), l = HexDigit(lo);
        return h < 0 || l < 0 ? -1 : h * 16 + l;
    }

    std::string_view rest_;
    std::string error_;
};

// Puts back the NUL that FormatData left out, so sz:"" is one NUL byte, not empty data.
void AppendText(std::vector<BYTE>& data, const std::string& text) {
    data.insert(data.end(), text.begin(), text.end());
    data.push_back(0);
}

Value ReadValue(LineReader& in) {
    Value v;
    v.name = in.QuotedText();
    if (v.name.size() > kMaxValueNameLength) in.Fail("value name longer than 16383 characters");
    in.Expect('=');
    // The quoted name is already consumed, so a ':' in it cannot be taken for the separator, and
    // one in the data, as in "C:\Logs", comes after it.
    const std::string_view type = in.Until(':');
    in.Expect(':');
    if (!in.ok()) return v;
    if (type == "sz" || type == "expand_sz") {
        v.type = type == "sz" ? REG_SZ : REG_EXPAND_SZ;
        AppendText(v.data, in.QuotedText());
    } else if (type == "multi_sz") {
        v.type = REG_MULTI_SZ;
        // At least one item is required. "a","b" becomes a, NUL, b, NUL, and the push after the
        // loop adds the NUL that ends the list.
        do {
            const std::string item = in.QuotedText();
            if (in.ok() && item.empty()) in.Fail("an item of a multi_sz list cannot be empty");
            AppendText(v.data, item);
        } while (in.Take(','));
        v.data.push_back(0);
    } else if (type == "dword") {
        v.type = REG_DWORD;
        v.data = in.HexNumberData(in.Rest(), 4);
    } else if (type == "qword") {
        v.type = REG_QWORD;
        v.data = in.HexNumberData(in.Rest(), 8);
    } else if (type == "hex") {
        v.type = REG_BINARY;
        v.data = in.HexData(in.Rest());
    } else if (type.starts_with("hex(") && type.ends_with(")")) {
        // Five characters are not part of the number, "hex(" and ")": for "hex(7)" this takes one
        // character from position 4.
        const std::string_view number = type.substr(4, type.size() - 5);
        const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), v.type);
        // Checking `end` refuses "7x", where parsing stops early, and `ec` reports a number too
        // large for a DWORD.
        if (number.empty() || ec != std::errc() || end != number.data() + number.size())
            in.Fail(Quoted(number) + " is not a value type number");
        v.data = in.HexData(in.Rest());
    } else {
        in.Fail("unknown value type \"" + Escape(type.substr(0, 40)) + "\"");
    }
    in.ExpectEnd();
    return v;
}

// Returns the key that the following value lines fill, or null on failure. The pointer stays valid
// while more keys are added, since each subkey is held by its own unique_ptr.
Key* ReadKeyLine(LineReader& in, Tree& tree) {
    in.Expect('[');
    std::string_view path = in.Rest();
    if (!path.ends_with(']')) in.Fail("a key line must end with ']'");
    path.remove_suffix(path.empty() ? 0 : 1);
    const std::string_view rootName = path.substr(0, path.find('\\'));
    // Only the two real roots are accepted, in either case; classes keys are written under the
    // machine root.
    Key* key = SameName(rootName, "HKEY_LOCAL_MACHINE")  ? &tree.root(Root::Machine)
               : SameName(rootName, "HKEY_CURRENT_USER") ? &tree.root(Root::User)
                                                         : nullptr;
    if (!key) in.Fail("a key path must start with HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER");
    path.remove_prefix(rootName.size());
    std::size_t depth = 0;
    while (in.ok() && !path.empty()) {
        path.remove_prefix(1);  // the '\' before each name
        const std::string name = in.Unescape(path.substr(0, path.find('\\')));
        // From "\Software\Maker" the first pass takes Software and leaves "\Maker". At the last
        // name find gives npos, and min cuts that to what is left.
        path.remove_prefix(std::min(path.size(), path.find('\\')));
        if (name.empty()) in.Fail("empty key name in the path");
        // The path was split before unescaping, so only %5c can bring a backslash in. SplitSubKey
        // would split such a name, so no call could reach the key.
        if (name.find('\\') != std::string::npos) in.Fail("a key name cannot hold '\\'");
        if (name.size() > kMaxKeyNameLength) in.Fail("key name longer than 255 characters");
        // The limit also bounds how deep FormatKey recurses.
        if (++depth > kMaxKeyDepth) in.Fail("keys nested deeper than 512 levels");
        // Missing parents are made on the way and existing keys reused, so a parent needs no line
        // of its own and a repeated key line continues the same key.
        if (in.ok()) key = &key->AddSubkey(name);
    }
    return in.ok() ? key : nullptr;
}

}  // namespace

std::string FormatTree(const Tree& tree) {
    std::string out(kFileHeader);
    out += '\n';
    FormatKey(tree.root(Root::Machine), tree.root(Root::Machine).name(), out);
    FormatKey(tree.root(Root::User), tree.root(Root::User).name(), out);
    return out;
}

std::string ParseTree(std::string_view text, Tree& tree) {
    if (text.empty()) return {};  // a new, empty file
    Key* key = nullptr;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Accepts files saved with CRLF line ends.
        if (line.ends_with('\r')) line.remove_suffix(1);
        ++lineNumber;
        LineReader in(line);
        // The header must be the very first line; blank lines and '#' lines are skipped only after
        // it.
        if (lineNumber == 1) {
            if (line.starts_with("xt-registry ") && line != kFileHeader)
                in.Fail("unsupported format \"" + Escape(line.substr(0, 40)) + "\" (this version reads \"" +
                        std::string(kFileHeader) + "\")");
            else if (line != kFileHeader)
                in.Fail("not a registry file: the first line must be \"" + std::string(kFileHeader) + "\"");
        } else if (line.empty() || line.front() == '#') {
            continue;
        } else if (line.front() == '[') {
            key = ReadKeyLine(in, tree);
        } else if (line.front() == '"') {
            Value v = ReadValue(in);
            // Has to come before the lookup: once it fails, ok() is false and the null `key` is
            // not used.
            if (in.ok() && !key) in.Fail("a value before the first key line");
            // Names match without regard to case, so "Flags" and "FLAGS" clash. Without this check
            // SetValue would quietly replace the first one.
            if (in.ok() && key->FindValue(v.name))
                in.Fail("value \"" + Escape(v.name) + "\" appears twice in its key");
            if (in.ok()) key->SetValue(v.name, v.type, std::move(v.data));
        } else {
            in.Fail("expected a [key] line or a \"name\"=type:data line");
        }
        if (!in.ok()) return "line " + std::to_string(lineNumber) + ": " + in.error();
    }
    return {};
}

}  // namespace xt::reg
