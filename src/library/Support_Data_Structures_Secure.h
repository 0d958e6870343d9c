// Secure map files: a ds_map saved as its JSON text under a header that only
// this machine derives, so a file copied from another machine does not load.
//
// File layout: 80 lowercase hexadecimal digits of header, then the Base64
// text (standard alphabet, '=' padding, no line breaks) of the JSON text
// together with its terminating zero byte. Nothing else: the file's size is
// 80 plus the Base64 length.
//
// The header interleaves the five big-endian 32-bit words of two SHA-1
// digests (first digest's word 0, second's word 0, first's word 1, ...).
// The first digest is over kDsSecureSaltFirst followed by the machine
// identifier (OS_GetMachineGuid), the second over the identifier followed by
// kDsSecureSaltSecond. The salts are public: the header binds a file to a
// machine, it is not a key, and the body is plain Base64 of JSON that anyone
// can read and change. Tampering is caught only where it touches the header.
//
// Main thread only.
#pragma once
#include <cstddef>
#include <string>

constexpr size_t kDsSecureHeaderSize = 80;
constexpr const char* kDsSecureSaltFirst = "Torvane secure ds_map file, header part one: ";
constexpr const char* kDsSecureSaltSecond = " :header part two, Torvane secure ds_map file";

// The header of this machine, built afresh from the machine identifier.
std::string DS_SecureHeader();
// The header for a given identifier (what DS_SecureHeader uses).
std::string DS_SecureHeaderFor(const std::string& machineGuid);
// The first 80 bytes of text equal this machine's header; false for a text
// shorter than that.
bool DS_SecureHeaderMatches(const char* text, size_t length);

// The whole file content for the map at id: an id that names no map is
// written as the empty map "{ }".
std::string DS_SecureFileContent(int id);
// ds_map_secure_save: writes the file into the save area. A refused or
// failed write logs one line to the debug console (never the content).
void DS_SecureSave(int id, const char* name);
// The map a file's content holds: the id of a new map, or -1 (header of
// another machine, shorter than a header, bad Base64 or not one JSON object;
// no map is made then).
int DS_SecureDecode(const char* bytes, size_t size);
// ds_map_secure_load: reads the file from the save area; -1 when it cannot
// be read or DS_SecureDecode refuses it.
int DS_SecureLoad(const char* name);
