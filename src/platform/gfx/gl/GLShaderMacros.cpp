/*
 * Runs a shader text's preprocessor directives and macro expansion only to measure them; the
 * expanded program text is thrown away. The source is split into logical lines, then into tokens.
 * Ordinary lines gather in a buffer that is expanded when the next directive or the end of the
 * text arrives, while directives change the macro table or the stack of conditional groups.
 * Spellings and hide sets are interned, so tokens stay small and compare by number. Expansion and
 * substitution call each other for nested arguments and add to the same running totals; the first
 * bound passed sets a failure flag that stops the work and supplies the error.
 */
#include "platform/gfx/gl/GLShaderMacros.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

namespace {

enum class Kind : uint8_t { Ident, Number, Text, Punct };

struct Tok {
    uint32_t text = 0;   // index into the checker's spellings
    uint32_t hide = 0;   // the macros that may not expand this token again (a set, by index)
    uint32_t line = 0;   // where the token (or the expansion that made it) came from
    Kind kind = Kind::Punct;
    bool space = false;  // white space before it
};

struct Macro {
    bool function = false;
    bool variadic = false;          // the last parameter is __VA_ARGS__
    std::vector<uint32_t> params;   // spellings
    std::vector<Tok> body;
};

// One logical line: continuations joined, comments replaced by a space.
struct Line {
    uint32_t number = 0;
    std::string text;
};

// Splits in one pass, keeping the physical line on which each logical line starts. For example,
// "a", backslash, newline, "b", newline, "c" gives "ab" numbered 1 and "c" numbered 3.
std::vector<Line> LogicalLines(const std::string& src)
{
    std::vector<Line> lines;
    Line cur;
    uint32_t physical = 1;
    cur.number = 1;
    const size_t n = src.size();
    auto endLine = [&] {
        lines.push_back(std::move(cur));
        // The moved-from line is rebuilt before reuse, because a moved-from string has no
        // specified content.
        cur = Line{};
        cur.number = physical;
    };
    for (size_t i = 0; i < n;) {
        const char c = src[i];
        if (c == '\\' && (i + 1 < n && (src[i + 1] == '\n' || (src[i + 1] == '\r' && i + 2 < n && src[i + 2] == '\n')))) {
            // Skips backslash and newline (2 characters) or backslash, carriage return and newline
            // (3), adding nothing, so a name split across lines joins up again.
            i += src[i + 1] == '\n' ? 2 : 3;
            ++physical;
            continue;
        }
        if (c == '\n') {
            ++i;
            // The count goes up before endLine, which takes it as the number of the line that
            // starts next.
            ++physical;
            endLine();
            continue;
        }
        if (c == '/' && i + 1 < n && src[i + 1] == '/') {
            while (i < n && src[i] != '\n') ++i;
            continue;
        }
        if (c == '/' && i + 1 < n && src[i + 1] == '*') {
            i += 2;
            while (i < n && !(src[i] == '*' && i + 1 < n && src[i + 1] == '/')) {
                // A newline inside a block comment is counted but does not end the logical line,
                // so a directive may continue after the comment.
                if (src[i] == '\n') ++physical;
                ++i;
            }
            i = std::min(n, i + 2);
            cur.text += ' ';
            continue;
        }
        if (c == '"' || c == '\'') {
            // Literals are kept whole: a "//" inside one is no comment.
            cur.text += c;
            ++i;
            while (i < n && src[i] != c && src[i] != '\n') {
                // A backslash takes the next character along, so an escaped quote does not end the
                // literal. A newline does end it, which confines a stray apostrophe to its own
                // line.
                if (src[i] == '\\' && i + 1 < n && src[i + 1] != '\n') cur.text += src[i++];
                cur.text += src[i++];
            }
            if (i < n && src[i] == c) cur.text += src[i++];
            continue;
        }
        cur.text += c;
        ++i;
    }
    // The last line may have no newline. After a final newline this adds an empty line, which Run
    // skips because it has no tokens.
    lines.push_back(std::move(cur));
    return lines;
}

// The cast matters: the ctype functions are undefined for negative values, which a plain char can
// hold for bytes above 127.
bool IdentStart(char c) { return std::isalpha(uint8_t(c)) || c == '_'; }
bool IdentChar(char c) { return std::isalnum(uint8_t(c)) || c == '_'; }

class Checker {
public:
    Checker(uint64_t budget) : m_budget(budget)
    {
        // The empty set must get id 0: a new token's hide field starts at 0, and Union treats 0 as
        // adding nothing.
        m_sets.push_back({});
        m_setIds[{}] = 0;
        m_lparen = Id("(");
        m_rparen = Id(")");
        m_comma = Id(",");
        m_hash = Id("#");
        m_paste = Id("##");
        m_defined = Id("defined");
        m_vaArgs = Id("__VA_ARGS__");
        m_ellipsis = Id("...");
    }

    bool Run(const std::string& src, std::string& errors);

private:
    // ---- spellings and hide sets

    uint32_t Id(const std::string& s)
    {
        auto it = m_ids.find(s);
        if (it != m_ids.end()) return it->second;
        const uint32_t id = uint32_t(m_texts.size());
        m_texts.push_back(s);
        m_ids.emplace(s, id);
        // Grows in step with m_texts, so a spelling's id is a valid index here too; -1 means that
        // no macro has that name.
        m_macroOf.push_back(-1);
        return id;
    }
    const std::string& Text(uint32_t id) const { return m_texts[id]; }

    uint32_t Intern(std::vector<int>&& set)
    {
        // Equal sets get the same id, which lets the callers compare sets and key their caches by
        // number. The set must be sorted, or equal contents could be stored twice.
        auto it = m_setIds.find(set);
        if (it != m_setIds.end()) return it->second;
        const uint32_t id = uint32_t(m_sets.size());
        // The map copies the set first; the move into m_sets below would otherwise leave it
        // nothing to store.
        m_setIds.emplace(set, id);
        m_sets.push_back(std::move(set));
        return id;
    }
    bool Contains(uint32_t set, int macro) const
    {
        const std::vector<int>& s = m_sets[set];
        return std::binary_search(s.begin(), s.end(), macro);
    }
    uint32_t Union(uint32_t a, uint32_t b)
    {
        if (a == b || b == 0) return a;
        if (a == 0) return b;
        const uint64_t key = uint64_t(a) << 32 | b;
        auto it = m_unions.find(key);
        if (it != m_unions.end()) return it->second;
        std::vector<int> u;
        std::set_union(m_sets[a].begin(), m_sets[a].end(), m_sets[b].begin(), m_sets[b].end(), std::back_inserter(u));
        const uint32_t id = Intern(std::move(u));
        m_unions.emplace(key, id);
        return id;
    }
    // Adds without looking for a duplicate, so the macro must not be in the set yet. Expand
    // ensures this by testing Contains on the token's hide set first; the intersection it uses for
    // calls can only be smaller.
    uint32_t With(uint32_t set, int macro)
    {
        const uint64_t key = uint64_t(set) << 32 | uint32_t(macro);
        auto it = m_adds.find(key);
        if (it != m_adds.end()) return it->second;
        std::vector<int> s = m_sets[set];
        s.insert(std::upper_bound(s.begin(), s.end(), macro), macro);
        const uint32_t id = Intern(std::move(s));
        m_adds.emplace(key, id);
        return id;
    }
    uint32_t Intersect(uint32_t a, uint32_t b)
    {
        if (a == b) return a;
        std::vector<int> s;
        std::set_intersection(m_sets[a].begin(), m_sets[a].end(), m_sets[b].begin(), m_sets[b].end(),
                              std::back_inserter(s));
        return Intern(std::move(s));
    }

    // ---- failing

    void Fail(uint32_t line, const std::string& what)
    {
        // Only the first failure is kept, so the message names the bound that was passed first.
        if (m_failed) return;
        m_failed = true;
        m_error = "line " + std::to_string(line) + ": " + what + " (the bound for one shader program)";
    }
    // One token more made by an expansion.
    bool Produced(const Tok& t)
    {
        // The totals run over the whole text and are not reset between expansions. The test is
        // "more than": with a budget of 3 the third token passes and the fourth fails.
        ++m_tokens;
        m_bytes += Text(t.text).size();
        if (m_tokens > m_budget)
            Fail(t.line, "macro expansion makes more than " + std::to_string(m_budget) + " tokens");
        else if (m_bytes > kShaderMaxExpandedBytes)
            Fail(t.line, "macro expansion makes more than " + std::to_string(kShaderMaxExpandedBytes) + " characters");
        return !m_failed;
    }
    bool TooDeep(uint32_t set, uint32_t line)
    {
        // A hide set holds the distinct macros whose expansions led to a token, so its size
        // measures the nesting: 256 entries pass, 257 fail.
        if (m_sets[set].size() <= size_t(kShaderMaxExpansionDepth)) return false;
        Fail(line, "macros expand inside one another more than " + std::to_string(kShaderMaxExpansionDepth) +
                       " deep");
        return true;
    }

    // ---- tokens

    void Tokenize(const Line& line, std::vector<Tok>& out)
    {
        const std::string& s = line.text;
        // The first match wins, so a longer operator must stand before its own prefix: "<<="
        // before "<<". A character that matches nothing here becomes a token by itself.
        static const char* const kPuncts[] = {"...", "<<=", ">>=", "##", "==", "!=", "<=", ">=", "&&", "||", "<<",
                                              ">>", "++", "--", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=",
                                              "->", "::"};
        // Remembered for the next token: Define needs it to tell a parameter list from a body, and
        // # needs it to rebuild an argument's spelling.
        bool space = false;
        for (size_t i = 0; i < s.size();) {
            const char c = s[i];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                space = true;
                ++i;
                continue;
            }
            Tok t;
            t.line = line.number;
            t.space = space;
            space = false;
            size_t j = i + 1;
            if (IdentStart(c)) {
                while (j < s.size() && IdentChar(s[j])) ++j;
                t.kind = Kind::Ident;
            } else if (std::isdigit(uint8_t(c)) || (c == '.' && j < s.size() && std::isdigit(uint8_t(s[j])))) {
                while (j < s.size()) {
                    // A sign right after e, E, p or P belongs to the number, as in a C
                    // preprocessor: 1e+5 is one token, and so is 0xE+1.
                    if ((s[j] == '+' || s[j] == '-') && std::strchr("eEpP", s[j - 1])) ++j;
                    else if (IdentChar(s[j]) || s[j] == '.') ++j;
                    else break;
                }
                t.kind = Kind::Number;
            } else if (c == '"' || c == '\'') {
                while (j < s.size() && s[j] != c) j += s[j] == '\\' && j + 1 < s.size() ? 2 : 1;
                // An unterminated literal leaves j at the end of the line; the min keeps it from
                // stepping past.
                j = std::min(s.size(), j + 1);
                t.kind = Kind::Text;
            } else {
                for (const char* p : kPuncts) {
                    const size_t len = std::strlen(p);
                    if (s.compare(i, len, p) == 0) {
                        j = i + len;
                        break;
                    }
                }
            }
            t.text = Id(s.substr(i, j - i));
            out.push_back(t);
            i = j;
        }
    }

    int MacroOf(const Tok& t) const { return t.kind == Kind::Ident ? m_macroOf[t.text] : -1; }

    // ---- expansion

    // Expands in (the way a C preprocessor rescans) into out when given.
    void Expand(const std::vector<Tok>& in, std::vector<Tok>* out);
    // A function-like macro's replacement for these arguments.
    bool Substitute(const Macro& mac, const std::vector<std::vector<Tok>>& args, uint32_t hide, const Tok& at,
                    std::vector<Tok>& res);

    // ---- directives

    void Define(const std::vector<Tok>& d);
    bool Condition(std::vector<Tok> d, uint32_t line);

    uint64_t m_budget;
    uint64_t m_tokens = 0, m_bytes = 0;
    // Expand calls now running inside one another, through Substitute expanding arguments. This
    // bounds the real call stack, while TooDeep bounds the nesting of replacements, which uses no
    // recursion.
    int m_depth = 0;
    bool m_failed = false;
    std::string m_error;

    std::vector<std::string> m_texts;
    std::unordered_map<std::string, uint32_t> m_ids;
    std::vector<int> m_macroOf;   // by spelling: the macro it names now, or -1
    std::vector<Macro> m_macros;  // every definition ever made (hide sets name them)
    std::vector<std::vector<int>> m_sets;
    std::map<std::vector<int>, uint32_t> m_setIds;
    std::unordered_map<uint64_t, uint32_t> m_unions, m_adds;

    uint32_t m_lparen, m_rparen, m_comma, m_hash, m_paste, m_defined, m_vaArgs, m_ellipsis;
};

// Works on a stack: a macro's replacement is pushed back and read again together with the text
// after it. So with F(x) defined as x and G defined as F, the text G(1) first becomes F(1) and
// then 1. A name in its own hide set passes through unchanged, which ends self-reference: A
// defined as "A B" expands once.
void Checker::Expand(const std::vector<Tok>& in, std::vector<Tok>* out)
{
    if (in.empty() || m_failed) return;
    if (++m_depth > kShaderMaxExpansionDepth) {
        Fail(in.front().line, "macro arguments nest more than " + std::to_string(kShaderMaxExpansionDepth) + " deep");
        --m_depth;
        return;
    }
    std::vector<Tok> st(in.rbegin(), in.rend());   // the next token at the back
    while (!st.empty() && !m_failed) {
        const Tok t = st.back();
        st.pop_back();
        const int m = MacroOf(t);
        if (m < 0 || Contains(t.hide, m)) {
            if (out) out->push_back(t);
            continue;
        }
        // The reference stays valid during the loop because only Define adds to m_macros, and Run
        // calls it between expansions.
        const Macro& mac = m_macros[size_t(m)];
        std::vector<Tok> res;
        if (!mac.function) {
            const uint32_t hide = With(t.hide, m);
            if (TooDeep(hide, t.line)) break;
            for (Tok b : mac.body) {
                b.hide = hide;
                // Made tokens take the line of the macro's use, not of its definition, so a
                // failure points to the text that set off the expansion.
                b.line = t.line;
                res.push_back(b);
                if (!Produced(b)) break;
            }
        } else {
            // A function-like macro's name without a parenthesis after it is an ordinary
            // identifier.
            if (st.empty() || st.back().text != m_lparen) {
                if (out) out->push_back(t);
                continue;
            }
            st.pop_back();
            std::vector<std::vector<Tok>> args(1);
            // Counts parentheses opened inside the call, so F(a,(b,c)) has two arguments: a and
            // (b,c). Once a variadic macro has all its arguments, further commas stay in the last:
            // with parameters x and __VA_ARGS__, the call F(a,b,c) gives a and "b,c".
            int level = 0;
            bool closed = false;
            Tok rparen;
            while (!st.empty()) {
                const Tok a = st.back();
                st.pop_back();
                if (a.text == m_lparen) ++level;
                else if (a.text == m_rparen && level-- == 0) {
                    closed = true;
                    rparen = a;
                    break;
                } else if (a.text == m_comma && level == 0 &&
                           !(mac.variadic && args.size() == mac.params.size())) {
                    args.emplace_back();
                    continue;
                }
                args.back().push_back(a);
            }
            if (!closed) break;   // the compiler reports the open call
            // Collecting starts with one empty argument, so F() looks like one. For a macro
            // without parameters that must become none; with one parameter the empty argument
            // stands.
            if (mac.params.empty() && args.size() == 1 && args[0].empty()) args.clear();
            // The variable part may be left out altogether; an empty argument takes its place so
            // that the counts match.
            if (mac.variadic && args.size() + 1 == mac.params.size()) args.emplace_back();
            if (args.size() != mac.params.size()) continue;   // the compiler reports the count
            // The name and its closing parenthesis may come from different expansions. Only macros
            // that hide both still apply, so a call finished by tokens from the surrounding text
            // is not blocked by macros that hide the name alone.
            const uint32_t hide = With(Intersect(t.hide, rparen.hide), m);
            if (TooDeep(hide, t.line)) break;
            if (!Substitute(mac, args, hide, t, res)) break;
        }
        if (m_failed) break;
        if (!res.empty()) res.front().space = t.space;
        // Inserted in reverse, so the first token of the replacement is the next one read.
        st.insert(st.end(), res.rbegin(), res.rend());
    }
    // The loop is left by break, not by return, on failures too, so this decrement always matches
    // the increment above.
    --m_depth;
}

bool Checker::Substitute(const Macro& mac, const std::vector<std::vector<Tok>>& args, uint32_t hide, const Tok& at,
                         std::vector<Tok>& res)
{
    // Each argument is expanded at most once, on its first plain use, but every placement is
    // counted. If A makes 3 tokens and D(x) is "x x", D(A) counts 3 for the expansion and 6 for
    // the two copies, 9 in all.
    std::vector<std::optional<std::vector<Tok>>> expanded(args.size());
    auto param = [&](const Tok& b) -> int {
        if (b.kind != Kind::Ident) return -1;
        for (size_t p = 0; p < mac.params.size(); ++p)
            if (mac.params[p] == b.text) return int(p);
        return -1;
    };
    auto emit = [&](Tok t) {
        // Argument tokens bring hide sets of their own; these are extended, not replaced, or a
        // macro already hidden from a token could expand it again.
        t.hide = Union(t.hide, hide);
        t.line = at.line;
        res.push_back(t);
        return Produced(t);
    };
    bool leftEmpty = false;   // the last thing placed was an empty argument
    const std::vector<Tok>& body = mac.body;
    for (size_t i = 0; i < body.size() && !m_failed; ++i) {
        const Tok& b = body[i];
        if (b.text == m_hash && i + 1 < body.size() && param(body[i + 1]) >= 0) {
            std::string s = "\"";
            for (const Tok& a : args[size_t(param(body[++i]))]) {
                // White space between tokens becomes one space and leading space is dropped: the
                // argument " a  +b " gives "a +b" in quotes.
                if (a.space && s.size() > 1) s += ' ';
                s += Text(a.text);
            }
            Tok str;
            str.kind = Kind::Text;
            str.space = b.space;
            str.text = Id(s + "\"");
            if (!emit(str)) return false;
            leftEmpty = false;
            continue;
        }
        // A ## with nothing after it in the body is no paste and falls through as a plain token.
        if (b.text == m_paste && i + 1 < body.size()) {
            const Tok& n = body[++i];
            const int p = param(n);
            // Operands of ## are taken as written, without expansion; the result can still expand
            // when Expand reads it again.
            const std::vector<Tok> rhs = p >= 0 ? args[size_t(p)] : std::vector<Tok>{n};
            // leftEmpty keeps its value here: in "a x ## y ## z" with x and y empty, z must still
            // not be glued to a.
            if (rhs.empty()) continue;   // the left side stays as it is
            size_t from = 0;
            // Only the last token on the left and the first on the right join: a ## x with x as "1
            // 2" gives a1 and 2. If the left operand was an empty argument, res.back() belongs to
            // something earlier: "a x ## b" with x empty must stay a and b, not ab.
            if (!leftEmpty && !res.empty()) {
                Tok& l = res.back();
                const std::string joined = Text(l.text) + Text(rhs[0].text);
                l.text = Id(joined);
                // The kind is worked out again because only an Ident can name a macro in the
                // rescan.
                l.kind = IdentStart(joined[0]) && std::all_of(joined.begin(), joined.end(), IdentChar)
                             ? Kind::Ident
                             : std::isdigit(uint8_t(joined[0])) ? Kind::Number : Kind::Punct;
                // The joined token is counted again at its full length: ab pasted with cd adds 2
                // characters, then 4. That makes growth by pasting show in the byte total.
                if (!Produced(l)) return false;
                from = 1;
            }
            for (size_t k = from; k < rhs.size(); ++k)
                if (!emit(rhs[k])) return false;
            leftEmpty = false;
            continue;
        }
        const int p = param(b);
        if (p < 0) {
            if (!emit(b)) return false;
            leftEmpty = false;
            continue;
        }
        const bool pasted = i + 1 < body.size() && body[i + 1].text == m_paste;
        const std::vector<Tok>* value = &args[size_t(p)];
        if (!pasted) {
            if (!expanded[size_t(p)]) {
                expanded[size_t(p)].emplace();
                Expand(args[size_t(p)], &*expanded[size_t(p)]);
                if (m_failed) return false;
            }
            value = &*expanded[size_t(p)];
        }
        for (size_t k = 0; k < value->size(); ++k) {
            Tok v = (*value)[k];
            if (k == 0) v.space = b.space;
            if (!emit(v)) return false;
        }
        leftEmpty = value->empty();
    }
    return !m_failed;
}

void Checker::Define(const std::vector<Tok>& d)
{
    // d: "#", "define", name, ...
    if (d.size() < 3 || d[2].kind != Kind::Ident) return;
    Macro mac;
    size_t i = 3;
    // The parenthesis must touch the name: F(x) has a parameter, while "F (x)" defines an
    // object-like macro whose body is "(x)".
    if (i < d.size() && d[i].text == m_lparen && !d[i].space) {
        mac.function = true;
        ++i;
        bool closed = false;
        while (i < d.size()) {
            const Tok& t = d[i++];
            if (t.text == m_rparen) {
                closed = true;
                break;
            }
            if (t.text == m_comma) continue;
            if (t.text == m_ellipsis) {
                mac.variadic = true;
                // Stored as an ordinary last parameter, so Substitute finds __VA_ARGS__ in the
                // body by the same lookup as the others.
                mac.params.push_back(m_vaArgs);
            } else if (t.kind == Kind::Ident && !mac.variadic) {
                mac.params.push_back(t.text);
            } else {
                return;   // malformed: the compiler reports it
            }
        }
        if (!closed) return;
    }
    mac.body.assign(d.begin() + std::ptrdiff_t(i), d.end());
    for (Tok& b : mac.body) b.hide = 0;
    // The index is read before the push below makes it valid. A redefinition adds a new entry and
    // leaves the old one, so indices already stored in hide sets keep their meaning.
    m_macroOf[d[2].text] = int(m_macros.size());
    m_macros.push_back(std::move(mac));
}

// The value of an #if condition, over its expanded tokens; anything it
// cannot read counts as false (the compiler reports it).
class ConditionValue {
public:
    // Parses by recursive descent: Ternary calls Binary, which climbs its levels to Unary, which
    // returns to Ternary inside parentheses. m_at moves forward through the tokens. Only
    // references are held, so both vectors must outlive this object.
    ConditionValue(const std::vector<Tok>& t, const std::vector<std::string>& texts) : m_t(t), m_texts(texts) {}
    // False when the condition nests too deep.
    bool Value(bool& value)
    {
        const int64_t v = Ternary();
        // Tokens left over make the condition false: "1 2" reads the 1 and stops short of the end.
        value = !m_bad && m_at == m_t.size() && v != 0;
        return !m_deep;
    }

private:
    const std::string& Peek() const
    {
        static const std::string none;
        return m_at < m_t.size() ? m_texts[m_t[m_at].text] : none;
    }
    bool Take(const char* op)
    {
        if (Peek() != op) return false;
        ++m_at;
        return true;
    }
    // Each nested parenthesis, unary operator or conditional goes one level deeper.
    bool Deeper()
    {
        // Jumping to the end leaves the callers nothing more to read, so the recursion unwinds
        // quickly. A caller that gets false does not lower the level again; m_bad stays set, so
        // the level no longer matters.
        if (++m_level > kShaderMaxExpansionDepth) {
            m_deep = m_bad = true;
            m_at = m_t.size();
        }
        return !m_bad;
    }
    int64_t Ternary()
    {
        if (m_bad) return 0;
        const int64_t c = Binary(0);
        int64_t v = c;
        if (Take("?") && Deeper()) {
            // Both sides are parsed whatever c is, since their tokens have to be consumed either
            // way.
            const int64_t a = Ternary();
            if (!Take(":")) m_bad = true;
            const int64_t b = Ternary();
            v = c ? a : b;
            --m_level;
        }
        return v;
    }
    // Binary operators by precedence, lowest first.
    int64_t Binary(int level)
    {
        static const std::vector<std::vector<const char*>> kLevels = {
            {"||"}, {"&&"}, {"|"}, {"^"}, {"&"}, {"==", "!="}, {"<", ">", "<=", ">="}, {"<<", ">>"}, {"+", "-"},
            {"*", "/", "%"}};
        if (level == int(kLevels.size())) return Unary();
        // Operands come from the next tighter level and the loop applies operators as it meets
        // them, which groups to the left: 10 - 3 - 2 goes 10, 7, 5.
        int64_t v = Binary(level + 1);
        for (;;) {
            const char* op = nullptr;
            for (const char* o : kLevels[size_t(level)])
                if (Peek() == o) op = o;
            if (!op || m_bad) return v;
            ++m_at;
            const int64_t r = Binary(level + 1);
            v = Apply(op, v, r);
        }
    }
    int64_t Apply(const std::string& op, int64_t a, int64_t b)
    {
        // Sums, differences, products and left shifts go through unsigned values, where overflow
        // wraps instead of being undefined.
        const uint64_t ua = uint64_t(a), ub = uint64_t(b);
        if (op == "||") return a || b;
        if (op == "&&") return a && b;
        if (op == "|") return int64_t(ua | ub);
        if (op == "^") return int64_t(ua ^ ub);
        if (op == "&") return int64_t(ua & ub);
        if (op == "==") return a == b;
        if (op == "!=") return a != b;
        if (op == "<") return a < b;
        if (op == ">") return a > b;
        if (op == "<=") return a <= b;
        if (op == ">=") return a >= b;
        if (op == "+") return int64_t(ua + ub);
        if (op == "-") return int64_t(ua - ub);
        if (op == "*") return int64_t(ua * ub);
        if (op == "<<" || op == ">>") {
            if (b < 0 || b > 63) {
                m_bad = true;
                return 0;
            }
            return op == "<<" ? int64_t(ua << b) : a >> b;
        }
        // Besides division by zero, INT64_MIN / -1 has to be caught: its result does not fit in 64
        // bits, and both / and % may trap on it.
        if (b == 0 || (a == INT64_MIN && b == -1)) {
            m_bad = true;
            return 0;
        }
        return op == "/" ? a / b : a % b;
    }
    int64_t Unary()
    {
        if (!Deeper()) return 0;
        int64_t v = 0;
        if (Take("-")) v = int64_t(0 - uint64_t(Unary()));
        else if (Take("+")) v = Unary();
        else if (Take("!")) v = !Unary();
        else if (Take("~")) v = int64_t(~uint64_t(Unary()));
        else if (Take("(")) {
            v = Ternary();
            if (!Take(")")) m_bad = true;
        } else if (m_at < m_t.size() && m_t[m_at].kind == Kind::Number) {
            const std::string& s = m_texts[m_t[m_at++].text];
            char* end = nullptr;
            // Base 0 follows the prefix: 0x10 is 16 and 010 is 8. After the u and l suffixes
            // nothing may remain, so 1.5 stops at the point and makes the condition bad.
            v = int64_t(std::strtoull(s.c_str(), &end, 0));
            while (*end == 'u' || *end == 'U' || *end == 'l' || *end == 'L') ++end;
            if (*end) m_bad = true;
        } else if (m_at < m_t.size() && m_t[m_at].kind == Kind::Ident) {
            ++m_at;   // a name that is no macro counts as 0
        } else {
            m_bad = true;
        }
        --m_level;
        return v;
    }

    const std::vector<Tok>& m_t;
    const std::vector<std::string>& m_texts;
    size_t m_at = 0;
    int m_level = 0;
    bool m_bad = false;
    bool m_deep = false;
};

bool Checker::Condition(std::vector<Tok> d, uint32_t line)
{
    // d: the tokens after "#if" or "#elif". "defined X" and "defined(X)" are
    // read before anything expands.
    std::vector<Tok> cond;
    for (size_t i = 0; i < d.size(); ++i) {
        if (d[i].text != m_defined) {
            cond.push_back(d[i]);
            continue;
        }
        size_t j = i + 1;
        const bool paren = j < d.size() && d[j].text == m_lparen;
        if (paren) ++j;
        Tok v = d[i];
        v.kind = Kind::Number;
        v.text = Id(j < d.size() && d[j].kind == Kind::Ident && m_macroOf[d[j].text] >= 0 ? "1" : "0");
        // Leaves i on the last token used. For "defined(X) && Y", j goes from 1 to 2 (X) to 3 (the
        // closing parenthesis), and the loop goes on at &&.
        if (paren && j + 1 < d.size() && d[j + 1].text == m_rparen) ++j;
        i = j;
        cond.push_back(v);
    }
    std::vector<Tok> expanded;
    Expand(cond, &expanded);
    if (m_failed) return false;
    bool value = false;
    ConditionValue c(expanded, m_texts);
    if (!c.Value(value))
        Fail(line, "an #if condition nests more than " + std::to_string(kShaderMaxExpansionDepth) + " deep");
    return value;
}

bool Checker::Run(const std::string& src, std::string& errors)
{
    // One open #if: whether the text around it is live, whether the current branch is, and whether
    // some branch has already been chosen.
    struct Group {
        bool parentActive;
        bool active;
        bool taken;
    };
    std::vector<Group> groups;
    std::vector<Tok> text;   // lines since the last directive: a call may span them
    auto active = [&] { return groups.empty() || groups.back().active; };
    const uint32_t ifId = Id("if"), ifdefId = Id("ifdef"), ifndefId = Id("ifndef"), elifId = Id("elif"),
                   elseId = Id("else"), endifId = Id("endif"), defineId = Id("define"), undefId = Id("undef");
    for (const Line& line : LogicalLines(src)) {
        std::vector<Tok> toks;
        Tokenize(line, toks);
        if (toks.empty()) continue;
        if (toks[0].text != m_hash) {
            if (active()) text.insert(text.end(), toks.begin(), toks.end());
            continue;
        }
        // The waiting text has to be expanded before the directive acts, under the macros in force
        // where it stood. No output is asked for; only the totals matter.
        Expand(text, nullptr);
        text.clear();
        if (m_failed) break;
        if (toks.size() < 2) continue;
        const uint32_t name = toks[1].text;
        const std::vector<Tok> rest(toks.begin() + 2, toks.end());
        if (name == ifId || name == ifdefId || name == ifndefId) {
            if (!active()) {
                // A group inside skipped text is still pushed so that its #endif finds a match.
                // With parentActive false no branch of it can become live, and its condition is
                // not evaluated.
                groups.push_back({false, false, true});
                continue;
            }
            bool v;
            if (name == ifId) v = Condition(rest, line.number);
            else {
                const bool defined = !rest.empty() && rest[0].kind == Kind::Ident && m_macroOf[rest[0].text] >= 0;
                v = name == ifdefId ? defined : !defined;
            }
            groups.push_back({true, v, v});
        } else if (name == elifId) {
            if (groups.empty()) continue;
            Group& g = groups.back();
            // After a chosen branch the later conditions are not evaluated, so their macros cost
            // nothing.
            if (!g.parentActive || g.taken) {
                g.active = false;
                continue;
            }
            const bool v = Condition(rest, line.number);
            groups.back().active = v;
            groups.back().taken = v;
        } else if (name == elseId) {
            if (groups.empty()) continue;
            Group& g = groups.back();
            // For "#if 0", "#elif 1", "#else", taken is false after the first and true after the
            // second, so the #else stays inactive.
            g.active = g.parentActive && !g.taken;
            g.taken = true;
        } else if (name == endifId) {
            if (!groups.empty()) groups.pop_back();
        } else if (!active()) {
            // The conditional directives above are followed even in skipped text, to keep the
            // groups balanced; the ones below act only in live text.
            continue;
        } else if (name == defineId) {
            Define(toks);
        } else if (name == undefId) {
            // Only the name is unbound; the definition stays in m_macros for hide sets that refer
            // to it.
            if (!rest.empty() && rest[0].kind == Kind::Ident) m_macroOf[rest[0].text] = -1;
        }
        if (m_failed) break;
    }
    // Text after the last directive has not been expanded yet.
    if (!m_failed) Expand(text, nullptr);
    if (m_failed) errors = m_error;
    return !m_failed;
}

} // namespace

bool GL_CheckShaderMacros(const std::string& text, std::string& errors, uint64_t tokenBudget)
{
    // A new checker for each call: macros, totals and the failure flag are not reset anywhere and
    // must not carry over to another program.
    Checker checker(tokenBudget);
    return checker.Run(text, errors);
}
