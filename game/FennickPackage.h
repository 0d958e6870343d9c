// Fennick's game package, embedded in the executable by the build (the packer
// in tools/fennickpack writes FennickPackage.cpp into the build tree). The
// bytes are writable: the runner patches a package in place when it loads.
#pragma once
#include <cstdint>

extern uint8_t g_FennickPackage[];
extern const uint32_t g_FennickPackageSize;
