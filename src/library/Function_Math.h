// The maths family of builtins: value-kind tests, array accessors, random
// numbers, elementary maths and trigonometry, aggregates, conversions, the
// point, angle and vector helpers, and the string builtins. Plus the direct
// entries that compiled scripts and other modules call without the table.
#pragma once
#include <cstdint>

struct RValue;

// Registers the family's 108 builtins through Code_Function_Add, in order.
void InitMathFunctions();
// Lets go of the string that the position cursor of string_char_at and
// string_ord_at holds (run-level state).
void Math_ResetState();

// An integer in [0, |n|) times the sign of n, from two draws of the
// generator (the first the low word of a 63-bit value). n = 0 gives 0 (the
// draws still happen); INT64_MIN gives a value in (INT64_MIN, 0].
int64_t Math_IRandomCore(int64_t n);
// irandom for compiled scripts: 0..n inclusive, or n..0 for negative n.
int64_t Math_IRandom(int32_t n);

// point_direction, lengthdir_x and lengthdir_y in single precision.
float Math_PointDirection(float x1, float y1, float x2, float y2);
float Math_LengthdirX(float len, float dir);
float Math_LengthdirY(float len, float dir);

// The text string(value) gives, in a new memory-manager block of exact size
// (NUL-terminated); the caller frees it.
char* Math_ValueToText(const RValue& value);
