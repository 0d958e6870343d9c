// Small helpers of the runtime's common module: environment variables,
// trimmed name copies and the module's shut-down hook.
#pragma once

// A new memory-manager block with the variable's value (UTF-8), or null when
// it is not set.
char* Env_GetVariableUTF8(const char* name);

// Frees the slot's current text (memory manager) and stores a new copy of
// text without leading and trailing bytes that, read as signed 8-bit numbers,
// are at most 32 (control characters, blanks and every byte from 0x80 up).
// A null text stores null.
void String_TrimCopy(char** slot, const char* text);

void Common_ShutdownHook();
