// The digest and Base64 builtins of the platform families: MD5 and SHA-1 of a
// text (as UTF-8 bytes, or as UTF-16 code units low byte first) or of a file,
// written as lower-case hexadecimal, and Base64 of a text's bytes.
//
// Files are looked for in the save area, then in the game folder; a file that
// is in neither gives the empty string. An argument that is not a string is
// reported by the argument converter and gives the empty string.
#pragma once
#include <cstddef>
#include <string>

#include "core/Code_Function.h"

// The digests behind the builtins. The unicode form hashes each character of
// the UTF-8 text as UTF-16 (a character above U+FFFF as its surrogate pair;
// an ill-formed byte as U+FFFD; a NUL byte as the unit 0).
std::string Hash_MD5Utf8(const char* text, size_t length);
std::string Hash_MD5Unicode(const char* text, size_t length);
std::string Hash_SHA1Utf8(const char* text, size_t length);
std::string Hash_SHA1Unicode(const char* text, size_t length);
// The file's digest, or the empty string when the name names no file. A
// save-area file is read in pieces of 2048 bytes.
std::string Hash_MD5File(const char* name);
std::string Hash_SHA1File(const char* name);

void F_Base64Encode(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_Base64Decode(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_Md5StringUnicode(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_Md5StringUtf8(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_Md5File(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_Sha1StringUnicode(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_Sha1StringUtf8(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_Sha1File(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
