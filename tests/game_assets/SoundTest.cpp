// The three sounds the game plays: committed .ogg files made by
// game/assets/make_sounds.sh, copied beside the executable by the build.
// sox measures them: each lasts as long as the script made it, is audible and
// does not clip.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace {

// Returns what the command prints, or an empty string when it cannot be started. The exit status
// is dropped, so callers have to judge by the text.
std::string RunCommand(const std::string& command)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    return out;
}

// "Name:   value" lines of sox's stat effect.
std::map<std::string, double> SoxStat(const std::string& path)
{
    std::map<std::string, double> values;
    // sox writes the statistics to the error stream, hence 2>&1; -n means that no output file is
    // made.
    std::string text = RunCommand("sox '" + path + "' -n stat 2>&1");
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        // The last line may lack a newline and then ends with the text.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string key = line.substr(0, colon);
            while (!key.empty() && key.back() == ' ') key.pop_back();
            try {
                // stod skips the blanks before the number, and a line without one throws and is
                // left out. Blanks inside the key stay, which is why "RMS     amplitude" is looked
                // up with five of them.
                values[key] = std::stod(line.substr(colon + 1));
            } catch (...) {
            }
        }
        pos = end + 1;
    }
    return values;
}

// A file that cannot be opened gives an empty string, not an error.
std::string ReadAll(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

struct SoundCase {
    const char* file;
    double seconds;                    // the length make_sounds.sh gives it
};

const SoundCase kSounds[] = {
    {"sndRight.ogg", 0.50},
    {"sndFalse.ogg", 0.60},
    {"sndWon.ogg", 1.60},
};

TEST(Sounds, LastAsLongAsMadeAndAreNeitherSilentNorClipped)
{
    // The shell prints where sox is found, or nothing if it is missing.
    ASSERT_NE(RunCommand("command -v sox"), "") << "sox is needed (scripts/setup.sh installs it)";
    for (const SoundCase& c : kSounds) {
        SCOPED_TRACE(c.file);
        auto stat = SoxStat(std::string(RUNNER_SOURCE_DIR "/game/assets/sounds/") + c.file);
        // Checked first because operator[] would add a missing key with the value 0.
        ASSERT_TRUE(stat.count("Length (seconds)"));
        EXPECT_NEAR(stat["Length (seconds)"], c.seconds, 0.005);
        EXPECT_GT(stat["Maximum amplitude"], 0.3);
        EXPECT_LT(stat["Maximum amplitude"], 0.95);
        EXPECT_GT(stat["Minimum amplitude"], -0.95);
        EXPECT_GT(stat["RMS     amplitude"], 0.05);
    }
}

TEST(Sounds, AreCopiedBesideTheExecutable)
{
    for (const SoundCase& c : kSounds) {
        SCOPED_TRACE(c.file);
        std::string committed = ReadAll(std::string(RUNNER_SOURCE_DIR "/game/assets/sounds/") + c.file);
        std::string copy = ReadAll(std::string(RUNNER_BINARY_DIR "/game/") + c.file);
        // Without this, two missing files would both read as empty and compare equal.
        ASSERT_FALSE(committed.empty());
        EXPECT_EQ(copy, committed);
        // Every Ogg page starts with these four bytes.
        EXPECT_EQ(committed.compare(0, 4, "OggS"), 0);
    }
}

} // namespace
