// Every kind of value a script can make keeps its value through
// game_save_buffer and game_load_buffer, in globals, instance slots and named
// properties; saves of the older form, which wrote integers and booleans as
// their kind word alone, still load (those values as 0). The flag array takes
// the saved flag count, and a pending room that names nothing refuses the save.
#include "BuiltinCalls.h"
#include "GameSaveFixture.h"

#include <algorithm>

using namespace savetest;

namespace {

constexpr int kBufferGrow = 1;
// Bit 24 of the kind word: an int32, int64 or bool payload follows.
constexpr uint32_t kValueSavedPayload = 0x01000000u;

class GameSaveKindsTest : public GameSaveTest {
protected:
    // Saves through game_save_buffer, changes the game and loads the buffer
    // back through game_load_buffer and the next step.
    void SaveChangeAndLoad(int alignment)
    {
        const int buffer = int(CallBuiltinNumber("buffer_create", {Value(64), Value(kBufferGrow), Value(alignment)}));
        CallBuiltin("game_save_buffer", {Value(buffer)});
        CallBuiltin("buffer_seek", {Value(buffer), Value(0), Value(0)});
        for (int i = 0; i < kGlobals; ++i) {
            RValue_Release(g_GlobalObject->slots[i]);
            g_GlobalObject->slots[i] = RValue_MakeReal(-99.0);
        }
        ChangeEverything();
        CallBuiltin("game_load_buffer", {Value(buffer)});
        ASSERT_TRUE(GameLoad_ApplyQueued()) << Log();
        CallBuiltin("buffer_delete", {Value(buffer)});
    }
};

struct KindCase {
    const char* what;
    RValue (*make)();
};

RValue MakeInt32() { return RValue_MakeInt32(3); }
RValue MakeNegativeInt32() { return RValue_MakeInt32(-2147483647 - 1); }
RValue MakeInt64() { return RValue_MakeInt64(int64_t(0x0123456789ABCDEFll)); }
RValue MakeNegativeInt64() { return RValue_MakeInt64(-5); }
RValue MakeTrue() { return RValue_MakeBool(true); }
RValue MakeFalse() { return RValue_MakeBool(false); }
RValue MakeReal() { return RValue_MakeReal(-2.75); }
RValue MakeUndefined() { return RValue_MakeUndefined(); }
RValue MakeString()
{
    RValue v;
    RValue_InitString(v, "text");
    return v;
}
RValue MakeArray()
{
    // An array of every scalar kind, over two rows.
    RValue a = RValue_MakeUndefined();
    RValue_WriteIndexed(a, RValue_MakeInt32(7), 0);
    RValue_WriteIndexed(a, RValue_MakeInt64(int64_t(1) << 40), 1);
    RValue_WriteIndexed(a, RValue_MakeBool(true), 2);
    RValue s = MakeString();
    RValue_WriteIndexed(a, s, 32000);
    RValue_Release(s);
    RValue_WriteIndexed(a, RValue_MakeReal(0.5), 32001);
    return a;
}

const KindCase kKinds[] = {
    {"int32", MakeInt32},       {"lowest int32", MakeNegativeInt32}, {"int64", MakeInt64},
    {"negative int64", MakeNegativeInt64}, {"true", MakeTrue},       {"false", MakeFalse},
    {"real", MakeReal},         {"undefined", MakeUndefined},       {"string", MakeString},
    {"array of kinds", MakeArray},
};

// The same kind and value (elements too).
::testing::AssertionResult SameValue(const RValue& a, const RValue& b)
{
    if (a.Kind() != b.Kind())
        return ::testing::AssertionFailure() << "kind " << a.Kind() << " against " << b.Kind();
    if (a.kind != b.kind) return ::testing::AssertionFailure() << "kind word " << a.kind << " against " << b.kind;
    switch (a.Kind()) {
    case VALUE_REAL: case VALUE_BOOL:
        if (a.val != b.val) return ::testing::AssertionFailure() << a.val << " against " << b.val;
        break;
    case VALUE_INT32:
        if (a.v32 != b.v32) return ::testing::AssertionFailure() << a.v32 << " against " << b.v32;
        break;
    case VALUE_INT64:
        if (a.v64 != b.v64) return ::testing::AssertionFailure() << a.v64 << " against " << b.v64;
        break;
    case VALUE_STRING:
        if (std::string(RValue_GetString(a)) != RValue_GetString(b))
            return ::testing::AssertionFailure() << RValue_GetString(a) << " against " << RValue_GetString(b);
        break;
    case VALUE_ARRAY: {
        if (!a.pArr || !b.pArr || a.pArr->rowCount != b.pArr->rowCount)
            return ::testing::AssertionFailure() << "array rows differ";
        for (int32_t r = 0; r < a.pArr->rowCount; ++r) {
            if (a.pArr->rows[r].length != b.pArr->rows[r].length)
                return ::testing::AssertionFailure() << "row " << r << " length differs";
            for (int32_t e = 0; e < a.pArr->rows[r].length; ++e) {
                auto same = SameValue(a.pArr->rows[r].items[e], b.pArr->rows[r].items[e]);
                if (!same) return same << " at [" << r << "][" << e << "]";
            }
        }
        break;
    }
    default:
        break;
    }
    return ::testing::AssertionSuccess();
}

// The offset of the first run of these words in bytes, or SIZE_MAX.
size_t FindWords(const std::vector<uint8_t>& bytes, std::initializer_list<uint32_t> words)
{
    std::vector<int32_t> values;
    for (uint32_t w : words) values.push_back(int32_t(w));
    std::vector<uint8_t> pattern;
    for (int32_t v : values) {
        uint8_t b[4];
        std::memcpy(b, &v, 4);
        pattern.insert(pattern.end(), b, b + 4);
    }
    auto it = std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end());
    return it == bytes.end() ? SIZE_MAX : size_t(it - bytes.begin());
}

} // namespace

TEST_F(GameSaveKindsTest, EveryKindAScriptMakesKeepsItsValue)
{
    for (int alignment : {1, 4, 8}) {
        for (const KindCase& c : kKinds) {
            SCOPED_TRACE(std::string(c.what) + ", alignment " + std::to_string(alignment));
            BuildSavedState();
            if (HasFatalFailure()) return;
            RValue want = c.make();
            // A global slot, an instance slot and a named property.
            RValue_Copy(g_GlobalObject->slots[2], want);
            CInstance* inst = Instance_FindById(100004);
            ASSERT_NE(inst, nullptr);
            RValue_Copy(inst->slots[0], want);
            inst->vars->Set(m_bonusId, kArrayNoIndex, want);
            SaveChangeAndLoad(alignment);
            if (HasFatalFailure()) return;
            EXPECT_TRUE(SameValue(g_GlobalObject->slots[2], want)) << "global";
            inst = Instance_FindById(100004);
            ASSERT_NE(inst, nullptr);
            EXPECT_TRUE(SameValue(inst->slots[0], want)) << "instance slot";
            VariableNode* named = inst->vars->FindById(m_bonusId);
            ASSERT_NE(named, nullptr);
            EXPECT_TRUE(SameValue(named->value, want)) << "named property";
            RValue_Release(want);
            TearDown();
            SetUp();
        }
    }
}

TEST_F(GameSaveKindsTest, ASaveOfTheOlderFormLoadsItsIntegersAsZero)
{
    // The older form wrote an int32, an int64 or a bool as its kind word and
    // nothing more: remove each payload and its mark, and the save loads with
    // the kinds kept and the values 0.
    struct Case {
        RValue value;
        uint32_t kind;
        std::vector<uint32_t> payload;
    };
    const Case cases[] = {
        {RValue_MakeInt32(123457), VALUE_INT32, {123457u}},
        {RValue_MakeInt64(int64_t(0x7766554433221100ll)), VALUE_INT64, {0x33221100u, 0x77665544u}},
        {RValue_MakeBool(true), VALUE_BOOL, {0u, 0x3FF00000u}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        BuildSavedState();
        if (HasFatalFailure()) return;
        g_GlobalObject->slots[2] = c.value;
        std::vector<uint8_t> bytes = Snapshot();
        std::vector<uint32_t> words{c.kind | kValueSavedPayload};
        words.insert(words.end(), c.payload.begin(), c.payload.end());
        size_t at = SIZE_MAX;
        if (words.size() == 2) at = FindWords(bytes, {words[0], words[1]});
        else at = FindWords(bytes, {words[0], words[1], words[2]});
        ASSERT_NE(at, SIZE_MAX) << "the new form is not in the save";
        PutS32(bytes, at, int32_t(c.kind));
        bytes.erase(bytes.begin() + ptrdiff_t(at + 4), bytes.begin() + ptrdiff_t(at + 4 + 4 * c.payload.size()));
        ChangeEverything();
        ASSERT_TRUE(LoadSave(bytes)) << Log();
        EXPECT_EQ(g_GlobalObject->slots[2].kind, c.kind);
        EXPECT_EQ(g_GlobalObject->slots[2].v64, 0);
        EXPECT_EQ(g_Score, 1234);   // what followed the value was read in its place
        EXPECT_STREQ(RValue_GetString(g_GlobalObject->slots[0]), "hello save");
        TearDown();
        SetUp();
    }
}

TEST_F(GameSaveKindsTest, TheFlagArrayTakesTheSavedCount)
{
    // The flags close the globals: their count, then each as s32. A save
    // whose count differs from the game's loads, and the array follows it.
    struct Case {
        std::vector<int32_t> flags;
        std::vector<uint8_t> expect;
    };
    const Case cases[] = {
        {{0, 1, 0, 0, 7}, {0, 1, 0, 0, 1}},
        {{}, {}},
        {std::vector<int32_t>(12000, -1), std::vector<uint8_t>(12000, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags.size());
        BuildSavedState();
        if (HasFatalFailure()) return;
        ASSERT_EQ(g_GlobalVarFlagCount, 10000);
        std::vector<uint8_t> bytes = Snapshot();
        // The flag count follows the three globals; the third is the real 42.
        double fortyTwo = 42.0;
        uint8_t pattern[12];
        const int32_t zero = 0;
        std::memcpy(pattern, &zero, 4);
        std::memcpy(pattern + 4, &fortyTwo, 8);
        auto it = std::search(bytes.begin(), bytes.end(), pattern, pattern + 12);
        ASSERT_NE(it, bytes.end());
        const size_t count = size_t(it - bytes.begin()) + 12;
        ASSERT_EQ(FindS32s(bytes, {10000, 0, 1, 0}, count), count);
        std::vector<uint8_t> edited(bytes.begin(), bytes.begin() + ptrdiff_t(count));
        auto put = [&](int32_t v) {
            uint8_t b[4];
            std::memcpy(b, &v, 4);
            edited.insert(edited.end(), b, b + 4);
        };
        put(int32_t(c.flags.size()));
        for (int32_t f : c.flags) put(f);
        edited.insert(edited.end(), bytes.begin() + ptrdiff_t(count + 4 + 4 * 10000), bytes.end());
        ChangeEverything();
        ASSERT_TRUE(LoadSave(edited)) << Log();
        EXPECT_FALSE(g_ErrorOccurred);
        EXPECT_EQ(s_exitCode, -999);   // no fatal error ended the run
        ASSERT_EQ(g_GlobalVarFlagCount, int(c.expect.size()));
        for (size_t i = 0; i < c.expect.size(); ++i) ASSERT_EQ(g_GlobalVarFlags[i], c.expect[i]) << i;
        EXPECT_EQ(g_Score, 1234);
        EXPECT_EQ(g_RoomIndex, 1);
        TearDown();
        SetUp();
    }
}

TEST_F(GameSaveKindsTest, APendingRoomMustBeARoomOrARoomCode)
{
    // The pending room is the fourth word of the run state.
    constexpr size_t kPendingRoom = 12;
    struct Case {
        int32_t room;
        bool loads;
    };
    const Case cases[] = {
        {-1, true}, {-100, true}, {-200, true}, {-300, true}, {-400, true}, {0, true}, {2, true},
        {3, false}, {99, false}, {-5, false}, {-2, false}, {-101, false}, {2147483647, false}, {-2147483647 - 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.room);
        BuildSavedState();
        if (HasFatalFailure()) return;
        std::vector<uint8_t> bytes = Snapshot();
        ASSERT_EQ(FindS32s(bytes, {851, g_GameId, 1, -1}), 0u);
        PutS32(bytes, kPendingRoom, c.room);
        ChangeEverything();
        const std::vector<uint8_t> before = Snapshot();
        m_log.Clear();
        EXPECT_EQ(LoadSave(bytes), c.loads) << Log();
        if (c.loads) {
            EXPECT_EQ(g_NewRoom, c.room);
            EXPECT_EQ(g_RoomIndex, 1);
        } else {
            EXPECT_NE(Log().find("WARNING: Game load failed"), std::string::npos) << Log();
            EXPECT_EQ(Snapshot(), before);
            EXPECT_EQ(g_RoomIndex, 2);
        }
        EXPECT_FALSE(g_ErrorOccurred);
        TearDown();
        SetUp();
    }
}
