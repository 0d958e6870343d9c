// Extraction of zip archives (outside input) into a folder, over libzip.
// Entries are opened by index, so names that differ only in case both come
// out; each is streamed to the save-area writer in fixed pieces, so nothing
// is ever allocated from the size an entry claims; a name that would leave
// the target folder (absolute, with a drive, or climbing with "..") is
// skipped and logged; an entry that reads short leaves no file.
#pragma once
#include <string>

typedef struct zip zip_t;

// Opens the archive file (as the save area reads) and extracts every entry under folder (an already
// resolved path). The number of entries in the archive, 0 when it cannot be
// opened ("Unable to open %s for decompression" on the debug console).
int Zip_ExtractAll(const char* archivePath, const char* folder);
// The same for an archive already open; the caller closes it.
int Zip_ExtractArchive(zip_t* archive, const std::string& folder);
// The path an entry is written to under folder, or "" when its name would
// leave the folder or names no file.
std::string Zip_EntryPath(const std::string& folder, const char* entryName);
