// The bytecode listing: one line per instruction with its offset, its bytes,
// its mnemonic and its operand, printed through a console when the code-dump
// switch is on and by the disassembler tool.
//
//   00000000 : 05008400                  push.i.e  5
//   00000040 : feff7fb6                  b         0x00000038
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/Code_Function.h"
#include "core/Code_Variable.h"

struct tagIConsole;

// No text for any index: the listing prints the index instead.
inline const char* VM_NoNameForIndex(uint32_t) { return nullptr; }
// The name in the builtin function table, or null outside it.
inline const char* VM_BuiltinNameFromTable(int32_t index)
{
    return (index >= 0 && index < g_BuiltinFunctionCount) ? g_BuiltinFunctions[index].name : nullptr;
}

// Where the listing looks up the names behind numbers. The string lists
// belong to whoever holds the package (the runner, the disassembler), so
// they start with no names; builtins and variables are named from the tables.
struct VMNameSource {
    // Text of entry n of the package's string list, or null when n is outside it.
    const char* (*packageString)(uint32_t index) = VM_NoNameForIndex;
    // Text of entry n of the debugger's string table, or null.
    const char* (*debugString)(uint32_t index) = VM_NoNameForIndex;
    // Name of the builtin function with that table index, or null.
    const char* (*builtinName)(int32_t index) = VM_BuiltinNameFromTable;
    // Name of a variable id as seen from a code unit and a scope, or null.
    const char* (*variableName)(const char* codeName, int32_t scope, int32_t id) = Code_Variable_Name;
};
extern VMNameSource g_VMNames;

// Formats the instruction at offset of a code block of size bytes into line
// (newline included) and returns the offset of the next instruction. An
// instruction cut short by the end of the block prints the bytes there are and
// "<truncated>", and returns size.
size_t VM_FormatInstruction(const char* codeName, const uint8_t* code, size_t size, size_t offset,
                            std::string& line);

// Prints the instruction at offset through the console; returns the next offset.
size_t VM_DisassembleInstruction(const char* codeName, const uint8_t* code, size_t size, size_t offset,
                                 tagIConsole* console);

// Prints every instruction of the block from offset 0 to its end.
void VM_DisassembleCode(const char* codeName, const uint8_t* code, size_t size, tagIConsole* console);
