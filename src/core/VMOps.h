// The computing operations of the interpreter: arithmetic, bitwise, unary,
// comparison and conversion, over typed stack items and values. Each takes
// the instruction word and the stack top and returns the new top, or null
// after it reported an error through VM_Error (the execution then stops).
// The loop in VM.cpp handles the commonest pairs inline and calls these for
// everything else.
#pragma once
#include <cstdint>

#include "core/RValue.h"

struct VMExecState;

uint8_t* VM_DoArith(uint32_t word, uint8_t* sp, VMExecState* state);  // mul div rem mod add sub and or xor shl shr
uint8_t* VM_DoSet(uint32_t word, uint8_t* sp, VMExecState* state);
uint8_t* VM_DoConv(uint32_t word, uint8_t* sp, VMExecState* state);
uint8_t* VM_DoNeg(uint32_t word, uint8_t* sp, VMExecState* state);
uint8_t* VM_DoNot(uint32_t word, uint8_t* sp, VMExecState* state);

// A typed stack item of type t at p as a full value (numbers become reals, a
// bool a bool, a string takes over the item's reference, a value moves).
void VM_ItemToValue(RValue& out, uint8_t* p, int type);

// Releases a value on the stack; an array that names the stack cell as its
// owner forgets it first, since stack cells move.
void VM_ReleaseStackValue(RValue* v);
