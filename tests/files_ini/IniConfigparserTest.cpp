// Files our flush writes from generated sections, keys and values, against
// the bytes in tests/data/files/ini_cases.txt, which Python's configparser
// reads back to the same content (make_ini_cases.py; the check runs as the
// test IniFiles.ConfigparserReadsTheCases). Our own reader must read the same
// content back too.
#include "core/IniFile.h"

#include "RunnerReset.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Turns pairs of hex digits into bytes, for example "6b31" into "k1". Fields are split at blanks,
// so an empty text could not be written as nothing and is given as "-".
std::string Unhex(const std::string& field)
{
    if (field == "-") return std::string();
    std::string out;
    for (size_t i = 0; i + 1 < field.size(); i += 2) out.push_back(char(std::stoi(field.substr(i, 2), nullptr, 16)));
    return out;
}

// One generated file: the (section, key, value) writes in the order they are made, and the exact
// text the flush must give.
struct IniCase {
    std::vector<std::tuple<std::string, std::string, std::string>> writes;
    std::string text;
};

// Each "w" or "text" line belongs to the latest "case" line; those before the first case and lines
// with other tags are skipped. A file that cannot be opened gives an empty list, not an error.
std::vector<IniCase> LoadCases()
{
    std::vector<IniCase> cases;
    std::ifstream f(std::string(RUNNER_TEST_DATA) + "/files/ini_cases.txt");
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::string tag;
        in >> tag;
        if (tag == "case") {
            cases.emplace_back();
        } else if (tag == "w" && !cases.empty()) {
            std::string s, k, v;
            in >> s >> k >> v;
            cases.back().writes.emplace_back(Unhex(s), Unhex(k), Unhex(v));
        } else if (tag == "text" && !cases.empty()) {
            std::string t;
            in >> t;
            cases.back().text = Unhex(t);
        }
    }
    return cases;
}

class IniConfigparser : public ::testing::Test {
protected:
    void SetUp() override { TestSupport_ResetRunState(); }
    void TearDown() override { TestSupport_ResetRunState(); }
};

TEST_F(IniConfigparser, FlushGivesTheCheckedBytesAndReadsBack)
{
    const std::vector<IniCase> cases = LoadCases();
    // Without this, an unreadable or shortened data file would let the loop pass with little or
    // nothing checked.
    ASSERT_EQ(cases.size(), 200u);
    for (size_t n = 0; n < cases.size(); ++n) {
        const IniCase& c = cases[n];
        IniFile ini;
        std::map<std::pair<std::string, std::string>, std::string> content;
        for (const auto& [s, k, v] : c.writes) {
            ASSERT_TRUE(ini.WriteString(s.c_str(), k.c_str(), v.c_str()));
            // A repeated section and key overwrites the earlier value, as WriteString is expected
            // to do, so the map holds the final content.
            content[{s, k}] = v;
        }
        const std::string text = ini.Flush();
        EXPECT_EQ(text, c.text) << "case " << n;
        IniFile back;
        back.OpenFromString(text.data(), text.size());
        size_t keys = 0;
        for (IniSection* s = back.Sections(); s; s = s->next)
            for (IniKey* k = s->keys; k; k = k->next) ++keys;
        // Equal counts together with the lookups below show that nothing was lost, added or
        // doubled; the lookups alone would miss extra keys.
        EXPECT_EQ(keys, content.size()) << "case " << n;
        for (const auto& [where, value] : content) {
            const IniKey* k = back.FindKey(where.first.c_str(), where.second.c_str());
            ASSERT_NE(k, nullptr) << "case " << n << " " << where.first << "/" << where.second;
            EXPECT_EQ(k->value, value) << "case " << n;
        }
    }
}

} // namespace
