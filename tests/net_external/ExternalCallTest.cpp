// External functions of a shared library built by the tests
// (lib/tql_extlib.c): definitions and calls of 0 to 4 arguments of both
// kinds, 5 to 16 reals, string results; the "RegisterCallbacks" services
// posting a map that arrives as async_load; where libraries may be loaded
// from (the game folder only); the four reports of external_define; and
// "-ext", under which the builtins are absent and nothing is called.
#include "library_misc/MiscFixture.h"

#include "core/CoreSettings.h"
#include "files/LoadSave.h"
#include "net/External.h"
#include "runtime/AsyncRequests.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Runs the external function builtins, and in places External_Define and External_Call directly,
// against real shared libraries in a temporary folder tree. SetUp fills a game folder and a save
// area and points the runner's roots at them through s_Roots; TearDown frees the definitions and
// puts the usual roots back. Most tests define a function, keep the returned id and pass it as the
// first argument of a call. Ids count up from 0 within a test, and several checks rely on those
// exact numbers.
LoadSaveRoots s_Roots;
// The roots hook is given a plain function, so the roots live at file scope where SetUp can fill
// them anew for each test.
const LoadSaveRoots& TestRoots() { return s_Roots; }

class ExternalCalls : public MiscBuiltinsTest {
protected:
    void SetUp() override
    {
        MiscBuiltinsTest::SetUp();
        m_dir = fs::temp_directory_path() / ("net_external_" + std::to_string(getpid()));
        // A folder left by an earlier process with the same id would make the copies below throw,
        // since copy_file does not overwrite by default.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "game" / "sub");
        fs::create_directories(m_dir / "save");
        s_Roots = LoadSaveRoots{};
        s_Roots.current = m_dir.string();
        // The game and save roots end in a slash, while current does not.
        s_Roots.game = (m_dir / "game").string() + "/";
        s_Roots.save = (m_dir / "save").string() + "/";
        g_pfnLoadSaveRoots = TestRoots;
        // The game folder has the library under its "lib" name; the save area
        // has the other build under every name a definition could try.
        fs::copy_file(TQL_EXTLIB1, m_dir / "game" / "libtql_ext.so");
        fs::copy_file(TQL_EXTLIB1, m_dir / "game" / "sub" / "plain.so");
        // If one of these were loaded instead, tql_which would not answer 1, which is how the
        // folder test notices a wrong choice. only_saved.so exists nowhere else.
        for (const char* name : {"tql_ext.dll", "tql_ext.so", "libtql_ext.so", "only_saved.so"})
            fs::copy_file(TQL_EXTLIB2, m_dir / "save" / name);
        // The file exists but cannot be loaded, which separates a failed load from a missing file.
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // any test runs.
        std::ofstream(m_dir / "game" / "broken.so") << "not a shared object";
    }
    void TearDown() override
    {
        // Drops the definitions, so that the next test's ids start at 0 again, before the folder
        // with the libraries is deleted.
        External_FreeAll();
        MiscBuiltinsTest::TearDown();
        g_pfnLoadSaveRoots = LoadSave_RunnerRoots;
        fs::remove_all(m_dir);
    }
    // Returns the new id, or -1 when the definition fails. Kind 0 is a real and 1 a string, for
    // the arguments and the result alike: {1, 0} with result 0 takes a string and a real and gives
    // a real.
    double Define(const char* name, std::initializer_list<int> kinds, int resultKind, const char* library = "tql_ext.dll")
    {
        // The order external_define expects: library, name, call type, result kind, argument
        // count, then one kind per argument.
        std::vector<MiscValue> args = {MiscValue(library), MiscValue(name), MiscValue(0.0), MiscValue(double(resultKind)),
                                       MiscValue(double(kinds.size()))};
        for (int k : kinds) args.emplace_back(double(k));
        return RealOfCall("external_define", args);
    }
    // Takes its arguments by value, so a caller can go on adding to its own vector and call again,
    // as the 16-argument test does.
    double RealOfCall(const char* builtin, std::vector<MiscValue> args)
    {
        MiscValue r = CallVector(builtin, args);
        EXPECT_EQ(r.v.kind, VALUE_REAL) << builtin;
        return r.v.val;
    }
    MiscValue CallVector(const char* builtin, std::vector<MiscValue>& args)
    {
        std::vector<RValue*> ptrs;
        // These pointers lead into the caller's vector, which must not grow or go away until the
        // call returns.
        for (MiscValue& a : args) ptrs.push_back(&a.v);
        int id = -1;
        EXPECT_TRUE(Code_Function_Find(builtin, &id)) << builtin;
        MiscValue result;
        Builtin_Call(nullptr, nullptr, &result.v, int(ptrs.size()), id, ptrs.data());
        return result;
    }
    // The library's own call counter, read past the runner.
    double CallsOfLoadedLibrary()
    {
        // RTLD_NOLOAD gives a handle only if the library is already loaded, so asking never loads
        // it; -1 therefore means not loaded.
        void* h = dlopen((m_dir / "game" / "libtql_ext.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!h) return -1;
        auto calls = reinterpret_cast<double (*)()>(dlsym(h, "tql_calls"));
        const double n = calls ? calls() : -1;
        // Gives back the reference that dlopen took; otherwise the probe itself would keep the
        // library loaded and spoil the external_free checks.
        dlclose(h);
        return n;
    }

    fs::path m_dir;
};

TEST_F(ExternalCalls, MixedArgumentsUpToFour)
{
    const double zero = Define("tql_zero", {}, 0);
    const double neg = Define("tql_neg", {0}, 0);
    const double add = Define("tql_add", {0, 0}, 0);
    const double len = Define("tql_len", {1}, 0);
    const double mix = Define("tql_mix", {1, 0}, 0);
    const double mix3 = Define("tql_mix3", {0, 1, 0}, 0);
    const double join = Define("tql_join", {1, 0, 1, 0}, 1);
    EXPECT_EQ(zero, 0);
    // Seven definitions in a row take the ids 0 to 6.
    EXPECT_EQ(join, 6);
    EXPECT_EQ(Real("external_call", {zero}), 42);
    EXPECT_EQ(Real("external_call", {neg, 2.5}), -2.5);
    EXPECT_EQ(Real("external_call", {add, 2.0, 0.25}), 2.25);
    EXPECT_EQ(Real("external_call", {len, "four"}), 4);
    // Text length times 1000 plus the real: 3 * 1000 + 7 = 3007. Swapped or lost arguments would
    // show in the digits.
    EXPECT_EQ(Real("external_call", {mix, "abc", 7.0}), 3007);
    // Each argument has its own digits: 1 * 10000 + 2 * 100 + 3 = 10203, where 2 is the length of
    // "xy".
    EXPECT_EQ(Real("external_call", {mix3, 1.0, "xy", 3.0}), 10203);
    EXPECT_EQ(Text("external_call", {join, "a", 1.5, "b", -2.0}), "a|1.5|b|-2");
    // A real where a string is defined passes no text; a string where a
    // real is defined passes 0.
    EXPECT_EQ(Real("external_call", {len, 3.0}), -1);
    // The text "7" is not converted to a number: 0 + 1 = 1.
    EXPECT_EQ(Real("external_call", {add, "7", 1.0}), 1);
    // The typed forms.
    EXPECT_EQ(Real("external_call0", {zero}), 42);
    EXPECT_EQ(Real("external_call2", {add, 1.0, 2.0}), 3);
    EXPECT_EQ(Text("external_call4", {join, "p", 1.0, "q", 2.0}), "p|1|q|2");
    // The typed form takes no call type and no count: the two argument kinds come first and the
    // result kind last. The id is 7 because typed definitions share the numbering of
    // external_define.
    EXPECT_EQ(Real("external_define2", {"tql_ext.dll", "tql_mix", 1.0, 0.0, 0.0}), 7);
    EXPECT_EQ(Real("external_call2", {7.0, "hello", 1.0}), 5001);
    EXPECT_EQ(Real("external_define4", {"tql_ext.dll", "tql_join", 1.0, 0.0, 1.0, 0.0, 1.0}), 8);
    EXPECT_EQ(Text("external_call", {8.0, "x", 2.0, "y", 3.0}), "x|2|y|3");
    EXPECT_EQ(Log().find("Error"), std::string::npos) << Log();
}

// A function of reals only takes every kind of number as its value, and any
// other kind as 0; mixed functions read their reals the same way.
TEST_F(ExternalCalls, EveryNumberKindPassesAsAReal)
{
    const int add = int(Define("tql_add", {0, 0}, 0));
    const int mix = int(Define("tql_mix", {1, 0}, 0));
    // The ids index the direct calls below, so a failed definition ends the test here.
    ASSERT_GE(add, 0);
    ASSERT_GE(mix, 0);
    struct Case {
        const char* name;
        RValue value;
        double expect;
    };
    // 1 << 40 does not fit in 32 bits, yet a double holds it exactly, so cutting the int64 short
    // would show.
    const Case kCases[] = {
        {"real", RValue_MakeReal(2.5), 2.5},
        {"int32", RValue_MakeInt32(-7), -7},
        {"int64", RValue_MakeInt64(int64_t(1) << 40), double(int64_t(1) << 40)},
        {"true", RValue_MakeBool(true), 1},
        {"false", RValue_MakeBool(false), 0},
        {"undefined", RValue_MakeUndefined(), 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        RValue args[2] = {c.value, RValue_MakeReal(100)};
        RValue result = RValue_MakeUndefined();
        // Called directly, without the builtin: the id is its own parameter and args holds only
        // the function's arguments. The 100 in second place shows that a value read as 0 does not
        // disturb its neighbour.
        External_Call(add, 2, args, result);
        EXPECT_EQ(result.kind, VALUE_REAL);
        EXPECT_EQ(result.val, c.expect + 100);
        RValue mixed[2] = {RValue_MakeUndefined(), c.value};
        External_Call(mix, 2, mixed, result);
        // For the real 2.5 this is -1 * 1000 + 2.5 = -997.5.
        EXPECT_EQ(result.val, -1000 + c.expect);   // no text: length -1
        RValue_Release(result);
    }
}

TEST_F(ExternalCalls, RealsFromFiveToSixteen)
{
    const double sum5 = Define("tql_sum5", {0, 0, 0, 0, 0}, 0);
    const double sum16 = Define("tql_sum16", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0);
    const double sum8 = Real("external_define8", {"tql_ext.dll", "tql_sum8", 0.0});
    // Each argument is weighted by its position, so 5 counts as 5 * 5. A plain sum would not
    // notice arguments in the wrong order.
    EXPECT_EQ(Real("external_call", {sum5, 1.0, 2.0, 3.0, 4.0, 5.0}), 1 + 4 + 9 + 16 + 25);
    // The id goes first, and the loop adds the 16 arguments after it.
    std::vector<MiscValue> args = {MiscValue(sum16)};
    double expect = 0;
    for (int i = 1; i <= 16; ++i) {
        args.emplace_back(double(i * 10));
        // Argument i has the value i * 10 and the weight i; the total is 10 * 1496 = 14960.
        expect += i * i * 10;
    }
    EXPECT_EQ(RealOfCall("external_call", args), expect);
    std::vector<MiscValue> eight = {MiscValue(sum8)};
    for (int i = 1; i <= 8; ++i) eight.emplace_back(1.0);
    // With all arguments 1 only the weights remain: 1 + 2 + ... + 8 = 36.
    EXPECT_EQ(RealOfCall("external_call8", eight), 36);
    // A count other than the definition's calls nothing.
    const double before = CallsOfLoadedLibrary();
    EXPECT_EQ(Real("external_call", {sum5, 1.0, 2.0}), 0);
    // More than 16 arguments after the id is no call (result 0).
    args.emplace_back(1.0);
    // args already held the id and 16 values, so the one just added is the 17th argument.
    EXPECT_EQ(RealOfCall("external_call", args), 0);
    // A result of 0 alone could also come from the function; the unchanged counter shows that
    // neither refused call reached the library.
    EXPECT_EQ(CallsOfLoadedLibrary(), before);
    // Never defined.
    EXPECT_EQ(Real("external_call", {99.0}), 0);
    // Ids outside the table, above or below, give 0.
    EXPECT_EQ(Real("external_call", {-1.0}), 0);
}

TEST_F(ExternalCalls, StringsGoAsPrivateCopiesAndComeBackAsNewStrings)
{
    const double scribble = Define("tql_scribble", {1}, 0);
    const double greet = Define("tql_greet", {1}, 1);
    const double none = Define("tql_none", {}, 1);
    MiscValue text("game text");
    EXPECT_EQ(Real("external_call", {scribble, text}), 1);
    // The same value that was passed is read again after the call; it must be unchanged.
    EXPECT_STREQ(RValue_GetString(text.v), "game text");
    MiscValue a = Call("external_call", {greet, "fennick"});
    // Both calls are made before either result is read. If the results shared the library's
    // buffer, a would now read "hello tries".
    MiscValue b = Call("external_call", {greet, "tries"});
    // Each result is its own copy of the library's buffer.
    EXPECT_STREQ(RValue_GetString(a.v), "hello fennick");
    EXPECT_STREQ(RValue_GetString(b.v), "hello tries");
    MiscValue n = Call("external_call", {none});
    EXPECT_EQ(n.v.kind, VALUE_STRING);
    // A null returned by the library stays a string value with no text; it becomes neither a real
    // nor "".
    EXPECT_EQ(RValue_GetString(n.v), nullptr);
}

TEST_F(ExternalCalls, RegisterCallbacksPostsAMapThatArrivesAsAsyncLoad)
{
    // The test only defines this function and never calls it itself; the definition is enough for
    // tql_post to be able to post its map.
    EXPECT_GE(Define("tql_RegisterCallbacks", {0, 0, 0, 0}, 0), 0);
    const double post = Define("tql_post", {0}, 0);
    // The result is the id of the posted map, kept to check at the end that the map is gone.
    const double map = Real("external_call", {post, 12.5});
    ASSERT_GE(map, 0);
    // The hook below captures nothing, so what it needs is in statics. They outlive the test,
    // hence the reset before use.
    static std::string s_Seen;
    static int s_Event = -1;
    s_Seen.clear();
    s_Event = -1;
    static ExternalCalls* s_Test = nullptr;
    s_Test = this;
    g_AsyncHooks.performAsyncEvent = [](int n) {
        s_Event = n;
        for (const char* key : {"kind", "value", "extra", "note"}) {
            // The map has to be read inside the event, while g_AsyncLoad names it; afterwards it
            // no longer exists.
            MiscValue v = s_Test->Call("ds_map_find_value", {double(g_AsyncLoad), key});
            std::string text;
            RValue_AppendText(text, v.v);
            s_Seen += std::string(key) + "=" + text + ";";
        }
    };
    // Nothing arrives until this runs the pending requests and, through them, the hook.
    HandleAsyncEvents();
    EXPECT_EQ(s_Event, 70);
    // Reals with a fraction are written with two decimals, so 12.5 reads 12.50, while whole ones
    // such as 5 have none.
    EXPECT_EQ(s_Seen, "kind=external;value=12.50;extra=5;note=hi;");
    // The phase destroyed the map after the event.
    EXPECT_EQ(Real("ds_exists", {map, 1.0}), 0);
}

TEST_F(ExternalCalls, LibrariesComeOnlyFromTheGameFolder)
{
    // The save area's builds are never loaded: the game folder's answers 1.
    EXPECT_EQ(Real("external_call", {Define("tql_which", {}, 0)}), 1);
    // The definitions reach the game folder by the Windows name, by the exact file name, and
    // through a subfolder written with a backslash.
    EXPECT_EQ(Real("external_call", {Define("tql_which", {}, 0, "libtql_ext.so")}), 1);
    EXPECT_EQ(Real("external_call", {Define("tql_which", {}, 0, "sub\\plain.so")}), 1);
    struct Refused {
        const char* library;
        const char* reason;
    };
    // Kept in a variable because the table below stores only the pointer from c_str().
    const std::string saved = (m_dir / "save" / "tql_ext.so").string();
    // The third name starts inside an existing subfolder and then climbs out, so looking only at
    // its start would let it through. For broken.so just the file name is expected in the message,
    // as the rest is the system loader's wording.
    const Refused kRefused[] = {
        {"only_saved.so", "no such library in the game folder"},
        {"../save/tql_ext.so", "the name leaves the game folder"},
        {"sub/../../save/tql_ext.so", "the name leaves the game folder"},
        {saved.c_str(), "the name leaves the game folder"},
        {"broken.so", "broken.so"},
    };
    for (const Refused& r : kRefused) {
        // Cleared for every row, or a message from the row before could satisfy the checks.
        m_out.Clear();
        m_debug.Clear();
        EXPECT_EQ(Define("tql_which", {}, 0, r.library), -1) << r.library;
        EXPECT_NE(Output().find("LoadLibraryA failed with error code"), std::string::npos) << r.library;
        EXPECT_NE(Output().find(r.reason), std::string::npos) << r.library << ": " << Output();
        EXPECT_NE(Log().find("Error defining an external function."), std::string::npos) << r.library;
    }
    // A missing export fails without a load message.
    m_out.Clear();
    // The library itself loads here; only the look-up of the name in it fails.
    EXPECT_EQ(Define("tql_missing", {}, 0), -1);
    EXPECT_EQ(Output().find("LoadLibraryA"), std::string::npos) << Output();
}

TEST_F(ExternalCalls, FreeUnloadsUntilTheNextDefinition)
{
    const double zero = Define("tql_zero", {}, 0);
    EXPECT_EQ(Real("external_call", {zero}), 42);
    Call("external_free", {"tql_ext.dll"});
    EXPECT_EQ(CallsOfLoadedLibrary(), -1);   // no longer loaded
    // The old id may still be called after the free, but it gives 0 instead of 42.
    EXPECT_EQ(Real("external_call", {zero}), 0);
    const double again = Define("tql_zero", {}, 0);
    EXPECT_EQ(Real("external_call", {again}), 42);
    // Loading the library again does not revive old definitions; only the id from the new one
    // works.
    EXPECT_EQ(Real("external_call", {zero}), 0);
    // By its resolved path too.
    Call("external_free", {(m_dir / "game" / "libtql_ext.so").c_str()});
    EXPECT_EQ(Real("external_call", {again}), 0);
}

TEST_F(ExternalCalls, TheFourReports)
{
    struct Case {
        std::vector<double> tail;   // after library and name: call type, result kind, n, kinds
        const char* report;
    };
    // Call type, result kind and a count of 17, followed by 17 kinds, so the count matches and
    // only the limit is broken.
    std::vector<double> seventeen = {0, 0, 17};
    for (int i = 0; i < 17; ++i) seventeen.push_back(0);
    // The first row announces two kinds but gives one, and the second has no count at all. In the
    // fourth and fifth a single kind other than 0 among five is enough, whether it is 1 or 2.
    const Case kCases[] = {
        {{0, 0, 2, 0}, "Wrong number of arguments to external_define()"},
        {{0, 0}, "Wrong number of arguments to external_define()"},
        {seventeen, "DLL functions can have at most 16 arguments"},
        {{0, 0, 5, 0, 0, 1, 0, 0}, "DLL functions with more than 4 arguments cannot have string arguments"},
        {{0, 0, 5, 0, 0, 2, 0, 0}, "DLL functions with more than 4 arguments cannot have string arguments"},
        {{0, 0, 0}, "Error defining an external function."},
    };
    for (const Case& c : kCases) {
        m_out.Clear();
        m_debug.Clear();
        // Compares pointers, which is enough to pick out the last row, as no other row has its
        // text. That row needs a missing export; the others fail on their arguments although
        // tql_zero exists.
        std::vector<MiscValue> args = {MiscValue("tql_ext.dll"), MiscValue(c.report == kCases[5].report ? "tql_missing" : "tql_zero")};
        for (double d : c.tail) args.emplace_back(d);
        MiscValue r = CallVector("external_define", args);
        EXPECT_NE(Log().find(c.report), std::string::npos) << c.report << "\n" << Log();
    }
    // A kind of 2 is real for a function of at most 4 arguments.
    EXPECT_EQ(Define("tql_add", {2, 2}, 0), 0);
    EXPECT_EQ(Real("external_call", {0.0, 1.0, 2.0}), 3);
    EXPECT_EQ(External_Count(), 1);
}

TEST_F(ExternalCalls, WithExtTheBuiltinsAreAbsentAndNothingIsCalled)
{
    static const char* const kNames[] = {
        "external_define",  "external_call",    "external_free",    "external_define0", "external_define1",
        "external_define2", "external_define3", "external_define4", "external_define5", "external_define6",
        "external_define7", "external_define8", "external_call0",   "external_call1",   "external_call2",
        "external_call3",   "external_call4",   "external_call5",   "external_call6",   "external_call7",
        "external_call8"};
    for (const char* n : kNames) EXPECT_TRUE(Registered(n)) << n;
    // The table made again as "-ext" makes it.
    Code_Function_Free();
    // Must be set before InitTQLFunctions, which reads it while filling the table; setting it
    // later would leave the builtins registered.
    g_CoreSettings.externalCallsOff = true;
    InitTQLFunctions();
    for (const char* n : kNames) EXPECT_FALSE(Registered(n)) << n;
    // Other builtins must survive the switch, or an empty table would pass the checks above.
    EXPECT_TRUE(Registered("event_perform_object"));
    EXPECT_TRUE(Registered("window_handle"));
    const int types[1] = {0};
    // With the builtins gone, the definition is made directly. It still succeeds and gets an id;
    // the switch shows only in the call.
    const int id = External_Define("tql_ext.dll", "tql_neg", 0, 1, types, false);
    ASSERT_EQ(id, 0);
    MiscValue arg(3.0), result;
    External_Call(id, 1, &arg.v, result.v);
    EXPECT_EQ(result.v.kind, VALUE_REAL);
    // A real call of tql_neg with 3 would give -3.
    EXPECT_EQ(result.v.val, 0);
    // The definition opened no library (-1), or none that was called.
    EXPECT_LE(CallsOfLoadedLibrary(), 0);
    // Back to the table every other test uses.
    Code_Function_Free();
    // The flag is cleared before the table is filled again, or the external builtins would be
    // absent for later tests in this process.
    g_CoreSettings.externalCallsOff = false;
    InitTQLFunctions();
    EXPECT_TRUE(Registered("external_call"));
}

} // namespace
