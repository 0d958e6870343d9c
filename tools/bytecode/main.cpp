// bytecode: the assembler and disassembler for people who write packages by
// hand.
//
//   bytecode asm <source.asm> <out.bin> [<strings.txt>]   assemble; the string
//                       list that push.s indexes is written one text a line
//   bytecode list <code.bin> [<strings.txt>]              the listing
//   bytecode source <code.bin> [<strings.txt>]            source form (assembles back)
//   bytecode verify <code.bin> [name=count ...]           check as the runner does
//        counts: strings builtins functions scripts extensions globals
//                instances locals debugstrings
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "BytecodeAsm.h"
#include "core/BytecodeListing.h"
#include "core/BytecodeVerify.h"

namespace {

// Reads in binary mode, so code bytes and line ends arrive exactly as stored. Only a file that
// cannot be opened gives false; an empty one gives true with an empty text.
bool ReadFile(const char* path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
}

// Filled by LoadStrings and read through StringAt. It is a global because the listing's name hook
// is a plain function pointer and cannot carry a list with it.
std::vector<std::string> g_Strings;

// The returned pointer belongs to g_Strings, so the list must not grow while a caller still holds
// one. An index past the end gives null rather than a read out of bounds.
const char* StringAt(uint32_t i) { return i < g_Strings.size() ? g_Strings[i].c_str() : nullptr; }

// The line number is the string's index, counted from 0, which mirrors how the asm command writes
// the list. A line feed at the very end adds no extra entry: "a\nb\n" gives two strings. An empty
// line in the middle does count, and must, or later indices would shift.
bool LoadStrings(const char* path)
{
    std::string text;
    if (!ReadFile(path, text)) return false;
    std::stringstream ss(text);
    std::string line;
    while (std::getline(ss, line)) g_Strings.push_back(line);
    return true;
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: bytecode asm <source.asm> <out.bin> [<strings.txt>]\n"
                 "       bytecode list <code.bin> [<strings.txt>]\n"
                 "       bytecode source <code.bin> [<strings.txt>]\n"
                 "       bytecode verify <code.bin> [name=count ...]\n");
    // Exit status 2 marks a wrong command line; failures while doing the work return 1.
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) return Usage();
    std::string cmd = argv[1];
    std::string input;
    // The input is read before the command word is looked at, so an unreadable file is reported
    // even when the command is unknown.
    if (!ReadFile(argv[2], input)) {
        std::fprintf(stderr, "bytecode: cannot read %s\n", argv[2]);
        return 1;
    }
    if (cmd == "asm") {
        if (argc < 4) return Usage();
        VMAsmUnit unit;
        std::string err;
        if (!VM_Assemble(input, unit, err)) {
            std::fprintf(stderr, "%s:%s\n", argv[2], err.c_str() + 4);
            return 1;
        }
        std::ofstream out(argv[3], std::ios::binary);
        out.write(reinterpret_cast<const char*>(unit.code.data()), std::streamsize(unit.code.size()));
        if (argc > 4) {
            std::ofstream strings(argv[4], std::ios::binary);
            for (const std::string& s : unit.strings) {
                if (s.find('\n') != std::string::npos)
                    std::fprintf(stderr, "bytecode: warning: a string holds a line feed; the list file splits it\n");
                strings << s << "\n";
            }
        }
        // A stream that failed to open ignores the write and stays in its failed state, so this
        // one test covers opening as well as writing the code file.
        return out ? 0 : 1;
    }
    const uint8_t* code = reinterpret_cast<const uint8_t*>(input.data());
    if (cmd == "list" || cmd == "source") {
        if (argc > 3 && !LoadStrings(argv[3])) {
            std::fprintf(stderr, "bytecode: cannot read %s\n", argv[3]);
            return 1;
        }
        // The hook must be set before the first instruction is formatted.
        g_VMNames.packageString = StringAt;
        if (cmd == "list") {
            std::string text;
            // Each call appends its text and returns the offset of the next instruction, since
            // instructions differ in length. The loop ends only because that offset moves forward.
            for (size_t off = 0; off < input.size();)
                off = VM_FormatInstruction(argv[2], code, input.size(), off, text);
            std::fputs(text.c_str(), stdout);
        } else {
            std::fputs(VM_DisassembleSource(code, input.size(), argc > 3 ? &g_Strings : nullptr).c_str(), stdout);
        }
        return 0;
    }
    if (cmd == "verify") {
        VMVerifyTables t;
        for (int i = 3; i < argc; ++i) {
            const char* eq = std::strchr(argv[i], '=');
            if (!eq) return Usage();
            // "globals=12" splits into the name "globals" and the value 12. A count that is not
            // given keeps the default of VMVerifyTables, and a name outside the list ends in the
            // usage text.
            std::string name(argv[i], size_t(eq - argv[i]));
            long v = std::strtol(eq + 1, nullptr, 10);
            if (name == "strings") t.stringCount = uint32_t(v);
            else if (name == "debugstrings") t.debugStringCount = uint32_t(v);
            else if (name == "builtins") t.builtinVarCount = int32_t(v);
            else if (name == "functions") t.builtinFuncCount = int32_t(v);
            else if (name == "scripts") t.scriptCount = int32_t(v);
            else if (name == "extensions") t.extensionFuncCount = int32_t(v);
            else if (name == "globals") t.globalCount = int32_t(v);
            else if (name == "instances") t.instanceCount = int32_t(v);
            else if (name == "locals") t.localCount = int32_t(v);
            else return Usage();
        }
        VMVerifyInfo info;
        std::string err;
        if (!VM_Verify(code, input.size(), 0, t, info, err)) {
            std::printf("%s: refused: %s\n", argv[2], err.c_str());
            return 1;
        }
        std::printf("%s: ok, stack up to %u bytes\n", argv[2], info.maxStackBytes);
        return 0;
    }
    return Usage();
}
