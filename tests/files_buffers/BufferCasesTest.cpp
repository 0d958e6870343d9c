// Buffers against a model written in Python (tests/data/files/make_buffer_cases.py):
// every data type in every kind, the documented edge cases, and random
// sequences of typed operations, seeks, peeks, pokes, fills and resizes. After
// each step the bytes, position, used size and lap offset must be the model's.
#include "RunnerReset.h"
#include "core/MemoryManager.h"
#include "files/IBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Turns pairs of hex digits into bytes, so "0aff" gives 10 and 255. The fields of the data file
// are split at blanks and cannot be empty, so "-" stands for no bytes. A single digit left at the
// end is ignored.
std::vector<uint8_t> FromHex(const std::string& hex)
{
    std::vector<uint8_t> out;
    if (hex == "-") return out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// r:<hex float> or s:<hex bytes>.
RValue ParseValue(const std::string& text)
{
    // The caller owns the result and must pass it to RValue_Release, as each step of the test
    // below does.
    RValue v = RValue_MakeUndefined();
    if (text.rfind("r:", 0) == 0) {
        // strtod reads hexadecimal floats exactly, so the model's numbers arrive without the
        // rounding that a decimal text could bring.
        v = RValue_MakeReal(std::strtod(text.c_str() + 2, nullptr));
    } else {
        // A bare "s:" is the empty string and is passed on as "-". The length is set explicitly,
        // so that zero bytes inside a string survive.
        std::vector<uint8_t> bytes = FromHex(text.size() > 2 ? text.substr(2) : "-");
        RValue_SetStringLength(v, reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    return v;
}

// Serves the failure messages alone. A string is shown up to its first zero byte, while the real
// comparison below uses the full length.
std::string ShowValue(const RValue& v)
{
    if (v.Kind() == VALUE_STRING) return "string '" + std::string(RValue_GetString(v)) + "'";
    if (v.Kind() == VALUE_REAL) return "real " + std::to_string(v.val);
    return "kind " + std::to_string(v.Kind());
}

void ExpectSameValue(const RValue& expect, const RValue& got, const std::string& where)
{
    // A different kind ends this helper, but not the test that called it. The loop there notices
    // it through HasFatalFailure.
    ASSERT_EQ(expect.Kind(), got.Kind()) << where << ": " << ShowValue(got);
    if (expect.Kind() == VALUE_STRING) {
        EXPECT_EQ(std::string(RValue_GetString(expect), RValue_GetStringLength(expect)),
                  std::string(RValue_GetString(got), RValue_GetStringLength(got)))
            << where;
    } else if (!(std::isnan(expect.val) && std::isnan(got.val))) {
        EXPECT_EQ(expect.val, got.val) << where;
    }
}

std::unique_ptr<IBuffer> NewBuffer(int kind, int size, int alignment)
{
    // A negative kind selects the default constructor, and the size and alignment given with it
    // are ignored. The remaining kinds besides buffer_fast are handled by Buffer_Standard, which
    // receives the kind as an argument.
    if (kind < 0) return std::make_unique<Buffer_Standard>();
    if (kind == buffer_fast) return std::make_unique<Buffer_Fast>(size, kind, alignment);
    return std::make_unique<Buffer_Standard>(size, kind, alignment);
}

class BufferCases : public ::testing::Test {
protected:
    void SetUp() override { TestSupport_ResetRunState(); }
    void TearDown() override { TestSupport_ResetRunState(); }
};

// Replays the data file line by line. The first word selects the step, the rest are its arguments,
// and an arrow separates them from the expected result. The buffer lives on between lines, so each
// step works on what the earlier ones left, and a "new" line must come before the first step of a
// sequence.
TEST_F(BufferCases, MatchTheModel)
{
    std::ifstream in(RUNNER_TEST_DATA "/files/buffer_cases.txt");
    ASSERT_TRUE(in) << "missing buffer_cases.txt";
    std::unique_ptr<IBuffer> buf;
    std::string name, line;
    int cases = 0, steps = 0;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string op, arrow;
        ls >> op;
        // Puts the case name in front of the line, which is how a failure can be found among the
        // many similar steps.
        std::string where = name + ": " + line;
        if (op == "case") {
            ls >> name;
            ++cases;
        } else if (op == "new") {
            int kind, size, alignment;
            ls >> kind >> size >> alignment;
            // Assigning the new buffer destroys the one before it, so no state carries over from
            // one sequence to the next.
            buf = NewBuffer(kind, size, alignment);
        } else if (op == "write") {
            int type, result;
            std::string value;
            ls >> type >> value >> arrow >> result;
            RValue v = ParseValue(value);
            EXPECT_EQ(buf->Write(type, v), result) << where;
            RValue_Release(v);
        } else if (op == "read") {
            int type, result;
            std::string value;
            // The arrow is read just to step over it. What follows is the result code and then the
            // value that the read must give.
            ls >> type >> arrow >> result >> value;
            RValue expect = ParseValue(value);
            RValue got = RValue_MakeUndefined();
            EXPECT_EQ(buf->Read(type, got), result) << where;
            ExpectSameValue(expect, got, where);
            RValue_Release(expect);
            RValue_Release(got);
        } else if (op == "peek") {
            int offset, type;
            std::string value;
            ls >> offset >> type >> arrow >> value;
            RValue expect = ParseValue(value);
            RValue got = RValue_MakeUndefined();
            buf->Peek(offset, type, got);
            ExpectSameValue(expect, got, where);
            RValue_Release(expect);
            RValue_Release(got);
        } else if (op == "poke") {
            int offset, type;
            std::string value;
            ls >> offset >> type >> value;
            RValue v = ParseValue(value);
            // Poke, Fill and Resize give no result that is checked here. Their effect is judged by
            // the next "expect" line.
            buf->Poke(offset, type, v);
            RValue_Release(v);
        } else if (op == "seek") {
            int base, offset, position;
            ls >> base >> offset >> arrow >> position;
            EXPECT_EQ(buf->Seek(base, offset), position) << where;
        } else if (op == "fill") {
            int offset, size, type, stride, zero;
            std::string value;
            ls >> offset >> size >> type >> value >> stride >> zero;
            RValue v = ParseValue(value);
            buf->Fill(offset, size, type, v, stride, zero != 0);
            RValue_Release(v);
        } else if (op == "resize") {
            int size;
            ls >> size;
            buf->Resize(size);
        } else if (op == "b64dec") {
            std::string text;
            int offset, count;
            ls >> text >> offset >> count;
            EXPECT_TRUE(buf->Base64Decode(text.c_str(), offset, count)) << where;
        } else if (op == "expect") {
            int size, alignment, position, used, lap;
            std::string hex;
            ls >> size >> alignment >> position >> used >> lap >> hex;
            ++steps;
            // Must stop on a difference, because the comparison below reads this many bytes from
            // the buffer's data.
            ASSERT_EQ(buf->Size(), size) << where;
            EXPECT_EQ(buf->Alignment(), alignment) << where;
            EXPECT_EQ(buf->Position(), position) << where;
            EXPECT_EQ(buf->GetUsedSize(), used) << where;
            EXPECT_EQ(buf->LapOffset(), lap) << where;
            std::vector<uint8_t> bytes = FromHex(hex);
            // The line must spell out every byte of the buffer, unused ones included, so a stray
            // write anywhere is caught.
            ASSERT_EQ(bytes.size(), size_t(size)) << where;
            EXPECT_EQ(std::vector<uint8_t>(buf->GetData(), buf->GetData() + size), bytes) << where;
            // Each address is a multiple of 1, so just larger alignments are worth testing.
            if (alignment > 1) {
                EXPECT_EQ(uintptr_t(buf->GetData()) % alignment, 0u) << where;
            }
        } else if (!op.empty()) {
            // A step this reader does not know fails the test instead of being skipped. Blank
            // lines have an empty op and pass.
            FAIL() << "unknown step: " << line;
        }
        // The first fatal failure ends the replay, since the later steps of a sequence depend on
        // the state that has just gone wrong.
        if (HasFatalFailure()) return;
    }
    // Guards against a data file that is cut short or nearly empty, which would otherwise pass
    // with little checked. The steps counted are the "expect" lines.
    EXPECT_GT(cases, 1500);
    EXPECT_GT(steps, 1500);
}

} // namespace
