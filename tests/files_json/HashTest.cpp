// The digest and Base64 builtins against a table made with Python's hashlib
// and base64: text forms (UTF-8 bytes and UTF-16 code units), files found in
// the save area before the game folder, and Base64 cut at a zero byte.
#include "../files_handles/FileFixture.h"

#include "files/DSJson.h"
#include "files/Nixa_Hash.h"

#include <fstream>
#include <sstream>

namespace {

std::string Unhex(const std::string& hex)
{
    std::string out;
    if (hex == "-") return out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

struct HashCase {
    std::string text, md5, sha1, md5Unicode, sha1Unicode, base64;
};

struct HashTable {
    std::vector<HashCase> texts;
    size_t fileSize = 0;
    std::string fileMd5, fileSha1;
};

HashTable LoadTable()
{
    HashTable table;
    std::ifstream f(std::string(RUNNER_TEST_DATA) + "/files/hash_cases.txt");
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::string first;
        in >> first;
        if (first == "file") {
            in >> table.fileSize >> table.fileMd5 >> table.fileSha1;
            continue;
        }
        HashCase c;
        c.text = Unhex(first);
        in >> c.md5 >> c.sha1 >> c.md5Unicode >> c.sha1Unicode >> c.base64;
        if (c.base64 == "-") c.base64.clear();
        table.texts.push_back(c);
    }
    return table;
}

class HashTest : public FileTest {};

TEST_F(HashTest, TextDigestsAndBase64MatchTheTable)
{
    const HashTable table = LoadTable();
    ASSERT_GE(table.texts.size(), 10u);
    for (const HashCase& c : table.texts) {
        EXPECT_EQ(Text("md5_string_utf8", {c.text}), c.md5) << c.text;
        EXPECT_EQ(Text("sha1_string_utf8", {c.text}), c.sha1) << c.text;
        EXPECT_EQ(Text("md5_string_unicode", {c.text}), c.md5Unicode) << c.text;
        EXPECT_EQ(Text("sha1_string_unicode", {c.text}), c.sha1Unicode) << c.text;
        EXPECT_EQ(Text("base64_encode", {c.text}), c.base64) << c.text;
        EXPECT_EQ(Text("base64_decode", {c.base64}), c.text) << c.base64;
    }
    EXPECT_EQ(Reports(), "");
}

TEST_F(HashTest, Base64DecodeStops)
{
    struct Case {
        const char* text;
        std::string expect;
    };
    const Case cases[] = {
        {"YWIAY2Q=", "ab"},          // "ab\0cd": cut at the zero byte
        {"AGFi", ""},                // the zero comes first
        {"YWJj", "abc"},
        {"YWI=YWJj", "ab"},          // decoding stops at '='
        {"YW Jj", "a"},              // and at a character outside the alphabet
        {"YQ", "a"},                 // a short final group
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Text("base64_decode", {c.text}), c.expect) << c.text;
}

TEST_F(HashTest, FilesComeFromTheSaveAreaFirst)
{
    const HashTable table = LoadTable();
    ASSERT_GT(table.fileSize, 4096u);   // several 2048-byte pieces, the last one short
    std::string data(table.fileSize, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = char((i * 7 + 3) & 255);
    const HashCase& abc = table.texts[2];
    ASSERT_EQ(abc.text, "abc");

    // In both places: the save-area copy.
    Put(Save("both.bin"), data);
    Put(Game("both.bin"), "abc");
    EXPECT_EQ(Text("md5_file", {"both.bin"}), table.fileMd5);
    EXPECT_EQ(Text("sha1_file", {"both.bin"}), table.fileSha1);
    // Only in the game folder.
    Put(Game("sub/game.bin"), "abc");
    EXPECT_EQ(Text("md5_file", {"sub/game.bin"}), abc.md5);
    EXPECT_EQ(Text("sha1_file", {"sub/game.bin"}), abc.sha1);
    // Empty, missing, a folder, a name outside both places.
    Put(Save("empty.bin"), "");
    EXPECT_EQ(Text("md5_file", {"empty.bin"}), table.texts[0].md5);
    EXPECT_EQ(Text("md5_file", {"missing.bin"}), "");
    EXPECT_EQ(Text("sha1_file", {"missing.bin"}), "");
    EXPECT_EQ(Text("md5_file", {"sub"}), "");
    EXPECT_EQ(Text("sha1_file", {"/etc/hostname"}), "");
    EXPECT_EQ(Text("md5_file", {""}), "");
}

TEST_F(HashTest, TextsWithZeroBytes)
{
    // Every byte of the string counts, a NUL among them (UTF-16: the unit 0);
    // digests from hashlib of the three bytes and of their utf-16-le form.
    const std::string withNul("a\0b", 3);
    EXPECT_EQ(Text("md5_string_utf8", {withNul}), "70350f6027bce3713f6b76473084309b");
    EXPECT_EQ(Text("md5_string_unicode", {withNul}), "05c2d85585d36e935bc6be6d82f08708");
}

TEST_F(HashTest, RowsRegisterTheirHandlers)
{
    const std::pair<const char*, BuiltinHandler> rows[] = {
        {"base64_encode", F_Base64Encode},     {"base64_decode", F_Base64Decode},
        {"md5_string_unicode", F_Md5StringUnicode}, {"md5_string_utf8", F_Md5StringUtf8},
        {"md5_file", F_Md5File},               {"sha1_string_unicode", F_Sha1StringUnicode},
        {"sha1_string_utf8", F_Sha1StringUtf8}, {"sha1_file", F_Sha1File},
        {"json_encode", F_JsonEncode},         {"json_decode", F_JsonDecode},
    };
    for (auto [name, handler] : rows) {
        int id = -1;
        ASSERT_TRUE(Code_Function_Find(name, &id)) << name;
        BuiltinHandler registered = nullptr;
        int argc = -2, flag = -1;
        Code_Function_GetInfo(id, nullptr, &registered, &argc, &flag);
        EXPECT_EQ(registered, handler) << name;
        EXPECT_EQ(argc, 1) << name;
        EXPECT_EQ(flag, 0) << name;
    }
}

} // namespace
