// Reading the oracle tables of tests/data (JSON written by Node.js or
// Python) through json-c: numbers JSON cannot hold come as the strings
// "NaN", "Infinity", "-Infinity" and "-0".
#pragma once
#include <gtest/gtest.h>
#include <json-c/json.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

// The table of a data file, parsed once per process (a static of the test).
inline json_object* OracleTable_Load(const char* relative)
{
    return json_object_from_file((std::string(RUNNER_TEST_DATA) + "/" + relative).c_str());
}

inline json_object* OracleTable_Rows(json_object* table, const char* name)
{
    json_object* rows = nullptr;
    if (!table || !json_object_object_get_ex(table, name, &rows)) return nullptr;
    return rows;
}

inline json_object* OracleTable_At(json_object* row, size_t i) { return json_object_array_get_idx(row, i); }

inline double OracleTable_Number(json_object* v)
{
    if (json_object_is_type(v, json_type_string)) {
        const char* s = json_object_get_string(v);
        if (!std::strcmp(s, "NaN")) return std::numeric_limits<double>::quiet_NaN();
        if (!std::strcmp(s, "Infinity")) return std::numeric_limits<double>::infinity();
        if (!std::strcmp(s, "-Infinity")) return -std::numeric_limits<double>::infinity();
        if (!std::strcmp(s, "-0")) return -0.0;
    }
    if (json_object_is_type(v, json_type_null)) return std::numeric_limits<double>::quiet_NaN();
    return json_object_get_double(v);
}

inline const char* OracleTable_Text(json_object* v) { return json_object_get_string(v); }

// Same number, NaN equal to NaN and the sign of zero counted.
inline bool OracleTable_Same(double a, double b)
{
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return a == b && std::signbit(a) == std::signbit(b);
}

// Within one unit in the last place (or the same).
inline bool OracleTable_WithinUlp(double a, double b)
{
    if (OracleTable_Same(a, b)) return true;
    if (!std::isfinite(a) || !std::isfinite(b)) return false;
    return std::nextafter(a, b) == b;
}
