// Whole-file reads of the files the runner finds by name beside a game (the
// game package, options.ini, the debug file): only regular files, only up to
// a size the caller can take, without blocking on a FIFO or reading a device.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class FileReadResult {
    Ok,
    Missing,      // nothing there, or it cannot be opened
    NotRegular,   // a folder, a device, a FIFO or a socket
    TooLarge,     // larger than the caller's limit (nothing read)
    ReadFailed,   // an error or a short read part-way
};

// Reads the regular file at path into bytes (replacing them) when it holds at
// most maxBytes; otherwise leaves bytes empty and says why.
FileReadResult File_ReadRegular(const std::string& path, size_t maxBytes, std::vector<uint8_t>& bytes);
// Opens the regular file at path for reading (a descriptor that closes on
// exec, in blocking mode), without blocking on a FIFO or a device on the
// way: -1 otherwise, with why Missing or NotRegular. size receives its length.
int File_OpenRegular(const std::string& path, FileReadResult* why = nullptr, int64_t* size = nullptr);
// True when path names a regular file (following links).
bool File_IsRegular(const std::string& path);
// A few words for a log line: "not a regular file", "too large", ...
const char* File_ReadResultText(FileReadResult r);
