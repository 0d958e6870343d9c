#include "core/FileRead.h"

#include <cerrno>
#include <new>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FileReadResult File_ReadRegular(const std::string& path, size_t maxBytes, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    // Non-blocking, so opening a FIFO without a writer returns at once; the
    // kind is then checked on the open descriptor (no race with a rename).
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return FileReadResult::Missing;
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        ::close(fd);
        return FileReadResult::Missing;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return FileReadResult::NotRegular;
    }
    if (st.st_size < 0 || uint64_t(st.st_size) > uint64_t(maxBytes)) {
        ::close(fd);
        return FileReadResult::TooLarge;
    }
    const size_t size = size_t(st.st_size);
    try {
        bytes.resize(size);
    } catch (const std::bad_alloc&) {
        ::close(fd);
        bytes.clear();
        return FileReadResult::TooLarge;
    }
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::read(fd, bytes.data() + done, size - done);
        if (n < 0 && errno == EINTR) continue;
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
