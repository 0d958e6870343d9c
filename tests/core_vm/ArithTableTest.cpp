// The arithmetic, bitwise, unary, comparison and conversion operations
// against a table made once by an independent Python model of the pair rules
// (tests/data/bytecode/make_arith_cases.py), error texts included.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "VMTestSupport.h"
#include "core/Bytecode.h"

namespace {

// One operand of a table row. Which field counts depends on the kind: d for doubles, floats and
// reals, n for integers and bools, text for strings; valueKind is filled only when isVar is set.
struct Operand {
    bool isVar = false;
    uint8_t type = 0;        // typed items
    double d = 0;
    int64_t n = 0;
    std::string text;
    std::string valueKind;   // values: real bool int32 int64 str undef array ptr
};

// Reads "kind:payload", split at the first colon so that a string payload may contain more of
// them. "vint32:7" becomes a variable of kind int32 with n = 7, while "d:2.5" becomes a typed
// double. A kind without a colon, such as "vundef", has an empty payload.
Operand ParseOperand(const std::string& s)
{
    Operand o;
    size_t colon = s.find(':');
    std::string kind = s.substr(0, colon);
    std::string rest = colon == std::string::npos ? "" : s.substr(colon + 1);
    if (kind[0] == 'v') {
        o.isVar = true;
        o.type = VMT_Var;
        o.valueKind = kind.substr(1);
        if (o.valueKind == "real") o.d = std::strtod(rest.c_str(), nullptr);
        else if (o.valueKind == "str") o.text = rest;
        else if (!rest.empty()) o.n = std::strtoll(rest.c_str(), nullptr, 10);
        return o;
    }
    switch (kind[0]) {
    case 'd': o.type = VMT_Double; o.d = std::strtod(rest.c_str(), nullptr); break;
    case 'f': o.type = VMT_Float; o.d = std::strtod(rest.c_str(), nullptr); break;
    case 'i': o.type = VMT_Int32; o.n = std::strtoll(rest.c_str(), nullptr, 10); break;
    case 'l': o.type = VMT_Int64; o.n = std::strtoll(rest.c_str(), nullptr, 10); break;
    case 'b': o.type = VMT_Bool; o.n = std::strtoll(rest.c_str(), nullptr, 10); break;
    case 's': o.type = VMT_String; o.text = rest; break;
    }
    return o;
}

// Maps the type letter of a table column to the type code; a character not listed, including the
// terminator of an empty field, means Int16.
uint8_t TypeOfLetter(char c)
{
    switch (c) {
    case 'd': return VMT_Double;
    case 'f': return VMT_Float;
    case 'i': return VMT_Int32;
    case 'l': return VMT_Int64;
    case 'b': return VMT_Bool;
    case 'v': return VMT_Var;
    case 's': return VMT_String;
    default: return VMT_Int16;
    }
}

// Only its address is used, as the payload of pointer values.
int g_ArrayMarker;

class ArithTable : public VMTest {
protected:
    // Returns the index that a string push carries as its operand. Existing text is reused; new
    // text is appended, so indexes already built into code stay valid.
    uint32_t Intern(const std::string& text)
    {
        auto& s = m_unit.strings;
        for (size_t i = 0; i < s.size(); ++i)
            if (s[i] == text) return uint32_t(i);
        s.push_back(text);
        return uint32_t(s.size() - 1);
    }

    // Emits code that leaves the operand on the stack. Typed operands become immediates. Variable
    // values have no immediate form, so they are stored in the local of that slot and pushed from
    // there when the code runs.
    void Push(VMCodeBuilder& b, const Operand& o, int slot)
    {
        if (o.isVar) {
            RValue* v = Local(slot);
            // The slot may hold a string or array from before, and the assignments below overwrite
            // it without releasing it.
            RValue_Release(*v);
            if (o.valueKind == "real") *v = RValue_MakeReal(o.d);
            else if (o.valueKind == "bool") *v = RValue_MakeBool(o.n != 0);
            else if (o.valueKind == "int32") *v = RValue_MakeInt32(int32_t(o.n));
            else if (o.valueKind == "int64") *v = RValue_MakeInt64(o.n);
            else if (o.valueKind == "str") RValue_InitString(*v, o.text.c_str());
            else if (o.valueKind == "undef") RValue_SetUndefined(*v);
            else if (o.valueKind == "array") RValue_NewArrayRow(*v, 1);
            else if (o.valueKind == "ptr") *v = RValue_MakePtr(&g_ArrayMarker);
            // The reference word joins the flags with the variable id, so slot 1 is local 100001;
            // -7 is the scope number of locals.
            b.PushVar(VMByte::PushLocal, -7, kVarRefImmScope | kVarRefNoIndex | uint32_t(100000 + slot));
            return;
        }
        switch (o.type) {
        case VMT_Double: b.PushD(o.d); break;
        case VMT_Float: b.PushF(float(o.d)); break;
        case VMT_Int32: b.PushI32(int32_t(o.n)); break;
        case VMT_Int64: b.PushL(o.n); break;
        // The operand goes out as a raw word, so the number from the table reaches the machine as
        // written.
        case VMT_Bool: b.Op(VMByte::Push, VMT_Bool).Word(uint32_t(o.n)); break;
        case VMT_String: b.PushS(Intern(o.text)); break;
        }
    }

    // Runs one case; returns the observed outcome in the table's form.
    std::string RunCase(const std::vector<std::string>& f)
    {
        // Fields in order: operation, low 16 bits of the instruction, second operand (or the
        // target type letter for conv), first operand, return type letter, expected outcome.
        const std::string& op = f[0];
        const uint16_t low16 = uint16_t(std::strtoul(f[1].c_str(), nullptr, 10));
        VMCodeBuilder b;
        if (op == "conv") {
            Operand src = ParseOperand(f[3]);
            Push(b, src, 1);
            b.Conv(src.type, TypeOfLetter(f[2][0]));
        } else if (op == "neg" || op == "not") {
            Operand src = ParseOperand(f[3]);
            Push(b, src, 1);
            b.Op(op == "neg" ? VMByte::Neg : VMByte::Not, src.type, 0, low16);
        } else {
            static const std::pair<const char*, uint8_t> kOps[] = {
                {"add", VMByte::Add}, {"sub", VMByte::Sub}, {"mul", VMByte::Mul}, {"div", VMByte::Div},
                {"rem", VMByte::Rem}, {"mod", VMByte::Mod}, {"and", VMByte::And}, {"or", VMByte::Or},
                {"xor", VMByte::Xor}, {"shl", VMByte::Shl}, {"shr", VMByte::Shr}, {"set", VMByte::Set}};
            uint8_t opByte = 0;
            for (const auto& [name, byte] : kOps)
                if (op == name) opByte = byte;
            // The first operand is the top of the stack, so it is pushed last and its type comes
            // first in the instruction. For sub, second = 7 and first = 2 stand for 7 - 2.
            Operand second = ParseOperand(f[2]), first = ParseOperand(f[3]);
            Push(b, second, 0);
            Push(b, first, 1);
            b.Op(opByte, first.type, second.type, low16);
        }
        b.Ret(TypeOfLetter(f[4][0]));
        // The code object below only points into this buffer, so it has to outlive the VM_Exec
        // call.
        std::vector<uint8_t> bytes = b.Finish();

        VMCode code;
        code.name = "case";
        code.bytes = bytes.data();
        code.size = uint32_t(bytes.size());
        std::string err;
        // Code rejected before it runs is an outcome of its own, distinct from an error raised
        // while running.
        if (!VM_PrepareCode(code, Tables(), err)) return "refused " + err;
        // Error state is global; without this reset the error of one case would be reported for
        // the next.
        Error_ResetForRestart();
        g_VMLastError.clear();
        ScopedValue r;
        VM_Exec(&code, nullptr, nullptr, &r.v, m_locals, 0, nullptr, 0, nullptr);
        // Drops what Push stored in the two slots and marks them unset, so a case cannot see the
        // operands of the one before.
        for (int i = 0; i < 2; ++i) {
            RValue_Release(*Local(i));
            *Local(i) = RValue_MakeKind(VALUE_UNSET);
        }
        // An error wins over whatever value was returned.
        if (!g_VMLastError.empty()) return "error " + g_VMLastError;
        char buf[64];
        switch (r.v.Kind()) {
        case VALUE_REAL:
        case VALUE_BOOL:
            // The %a form is exact, so no digit is lost before the comparison. A bool is printed
            // from the same double field and need not be 0 or 1.
            std::snprintf(buf, sizeof buf, "%a", r.v.val);
            return std::string(r.v.Kind() == VALUE_REAL ? "real " : "bool ") + buf;
        case VALUE_INT32: return "int32 " + std::to_string(r.v.v32);
        case VALUE_INT64: return "int64 " + std::to_string(r.v.v64);
        case VALUE_STRING: return "string " + std::string(RValue_GetString(r.v) ? RValue_GetString(r.v) : "");
        default: return "kind " + std::to_string(r.v.Kind());
        }
    }
};

// Doubles are compared by value (Python and C print their hex forms differently).
bool SameOutcome(const std::string& got, const std::string& want)
{
    // Identical text settles all kinds. Otherwise only two reals or two bools can still match; a
    // real never matches a bool of equal value.
    if (got == want) return true;
    for (const char* prefix : {"real ", "bool "}) {
        size_t n = std::strlen(prefix);
        if (got.compare(0, n, prefix) == 0 && want.compare(0, n, prefix) == 0) {
            double a = std::strtod(got.c_str() + n, nullptr), b = std::strtod(want.c_str() + n, nullptr);
            // NaN is unequal to itself, so two of them need a test of their own.
            if (std::isnan(a) && std::isnan(b)) return true;
            // Zero and minus zero compare equal, so the sign bit is checked as well.
            return a == b && std::signbit(a) == std::signbit(b);
        }
    }
    return false;
}

TEST_F(ArithTable, MatchesTheModel)
{
    std::ifstream in(std::string(RUNNER_TEST_DATA) + "/bytecode/arith_cases.txt");
    ASSERT_TRUE(in) << "missing arith_cases.txt";
    std::string line;
    int cases = 0, failures = 0;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        // Short rows are padded to six fields, since RunCase and the comparison index up to f[5]
        // unconditionally.
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string field;
        while (std::getline(ss, field, '\t')) f.push_back(field);
        while (f.size() < 6) f.push_back("");
        ++cases;
        std::string got = RunCase(f);
        if (!SameOutcome(got, f[5])) {
            // Counting continues past 40 but printing stops, so one broken rule does not flood the
            // output.
            if (++failures <= 40) ADD_FAILURE() << line << "\n   got: " << got;
        }
    }
    EXPECT_EQ(failures, 0);
    // Guards against a table that is empty or cut short, which would otherwise pass with no
    // failures.
    EXPECT_GT(cases, 5000);
}

}  // namespace

namespace {

// Assembler source with the outcome it must give, written as a kind word followed by the error
// text, string or number.
struct EdgeCase {
    const char* source;
    const char* outcome;
};

// The cases the rules single out, written as code.
TEST_F(ArithTable, EdgeCasesOfTheRules)
{
    // The value pushed first is the left operand. rem is whole division (7 and 2 give 3) and mod
    // is the remainder, with the sign of the left side (-7 and 2 give -1). Comparisons allow a
    // small tolerance, so 0.1 + 0.2 equals 0.3, and 1 is not less than 1 + 1e-11. For rem, a
    // divisor of 0.5 already counts as zero.
    const EdgeCase cases[] = {
        {"push.i 7\npush.i 2\nrem.i.i\nret.i", "real 3"},
        {"push.d 7.9\npush.d 2\nrem.d.d\nret.d", "real 3"},
        {"push.i 5\npush.d 0.5\nrem.d.i\nret.d", "error DoRem :: Divide by zero"},
        {"push.i -7\npush.i 2\nmod.i.i\nret.i", "real -1"},
        {"push.d 5.5\npush.i 2\nmod.i.d\nret.d", "real 1.5"},
        {"push.i 1\npush.d 1e-11\nmod.d.i\nret.d", "error DoMod :: Divide by zero"},
        {"push.s \"ab\"\npush.s \"cd\"\nadd.s.s\nret.s", "string abcd"},
        {"push.i 3\npush.s \"ab\"\nmul.s.i\nret.s", "string ababab"},
        {"push.s \"ab\"\npush.i 3\nmul.i.s\nret.s", "error DoMul :: Execution Error"},
        {"push.d 0.1\npush.d 0.2\nadd.d.d\npush.d 0.3\nset.d.d eq\nret.b", "bool 1"},
        {"push.i 1\npush.d 1\npush.d 1e-11\nadd.d.d\nset.d.i lt\nret.b", "bool 0"},
        {"push.l.v local.100002\npush.l.v local.100002\nset.v.v eq\nret.b", "bool 1"},
        {"push.l.v local.100002\npush.l.v local.100003\nset.v.v eq\nret.b", "bool 0"},
        {"push.s \"7\"\npush.i 7\nset.i.s ne\nret.b", "bool 1"},
        {"push.s \"7\"\npush.i 7\nset.i.s eq\nret.b", "bool 0"},
        {"push.d 0.5\nconv.d.b\nret.b", "bool 0"},
        {"push.d 0.51\nconv.d.b\nret.b", "bool 1"},
        {"push.f 2.75\nconv.f.d\nret.d", "real 2"},
        {"push.i 5\nconv.i.v\nret.v", "real 5"},
        {"push.d 0\nneg.d.d\nret.d", "real -0"},
        {"push.i -2147483648\npush.i -1\ndiv.i.i\nret.i", "real -2147483648"},
        {"push.i -2147483648\npush.i -1\nrem.i.i\nret.i", "real -2147483648"},
        {"push.i -2147483648\npush.i -1\nmod.i.i\nret.i", "real 0"},
        {"push.l -9223372036854775808\npush.l -1\ndiv.l.l\nret.l", "real -9.2233720368547758e+18"},
        {"push.l -9223372036854775808\npush.l -1\nmod.l.l\nret.l", "real 0"},
        {"push.l -9223372036854775808\npush.i -1\nrem.i.l\nret.l", "real -9.2233720368547758e+18"},
        {"push.l.v local.100000\npush.i 1\nadd.i.v\nret.v", "real 3.5"},
        {"push.l.v local.100001\npush.l.v local.100000\nadd.v.v\nret.v", "real 9.5"},
        {"push.l.v local.100004\npush.l.v local.100000\nadd.v.v\nret.v", "bool 3.5"},
    };
    for (const EdgeCase& c : cases) {
        Error_ResetForRestart();
        g_VMLastError.clear();
        *Local(0) = RValue_MakeReal(2.5);
        *Local(1) = RValue_MakeInt32(7);
        // Locals 2 and 3 get separate arrays of the same shape, so comparing them shows that
        // equality of arrays goes by identity, not by content.
        RValue_NewArrayRow(*Local(2), 1);
        RValue_NewArrayRow(*Local(3), 1);
        *Local(4) = RValue_MakeBool(true);
        ScopedValue r;
        ASSERT_TRUE(Run(c.source, r.v)) << c.source;
        std::string got;
        if (!g_VMLastError.empty()) {
            got = "error " + g_VMLastError;
        } else if (r.v.Kind() == VALUE_STRING) {
            got = std::string("string ") + RValue_GetString(r.v);
        } else {
            char buf[64];
            // 17 significant digits identify a double exactly. The last case shows why a bool is
            // printed as a number: true + 2.5 gives 3.5 and keeps the bool kind of its left
            // operand.
            std::snprintf(buf, sizeof buf, "%.17g", r.v.val);
            got = std::string(r.v.Kind() == VALUE_BOOL ? "bool " : "real ") + buf;
        }
        EXPECT_EQ(got, c.outcome) << c.source;
        // The assignments at the top of the loop do not release what they overwrite, so the locals
        // must be released here, before the next case.
        for (int i = 0; i < 5; ++i) RValue_Release(*Local(i));
    }
}

}  // namespace
