// The object-mode operators against Node.js: every binary and unary
// operator over reals, strings, null, undefined and bools, each through a
// short unit (tests/data/js_bytecode/operators.txt, made by
// make_operators.js beside it).
#include "JSBytecodeFixture.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace {

// The instruction that applies each operator to local 0 (and local 1), and
// how its result is returned.
struct OperatorForm {
    // Matched exactly against the first column of the data file, and the key under which the
    // prepared unit is stored.
    const char* op;
    const char* body;
};
// Operators that yield a bool end in ret.b and the rest in ret.v. The >> and >>> rows share
// shr.v.v and differ only in its operand.
const OperatorForm kForms[] = {
    {"+", "add.v.v 256\n    ret.v"},     {"-", "sub.v.v 256\n    ret.v"},    {"*", "mul.v.v 256\n    ret.v"},
    {"/", "div.v.v 256\n    ret.v"},     {"%", "mod.v.v 256\n    ret.v"},    {"&", "and.v.v 256\n    ret.v"},
    {"|", "or.v.v 256\n    ret.v"},      {"^", "xor.v.v 256\n    ret.v"},    {"<<", "shl.v.v 256\n    ret.v"},
    {">>", "shr.v.v 256\n    ret.v"},    {">>>", "shr.v.v 33024\n    ret.v"}, {"<", "set.v.v olt\n    ret.b"},
    {">", "set.v.v ogt\n    ret.b"},     {"<=", "set.v.v ole\n    ret.b"},    {">=", "set.v.v oge\n    ret.b"},
    {"==", "set.v.v oeq\n    ret.b"},    {"!=", "set.v.v one\n    ret.b"},    {"===", "set.v.v seq\n    ret.b"},
    {"!==", "set.v.v sne\n    ret.b"},   {"neg", "neg.v.v 256\n    ret.v"},   {"plus", "neg.v.v 512\n    ret.v"},
    {"!", "not.v.v 256\n    ret.b"},     {"~", "not.v.v 512\n    ret.v"},    {"typeof", "call.i typeof 1\n    ret.v"},
};

// Turns one data field into a value. Anything that is not null, undefined, b: or s: is taken as a
// number behind a two-character prefix. strtod also reads NaN, Infinity and -0, so "n:-0" keeps
// its sign.
RValue Decode(const std::string& text)
{
    RValue v = RValue_MakeUndefined();
    if (text == "null") return RValue_MakeKind(VALUE_NULL);
    if (text == "undefined") return v;
    if (text.rfind("b:", 0) == 0) return RValue_MakeBool(text == "b:true");
    if (text.rfind("s:", 0) == 0) {
        RValue_SetString(v, text.substr(2).c_str());
        return v;
    }
    return RValue_MakeReal(std::strtod(text.c_str() + 2, nullptr));
}

// Writes a value in the notation Decode reads. A kind outside the five handled gives "kind N",
// which equals no well-formed expected field, so such a result counts as a failure.
std::string Encode(const RValue& v)
{
    switch (v.Kind()) {
    case VALUE_NULL: return "null";
    case VALUE_UNDEFINED: return "undefined";
    case VALUE_BOOL: return v.val != 0 ? "b:true" : "b:false";
    case VALUE_STRING: return "s:" + std::string(RValue_GetString(v) ? RValue_GetString(v) : "");
    case VALUE_REAL: {
        if (std::isnan(v.val)) return "n:NaN";
        if (std::isinf(v.val)) return v.val > 0 ? "n:Infinity" : "n:-Infinity";
        if (v.val == 0) return std::signbit(v.val) ? "n:-0" : "n:0";
        char buf[64];
        // Seventeen digits identify a double exactly but are not the shortest form: 0.1 prints as
        // 0.10000000000000001.
        std::snprintf(buf, sizeof buf, "%.17g", v.val);
        return std::string("n:") + buf;
    }
    default: return "kind " + std::to_string(v.Kind());
    }
}

// Expected numbers compare by value (Node prints them shortest).
bool Same(const std::string& expect, const RValue& got)
{
    // Both sides must be numbers to compare by value. Otherwise the text decides, prefix included,
    // so a string "1" (s:1) does not pass for n:1.
    if (expect.rfind("n:", 0) == 0 && got.Kind() == VALUE_REAL) {
        const std::string e = expect.substr(2);
        // NaN equals nothing, itself included, and == treats 0 and -0 as equal, so these three
        // need their own tests.
        if (e == "NaN") return std::isnan(got.val);
        if (e == "-0") return got.val == 0 && std::signbit(got.val);
        if (e == "0") return got.val == 0 && !std::signbit(got.val);
        return std::strtod(e.c_str(), nullptr) == got.val;
    }
    return expect == Encode(got);
}

}  // namespace

TEST_F(JSBytecodeTest, OperatorsAgreeWithNode)
{
    std::ifstream in(std::string(RUNNER_TEST_DATA) + "/js_bytecode/operators.txt");
    ASSERT_TRUE(in.good());
    std::map<std::string, VMCode> units;
    for (const OperatorForm& f : kForms) {
        // Unary forms push local 0 alone. A new unary operator must be added here, or its unit
        // would also push local 1.
        const bool unary = std::string(f.op) == "neg" || std::string(f.op) == "plus" || std::string(f.op) == "!" ||
                           std::string(f.op) == "~" || std::string(f.op) == "typeof";
        std::string source = m_preamble + "    push.v local.100000\n" + (unary ? "" : "    push.v local.100001\n") +
                             "    " + f.body + "\n";
        VMCode c = Build(source, f.op);
        std::string err;
        ASSERT_TRUE(VM_PrepareCode(c, Tables(), err)) << err;
        // Stored after preparation, so each row runs an already checked unit without building it
        // again.
        units.emplace(f.op, c);
    }
    std::string line;
    int cases = 0, failures = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string op, a, b, expect;
        std::getline(fields, op, '\t');
        std::getline(fields, a, '\t');
        std::getline(fields, b, '\t');
        std::getline(fields, expect, '\t');
        auto it = units.find(op);
        ASSERT_NE(it, units.end()) << op;
        // The previous row's operands are released before the slots are overwritten. A "-" in the
        // third column means no second operand, and local 1 becomes undefined.
        RValue_Release(*Local(0));
        RValue_Release(*Local(1));
        *Local(0) = Decode(a);
        *Local(1) = b == "-" ? RValue_MakeUndefined() : Decode(b);
        ScopedValue r;
        VM_Exec(&it->second, nullptr, nullptr, &r.v, m_locals, 0, nullptr, 0, nullptr);
        ++cases;
        // The count rises on every mismatch, but only the first 40 are printed.
        if (!Same(expect, r.v) && ++failures <= 40)
            ADD_FAILURE() << a << " " << op << " " << b << ": expected " << expect << ", got " << Encode(r.v);
        EXPECT_FALSE(g_JSExceptionPending) << line;
    }
    // Catches a truncated or empty data file, which would otherwise pass with no failures.
    EXPECT_EQ(cases, 12000);
    EXPECT_EQ(failures, 0);
}
