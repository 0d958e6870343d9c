// Fixture of the file-handle tests: a folder of the test's own holding cur/,
// game/ and save/ as the current, game and save folders of resolution; the
// wiring connected and the builtins registered; error reports and console
// lines collected in memory. Calls reach the builtins by name, as scripts do.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "ConsoleText.h"
#include "RunnerReset.h"
#include "SaveRoots.h"
#include "core/Code_Function.h"
#include "core/Console.h"
#include "core/Error.h"
#include "core/RValue.h"
#include "files/LoadSave.h"
#include "runtime/InitFunctions.h"
#include "runtime/Wiring.h"

// A value that releases what it holds.
struct FileValue {
    // Every constructor starts from this undefined value, so the setters and the copy work on an
    // initialised target and the destructor can release it whichever constructor ran.
    RValue v = RValue_MakeUndefined();
    FileValue() = default;
    FileValue(double d) { v = RValue_MakeReal(d); }
    FileValue(int i) { v = RValue_MakeReal(i); }
    FileValue(const char* text) { RValue_SetString(v, text); }
    // Hands over the byte count, so zero bytes inside the content are passed on.
    FileValue(const std::string& bytes) { RValue_SetStringLength(v, bytes.data(), bytes.size()); }
    FileValue(const FileValue& o) { RValue_CopyInto(v, o.v); }
    FileValue& operator=(const FileValue& o)
    {
        RValue_Copy(v, o.v);
        return *this;
    }
    ~FileValue() { RValue_Release(v); }
};

class FileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport_ResetRunState();
        Runner_Connect();
        InitTQLFunctions();
        LoadSave_ResetRunState();
        // The global consoles point at members of this fixture, which Reports and DebugLines read
        // back.
        g_OutputConsole = &m_out;
        g_DebugConsole = &m_debug;
        g_ShowErrors = false;
        m_root = TestSupport_MakeSaveRoots("tql_files", s_roots);
        // The hook is a plain function pointer without a fixture instance, which is why Roots and
        // s_roots are static.
        g_pfnLoadSaveRoots = Roots;
    }
    void TearDown() override
    {
        // Resets while m_out and m_debug still exist, since members are destroyed only after
        // TearDown, and before the folder goes.
        TestSupport_ResetRunState();
        std::error_code ec;
        // The overload with an error code does not throw, so a failed removal cannot fail a test.
        std::filesystem::remove_all(m_root, ec);
    }

    static const LoadSaveRoots& Roots() { return s_roots; }

    std::string Save(const std::string& rest) const { return m_root + "/save/" + rest; }
    std::string Game(const std::string& rest) const { return m_root + "/game/" + rest; }
    static void Put(const std::string& path, const std::string& bytes)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // A missing file gives an empty string, just as an empty file does; use Exists to tell them
    // apart.
    static std::string Get(const std::string& path)
    {
        std::ifstream f(path, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    static bool Exists(const std::string& path) { return std::filesystem::exists(path); }

    FileValue Call(const char* name, std::initializer_list<FileValue> args = {})
    {
        // The elements of an initializer list are const, while the builtins take mutable pointers,
        // so the arguments are copied. The pointers are gathered once the vector is complete and
        // stay valid during the call.
        std::vector<FileValue> copies(args);
        std::vector<RValue*> ptrs;
        for (FileValue& a : copies) ptrs.push_back(&a.v);
        int id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        FileValue result;
        // An unknown name has already failed the test above; the call is skipped and the result
        // stays undefined.
        if (id >= 0) Builtin_Call(nullptr, nullptr, &result.v, int(ptrs.size()), id, ptrs.data());
        return result;
    }
    double Real(const char* name, std::initializer_list<FileValue> args = {})
    {
        FileValue r = Call(name, args);
        // Booleans are accepted because both kinds are read through val. A wrong kind fails the
        // test but still returns.
        EXPECT_TRUE(r.v.Kind() == VALUE_REAL || r.v.Kind() == VALUE_BOOL) << name;
        return r.v.val;
    }
    std::string Text(const char* name, std::initializer_list<FileValue> args = {})
    {
        FileValue r = Call(name, args);
        EXPECT_EQ(r.v.Kind(), VALUE_STRING) << name;
        const char* s = RValue_GetString(r.v);
        // Builds the string by length, so an embedded zero byte would show up in a comparison.
        return s ? std::string(s, RValue_GetStringLength(r.v)) : std::string();
    }
    // The error reports since the last call of Reports, each message once.
    std::string Reports()
    {
        std::string text = TestSupport_ConsoleText(m_out);
        m_out.Clear();
        return text;
    }
    std::string DebugLines()
    {
        std::string text = TestSupport_ConsoleText(m_debug);
        m_debug.Clear();
        return text;
    }

    static inline LoadSaveRoots s_roots;
    std::string m_root;
    TErrStreamConsole m_out, m_debug;
};
