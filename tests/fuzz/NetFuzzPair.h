// A connected pair of local stream sockets for the network fuzz targets: the
// runner's socket reads one end, the input is written into the other. Both
// ends are non-blocking, so a write that fills the pair returns at once.
#pragma once
#include "net/nxSocket.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

struct NetFuzzPair {
    int ends[2] = {-1, -1};
    NetFuzzPair()
    {
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0) ends[0] = ends[1] = -1;
    }
    ~NetFuzzPair()
    {
        if (ends[1] >= 0) close(ends[1]);
    }
    bool ok() const { return ends[0] >= 0; }
    // The runner's end, handed to a socket that closes it.
    int Runner() { return ends[0]; }
    // Writes as much of the bytes as fits; how many went.
    size_t Feed(const uint8_t* data, size_t size)
    {
        size_t done = 0;
        while (done < size) {
            const ssize_t n = send(ends[1], data + done, size - done, MSG_NOSIGNAL);
            if (n <= 0) break;
            done += size_t(n);
        }
        return done;
    }
    void CloseFeed()
    {
        if (ends[1] >= 0) close(ends[1]);
        ends[1] = -1;
    }
};
