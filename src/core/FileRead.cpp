/*
 * Opens and reads files through one descriptor, so the kind and length that are checked belong to
 * the very file that is then read. File_ReadRegular gets its descriptor from File_OpenRegular,
 * weighs the length against the limit before allocating, and hands back the bytes whole or not at
 * all. File_IsRegular asks about the path alone, so its answer may be outdated by the time of an
 * open.
 */
#include "core/FileRead.h"

#include <cerrno>
#include <new>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int File_OpenRegular(const std::string& path, FileReadResult* why, int64_t* size)
{
    FileReadResult scratch;
    // Lets the code below store a reason without testing for null each time.
    if (!why) why = &scratch;
    *why = FileReadResult::Missing;
    // Non-blocking, so opening a FIFO without a writer returns at once; the
    // kind is then checked on the open descriptor (no race with a rename).
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        *why = FileReadResult::NotRegular;
        return -1;
    }
    // Reads of a regular file block as usual from here.
    const int mode = fcntl(fd, F_GETFL);
    if (mode >= 0) fcntl(fd, F_SETFL, mode & ~O_NONBLOCK);
    if (size) *size = int64_t(st.st_size);
    *why = FileReadResult::Ok;
    return fd;
}

FileReadResult File_ReadRegular(const std::string& path, size_t maxBytes, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    FileReadResult why;
    int64_t fileSize = 0;
    const int fd = File_OpenRegular(path, &why, &fileSize);
    if (fd < 0) return why;
    // The sign is tested first, since a negative length would turn huge in the unsigned
    // comparison; exactly maxBytes still passes.
    if (fileSize < 0 || uint64_t(fileSize) > uint64_t(maxBytes)) {
        ::close(fd);
        return FileReadResult::TooLarge;
    }
    const size_t size = size_t(fileSize);
    try {
        bytes.resize(size);
    } catch (const std::bad_alloc&) {
        ::close(fd);
        bytes.clear();
        return FileReadResult::TooLarge;
    }
    size_t done = 0;
    // A read may deliver less than asked: with size 10 and 6 bytes delivered, the next asks for 4
    // at offset 6. An empty file skips the loop and counts as Ok.
    while (done < size) {
        ssize_t n = ::read(fd, bytes.data() + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        // Zero means the file shrank after its length was taken; stopping here avoids an endless
        // loop.
        if (n <= 0) break;
        done += size_t(n);
    }
    ::close(fd);
    if (done != size) {
        bytes.clear();
        return FileReadResult::ReadFailed;
    }
    return FileReadResult::Ok;
}

bool File_IsRegular(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

const char* File_ReadResultText(FileReadResult r)
{
    switch (r) {
    case FileReadResult::Ok: return "read";
    case FileReadResult::Missing: return "missing";
    case FileReadResult::NotRegular: return "not a regular file";
    case FileReadResult::TooLarge: return "too large";
    case FileReadResult::ReadFailed: return "could not be read whole";
    }
    return "?";
}
