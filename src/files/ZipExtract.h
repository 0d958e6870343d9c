// Extraction of zip archives (outside input) into a folder, over libzip.
// Entries are opened by index, so names that differ only in case both come
// out; each is streamed to the save-area writer in fixed pieces, so nothing
// is ever allocated from the size an entry claims; a name that would leave
// the target folder (absolute, with a drive, or climbing with "..") is
// skipped and logged; an entry that reads short leaves no file.
//
// One call writes at most a bounded number of bytes (Zip_WriteLimit: a total
// and a ratio to the archive's size), and an archive whose entries share
// their stored data is refused: such an archive is refused whole before a
// byte is written ("UNZIP: ... refused" on the debug console, 0 entries), and
// should the bound still be passed while writing (the file changed under the
// call), the files the call wrote are removed again.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

typedef struct zip zip_t;

// An archive's bytes as the extractor checks them beside libzip: its size
// and a reader of any range (false when the range cannot be read whole).
struct ZipBytes {
    uint64_t size = 0;
    std::function<bool(uint64_t offset, void* out, size_t n)> read;
};

// The most bytes one call writes for an archive of archiveSize bytes.
uint64_t Zip_WriteLimit(uint64_t archiveSize);

// Whether the entries of the archive's central directory lie apart: no
// entry's local header starts inside the header and data of another. False
// too when the directory cannot be read, or does not list what libzip
// opened, entry by entry.
bool Zip_EntriesApart(zip_t* archive, const ZipBytes& bytes);

// Opens the archive file (as the save area reads) and extracts every entry under folder (an already
// resolved path). The number of entries in the archive, 0 when it cannot be
// opened ("Unable to open %s for decompression" on the debug console) or is
// refused.
int Zip_ExtractAll(const char* archivePath, const char* folder);
// The same for an archive already open (the caller closes it), writing at
// most limit bytes (Zip_WriteLimit of its size, or less).
int Zip_ExtractArchive(zip_t* archive, const ZipBytes& bytes, const std::string& folder, uint64_t limit);
// The path an entry is written to under folder, or "" when its name would
// leave the folder or names no file.
std::string Zip_EntryPath(const std::string& folder, const char* entryName);
