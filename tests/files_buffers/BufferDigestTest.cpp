// MD5, SHA-1 and Base64 of buffer ranges against Python's hashlib and base64
// (tests/data/files/make_digest_cases.py): the published test vectors, random
// ranges in every kind, and wrap ranges that run round the end more than once.
#include "RunnerReset.h"
#include "files/Digest.h"
#include "files/IBuffer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A lone "-" stands for no bytes, because a field read with >> can't be empty. Digits are taken in
// pairs, so "0aff" gives {10, 255}; an odd last digit is dropped, and a pair that doesn't start
// with a hex digit makes std::stoi throw.
std::vector<uint8_t> FromHex(const std::string& hex)
{
    std::vector<uint8_t> out;
    if (hex == "-") return out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Copies by the stored length, so a zero byte inside the text survives. A value without text gives
// a marker that matches no digest, so the check fails readably instead of building a string from
// null.
std::string Text(const RValue& v)
{
    const char* t = RValue_GetString(v);
    return t ? std::string(t, RValue_GetStringLength(v)) : std::string("<not a string>");
}

class BufferDigest : public ::testing::Test {
protected:
    void SetUp() override { TestSupport_ResetRunState(); }
    void TearDown() override { TestSupport_ResetRunState(); }

    // The buffer's digests of a range, checked against the expected texts.
    void Check(IBuffer& buf, int offset, int size, const std::string& md5, const std::string& sha1,
               const std::string& where)
    {
        // A real that no digest call produces: if the call leaves the value untouched, the
        // comparison shows it.
        RValue out = RValue_MakeReal(-7.0);
        buf.SHA1(&out, offset, size);
        EXPECT_EQ(Text(out), sha1) << where;
        RValue_Release(out);
        out = RValue_MakeReal(-7.0);
        buf.MD5(&out, offset, size);
        // The test is on the buffer's size, not the range's: an empty range in a buffer that has
        // bytes must still give the MD5 text. SHA1 above has no such exception and answers even
        // for size 0.
        if (buf.Size() == 0) {
            // No bytes: MD5 leaves the value as it was.
            EXPECT_EQ(out.Kind(), uint32_t(VALUE_REAL)) << where;
            EXPECT_EQ(out.val, -7.0) << where;
        } else {
            EXPECT_EQ(Text(out), md5) << where;
        }
        RValue_Release(out);
    }
};

TEST_F(BufferDigest, MatchHashlib)
{
    std::ifstream in(RUNNER_TEST_DATA "/files/digest_cases.txt");
    ASSERT_TRUE(in) << "missing digest_cases.txt";
    std::string line;
    int ranges = 0, texts = 0;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string op;
        ls >> op;
        if (op == "text") {
            std::string hex, md5, sha1;
            ls >> hex >> md5 >> sha1;
            std::vector<uint8_t> bytes = FromHex(hex);
            Buffer_Standard buf(int(bytes.size()), buffer_fixed, 1);
            buf.WriteBytes(bytes.data(), 1, int(bytes.size()));
            Check(buf, 0, -1, md5, sha1, line);
            // The free functions get the same bytes without a buffer. For the empty text this is
            // the one place where the expected MD5 is compared.
            EXPECT_EQ(Digest_MD5Hex(bytes.data(), bytes.size()), md5) << line;
            EXPECT_EQ(Digest_SHA1Hex(bytes.data(), bytes.size()), sha1) << line;
            ++texts;
        } else if (op == "repeat") {
            std::string byte, md5, sha1;
            int count;
            ls >> byte >> count >> md5 >> sha1;
            Buffer_Standard buf(count, buffer_fixed, 1);
            // The byte is written in hex, so "61" fills the buffer with 97. Only the count is
            // decimal.
            RValue v = RValue_MakeReal(std::stoi(byte, nullptr, 16));
            buf.Fill(0, -1, buffer_u8, v, -1, true);
            Check(buf, 0, -1, md5, sha1, line.substr(0, 20));
        } else if (op == "range") {
            int kind, offset, size;
            std::string hex, md5, sha1, b64;
            ls >> kind >> offset >> size >> hex >> md5 >> sha1 >> b64;
            std::vector<uint8_t> bytes = FromHex(hex);
            // The kind is a plain number in the case file and goes straight to the constructor, so
            // renumbering the buffer kinds means regenerating the file.
            Buffer_Standard buf(int(bytes.size()), kind, 1);
            buf.WriteBytes(bytes.data(), 1, int(bytes.size()));
            Check(buf, offset, size, md5, sha1, line);
            // Two markers keep the column from being empty: "-" skips the Base64 check for this
            // row, "=" expects an empty text.
            if (b64 != "-") {
                RValue out = RValue_MakeUndefined();
                buf.Base64Encode(&out, offset, size);
                EXPECT_EQ(Text(out), b64 == "=" ? "" : b64) << line;
                RValue_Release(out);
            }
            ++ranges;
        }
    }
    // Lines with an unknown first word are skipped silently, so these totals catch a shortened or
    // misspelt case file. They must change along with it; "repeat" rows are not counted.
    EXPECT_EQ(texts, 9);
    EXPECT_EQ(ranges, 120);
}

// The context steps as the builtins use them: pieces of any length give the
// digest of the whole, and input after the SHA-1 result corrupts the context.
TEST_F(BufferDigest, ContextsTakePiecesAndRefuseLateInput)
{
    const std::string text = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    // The text has 56 bytes, too many for the padding and length to fit in the same 64-byte block,
    // so finishing needs a second one. Cuts at 0 and 56 make one of the two pieces empty.
    for (size_t cut : {size_t(0), size_t(1), size_t(55), text.size()}) {
        MD5Context md5;
        Digest_MD5Update(md5, text.data(), cut);
        Digest_MD5Update(md5, text.data() + cut, text.size() - cut);
        Digest_MD5Final(md5);
        EXPECT_EQ(Digest_Hex(md5.digest, 16), "8215ef0796a20bcaaae116d3876c664a") << cut;

        SHA1Context sha;
        Digest_SHA1Input(sha, text.data(), cut);
        Digest_SHA1Input(sha, text.data() + cut, text.size() - cut);
        ASSERT_TRUE(Digest_SHA1Result(sha));
        EXPECT_EQ(Digest_Hex(sha.digest, 20), "84983e441c3bd26ebaae4aa1f95129e5e54670f1") << cut;
        Digest_SHA1Input(sha, "x", 1);
        EXPECT_FALSE(Digest_SHA1Result(sha)) << cut;
        // The refusal lasts until a reset. The known digest of "abc" then shows that nothing of
        // the earlier message is left in the context.
        Digest_SHA1Reset(sha);
        Digest_SHA1Input(sha, "abc", 3);
        ASSERT_TRUE(Digest_SHA1Result(sha));
        EXPECT_EQ(Digest_Hex(sha.digest, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
    }
}

// A null value out is left alone by every range service.
TEST_F(BufferDigest, NullValueOutDoesNothing)
{
    // Eight bytes, so that the calls can't return early merely because the buffer is empty.
    Buffer_Standard buf(8, buffer_fixed, 1);
    buf.MD5(nullptr, 0, -1);
    buf.SHA1(nullptr, 0, -1);
    buf.Base64Encode(nullptr, 0, -1);
    EXPECT_FALSE(buf.Base64Decode(nullptr, 0, -1));
    EXPECT_EQ(buf.Size(), 8);
}

} // namespace
