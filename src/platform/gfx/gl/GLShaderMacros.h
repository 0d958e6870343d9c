// A bound on what a shader's preprocessor directives can cost. Macros can
// grow exponentially: thirty macros that each use the one before twice make
// 2^30 tokens out of a few hundred bytes of text, and the compiler's own
// preprocessor expands (or only counts) them for minutes. Before a program
// reaches the compiler, its directives and macros are run here the way a C
// preprocessor runs them (conditional groups, object-like and function-like
// macros, argument pre-expansion, # and ##, defined), counting every token
// that an expansion produces; a program that passes a bound below fails with
// a compile error that says which.
#pragma once
#include <cstdint>
#include <string>

// Tokens that macro expansion may produce in one program, #if conditions
// included. A large real shader expands a few thousand; a million is far
// above any of them, and still takes well under a second to count, so a
// hostile text costs the game that much and no more.
constexpr uint64_t kShaderMaxExpandedTokens = 1000000;
// Characters of those tokens: pasting (##) can double a token's length at
// each level without adding tokens. Sixteen characters a token on average.
constexpr uint64_t kShaderMaxExpandedBytes = uint64_t(16) << 20;
// Macros expanded inside one another (a macro in the replacement of
// another, or in an argument of a function-like macro), and parentheses
// nested in an #if condition. Real shaders nest a handful; the bound keeps
// the checker's own work per token and its stack small.
constexpr int kShaderMaxExpansionDepth = 256;

// False, with the reason (and the line) in errors, when expanding the
// program's macros passes one of the bounds; tokenBudget stands in for
// kShaderMaxExpandedTokens. Anything else (malformed directives, unknown
// ones, bad conditions) is left for the compiler to report.
bool GL_CheckShaderMacros(const std::string& text, std::string& errors,
                          uint64_t tokenBudget = kShaderMaxExpandedTokens);
