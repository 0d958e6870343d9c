/*
 * Turns a text form of the VM's bytecode into bytes and back, and offers a builder that emits the
 * same words from C++ calls. Assembly goes line by line and collects code, strings and names in
 * the caller's VMAsmUnit; label references go in as placeholders that are patched after the last
 * line. Disassembly first finds instruction starts and branch targets, then keeps an instruction's
 * source form only if assembling it gives the same bytes, and writes raw .word values otherwise. A
 * syntax change on one side therefore has to be matched on the other, or instructions fall back to
 * .word.
 */
#include "BytecodeAsm.h"

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <stdexcept>

#include "core/Bytecode.h"
#include "core/BytecodeListing.h"

namespace {

// The op bytes DecodeMnemonic tries, in this order. An op missing here can't be written by
// mnemonic, though its word can still be given with .word or as a listing line.
const uint8_t kKnownOps[] = {0xC0, 0x80, 0xC1, 0xC2, 0xC3, 0x84, 0x45, 0x05, 0x86, 0x07, 0x08, 0x09, 0x0A,
                             0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0xB6, 0xB7,
                             0xB8, 0xD9, 0x99, 0xBA, 0xBB, 0x9C, 0x9D, 0x9E, 0xFF};

struct Token {
    std::string text;
    // Keeps "12" in quotes apart from a bare 12: operand parsers use it to refuse text where a
    // number is due, and BranchTo uses it to take a number-like name as a label.
    bool quoted = false;
};

// ---- lexing -----------------------------------------------------------------

bool Unescape(std::string_view s, size_t& i, std::string& out, std::string& err)
{
    // s[i] is the opening quote.
    ++i;
    // On success i ends just past the closing quote, which is where Tokenize resumes. Running off
    // the end of the line, even right after a backslash, ends in the unterminated error.
    while (i < s.size()) {
        char c = s[i++];
        if (c == '"') return true;
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        if (i >= s.size()) break;
        char e = s[i++];
        switch (e) {
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case '0': out.push_back('\0'); break;
        case '\\': out.push_back('\\'); break;
        case '"': out.push_back('"'); break;
        case 'x': {
            // Exactly two hex digits are required and used, so \x414 is the byte 0x41 followed by
            // the character 4.
            if (i + 2 > s.size() || !isxdigit((unsigned char)s[i]) || !isxdigit((unsigned char)s[i + 1])) {
                err = "bad \\x escape";
                return false;
            }
            out.push_back(char(std::strtoul(std::string(s.substr(i, 2)).c_str(), nullptr, 16)));
            i += 2;
            break;
        }
        default: err = "unknown escape"; return false;
        }
    }
    err = "unterminated string";
    return false;
}

bool Tokenize(std::string_view line, std::vector<Token>& toks, std::string& err)
{
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        // Semicolons start a comment only between tokens or at the end of a bare word. Inside
        // quotes Unescape consumes them, so "a;b" stays one token.
        if (c == ';') break;
        // Commas count as blanks, so "a, b" and "a b" give the same tokens and an extra comma has
        // no effect.
        if (c == ' ' || c == '\t' || c == '\r' || c == ',') {
            ++i;
            continue;
        }
        Token t;
        if (c == '"') {
            t.quoted = true;
            if (!Unescape(line, i, t.text, err)) return false;
        } else {
            size_t start = i;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != ';' &&
                   line[i] != ',')
                ++i;
            t.text.assign(line.substr(start, i - start));
        }
        toks.push_back(std::move(t));
    }
    return true;
}

std::string Escape(const std::string& s)
{
    std::string out = "\"";
    // The loop variable must be unsigned: as a signed char, bytes from 0x80 up would be negative,
    // pass the c < 0x20 test and print as sign-extended hex. As it is, they go out unchanged.
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            // Other control bytes use the two-digit form that Unescape demands; a zero byte
            // becomes \x00.
            if (c < 0x20 || c == 0x7F) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\x%02x", c);
                out += buf;
            } else {
                out.push_back(char(c));
            }
        }
    }
    out += "\"";
    return out;
}

// Accepts the whole text or nothing. Callers rely on that to tell numbers from names: "foo" stops
// at its first letter, *end is not zero, and the caller goes on to look the name up.
bool ParseInt(const std::string& s, int64_t& out)
{
    if (s.empty()) return false;
    // strtoull sets errno on overflow but never clears it, so a stale value would reject good
    // input.
    errno = 0;
    char* end = nullptr;
    const char* p = s.c_str();
    bool neg = false;
    if (*p == '-' || *p == '+') neg = *p++ == '-';
    // The sign is taken off by hand because strtoull accepts one of its own; without this test
    // "--5" would parse.
    if (!*p || *p == '-' || *p == '+') return false;
    // Base 0 picks the base from the prefix: 0x10 is 16, 010 is 8 and 10 is ten.
    unsigned long long v = std::strtoull(p, &end, 0);
    if (errno || *end) return false;
    if (neg) {
        // The magnitude may reach 2^63, so the smallest int64_t can be written. Negation is done
        // unsigned, where wrapping is defined: for -1, 0 - 1 gives all ones, which converts to -1.
        if (v > 0x8000000000000000ull) return false;
        out = int64_t(0 - v);
    } else {
        // Positive input may use all 64 bits, so 0xFFFFFFFFFFFFFFFF comes out as -1. Callers that
        // need a narrower range test it themselves.
        out = int64_t(v);
    }
    return true;
}

bool ParseDouble(const std::string& s, double& out)
{
    if (s.empty()) return false;
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    // The whole text must be consumed. strtod also takes inf and nan, the words printf writes for
    // such values, so these can be read back from disassembled text.
    return *end == 0;
}

// ---- mnemonics --------------------------------------------------------------

int ParseSuffixes(std::string_view rest, uint8_t types[3])
{
    int n = 0;
    size_t i = 0;
    while (i < rest.size()) {
        // Testing n here keeps a fourth suffix from writing past types[3].
        if (rest[i] != '.' || n == 3) return -1;
        std::string_view r = rest.substr(i);
        int t = -1;
        size_t len = 2;
        // The longer suffixes that begin with d have to be tried before the single letters, or
        // ".ds" would be read as ".d" with a stray s and rejected below.
        if (r.substr(0, 3) == ".ds") {
            t = 7;
            len = 3;
        } else if (r.substr(0, 4) == ".del" || r.substr(0, 4) == ".dcl") {
            // The third character tells the two apart: e in ".del" gives 8, c in ".dcl" gives 9.
            t = r[2] == 'e' ? 8 : 9;
            len = 4;
        } else if (r.size() >= 2) {
            switch (r[1]) {
            case 'd': t = 0; break;
            case 'f': t = 1; break;
            case 'i': t = 2; break;
            case 'l': t = 3; break;
            case 'b': t = 4; break;
            case 'v': t = 5; break;
            case 's': t = 6; break;
            case 'e': t = 15; break;
            default: return -1;
            }
        } else {
            return -1;
        }
        // A suffix must be followed by another dot or the end, so ".ix" is refused rather than
        // read as ".i".
        if (r.size() > len && r[len] != '.') return -1;
        types[n++] = uint8_t(t);
        i += len;
    }
    return n;
}

struct Mnemonic {
    uint8_t op = 0, t1 = 0, t2 = 0;
};

// Finds the op whose name and number of type suffixes both fit. The loop does not stop at a match,
// so if two table entries fit, the later one wins; out is left alone when none does.
bool DecodeMnemonic(std::string_view m, Mnemonic& out)
{
    bool found = false;
    for (uint8_t op : kKnownOps) {
        std::string_view name = VM_OpcodeName(op);
        if (m.substr(0, name.size()) != name) continue;
        // The name must end at a dot or at the end of the text. Otherwise an op whose name is the
        // beginning of a longer one would match the longer one too.
        if (m.size() > name.size() && m[name.size()] != '.') continue;
        uint8_t types[3] = {0, 0, 0};
        int n = ParseSuffixes(m.substr(name.size()), types);
        // The suffix count is part of the match: none for branch forms, one for one-type forms,
        // two for the rest.
        int want = VM_IsBranchForm(op) ? 0 : VM_IsOneTypeForm(op) ? 1 : 2;
        if (n != want) continue;
        // These two tests split the calls by type: Call is matched only with Int32 and CallV only
        // with another type, so no mnemonic can fit both.
        if (op == VMByte::CallV && types[0] == VMT_Int32) continue;
        if (op == VMByte::Call && types[0] != VMT_Int32) continue;
        out.op = op;
        out.t1 = types[0];
        out.t2 = types[1];
        found = true;
    }
    return found;
}

// The mnemonic column text of a word, as the listing prints it.
std::string MnemonicText(uint32_t w)
{
    uint8_t op = VM_OpByte(w);
    std::string s = VM_OpcodeName(op);
    if (VM_IsOneTypeForm(op)) s += VM_TypeSuffix(VM_Type1(w));
    else if (VM_IsTwoTypeForm(op)) {
        s += VM_TypeSuffix(VM_Type1(w));
        s += VM_TypeSuffix(VM_Type2(w));
    }
    return s;
}

// Appends the word in host byte order, the same order in which the memcpy loads in this code read
// it. Copying bytes also avoids any need for the buffer to be aligned.
void Put32(std::vector<uint8_t>& code, uint32_t v)
{
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    code.insert(code.end(), b, b + 4);
}

void Put64(std::vector<uint8_t>& code, uint64_t v)
{
    uint8_t b[8];
    std::memcpy(b, &v, 8);
    code.insert(code.end(), b, b + 8);
}

// ---- variable references ----------------------------------------------------

struct ScopeName {
    const char* name;
    int16_t scope;
};
const ScopeName kScopeNames[] = {{"self", -1},  {"other", -2},  {"all", -3},
                                 {"noone", -4}, {"global", -5}, {"local", -7},
                                 // object mode
                                 {"member", -9}, {"element", -10}, {"scope", -11},
                                 {"chain", -12}, {"arg", -13},     {"unset", -14}};

// Parses scope.id with optional "[]" and "!" at the end into the instruction's low 16 bits (imm)
// and the reference word that follows it. For "self.12[]", imm becomes 0xFFFF and ref holds
// kVarRefImmScope plus 12, with kVarRefNoIndex left out because of the brackets.
bool ParseVarRef(const std::string& text, const VMAsmUnit& unit, uint16_t& imm, uint32_t& ref, std::string& err)
{
    size_t dot = text.find('.');
    if (dot == std::string::npos) {
        err = "variable reference needs scope.id";
        return false;
    }
    std::string scope = text.substr(0, dot);
    std::string rest = text.substr(dot + 1);
    ref = 0;
    imm = 0;
    // Suffixes come off from the back, "!" before "[]", so they have to be written as "[]!".
    // VarRefText emits them in that order.
    if (!rest.empty() && rest.back() == '!') {
        ref |= kVarRefClearConfig;
        rest.pop_back();
    }
    if (rest.size() >= 2 && rest.compare(rest.size() - 2, 2, "[]") == 0) {
        rest.resize(rest.size() - 2);
    } else {
        ref |= kVarRefNoIndex;
    }
    if (scope == "stack") {
        // scope taken from the stack: bit 29 clear
    } else if (scope.rfind("inst:", 0) == 0) {
        // Instance ids are stored minus 100000 to fit a signed 16-bit field: inst:100005 becomes
        // 5, and the range is 67232 to 132767.
        int64_t id;
        if (!ParseInt(scope.substr(5), id) || id - 100000 < -32768 || id - 100000 > 32767) {
            err = "instance scope out of range";
            return false;
        }
        ref |= kVarRefImmScope | kVarRefInstance;
        imm = uint16_t(int16_t(id - 100000));
    } else {
        bool named = false;
        for (const ScopeName& s : kScopeNames)
            if (scope == s.name) {
                imm = uint16_t(s.scope);
                named = true;
            }
        if (!named) {
            int64_t v;
            if (!ParseInt(scope, v) || v < -32768 || v > 32767) {
                err = "unknown scope '" + scope + "'";
                return false;
            }
            imm = uint16_t(int16_t(v));
        }
        ref |= kVarRefImmScope;
    }
    int64_t id;
    // A number is tried first, then a name from the unit's variable table. The table is read at
    // this moment, so a .var line has to come before its first use.
    if (!ParseInt(rest, id)) {
        auto it = unit.variables.find(rest);
        if (it == unit.variables.end()) {
            err = "unknown variable '" + rest + "'";
            return false;
        }
        id = it->second;
    }
    // Keeps the id within its mask so it can't run into the flag bits already set in ref.
    if (id < 0 || id > int64_t(kVarRefIdMask)) {
        err = "variable id out of range";
        return false;
    }
    ref |= uint32_t(id);
    return true;
}

// Text of a reference, or empty when the word cannot be written in this form.
std::string VarRefText(uint32_t w, uint32_t ref)
{
    std::string s;
    int16_t imm = VM_Imm(w);
    if (ref & kVarRefImmScope) {
        if (ref & kVarRefInstance) {
            s = "inst:" + std::to_string(100000 + int32_t(imm));
        } else {
            const char* named = nullptr;
            for (const ScopeName& n : kScopeNames)
                if (n.scope == imm) named = n.name;
            s = named ? named : std::to_string(imm);
        }
    } else {
        // For "stack", ParseVarRef produces a zero imm and no instance bit, so any other
        // combination would not come back the same and is reported as empty.
        if ((ref & kVarRefInstance) || imm != 0) return std::string();
        s = "stack";
    }
    s += "." + std::to_string(ref & kVarRefIdMask);
    if (!(ref & kVarRefNoIndex)) s += "[]";
    if (ref & kVarRefClearConfig) s += "!";
    return s;
}

// ---- the assembler ----------------------------------------------------------

struct Fixup {
    size_t wordOffset;
    std::string label;
    int line;
};

// Writes straight into the caller's unit and keeps labels and fixups to itself. New code goes
// after whatever the unit already holds, and label offsets count from the start of that buffer.
// After an error, the unit keeps what was appended up to then.
class Assembler {
public:
    Assembler(VMAsmUnit& unit) : m_unit(unit) {}

    bool Run(std::string_view text, std::string& error)
    {
        int lineNo = 0;
        size_t pos = 0;
        // Using <= lets the last line count even without a newline, and makes empty text a single
        // blank line. When no newline is left, nl + 1 passes the end and stops the loop.
        while (pos <= text.size()) {
            size_t nl = text.find('\n', pos);
            if (nl == std::string_view::npos) nl = text.size();
            ++lineNo;
            std::string err;
            if (!Line(text.substr(pos, nl - pos), lineNo, err)) {
                error = "line " + std::to_string(lineNo) + ": " + err;
                return false;
            }
            pos = nl + 1;
        }
        // Labels are resolved only once every line is read, which is what allows a branch to a
        // label further down.
        for (const Fixup& f : m_fixups) {
            auto it = m_labels.find(f.label);
            if (it == m_labels.end()) {
                error = "line " + std::to_string(f.line) + ": unknown label '" + f.label + "'";
                return false;
            }
            // Branch offsets count words from the branch word itself: a branch at byte 8 to a
            // label at byte 16 gets (16 - 8) / 4 = 2, and one back to byte 0 gets -2.
            int64_t delta = (int64_t(it->second) - int64_t(f.wordOffset)) / 4;
            if (!VM_BranchOffsetFits(delta)) {
                error = "line " + std::to_string(f.line) + ": branch too far";
                return false;
            }
            uint32_t w;
            std::memcpy(&w, &m_unit.code[f.wordOffset], 4);
            // Only the low 23 bits are replaced. The upper nine hold the op byte and bit 23 and
            // must survive; -2 is stored as 0x7FFFFE.
            w = (w & 0xFF800000u) | (uint32_t(delta) & 0x7FFFFFu);
            std::memcpy(&m_unit.code[f.wordOffset], &w, 4);
        }
        for (const Fixup& f : m_offsetFixups) {
            auto it = m_labels.find(f.label);
            if (it == m_labels.end()) {
                error = "line " + std::to_string(f.line) + ": unknown label '" + f.label + "'";
                return false;
            }
            // Unlike a branch, this operand receives the label's absolute byte offset, not a
            // distance in words.
            const uint32_t offset = uint32_t(it->second);
            std::memcpy(&m_unit.code[f.wordOffset], &offset, 4);
        }
        return true;
    }

private:
    // Recognises a line of the printed listing by eight hex digits followed by " : ". Only the
    // shape of the address counts; its value is not compared with the place where the bytes end
    // up.
    static bool IsListingLine(std::string_view line)
    {
        if (line.size() < 11) return false;
        for (int i = 0; i < 8; ++i)
            if (!isxdigit((unsigned char)line[size_t(i)])) return false;
        return line.substr(8, 3) == " : ";
    }

    // Takes the code from the line's hex bytes, not from its operand text. The length and the
    // mnemonic are checked against the first word, so an edit to the bytes or the mnemonic alone
    // is caught, while a changed operand text has no effect on the output.
    bool ListingLine(std::string_view line, std::string& err)
    {
        size_t i = 11;
        std::vector<uint8_t> bytes;
        // Byte pairs run without gaps from column 11; the first character that isn't a hex digit
        // ends them.
        while (i + 1 < line.size() && isxdigit((unsigned char)line[i]) && isxdigit((unsigned char)line[i + 1])) {
            bytes.push_back(uint8_t(std::strtoul(std::string(line.substr(i, 2)).c_str(), nullptr, 16)));
            i += 2;
        }
        // The first word must be complete before it is loaded, since its value decides how long
        // the instruction should be.
        if (bytes.size() < 4) {
            err = "listing line without an instruction word";
            return false;
        }
        uint32_t w;
        std::memcpy(&w, bytes.data(), 4);
        if (bytes.size() != VM_InstructionSize(w)) {
            err = "listing bytes do not match the instruction's length";
            return false;
        }
        std::vector<Token> toks;
        if (!Tokenize(line.substr(i), toks, err)) return false;
        if (toks.empty() || toks[0].text != MnemonicText(w)) {
            err = "listing mnemonic does not match its bytes (expected " + MnemonicText(w) + ")";
            return false;
        }
        m_unit.code.insert(m_unit.code.end(), bytes.begin(), bytes.end());
        return true;
    }

    // Handles one source line. Listing lines are recognised before tokenizing; otherwise leading
    // labels are taken off and the rest is a directive or an instruction.
    bool Line(std::string_view line, int lineNo, std::string& err)
    {
        if (IsListingLine(line)) return ListingLine(line, err);
        std::vector<Token> toks;
        if (!Tokenize(line, toks, err)) return false;
        size_t k = 0;
        // Labels.
        while (k < toks.size() && !toks[k].quoted && toks[k].text.size() > 1 && toks[k].text.back() == ':') {
            std::string name = toks[k].text.substr(0, toks[k].text.size() - 1);
            // A label marks the current end of the code, which is where the next instruction will
            // start. Several may share one place, but a second definition of a name fails because
            // emplace refuses it.
            if (!m_labels.emplace(name, m_unit.code.size()).second) {
                err = "label '" + name + "' defined twice";
                return false;
            }
            ++k;
        }
        if (k >= toks.size()) return true;
        std::vector<Token> args(toks.begin() + long(k) + 1, toks.end());
        const std::string& m = toks[k].text;
        if (m == ".word") return Words(args, err);
        if (m == ".string") {
            if (args.size() != 1 || !args[0].quoted) {
                err = ".string needs one quoted text";
                return false;
            }
            // Appended even if the same text is already there, so a list of .string lines keeps
            // its indices. Quoted operands, by contrast, reuse an existing entry.
            m_unit.strings.push_back(args[0].text);
            return true;
        }
        if (m == ".func" || m == ".var") {
            int64_t id;
            // A later line with the same name replaces the earlier number and affects only the
            // instructions after it.
            if (args.size() != 2 || !ParseInt(args[1].text, id)) {
                err = m + " needs a name and a number";
                return false;
            }
            (m == ".func" ? m_unit.functions : m_unit.variables)[args[0].text] = int32_t(id);
            return true;
        }
        Mnemonic mn;
        if (!DecodeMnemonic(m, mn)) {
            err = "unknown instruction '" + m + "'";
            return false;
        }
        return Instruction(mn, args, lineNo, err);
    }

    bool Words(const std::vector<Token>& args, std::string& err)
    {
        if (args.empty()) {
            err = ".word needs values";
            return false;
        }
        for (const Token& t : args) {
            int64_t v;
            // Signed and unsigned 32-bit spellings are both accepted, so -1 and 0xFFFFFFFF give
            // the same word.
            if (t.quoted || !ParseInt(t.text, v) || v < INT32_MIN || v > int64_t(UINT32_MAX)) {
                err = "bad word '" + t.text + "'";
                return false;
            }
            Put32(m_unit.code, uint32_t(v));
        }
        return true;
    }

    bool Imm(const Token& t, uint16_t& out, std::string& err)
    {
        int64_t v;
        // The range covers signed and unsigned 16-bit values: -1 and 65535 both store 0xFFFF.
        if (t.quoted || !ParseInt(t.text, v) || v < -32768 || v > 65535) {
            err = "bad 16-bit value '" + t.text + "'";
            return false;
        }
        out = uint16_t(v);
        return true;
    }

    bool Count(const std::vector<Token>& args, size_t lo, size_t hi, std::string& err)
    {
        if (args.size() < lo || args.size() > hi) {
            err = "wrong number of operands";
            return false;
        }
        return true;
    }

    // Optional trailing low-16 value.
    bool OptionalLow(const std::vector<Token>& args, uint16_t& low, std::string& err)
    {
        if (!Count(args, 0, 1, err)) return false;
        // With no operand, low keeps the value the caller gave it, which in Instruction is 0.
        return args.empty() || Imm(args[0], low, err);
    }

    // Encodes one decoded instruction: the op word first, then the operand, if there is one. New
    // syntax added here needs its counterpart in CanonicalText to appear in disassembled source.
    bool Instruction(const Mnemonic& mn, const std::vector<Token>& args, int lineNo, std::string& err)
    {
        auto& code = m_unit.code;
        uint8_t op = mn.op;
        uint16_t low = 0;
        switch (op) {
        case VMByte::Push: {
            // The 16-bit push carries its value inside the op word, so nothing follows it.
            if (mn.t1 == VMT_Int16) {
                if (!Count(args, 1, 1, err) || !Imm(args[0], low, err)) return false;
                Put32(code, VM_Word(op, mn.t1, 0, low));
                return true;
            }
            if (VM_OperandSize(mn.t1) == 0) {
                if (!OptionalLow(args, low, err)) return false;
                Put32(code, VM_Word(op, mn.t1, 0, low));
                return true;
            }
            if (!Count(args, 1, 1, err)) return false;
            const Token& a = args[0];
            switch (mn.t1) {
            case VMT_Double: {
                double d;
                if (a.quoted || !ParseDouble(a.text, d)) {
                    err = "bad number '" + a.text + "'";
                    return false;
                }
                Put32(code, VM_Word(op, mn.t1, 0, 0));
                uint64_t bits;
                std::memcpy(&bits, &d, 8);
                Put64(code, bits);
                return true;
            }
            case VMT_Float: {
                double d;
                if (a.quoted || !ParseDouble(a.text, d)) {
                    err = "bad number '" + a.text + "'";
                    return false;
                }
                // Parsed as a double and then narrowed, so the stored operand is the 4-byte float
                // pattern.
                float f = float(d);
                uint32_t bits;
                std::memcpy(&bits, &f, 4);
                Put32(code, VM_Word(op, mn.t1, 0, 0));
                Put32(code, bits);
                return true;
            }
            case VMT_Int32:
            case VMT_Int64: {
                if (mn.t1 == VMT_Int32 && !a.quoted && a.text.size() > 1 && a.text[0] == '@') {
                    // A label's byte offset (the targets of try statements).
                    Put32(code, VM_Word(op, mn.t1, 0, 0));
                    // Recorded after the op word and before the placeholder, so the offset is that
                    // of the operand, which Run later overwrites.
                    m_offsetFixups.push_back({code.size(), a.text.substr(1), lineNo});
                    Put32(code, 0);
                    return true;
                }
                int64_t v;
                // Only Int32 needs a range test; for Int64, anything ParseInt returns fits the
                // 8-byte operand.
                if (a.quoted || !ParseInt(a.text, v) ||
                    (mn.t1 == VMT_Int32 && (v < INT32_MIN || v > int64_t(UINT32_MAX)))) {
                    err = "bad integer '" + a.text + "'";
                    return false;
                }
                Put32(code, VM_Word(op, mn.t1, 0, 0));
                if (mn.t1 == VMT_Int32) Put32(code, uint32_t(v));
                else Put64(code, uint64_t(v));
                return true;
            }
            case VMT_Bool: {
                int64_t v;
                if (a.text == "true" && !a.quoted) v = 1;
                else if (a.text == "false" && !a.quoted) v = 0;
                else if (a.quoted || !ParseInt(a.text, v) || v < INT32_MIN || v > int64_t(UINT32_MAX)) {
                    err = "bad bool '" + a.text + "'";
                    return false;
                }
                Put32(code, VM_Word(op, mn.t1, 0, 0));
                Put32(code, uint32_t(v));
                return true;
            }
            case VMT_Var: return VarInstruction(op, mn.t1, 0, a, err);
            case VMT_String:
            case VMT_DebugString: {
                uint32_t index;
                if (!StringIndex(a, mn.t1 == VMT_String, index, err)) return false;
                Put32(code, VM_Word(op, mn.t1, 0, 0));
                Put32(code, index);
                return true;
            }
            }
            err = "unsupported push type";
            return false;
        }
        case VMByte::PushLocal:
        case VMByte::PushGlobal:
        case VMByte::PushBuiltin:
            if (!Count(args, 1, 1, err)) return false;
            if (VM_OperandSize(mn.t1) != 4) {
                err = "short push needs a 4-byte operand type";
                return false;
            }
            return VarInstruction(op, mn.t1, 0, args[0], err);
        case VMByte::Pop:
            if (mn.t1 == VMT_Int16) {
                // The move form: no operand; the low 16 bits carry its counts.
                if (!OptionalLow(args, low, err)) return false;
                Put32(code, VM_Word(op, mn.t1, mn.t2, low));
                return true;
            }
            if (VM_OperandSize(mn.t1) != 4) {
                err = "pop of this type has no source form (use .word)";
                return false;
            }
            if (!Count(args, 1, 1, err)) return false;
            return VarInstruction(op, mn.t1, mn.t2, args[0], err);
        case VMByte::PushV:
        case VMByte::PopV:
        case VMByte::PushI:
        case VMByte::Dup:
        case VMByte::Conv:
        case VMByte::Mul:
        case VMByte::Div:
        case VMByte::Rem:
        case VMByte::Mod:
        case VMByte::Add:
        case VMByte::Sub:
        case VMByte::And:
        case VMByte::Or:
        case VMByte::Xor:
        case VMByte::Neg:
        case VMByte::Not:
        case VMByte::Shl:
        case VMByte::Shr:
        case VMByte::Ret:
        case VMByte::Exit:
        case VMByte::PopZ:
        case VMByte::CallV:
            if (op == VMByte::PushI || op == VMByte::CallV) {
                // These two need their value in the low 16 bits, so it can't be left out; for the
                // other ops in this group a missing value means 0.
                if (!Count(args, 1, 1, err) || !Imm(args[0], low, err)) return false;
            } else if (!OptionalLow(args, low, err)) {
                return false;
            }
            Put32(code, VM_Word(op, mn.t1, mn.t2, low));
            return true;
        case VMByte::Set:
            if (!Count(args, 1, 1, err)) return false;
            {
                bool named = false;
                for (int c = 1; c <= 15; ++c)
                    if (args[0].text == VM_CompareName(c)) {
                        low = uint16_t(c << 8);
                        named = true;
                    }
                if (!named && !Imm(args[0], low, err)) return false;
            }
            Put32(code, VM_Word(op, mn.t1, mn.t2, low));
            return true;
        case VMByte::B:
        case VMByte::BT:
        case VMByte::BF:
            if (!Count(args, 1, 1, err)) return false;
            return BranchTo(op, 0, args[0], lineNo, err);
        case VMByte::PushEnv: {
            if (!Count(args, 1, 2, err)) return false;
            uint32_t flags = 0;
            if (args.size() == 2) {
                if (args[0].text != "obj") {
                    err = "pushenv takes 'obj' and a label";
                    return false;
                }
                flags = kPushEnvObjectBit;
            }
            // The label is the last operand with or without "obj", hence back().
            return BranchTo(op, flags, args.back(), lineNo, err);
        }
        case VMByte::PopEnv:
            if (!Count(args, 1, 1, err)) return false;
            // This form has no target: the whole word is the op byte and a fixed type value. A
            // label that is itself called break can still be reached by writing it in quotes.
            if (args[0].text == "break" && !args[0].quoted) {
                Put32(code, (uint32_t(op) << 24) | (uint32_t(kPopEnvBreakType) << 16));
                return true;
            }
            return BranchTo(op, 0, args[0], lineNo, err);
        case VMByte::Call: {
            if (!Count(args, 2, 2, err)) return false;
            int64_t id;
            // A number is taken as the id directly; otherwise the name must already have been
            // given by a .func line.
            if (!ParseInt(args[0].text, id)) {
                auto it = m_unit.functions.find(args[0].text);
                if (it == m_unit.functions.end()) {
                    err = "unknown function '" + args[0].text + "'";
                    return false;
                }
                id = it->second;
            }
            if (id < INT32_MIN || id > int64_t(UINT32_MAX) || !Imm(args[1], low, err)) {
                // Imm leaves its own message, whereas a failed range test leaves err empty, so
                // this fills in only the second case. It depends on Run passing a fresh err for
                // each line.
                if (err.empty()) err = "function id out of range";
                return false;
            }
            Put32(code, VM_Word(op, mn.t1, 0, low));
            Put32(code, uint32_t(id));
            return true;
        }
        case VMByte::Break:
            if (!Count(args, 1, 1, err) || !Imm(args[0], low, err)) return false;
            // The Int16 type is fixed here rather than read from the mnemonic, which is why
            // CanonicalText refuses a break word with another type byte.
            Put32(code, VM_Word(op, VMT_Int16, 0, low));
            return true;
        }
        err = "unsupported instruction";
        return false;
    }

    // Shared by pushes and pops of variables: the scope goes into the op word's low 16 bits and
    // the reference into the next word. Nothing is appended if the reference fails to parse.
    bool VarInstruction(uint8_t op, uint8_t t1, uint8_t t2, const Token& a, std::string& err)
    {
        uint16_t imm;
        uint32_t ref;
        if (a.quoted || !ParseVarRef(a.text, m_unit, imm, ref, err)) return false;
        Put32(m_unit.code, VM_Word(op, t1, t2, imm));
        Put32(m_unit.code, ref);
        return true;
    }

    // Turns a string operand into an index. "#5" is taken as 5 without asking whether the unit has
    // such a string; quoted text is interned, reusing the first equal entry or adding a new one at
    // the end.
    bool StringIndex(const Token& a, bool intern, uint32_t& index, std::string& err)
    {
        if (!a.quoted) {
            int64_t v;
            if (a.text.size() < 2 || a.text[0] != '#' || !ParseInt(a.text.substr(1), v) || v < 0 ||
                v > int64_t(UINT32_MAX)) {
                err = "string operand must be \"text\" or #index";
                return false;
            }
            index = uint32_t(v);
            return true;
        }
        if (!intern) {
            err = "debugger strings are written as #index";
            return false;
        }
        for (size_t i = 0; i < m_unit.strings.size(); ++i)
            if (m_unit.strings[i] == a.text) {
                index = uint32_t(i);
                return true;
            }
        index = uint32_t(m_unit.strings.size());
        m_unit.strings.push_back(a.text);
        return true;
    }

    // Emits a branch to a word offset or a label. Flags are merged in now and stay, since the
    // later patch touches only the low 23 bits.
    bool BranchTo(uint8_t op, uint32_t flags, const Token& a, int lineNo, std::string& err)
    {
        int64_t v;
        // Numbers are tried first, so a label named 12 has to be quoted to be used as a target.
        if (!a.quoted && ParseInt(a.text, v)) {
            if (!VM_BranchOffsetFits(v)) {
                err = "branch offset out of range";
                return false;
            }
            Put32(m_unit.code, VM_BranchWord(op, int32_t(v)) | flags);
            return true;
        }
        m_fixups.push_back({m_unit.code.size(), a.text, lineNo});
        Put32(m_unit.code, VM_BranchWord(op, 0) | flags);
        return true;
    }

    VMAsmUnit& m_unit;
    // Byte offsets into the unit's code.
    std::map<std::string, size_t> m_labels;
    std::vector<Fixup> m_fixups;
    std::vector<Fixup> m_offsetFixups;  // 32-bit operands that take a label's byte offset
};

// ---- the source form ----------------------------------------------------------

std::string Num(int64_t v) { return std::to_string(v); }

// Canonical text of one instruction; branch targets as labels when labelFor
// gives one, else as word offsets.
std::string CanonicalText(const uint8_t* p, uint32_t w, const std::vector<std::string>* strings,
                          const std::string& branchLabel)
{
    uint8_t op = VM_OpByte(w);
    uint8_t t1 = VM_Type1(w);
    uint16_t low = uint16_t(w);
    std::string m = MnemonicText(w);
    uint32_t opnd32 = 0;
    if (VM_HasOperand(w) && VM_OperandSize(t1) >= 4) std::memcpy(&opnd32, p + 4, 4);
    // A zero low half is left out, matching OptionalLow, where no operand means 0.
    auto lowSuffix = [&]() { return low ? " " + Num(low) : std::string(); };
    switch (op) {
    case VMByte::Push:
        if (!VM_HasOperand(w)) return std::string();
        switch (t1) {
        case VMT_Double: {
            double d;
            std::memcpy(&d, p + 4, 8);
            char buf[64];
            // 17 significant digits are enough for any finite double to read back exactly; for
            // float below, 9 are enough.
            std::snprintf(buf, sizeof buf, "%.17g", d);
            // The assembler writes zero into the low half of such pushes, so a word with anything
            // else there has no source form. The same test guards the other operand types below.
            return low ? std::string() : m + " " + buf;
        }
        case VMT_Float: {
            float f;
            std::memcpy(&f, p + 4, 4);
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.9g", double(f));
            return low ? std::string() : m + " " + buf;
        }
        case VMT_Int32: return low ? std::string() : m + " " + Num(int32_t(opnd32));
        case VMT_Int64: {
            int64_t v;
            std::memcpy(&v, p + 4, 8);
            return low ? std::string() : m + " " + Num(v);
        }
        case VMT_Bool:
            if (low) return std::string();
            return m + " " + (opnd32 == 1 ? std::string("true") : opnd32 == 0 ? std::string("false") : Num(opnd32));
        case VMT_Var: {
            std::string r = VarRefText(w, opnd32);
            return r.empty() ? r : m + " " + r;
        }
        case VMT_String:
            if (low) return std::string();
            if (strings && opnd32 < strings->size()) {
                const std::string& text = (*strings)[opnd32];
                // Text is used only if this is its first occurrence, since interning finds the
                // first. With strings a, b, a, index 0 prints as "a" but index 2 as #2. The search
                // can't run past opnd32, where the text equals itself.
                size_t first = 0;
                while ((*strings)[first] != text) ++first;
                if (first == opnd32) return m + " " + Escape(text);
            }
            return m + " #" + Num(opnd32);
        case VMT_DebugString: return low ? std::string() : m + " #" + Num(opnd32);
        case VMT_Int16: return m + " " + Num(VM_Imm(w));
        default: return m + lowSuffix();
        }
    case VMByte::PushLocal:
    case VMByte::PushGlobal:
    case VMByte::PushBuiltin:
    case VMByte::Pop: {
        if (!VM_HasOperand(w)) return std::string();
        if (op == VMByte::Pop && t1 == VMT_Int16) return m + lowSuffix();
        if (VM_OperandSize(t1) != 4) return std::string();
        std::string r = VarRefText(w, opnd32);
        return r.empty() ? r : m + " " + r;
    }
    case VMByte::PushI:
    // PushI shows its value signed and CallV its low half unsigned; Imm accepts both spellings.
    case VMByte::CallV: return m + " " + Num(op == VMByte::PushI ? int64_t(VM_Imm(w)) : int64_t(low));
    case VMByte::Set:
        // The assembler puts a named comparison in the high byte, 3 becoming 0x0300, so a name
        // fits only if the low byte is zero. Otherwise the raw 16-bit number is printed.
        if ((low & 0xFF) == 0 && VM_CompareName(low >> 8)) return m + " " + VM_CompareName(low >> 8);
        return m + " " + Num(low);
    case VMByte::Call: return m + " " + Num(int32_t(opnd32)) + " " + Num(low);
    case VMByte::B:
    case VMByte::BT:
    case VMByte::BF:
    case VMByte::PushEnv:
    case VMByte::PopEnv: {
        if (op == VMByte::PopEnv && w == ((uint32_t(op) << 24) | (uint32_t(kPopEnvBreakType) << 16)))
            return m + " break";
        bool obj = (w & kPushEnvObjectBit) != 0;
        // Only pushenv has the "obj" keyword, so this bit on another branch can't be written.
        if (obj && op != VMByte::PushEnv) return std::string();
        std::string target = branchLabel.empty() ? Num(VM_BranchOffset(w)) : branchLabel;
        return m + (obj ? " obj " : " ") + target;
    }
    case VMByte::Break:
        if (VM_TypeByte(w) != VMT_Int16) return std::string();
        return m + " " + Num(VM_Imm(w));
    default:
        if (op == VMByte::PushV || op == VMByte::PopV || op == VMByte::Dup || op == VMByte::Ret ||
            op == VMByte::Exit || op == VMByte::PopZ || (op >= VMByte::Conv && op <= VMByte::Shr)) {
            if (VM_HasOperand(w)) return std::string();
            return m + lowSuffix();
        }
        return std::string();
    }
}

}  // namespace

// The unit may come in with names, strings or code already in it. Labels live only for this one
// call, so separate calls on one unit can't refer to each other's.
bool VM_Assemble(std::string_view text, VMAsmUnit& unit, std::string& error)
{
    Assembler a(unit);
    return a.Run(text, error);
}

std::string VM_DisassembleSource(const uint8_t* code, size_t size, const std::vector<std::string>* strings)
{
    // First pass: instruction starts and branch targets that land on one.
    std::set<size_t> starts;
    // Instruction lengths decide where the next one starts, so this walk must step as the second
    // one does for the labels to line up.
    for (size_t off = 0; off + 4 <= size;) {
        starts.insert(off);
        uint32_t w;
        std::memcpy(&w, code + off, 4);
        off += VM_InstructionSize(w);
    }
    // The end counts as a valid target too, so a branch that leaves the block gets a label after
    // the last instruction.
    starts.insert(size);
    std::set<size_t> targets;
    for (size_t off : starts) {
        if (off + 4 > size) continue;
        uint32_t w;
        std::memcpy(&w, code + off, 4);
        if (!VM_IsBranchForm(VM_OpByte(w)) || VM_OpByte(w) == VMByte::Break) continue;
        int64_t t = int64_t(off) + 4 * int64_t(VM_BranchOffset(w));
        // A branch into the middle of an instruction, or outside the block, gets no label and
        // keeps its numeric offset.
        if (t >= 0 && starts.count(size_t(t))) targets.insert(size_t(t));
    }
    auto labelOf = [](size_t off) {
        char buf[24];
        // The name is the byte offset in hex, so offset 16 gives L000010 and no two targets share
        // a name.
        std::snprintf(buf, sizeof buf, "L%06zx", off);
        return std::string(buf);
    };

    std::string out;
    // Emitting the strings first, in order, gives them the same indices when the text is assembled
    // into an empty unit.
    if (strings)
        for (const std::string& s : *strings) out += ".string " + Escape(s) + "\n";
    size_t off = 0;
    while (off < size) {
        if (targets.count(off)) out += labelOf(off) + ":\n";
        if (size - off < 4) {
            // A tail shorter than a word cannot be expressed; the block is not whole words.
            out += "; trailing bytes:";
            for (size_t i = off; i < size; ++i) out += " " + Num(code[i]);
            out += "\n";
            break;
        }
        uint32_t w;
        std::memcpy(&w, code + off, 4);
        size_t len = VM_InstructionSize(w);
        // An instruction cut off by the end is reduced to the whole words left: with 10 bytes
        // remaining of 12, len becomes 10 - 2 = 8. Those words go out as .word, and the last 2
        // bytes reach the tail case above on the next turn.
        if (len > size - off) len = size - off - (size - off) % 4;
        std::string label;
        uint8_t op = VM_OpByte(w);
        if (VM_IsBranchForm(op) && op != VMByte::Break) {
            int64_t t = int64_t(off) + 4 * int64_t(VM_BranchOffset(w));
            if (t >= 0 && targets.count(size_t(t))) label = labelOf(size_t(t));
        }
        std::string text;
        // The trial text uses a numeric offset, because the one-line check below has no label
        // definitions to resolve a name against.
        if (len == VM_InstructionSize(w)) text = CanonicalText(code + off, w, strings, std::string());
        // Keep the form only when it assembles back to the same bytes.
        if (!text.empty()) {
            VMAsmUnit check;
            // The check needs the same strings, or quoted text would be interned at a different
            // index and the comparison would fail.
            if (strings) check.strings = *strings;
            std::string err;
            if (!VM_Assemble(text, check, err) || check.code.size() != len ||
                std::memcmp(check.code.data(), code + off, len) != 0)
                text.clear();
            else if (!label.empty())
                text = CanonicalText(code + off, w, strings, label);
        }
        if (text.empty()) {
            text = ".word";
            for (size_t i = 0; i < len; i += 4) {
                uint32_t v;
                std::memcpy(&v, code + off + i, 4);
                char buf[16];
                std::snprintf(buf, sizeof buf, " 0x%08x", v);
                text += buf;
            }
        }
        out += "    " + text + "\n";
        off += len;
    }
    // The loop ends before it can print a label at the very end, so a branch to that place needs
    // its label here.
    if (targets.count(size)) out += labelOf(size) + ":\n";
    return out;
}

// ---- builder ----------------------------------------------------------------

VMCodeBuilder& VMCodeBuilder::Word(uint32_t w)
{
    Put32(m_code, w);
    return *this;
}
// Emits only the op word. Methods for instructions with an operand must append it directly
// afterwards, as nothing here checks that it follows.
VMCodeBuilder& VMCodeBuilder::Op(uint8_t opByte, uint8_t t1, uint8_t t2, uint16_t low16)
{
    return Word(VM_Word(opByte, t1, t2, low16));
}
VMCodeBuilder& VMCodeBuilder::PushD(double v)
{
    uint64_t b;
    std::memcpy(&b, &v, 8);
    Op(VMByte::Push, VMT_Double);
    Put64(m_code, b);
    return *this;
}
VMCodeBuilder& VMCodeBuilder::PushF(float v)
{
    uint32_t b;
    std::memcpy(&b, &v, 4);
    return Op(VMByte::Push, VMT_Float).Word(b);
}
VMCodeBuilder& VMCodeBuilder::PushI32(int32_t v) { return Op(VMByte::Push, VMT_Int32).Word(uint32_t(v)); }
// Short form: the value sits in the op word's low 16 bits, so this takes 4 bytes where PushI32
// takes 8.
VMCodeBuilder& VMCodeBuilder::PushE(int16_t v) { return Op(VMByte::PushI, VMT_Int16, 0, uint16_t(v)); }
VMCodeBuilder& VMCodeBuilder::PushL(int64_t v)
{
    Op(VMByte::Push, VMT_Int64);
    Put64(m_code, uint64_t(v));
    return *this;
}
VMCodeBuilder& VMCodeBuilder::PushB(bool v) { return Op(VMByte::Push, VMT_Bool).Word(v ? 1 : 0); }
// Takes an index as it is; the builder holds no strings, so it must match the table used with the
// finished code.
VMCodeBuilder& VMCodeBuilder::PushS(uint32_t index) { return Op(VMByte::Push, VMT_String).Word(index); }
VMCodeBuilder& VMCodeBuilder::PushVar(uint8_t opByte, int16_t imm, uint32_t ref)
{
    return Op(opByte, VMT_Var, 0, uint16_t(imm)).Word(ref);
}
VMCodeBuilder& VMCodeBuilder::PopVar(uint8_t t1, uint8_t t2, int16_t imm, uint32_t ref)
{
    return Op(VMByte::Pop, t1, t2, uint16_t(imm)).Word(ref);
}
VMCodeBuilder& VMCodeBuilder::Binary(uint8_t opByte, uint8_t t1, uint8_t t2, uint16_t low16)
{
    return Op(opByte, t1, t2, low16);
}
VMCodeBuilder& VMCodeBuilder::Set(int compare, uint8_t t1, uint8_t t2)
{
    // The comparison code goes in the high byte of the low half, as in the assembler's named form.
    return Op(VMByte::Set, t1, t2, uint16_t(compare << 8));
}
VMCodeBuilder& VMCodeBuilder::Conv(uint8_t from, uint8_t to) { return Op(VMByte::Conv, from, to); }
VMCodeBuilder& VMCodeBuilder::Call(int32_t id, int16_t argc)
{
    return Op(VMByte::Call, VMT_Int32, 0, uint16_t(argc)).Word(uint32_t(id));
}
VMCodeBuilder& VMCodeBuilder::Label(const std::string& name)
{
    // Marks the current end of the code. Using a name again moves it, and every branch to that
    // name then goes to the last place, since targets are looked up only in Finish.
    m_labels[name] = m_code.size();
    return *this;
}
VMCodeBuilder& VMCodeBuilder::Branch(uint8_t opByte, const std::string& label)
{
    // The offset has to be noted before Word appends, while the size still points at the branch
    // word.
    m_fixups.emplace_back(m_code.size(), label);
    return Word(VM_BranchWord(opByte, 0));
}
VMCodeBuilder& VMCodeBuilder::Ret(uint8_t type) { return Op(VMByte::Ret, type); }
VMCodeBuilder& VMCodeBuilder::Exit() { return Op(VMByte::Exit, VMT_Int32); }
VMCodeBuilder& VMCodeBuilder::PopZ(uint8_t type) { return Op(VMByte::PopZ, type); }
VMCodeBuilder& VMCodeBuilder::Dup(uint8_t type, uint16_t low16) { return Op(VMByte::Dup, type, 0, low16); }

// Patches a copy and leaves the builder as it was, so it can be extended and finished again. A
// branch to a label that was never set throws std::runtime_error.
std::vector<uint8_t> VMCodeBuilder::Finish() const
{
    std::vector<uint8_t> code = m_code;
    for (const auto& [at, label] : m_fixups) {
        auto it = m_labels.find(label);
        if (it == m_labels.end()) throw std::runtime_error("unknown label " + label);
        // The same arithmetic as in the assembler: the distance in words from the branch word
        // itself, stored in the low 23 bits with the upper nine kept.
        int64_t delta = (int64_t(it->second) - int64_t(at)) / 4;
        uint32_t w;
        std::memcpy(&w, &code[at], 4);
        w = (w & 0xFF800000u) | (uint32_t(delta) & 0x7FFFFFu);
        std::memcpy(&code[at], &w, 4);
    }
    return code;
}
