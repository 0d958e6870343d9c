// The maths and string builtins against tables computed once by the Python
// scripts beside the data (tests/data/library_math): trigonometry with its
// single-precision steps and snap, points, angles, vectors, rounding and
// aggregates; every string search, extraction and edit on ASCII, accented
// and 4-byte text; string(x), string_format and the case builtins.
#include "MathBuiltins.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

std::vector<std::string> Split(const std::string& line)
{
    std::vector<std::string> fields;
    std::stringstream in(line);
    for (std::string f; std::getline(in, f, '\t');) fields.push_back(f);
    return fields;
}

std::vector<std::vector<std::string>> ReadTable(const char* file)
{
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(std::string(RUNNER_TEST_DATA) + "/library_math/" + file);
    EXPECT_TRUE(in.good()) << file;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) rows.push_back(Split(line));
    return rows;
}

std::string FromHex(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// "s:<hex of the UTF-8 bytes>" or "r:<hexadecimal real>".
OwnedValue Decode(const std::string& field)
{
    if (field.rfind("s:", 0) == 0) return Str(FromHex(field.substr(2)));
    return Num(std::strtod(field.substr(2).c_str(), nullptr));
}

std::string Show(const RValue& v)
{
    if (v.Kind() == VALUE_STRING) return "'" + std::string(RValue_GetString(v) ? RValue_GetString(v) : "") + "'";
    std::ostringstream o;
    o.precision(17);
    o << v.val << " (kind " << v.kind << ")";
    return o.str();
}

bool SameValue(const RValue& got, const RValue& want)
{
    if (got.Kind() != want.Kind()) return false;
    if (want.Kind() == VALUE_STRING)
        return RValue_GetStringLength(got) == RValue_GetStringLength(want) &&
               std::string(RValue_GetString(got)) == RValue_GetString(want);
    if (std::isnan(want.val)) return std::isnan(got.val);
    return got.val == want.val;  // -0 and 0 are the same number to scripts
}

class OracleTables : public MathBuiltinsTest {
protected:
    // Every row: name, arguments..., expected (reals parsed with strtod).
    void RunRows(const char* file, bool typed)
    {
        auto rows = ReadTable(file);
        ASSERT_FALSE(rows.empty()) << file;
        for (const auto& row : rows) {
            ASSERT_GE(row.size(), 2u);
            std::vector<OwnedValue> args;
            for (size_t i = 1; i + 1 < row.size(); ++i)
                args.push_back(typed ? Decode(row[i]) : Num(std::strtod(row[i].c_str(), nullptr)));
            OwnedValue want = typed ? Decode(row.back()) : Num(std::strtod(row.back().c_str(), nullptr));
            OwnedValue got = CallList(row[0].c_str(), args);
            std::string call = row[0] + "(";
            for (size_t i = 0; i < args.size(); ++i) call += (i ? ", " : "") + Show(args[i].v);
            EXPECT_TRUE(SameValue(got.v, want.v)) << call << ") gave " << Show(got.v) << ", expected " << Show(want.v);
        }
        EXPECT_EQ(Log(), "") << "no builtin in the tables reports an error";
    }
};

TEST_F(OracleTables, MathsMatchThePythonTable) { RunRows("math_cases.txt", false); }

TEST_F(OracleTables, StringsMatchThePythonTable) { RunRows("string_cases.txt", true); }

} // namespace
