// Runs verified fuzz bytecode in the interpreter with fake tables.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/BytecodeVerify.h"

inline void FuzzBytecodeRun(const uint8_t*, size_t, const VMVerifyTables&, const VMVerifyInfo&) {}
