// The encoding of interpreter bytecode: 32-bit little-endian instruction
// words, each optionally followed by one 4- or 8-byte operand.
//
//   bits 31-24  opcode byte: bits 0-4 the operation index, bit 6 "an operand
//               follows", bits 7 and 5 the form (two-type, one-type, branch)
//   bits 23-16  type byte: first data type in the low nibble, second in the high
//   bits 15-8   mode byte (comparison code, object-mode flags, dup swap flag)
//   bits 15-0   signed 16-bit immediate
//   bits 22-0   branch forms: signed word offset relative to the branch word
#pragma once
#include <cstddef>
#include <cstdint>

// Data types named by the type nibbles.
enum VMType : uint8_t {
    VMT_Double = 0,
    VMT_Float = 1,
    VMT_Int32 = 2,
    VMT_Int64 = 3,
    VMT_Bool = 4,
    VMT_Var = 5,
    VMT_String = 6,
    VMT_DebugString = 7,
    VMT_Delete = 8,    // pop: object-mode delete form
    VMT_Declare = 9,   // pop: declare form; also "undefined" for VM_ReadOperand
    VMT_Int16 = 15,    // the word's own immediate
};

// Operation indices (bits 24-28 of the word): the dispatch index.
enum VMOp : uint8_t {
    VMO_Push = 0,
    VMO_PushLocal = 1,
    VMO_PushGlobal = 2,
    VMO_PushBuiltin = 3,
    VMO_PushI = 4,
    VMO_Pop = 5,
    VMO_Dup = 6,
    VMO_Conv = 7,
    VMO_Mul = 8,
    VMO_Div = 9,
    VMO_Rem = 10,
    VMO_Mod = 11,
    VMO_Add = 12,
    VMO_Sub = 13,
    VMO_And = 14,
    VMO_Or = 15,
    VMO_Xor = 16,
    VMO_Neg = 17,
    VMO_Not = 18,
    VMO_Shl = 19,
    VMO_Shr = 20,
    VMO_Set = 21,
    VMO_B = 22,
    VMO_BT = 23,
    VMO_BF = 24,
    VMO_Call = 25,
    VMO_PushEnv = 26,
    VMO_PopEnv = 27,
    VMO_Ret = 28,
    VMO_Exit = 29,
    VMO_PopZ = 30,
    VMO_Break = 31,
};

// The opcode bytes the compiler emits.
namespace VMByte {
constexpr uint8_t Push = 0xC0, PushV = 0x80, PushLocal = 0xC1, PushGlobal = 0xC2, PushBuiltin = 0xC3,
                  PushI = 0x84, Pop = 0x45, PopV = 0x05, Dup = 0x86, Conv = 0x07, Mul = 0x08, Div = 0x09,
                  Rem = 0x0A, Mod = 0x0B, Add = 0x0C, Sub = 0x0D, And = 0x0E, Or = 0x0F, Xor = 0x10,
                  Neg = 0x11, Not = 0x12, Shl = 0x13, Shr = 0x14, Set = 0x15, B = 0xB6, BT = 0xB7,
                  BF = 0xB8, Call = 0xD9, CallV = 0x99, PushEnv = 0xBA, PopEnv = 0xBB, Ret = 0x9C,
                  Exit = 0x9D, PopZ = 0x9E, Break = 0xFF;
}

// Comparison codes held in the mode byte of "set".
enum VMCompare : uint8_t {
    VMC_Less = 1,
    VMC_LessEqual = 2,
    VMC_Equal = 3,
    VMC_NotEqual = 4,
    VMC_GreaterEqual = 5,
    VMC_Greater = 6,
};

// Bits of a variable reference (the operand of push.v, pop and the short pushes).
constexpr uint32_t kVarRefNoIndex = 0x80000000u;    // no array index on the stack
constexpr uint32_t kVarRefInstance = 0x40000000u;   // immediate + 100000 is an instance id
constexpr uint32_t kVarRefImmScope = 0x20000000u;   // the scope is the word's immediate
constexpr uint32_t kVarRefClearConfig = 0x10000000u;
constexpr uint32_t kVarRefIdMask = 0x0FFFFFFFu;
constexpr int32_t kArrayIndexNone = INT32_MIN;       // 0x80000000

// Special instance scopes.
enum VMScope : int32_t {
    VMS_Self = -1,
    VMS_Other = -2,
    VMS_All = -3,
    VMS_Noone = -4,
    VMS_Global = -5,
    VMS_MaybeGlobal = -6,
    VMS_Local = -7,
    VMS_LocalOrSelf = -8,
    VMS_Member = -9,
    VMS_Element = -10,
    VMS_ScopeChain = -11,
    VMS_LocalChain = -12,
    VMS_Argument = -13,
    VMS_Unset = -14,
};

// Break codes.
constexpr int16_t kBreakArrayCheck = -1;
constexpr int16_t kBreakPoint = 0;
constexpr uint32_t kBreakpointWord = 0xFFFF0000u;

// Type byte of "popenv" that leaves the with-statement at once.
constexpr uint8_t kPopEnvBreakType = 0xF0;
// Word bit of "pushenv" for the object-mode form.
constexpr uint32_t kPushEnvObjectBit = 0x00800000u;

// Operand bytes that follow a word with bit 30 set, by first type.
extern const int32_t g_VMOperandSizes[16];

// ---- field access -----------------------------------------------------------
inline uint8_t VM_OpByte(uint32_t w) { return uint8_t(w >> 24); }
inline uint8_t VM_OpIndex(uint32_t w) { return uint8_t((w >> 24) & 0x1F); }
inline bool VM_HasOperand(uint32_t w) { return (w & 0x40000000u) != 0; }
inline uint8_t VM_TypeByte(uint32_t w) { return uint8_t(w >> 16); }
inline uint8_t VM_Type1(uint32_t w) { return uint8_t((w >> 16) & 0xF); }
inline uint8_t VM_Type2(uint32_t w) { return uint8_t((w >> 20) & 0xF); }
inline uint8_t VM_ModeByte(uint32_t w) { return uint8_t(w >> 8); }
inline int16_t VM_Imm(uint32_t w) { return int16_t(uint16_t(w)); }
inline bool VM_IsBranchForm(uint8_t opByte) { return (opByte & 0x20) != 0; }
inline bool VM_IsOneTypeForm(uint8_t opByte) { return (opByte & 0xA0) == 0x80; }
inline bool VM_IsTwoTypeForm(uint8_t opByte) { return (opByte & 0xA0) == 0; }
// The signed 23-bit word offset of a branch form.
inline int32_t VM_BranchOffset(uint32_t w) { return int32_t(w << 9) >> 9; }

// Length of the instruction at a word: 4 plus its operand bytes.
inline uint32_t VM_InstructionSize(uint32_t w)
{
    return 4u + (VM_HasOperand(w) ? uint32_t(g_VMOperandSizes[VM_Type1(w)]) : 0u);
}

// ---- word construction (for the assembler and for tests) ------------------
inline uint32_t VM_Word(uint8_t opByte, uint8_t t1, uint8_t t2, uint16_t low16)
{
    return (uint32_t(opByte) << 24) | (uint32_t(t2 & 0xF) << 20) | (uint32_t(t1 & 0xF) << 16) | low16;
}
// A branch word; offset in words, -0x400000..0x3FFFFF.
inline uint32_t VM_BranchWord(uint8_t opByte, int32_t wordOffset)
{
    return (uint32_t(opByte) << 24) | (uint32_t(wordOffset) & 0x7FFFFFu);
}
inline bool VM_BranchOffsetFits(int64_t wordOffset) { return wordOffset >= -0x400000 && wordOffset <= 0x3FFFFF; }

// ---- sizes and names --------------------------------------------------------
// Operand bytes by first type: 8 for double and int64, 4 for float, int32,
// bool, variable and string, 0 for every other type.
int VM_OperandSize(int type);

// Bytes an item of the type occupies on the value stack (0 for codes above 6).
// Every item takes whole 8-byte cells (see core/VM.h): numbers, bools and
// string pointers one cell, a value two.
int VM_TypeSize(int type);

// Bytes a push of the type adds (a debugger-string push adds a string item).
int VM_PushSize(int type);

// Listing names of opcode bytes ("unknown" for bytes without a name) and
// type suffixes ("" for codes without one).
const char* VM_OpcodeName(uint8_t opByte);
const char* VM_TypeSuffix(int type);

// Comparison names used by the assembler source form ("lt" ... "gt"), or null.
const char* VM_CompareName(int code);
