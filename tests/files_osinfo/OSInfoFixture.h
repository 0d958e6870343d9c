// Fixture of the platform-service tests: the run state reset and the wiring
// connected, a folder of the test's own standing for the current, game and
// save folders, the consoles collected in memory, and the environment
// variables a test changes put back when it ends.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>

#include "ConsoleText.h"
#include "RunnerReset.h"
#include "core/Code_Function.h"
#include "core/Console.h"
#include "core/Error.h"
#include "core/RValue.h"
#include "files/LoadSave.h"
#include "files/Nixa_Functions.h"
#include "runtime/InitFunctions.h"
#include "runtime/Variable_Global.h"
#include "runtime/Wiring.h"

// A value that releases what it holds.
struct OSValue {
    // Starts undefined, so every constructor body works on an initialised value and the destructor
    // can release it whichever constructor ran.
    RValue v = RValue_MakeUndefined();
    OSValue() = default;
    OSValue(double d) { v = RValue_MakeReal(d); }
    OSValue(const char* text) { RValue_SetString(v, text); }
    OSValue(const OSValue& o) { RValue_CopyInto(v, o.v); }
    OSValue& operator=(const OSValue&) = delete;
    ~OSValue() { RValue_Release(v); }
};

class OSInfoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport_ResetRunState();
        Runner_Connect();
        // The counter separates tests within one process and the process id separates test
        // programs running at once, so no two share a folder.
        static int counter = 0;
        m_root = (std::filesystem::temp_directory_path() /
                  ("tql_osinfo_" + std::to_string(getpid()) + "_" + std::to_string(counter++)))
                     .string();
        std::filesystem::remove_all(m_root);
        for (const char* d : {"cur", "game", "save", "bin"}) std::filesystem::create_directories(m_root + "/" + d);
        s_roots = {m_root + "/cur", m_root + "/game/", m_root + "/game/", m_root + "/save/"};
        // The hook hands out a reference to the static s_roots, so a test that edits s_roots
        // changes what later callers see without installing the hook again. A lambda without
        // captures cannot reach a member of the instance, hence the static.
        g_pfnLoadSaveRoots = []() -> const LoadSaveRoots& { return s_roots; };
        g_OutputConsole = &m_out;
        g_DebugConsole = &m_debug;
        g_ShowErrors = false;
        InitTQLFunctions();
        Variable_BuiltIn_Init();
    }
    void TearDown() override
    {
        OSInfo_ReapOpeners(true);
        // An empty optional means the variable did not exist before the test, so it is removed
        // again rather than set to an empty string.
        for (auto& [name, value] : m_env) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
        Nixa_ResetRunState();
        LoadSave_ResetRunState();
        std::filesystem::remove_all(m_root);
        TestSupport_ResetRunState();
    }

    // Sets (or, with null, removes) an environment variable until the test ends.
    void Env(const char* name, const char* value)
    {
        // Only the first change of a name records the old value. A test that sets LANG many times
        // still gets the value from before the test back, not its own last but one.
        if (!m_env.count(name)) {
            const char* old = std::getenv(name);
            m_env[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }

    // Calls a registered builtin by name.
    void Call(const char* name, RValue& result, std::initializer_list<OSValue> args)
    {
        int id = -1;
        // A failed ASSERT returns from Call alone: the calling test runs on with its result
        // untouched.
        ASSERT_TRUE(Code_Function_Find(name, &id)) << name;
        BuiltinHandler handler = nullptr;
        Code_Function_GetInfo(id, nullptr, &handler, nullptr, nullptr);
        ASSERT_NE(handler, nullptr) << name;
        // Ownership stays with the OSValue arguments, which live until the calling statement ends.
        // Nothing here releases argv.
        std::vector<RValue> argv;
        for (const OSValue& a : args) argv.push_back(a.v);
        // Callers may pass the same result to several calls, so its former content is released
        // before the handler writes a new one.
        RValue_Release(result);
        result = RValue_MakeUndefined();
        handler(result, nullptr, nullptr, int(argv.size()), argv.data());
    }

    std::string Save(const std::string& rest) const { return m_root + "/save/" + rest; }
    std::string Output() const { return TestSupport_ConsoleText(m_out); }
    std::string Debug() const { return TestSupport_ConsoleText(m_debug); }

    // A missing file reads as an empty string, just like an empty file. Tests that care about the
    // difference must check for existence as well.
    static std::string ReadAll(const std::string& path)
    {
        std::ifstream f(path, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    // Opening truncates, so old content is replaced, and the stream's destructor flushes the bytes
    // before the function returns.
    static void WriteAll(const std::string& path, const std::string& bytes)
    {
        std::ofstream f(path, std::ios::binary);
        f << bytes;
    }

    std::string m_root;
    TErrStreamConsole m_out, m_debug;
    std::map<std::string, std::optional<std::string>> m_env;
    static inline LoadSaveRoots s_roots;
};
