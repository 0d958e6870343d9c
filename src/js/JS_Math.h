// The arithmetic of the Math object that is more than one library call:
// pow with its special cases, round to even through 32 bits, and the max
// and min folds. The object and its functions are made by the Math set-up.
#pragma once

// Math.pow(x, y): the special cases of zeros, infinities, NaN and negative
// bases first, then the library's pow.
double JS_MathPow(double x, double y);
// Math.round(x): to the nearest integer, halves to the even one, through a
// signed 32-bit integer; values outside it (and NaN) give -2147483648, the
// processor's answer, as the runner's own round builtin does.
double JS_MathRound(double x);
// One step of Math.max and Math.min: the next argument replaces the result
// when it is NaN or larger (smaller); once the result is NaN it stays.
double JS_MathMaxStep(double result, double next);
double JS_MathMinStep(double result, double next);
