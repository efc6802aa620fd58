// Selection paths: the subset of the path language the system uses, with the name rules of the
// COM DOM's default selection:
// - an unprefixed name step matches an element (or attribute) written without a prefix, by its
//   local name, whatever default namespace it is in ("FDT/DtmDevice" in a document whose root
//   declares xmlns="x-schema:...");
// - a prefixed step "p:name" matches local name and namespace; p is resolved through the
//   document's "SelectionNamespaces" when they declare it, else through the declarations in scope
//   at the node tested (so "a:FDT" finds FDT in the namespace that SelectionNamespaces bind to a,
//   even when the document never writes "a:").
// Supported: absolute and relative paths, "//", ".", "..", "*", "p:*", "name", "@name", "@p:name",
// "@*", "text()", "node()", predicates with "=", "!=", "and", "or", parentheses, string literals
// ('' or ""), numbers, positions [n], position(), existence tests, paths inside predicates.
#include "xml_tree.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <variant>

namespace xt::xml {

struct PathError {
    std::string reason;
};

namespace {

constexpr int kMaxNesting = 64;

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

enum class Axis { Child, Attribute, Self, Parent, DescendantOrSelf };
enum class Test { Name, AnyName, PrefixAny, Text, AnyNode };

struct Step {
    Axis axis = Axis::Child;
    Test test = Test::AnyNode;
    std::string prefix;
    std::string local;
    std::vector<ExprPtr> predicates;
};

struct PathExpr {
    bool absolute = false;
    std::vector<Step> steps;
};

struct Expr {
    enum class Kind { Path, Literal, Number, Position, Or, And, Equal, NotEqual } kind = Kind::Path;
    PathExpr path;
    std::string literal;
    double number = 0;
    ExprPtr left, right;
};

// ---- Parsing ----

bool IsNameStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}
bool IsNameChar(char c) {
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// A text as a path compares it with a number: blanks, an optional minus, digits with at most one
// decimal point, blanks. Anything else ("1abc", "0x10", "inf", "1e3", "") is NaN, which equals
// nothing. The decimal point is "." whatever the process's locale says.
double PathNumber(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::size_t b = 0, e = text.size();
    while (b < e && blank(text[b])) ++b;
    while (e > b && blank(text[e - 1])) --e;
    const std::string_view t = text.substr(b, e - b);
    std::size_t i = (!t.empty() && t[0] == '-') ? 1 : 0;
    std::size_t digits = 0, points = 0;
    for (std::size_t k = i; k < t.size(); ++k) {
        if (t[k] >= '0' && t[k] <= '9') ++digits;
        else if (t[k] == '.') ++points;
        else return std::numeric_limits<double>::quiet_NaN();
    }
    if (digits == 0 || points > 1) return std::numeric_limits<double>::quiet_NaN();
    double value = 0;
    const auto [end, ec] = std::from_chars(t.data() + i, t.data() + t.size(), value, std::chars_format::fixed);
    if (ec != std::errc() || end != t.data() + t.size()) return std::numeric_limits<double>::quiet_NaN();
    return i ? -value : value;
}

class Parser {
public:
    explicit Parser(std::string_view text) : s_(text) {}

    ExprPtr parseTop() {
        skip();
        if (at_end()) fail("The path is empty.");
        auto e = std::make_unique<Expr>();
        e->path = parsePath();
        skip();
        if (!at_end()) fail("Unexpected text at position " + std::to_string(pos_ + 1) + ".");
        return e;
    }

private:
    std::string_view s_;
    std::size_t pos_ = 0;
    int nesting_ = 0;

    [[noreturn]] void fail(const std::string& why) const { throw PathError{why}; }
    bool at_end() const { return pos_ >= s_.size(); }
    char peek(std::size_t ahead = 0) const { return pos_ + ahead < s_.size() ? s_[pos_ + ahead] : '\0'; }
    void skip() {
        while (!at_end() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\r' || s_[pos_] == '\n'))
            ++pos_;
    }
    bool eat(std::string_view token) {
        skip();
        if (s_.substr(pos_, token.size()) != token) return false;
        pos_ += token.size();
        return true;
    }
    std::string name() {
        if (!IsNameStart(peek())) fail("A name is expected at position " + std::to_string(pos_ + 1) + ".");
        const std::size_t start = pos_;
        while (!at_end() && IsNameChar(s_[pos_])) ++pos_;
        return std::string(s_.substr(start, pos_ - start));
    }
    // A call of the function `fn` stands here: its name as a whole word, then "(" (blanks
    // between allowed). Consumes both when it does; otherwise nothing, so an element named
    // "position" or "positionX" is read as a step.
    bool functionCall(std::string_view fn) {
        skip();
        if (s_.substr(pos_, fn.size()) != fn || IsNameChar(peek(fn.size()))) return false;
        std::size_t after = pos_ + fn.size();
        while (after < s_.size() && (s_[after] == ' ' || s_[after] == '\t' || s_[after] == '\r' || s_[after] == '\n'))
            ++after;
        if (after >= s_.size() || s_[after] != '(') return false;
        pos_ = after + 1;
        return true;
    }
    // Peeks whether a keyword operator ("and", "or") stands here as a whole word.
    bool keyword(std::string_view word) {
        skip();
        if (s_.substr(pos_, word.size()) != word || IsNameChar(peek(word.size()))) return false;
        pos_ += word.size();
        return true;
    }

    PathExpr parsePath() {
        PathExpr p;
        skip();
        if (eat("//")) {
            p.absolute = true;
            p.steps.push_back(Step{Axis::DescendantOrSelf, Test::AnyNode, {}, {}, {}});
        } else if (eat("/")) {
            p.absolute = true;
            skip();
            if (at_end() || !(IsNameStart(peek()) || peek() == '*' || peek() == '@' || peek() == '.'))
                return p;
        }
        p.steps.push_back(parseStep());
        for (;;) {
            skip();
            if (s_.substr(pos_, 2) == "//") {
                pos_ += 2;
                p.steps.push_back(Step{Axis::DescendantOrSelf, Test::AnyNode, {}, {}, {}});
            } else if (peek() == '/') {
                ++pos_;
            } else {
                break;
            }
            p.steps.push_back(parseStep());
        }
        return p;
    }

    Step parseStep() {
        skip();
        Step st;
        if (s_.substr(pos_, 2) == "..") {
            pos_ += 2;
            st.axis = Axis::Parent;
            return st;
        }
        if (peek() == '.') {
            ++pos_;
            st.axis = Axis::Self;
            return st;
        }
        if (peek() == '@') {
            ++pos_;
            st.axis = Axis::Attribute;
        }
        if (peek() == '*') {
            ++pos_;
            st.test = Test::AnyName;
        } else {
            std::string first = name();
            if (peek() == ':' && peek(1) == '*') {
                pos_ += 2;
                st.test = Test::PrefixAny;
                st.prefix = first;
            } else if (peek() == ':') {
                ++pos_;
                st.test = Test::Name;
                st.prefix = first;
                st.local = name();
            } else if (st.axis == Axis::Child && (first == "text" || first == "node") && eat("(")) {
                if (!eat(")")) fail("\")\" is expected after \"" + first + "(\".");
                st.test = first == "text" ? Test::Text : Test::AnyNode;
            } else {
                st.test = Test::Name;
                st.local = first;
            }
        }
        while (eat("[")) {
            if (++nesting_ > kMaxNesting) fail("The path is nested too deeply.");
            st.predicates.push_back(parseOr());
            if (!eat("]")) fail("\"]\" is expected at position " + std::to_string(pos_ + 1) + ".");
            --nesting_;
        }
        return st;
    }

    ExprPtr binary(Expr::Kind kind, ExprPtr l, ExprPtr r) {
        auto e = std::make_unique<Expr>();
        e->kind = kind;
        e->left = std::move(l);
        e->right = std::move(r);
        return e;
    }
    ExprPtr parseOr() {
        ExprPtr l = parseAnd();
        while (keyword("or")) l = binary(Expr::Kind::Or, std::move(l), parseAnd());
        return l;
    }
    ExprPtr parseAnd() {
        ExprPtr l = parseCompare();
        while (keyword("and")) l = binary(Expr::Kind::And, std::move(l), parseCompare());
        return l;
    }
    ExprPtr parseCompare() {
        ExprPtr l = parsePrimary();
        if (eat("!=")) return binary(Expr::Kind::NotEqual, std::move(l), parsePrimary());
        if (eat("=")) return binary(Expr::Kind::Equal, std::move(l), parsePrimary());
        return l;
    }
    ExprPtr parsePrimary() {
        skip();
        auto e = std::make_unique<Expr>();
        const char c = peek();
        if (c == '"' || c == '\'') {
            const auto end = s_.find(c, pos_ + 1);
            if (end == std::string_view::npos) fail("A string literal is not closed.");
            e->kind = Expr::Kind::Literal;
            e->literal = std::string(s_.substr(pos_ + 1, end - pos_ - 1));
            pos_ = end + 1;
        } else if ((c >= '0' && c <= '9') || (c == '-' && peek(1) >= '0' && peek(1) <= '9')) {
            const std::size_t start = pos_;
            ++pos_;
            while (!at_end() && ((s_[pos_] >= '0' && s_[pos_] <= '9') || s_[pos_] == '.')) ++pos_;
            e->kind = Expr::Kind::Number;
            e->number = PathNumber(s_.substr(start, pos_ - start));
            if (std::isnan(e->number)) fail("A number is malformed at position " + std::to_string(start + 1) + ".");
        } else if (c == '(') {
            ++pos_;
            if (++nesting_ > kMaxNesting) fail("The path is nested too deeply.");
            e = parseOr();
            if (!eat(")")) fail("\")\" is expected at position " + std::to_string(pos_ + 1) + ".");
            --nesting_;
        } else if (functionCall("position")) {
            if (!eat(")")) fail("\")\" is expected after \"position(\".");
            e->kind = Expr::Kind::Position;
        } else if (at_end() || c == ']' || c == ')' || c == '=') {
            fail("An operand is expected at position " + std::to_string(pos_ + 1) + ".");
        } else {
            e->path = parsePath();
        }
        return e;
    }
};

// ---- Evaluation ----

using NodeSet = std::vector<NodeImpl*>;

// Node sets of finished selections, kept per thread with their room: a selection takes its
// step-by-step sets from here, so the few dozen selections of a document cost no allocation each.
constexpr std::size_t kSpareNodeSets = 8;
thread_local std::vector<NodeSet> tSpareNodeSets;

NodeSet TakeNodeSet() {
    if (tSpareNodeSets.empty()) return {};
    NodeSet set = std::move(tSpareNodeSets.back());
    tSpareNodeSets.pop_back();
    return set;
}

void GiveBack(NodeSet&& set) {
    if (tSpareNodeSets.size() >= kSpareNodeSets) return;
    set.clear();
    tSpareNodeSets.push_back(std::move(set));
}
using Value = std::variant<NodeSet, std::string, double, bool>;

bool ParseNamespaceList(std::string_view text, std::map<std::string, std::string>& out, std::string& reason) {
    std::size_t i = 0;
    auto skipBlank = [&] {
        while (i < text.size() && IsWhiteSpace(text.substr(i, 1))) ++i;
    };
    skipBlank();
    while (i < text.size()) {
        if (text.substr(i, 5) != "xmlns") {
            reason = "SelectionNamespaces: \"xmlns\" expected at position " + std::to_string(i + 1) + ".";
            return false;
        }
        i += 5;
        std::string prefix;
        if (i < text.size() && text[i] == ':') {
            const std::size_t start = ++i;
            while (i < text.size() && IsNameChar(text[i])) ++i;
            prefix = std::string(text.substr(start, i - start));
            if (prefix.empty()) {
                reason = "SelectionNamespaces: a prefix is expected after \"xmlns:\".";
                return false;
            }
        }
        skipBlank();
        if (i >= text.size() || text[i] != '=') {
            reason = "SelectionNamespaces: \"=\" expected after xmlns" +
                     (prefix.empty() ? "" : ":" + prefix) + ".";
            return false;
        }
        ++i;
        skipBlank();
        const char quote = i < text.size() ? text[i] : '\0';
        const auto end = (quote == '"' || quote == '\'') ? text.find(quote, i + 1) : std::string_view::npos;
        if (end == std::string_view::npos) {
            reason = "SelectionNamespaces: a quoted namespace is expected for xmlns" +
                     (prefix.empty() ? "" : ":" + prefix) + ".";
            return false;
        }
        out[prefix] = std::string(text.substr(i + 1, end - i - 1));
        i = end + 1;
        skipBlank();
    }
    return true;
}

class Evaluator {
public:
    Evaluator(const DocumentImpl& doc, const NodeImpl* context) : selectionNs_(SelectionNamespacesOf(doc)) {
        top_ = const_cast<NodeImpl*>(context);
        while (top_->parent) top_ = top_->parent;
    }

    // The nodes the path selects from context; the caller may give the set back when done.
    NodeSet select(const PathExpr& path, NodeImpl* context) {
        NodeSet current = TakeNodeSet();
        NodeSet next = TakeNodeSet();
        current.push_back(path.absolute ? top_ : context);
        // While the nodes in hand are distinct, in document order and none inside another, a
        // step down to children, attributes or the nodes themselves keeps them so, and a
        // descent keeps them in order: only other steps need the document's order to sort by.
        bool flat = true;
        for (const Step& step : path.steps) {
            const bool keepsOrder = flat && step.axis != Axis::Parent;
            apply(step, current, next, !keepsOrder);
            current.swap(next);
            flat = keepsOrder ? step.axis != Axis::DescendantOrSelf : current.size() <= 1;
        }
        GiveBack(std::move(next));
        return current;
    }

private:
    // The document's SelectionNamespaces, parsed: kept per thread while the text stays the same
    // (a document asked many times, or documents that all declare the same).
    static const std::map<std::string, std::string>& SelectionNamespacesOf(const DocumentImpl& doc) {
        thread_local std::string text;
        thread_local std::map<std::string, std::string> parsed;
        thread_local bool valid = false;
        if (!valid || text != doc.selectionNamespaces) {
            text = doc.selectionNamespaces;
            parsed.clear();
            std::string reason;
            if (!ParseNamespaceList(text, parsed, reason)) parsed.clear();
            valid = true;
        }
        return parsed;
    }

    const std::map<std::string, std::string>& selectionNs_;
    NodeImpl* top_ = nullptr;
    std::unordered_map<const NodeImpl*, std::size_t> order_;  // numbered on the first sort only

    void number(const NodeImpl* n) {
        order_.emplace(n, order_.size());
        for (const NodeImpl* a : n->attributes) order_.emplace(a, order_.size());
        for (const NodeImpl* c : n->children) number(c);
    }

    // The namespace a prefix of the path stands for at a node, as a view ("" when none).
    std::string_view resolve(const std::string& prefix, const NodeImpl* node) const {
        if (auto it = selectionNs_.find(prefix); it != selectionNs_.end()) return it->second;
        return NamespaceInScope(node->type == NodeType::Attribute ? node->parent : node, prefix);
    }

    bool matches(const Step& step, const NodeImpl* n) const {
        const bool named =
            n->type == (step.axis == Axis::Attribute ? NodeType::Attribute : NodeType::Element);
        switch (step.test) {
            case Test::AnyNode:
                return true;
            case Test::Text:
                return n->type == NodeType::Text || n->type == NodeType::CData;
            case Test::AnyName:
                return named;
            case Test::PrefixAny: {
                if (!named) return false;
                const std::string_view uri = resolve(step.prefix, n);
                return !uri.empty() && n->nsUri == uri;
            }
            case Test::Name: {
                if (!named || n->local != step.local) return false;
                if (step.prefix.empty()) return n->prefix.empty();
                const std::string_view uri = resolve(step.prefix, n);
                return !uri.empty() && n->nsUri == uri;
            }
        }
        return false;
    }

    template <class Visit>
    static void descendants(NodeImpl* n, Visit& visit) {
        visit(n);
        for (NodeImpl* c : n->children) descendants(c, visit);
    }

    // Visits the nodes on the step's axis from ctx, in document order, without gathering them.
    template <class Visit>
    static void onAxis(const Step& step, NodeImpl* ctx, Visit&& visit) {
        switch (step.axis) {
            case Axis::Child:
                for (NodeImpl* c : ctx->children) visit(c);
                break;
            case Axis::Attribute:
                for (NodeImpl* a : ctx->attributes)
                    if (!a->isNamespaceDeclaration()) visit(a);
                break;
            case Axis::Self:
                visit(ctx);
                break;
            case Axis::Parent:
                if (ctx->parent) visit(ctx->parent);
                break;
            case Axis::DescendantOrSelf:
                descendants(ctx, visit);
                break;
        }
    }

    // The nodes the step leads to from the contexts, into result.
    void apply(const Step& step, const NodeSet& contexts, NodeSet& result, bool sort) {
        result.clear();
        NodeSet found;  // one context's matches, while its predicates filter them
        for (NodeImpl* ctx : contexts) {
            if (step.predicates.empty()) {
                onAxis(step, ctx, [&](NodeImpl* n) {
                    if (matches(step, n)) result.push_back(n);
                });
                continue;
            }
            found.clear();
            onAxis(step, ctx, [&](NodeImpl* n) {
                if (matches(step, n)) found.push_back(n);
            });
            for (const ExprPtr& pred : step.predicates) {
                std::size_t kept = 0;
                for (std::size_t i = 0; i < found.size(); ++i) {
                    const Value v = eval(*pred, found[i], i + 1);
                    const bool keep =
                        std::holds_alternative<double>(v) ? std::get<double>(v) == double(i + 1) : truth(v);
                    if (keep) found[kept++] = found[i];
                }
                found.resize(kept);
            }
            result.insert(result.end(), found.begin(), found.end());
        }
        if (sort && contexts.size() > 1) {
            if (order_.empty()) number(top_);
            std::unordered_set<NodeImpl*> seen;
            NodeSet unique;
            for (NodeImpl* n : result)
                if (seen.insert(n).second) unique.push_back(n);
            std::stable_sort(unique.begin(), unique.end(),
                             [this](NodeImpl* a, NodeImpl* b) { return rank(a) < rank(b); });
            result = std::move(unique);
        }
    }

    std::size_t rank(const NodeImpl* n) const {
        auto it = order_.find(n);
        return it == order_.end() ? order_.size() : it->second;
    }

    static bool truth(const Value& v) {
        if (auto* s = std::get_if<NodeSet>(&v)) return !s->empty();
        if (auto* s = std::get_if<std::string>(&v)) return !s->empty();
        if (auto* d = std::get_if<double>(&v)) return *d != 0 && !std::isnan(*d);
        return std::get<bool>(v);
    }
    static double toNumber(const std::string& s) { return PathNumber(s); }
    static std::string toString(const Value& v) {
        if (auto* s = std::get_if<NodeSet>(&v)) return s->empty() ? std::string() : TextOf(s->front());
        if (auto* s = std::get_if<std::string>(&v)) return *s;
        if (auto* d = std::get_if<double>(&v)) {
            std::string t = std::to_string(*d);
            t.erase(t.find_last_not_of('0') + 1);
            if (!t.empty() && t.back() == '.') t.pop_back();
            return t;
        }
        return std::get<bool>(v) ? "true" : "false";
    }

    static bool atomEqual(const Value& a, const Value& b) {
        if (std::holds_alternative<bool>(a) || std::holds_alternative<bool>(b)) return truth(a) == truth(b);
        if (std::holds_alternative<double>(a) || std::holds_alternative<double>(b)) {
            auto num = [](const Value& v) {
                return std::holds_alternative<double>(v) ? std::get<double>(v) : toNumber(toString(v));
            };
            return num(a) == num(b);
        }
        return toString(a) == toString(b);
    }

    static bool compare(const Value& a, const Value& b, bool equal) {
        auto atoms = [](const Value& v) {
            std::vector<Value> out;
            if (auto* s = std::get_if<NodeSet>(&v)) {
                for (const NodeImpl* n : *s) out.emplace_back(TextOf(n));
            } else {
                out.push_back(v);
            }
            return out;
        };
        if (std::holds_alternative<bool>(a) || std::holds_alternative<bool>(b))
            return (truth(a) == truth(b)) == equal;
        for (const Value& x : atoms(a))
            for (const Value& y : atoms(b))
                if (atomEqual(x, y) == equal) return true;
        return false;
    }

    Value eval(const Expr& e, NodeImpl* ctx, std::size_t position) {
        switch (e.kind) {
            case Expr::Kind::Path:
                return select(e.path, ctx);
            case Expr::Kind::Literal:
                return e.literal;
            case Expr::Kind::Number:
                return e.number;
            case Expr::Kind::Position:
                return double(position);
            case Expr::Kind::Or:
                return truth(eval(*e.left, ctx, position)) || truth(eval(*e.right, ctx, position));
            case Expr::Kind::And:
                return truth(eval(*e.left, ctx, position)) && truth(eval(*e.right, ctx, position));
            case Expr::Kind::Equal:
            case Expr::Kind::NotEqual: {
                // A path against a literal, the commonest predicate: each node's text is held
                // against the literal's own, with no copies of either.
                const bool equal = e.kind == Expr::Kind::Equal;
                if (e.left->kind == Expr::Kind::Path && e.right->kind == Expr::Kind::Literal)
                    return anyTextIs(e.left->path, ctx, e.right->literal, equal);
                if (e.right->kind == Expr::Kind::Path && e.left->kind == Expr::Kind::Literal)
                    return anyTextIs(e.right->path, ctx, e.left->literal, equal);
                return compare(eval(*e.left, ctx, position), eval(*e.right, ctx, position),
                               equal);
            }
        }
        return false;
    }

    // Whether some node's string value is (or, unless equal, is not) the text.
    bool anyTextIs(const PathExpr& path, NodeImpl* ctx, std::string_view text, bool equal) {
        NodeSet nodes = select(path, ctx);
        const bool any = std::any_of(nodes.begin(), nodes.end(), [&](const NodeImpl* n) {
            return (HoldsOwnText(n) ? n->value == text : TextOf(n) == text) == equal;
        });
        GiveBack(std::move(nodes));
        return any;
    }
};

// Parsed paths, kept per thread: the same few dozen paths are asked again and again, and a
// cache of each thread's own needs no lock between the threads of different channels. Bounded:
// a thread that meets more distinct paths than kCachedPathsPerThread starts its cache anew.
struct PathTextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

struct PathCache {
    std::unordered_map<std::string, std::shared_ptr<const Expr>, PathTextHash, std::equal_to<>> paths;
    std::size_t parsed = 0;
    std::size_t selections = 0;
};
thread_local PathCache tPathCache;

std::shared_ptr<const Expr> ParsedPath(std::string_view path) {
    auto& cache = tPathCache.paths;
    if (auto it = cache.find(path); it != cache.end()) return it->second;
    Parser parser(path);
    std::shared_ptr<const Expr> expr = parser.parseTop();  // a path that does not parse is not kept
    ++tPathCache.parsed;
    if (cache.size() >= kCachedPathsPerThread) cache.clear();
    cache.emplace(std::string(path), expr);
    return expr;
}

}  // namespace

PathCacheUse ThisThreadsPathCache() { return {tPathCache.paths.size(), tPathCache.parsed, tPathCache.selections}; }

bool ParseSelectionNamespaces(std::string_view text, std::string& reason) {
    std::map<std::string, std::string> unused;
    return ParseNamespaceList(text, unused, reason);
}

namespace {

// Runs a selection and hands its node set to use.
template <class Use>
HRESULT Select(const std::shared_ptr<DocumentImpl>& doc, NodeImpl* node, std::string_view path,
               std::string* reason, Use&& use) {
    if (!node) return E_POINTER;
    try {
        ++tPathCache.selections;
        const std::shared_ptr<const Expr> expr = ParsedPath(path);
        Evaluator evaluator(*doc, node);
        NodeSet found = evaluator.select(expr->path, node);
        use(found);
        GiveBack(std::move(found));
        return S_OK;
    } catch (const PathError& e) {
        if (reason) *reason = e.reason;
        return XML_E_BAD_PATH;
    }
}

}  // namespace

HRESULT Node::selectNodes(std::string_view path, std::vector<Node>& out, std::string* reason) const {
    out.clear();
    return Select(doc_, node_, path, reason, [&](const NodeSet& found) {
        out.reserve(found.size());
        for (NodeImpl* n : found) out.push_back(doc_->handle(n));
    });
}

HRESULT Node::selectSingleNode(std::string_view path, Node& out, std::string* reason) const {
    out = Node();
    const HRESULT hr = Select(doc_, node_, path, reason, [&](const NodeSet& found) {
        if (!found.empty()) out = doc_->handle(found.front());
    });
    if (FAILED(hr)) return hr;
    return out ? S_OK : S_FALSE;
}

}  // namespace xt::xml
