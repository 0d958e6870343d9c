/*
 * Answers questions about the instruction encoding from constant tables and switches: operand
 * lengths, stack sizes and listing names. Nothing here changes at run time. The lookup functions
 * accept any code and answer 0, "unknown", an empty suffix or null for one they do not know, so
 * callers need no range check of their own.
 */
#include "core/Bytecode.h"

// VM_InstructionSize indexes this directly with a 4-bit type, so all 16 entries must exist. A word
// of type 8 to 15 is 4 bytes long even with its operand bit set.
const int32_t g_VMOperandSizes[16] = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};

int VM_OperandSize(int type)
{
    if (type < 0 || type > 15) return 0;
    return g_VMOperandSizes[type];
}

int VM_TypeSize(int type)
{
    switch (type) {
    case VMT_Double:
    case VMT_Int64:
    case VMT_Float:
    case VMT_Int32:
    case VMT_Bool:
    case VMT_String: return 8;
    case VMT_Var: return 16;
    default: return 0;
    }
}

// The 16-bit immediate becomes an int32 item, one cell like a string. VM_TypeSize gives 0 for both
// types handled here.
int VM_PushSize(int type)
{
    if (type == VMT_DebugString || type == VMT_Int16) return 8;
    return VM_TypeSize(type);
}

// Goes by the whole byte, because the form bits matter: 0xC0 and 0x80 share operation index 0 but
// are "push" and "pushv".
const char* VM_OpcodeName(uint8_t opByte)
{
    switch (opByte) {
    case 0x05: return "popv";
    case 0x07: return "conv";
    case 0x08: return "mul";
    case 0x09: return "div";
    case 0x0A: return "rem";
    case 0x0B: return "mod";
    case 0x0C: return "add";
    case 0x0D: return "sub";
    case 0x0E: return "and";
    case 0x0F: return "or";
    case 0x10: return "xor";
    case 0x11: return "neg";
    case 0x12: return "not";
    case 0x13: return "shl";
    case 0x14: return "shr";
    case 0x15: return "set";
    case 0x45: return "pop";
    case 0x80: return "pushv";
    case 0x84: return "push.i";
    case 0x86: return "dup";
    case 0x99:
    case 0xD9: return "call";
    case 0x9C: return "ret";
    case 0x9D: return "exit";
    case 0x9E: return "popz";
    case 0xB6: return "b";
    case 0xB7: return "bt";
    case 0xB8: return "bf";
    case 0xBA: return "pushenv";
    case 0xBB: return "popenv";
    case 0xC0: return "push";
    case 0xC1: return "push.l";
    case 0xC2: return "push.g";
    case 0xC3: return "push.b";
    case 0xFF: return "break";
    default: return "unknown";
    }
}

const char* VM_TypeSuffix(int type)
{
    switch (type) {
    case 0: return ".d";
    case 1: return ".f";
    case 2: return ".i";
    case 3: return ".l";
    case 4: return ".b";
    case 5: return ".v";
    case 6: return ".s";
    case 7: return ".ds";
    case 8: return ".del";   // pop's delete form
    case 9: return ".dcl";   // pop's declare form
    case 15: return ".e";
    default: return "";
    }
}

const char* VM_CompareName(int code)
{
    // 7 to 15: the object runtime's relational, in, ==, !=, === and !==.
    static const char* const kNames[] = {nullptr, "lt",  "le", "eq",  "ne",  "ge",  "gt",  "olt",
                                         "ogt",   "ole", "oge", "in", "oeq", "one", "seq", "sne"};
    // The null in entry 0 keeps each code equal to its index.
    return (code >= 1 && code <= 15) ? kNames[code] : nullptr;
}
