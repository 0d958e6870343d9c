// A debugger link without sockets: a server whose Service hands queued
// packets to ProcessDebugPacket and runs the test's own step first, and a
// link that keeps every reply sent. Packets are built and replies read as a
// debugger would.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "files/IBuffer.h"
#include "net/Debug_NetworkInterface.h"

struct FakeDebugLink : DebugLink {
    std::vector<std::vector<uint8_t>> sent;
    int Send(const void* data, int size) override
    {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        sent.emplace_back(p, p + size);
        return size;
    }
};

struct FakeDebugServer : DebugServer {
    std::deque<std::vector<uint8_t>> queue;
    FakeDebugLink link;
    Buffer_Standard reply{0x20000, buffer_grow, 1};
    // Runs at the start of each service (the debugger "speaks" here).
    std::function<void()> onService;
    int services = 0;

    void Service() override
    {
        ++services;
        if (onService) onService();
        while (!queue.empty()) {
            std::vector<uint8_t> p = std::move(queue.front());
            queue.pop_front();
            ProcessDebugPacket(&link, &reply, p.data(), int(p.size()));
        }
    }
    int Port() const override { return 0; }
};

// A request: header {magic, 44, size, command} and the body's bytes.
struct DebugRequest {
    std::vector<uint8_t> body;
    DebugRequest& U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i) body.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    DebugRequest& U64(uint64_t v) { return U32(uint32_t(v)).U32(uint32_t(v >> 32)); }
    DebugRequest& Str(const std::string& s)
    {
        U32(uint32_t(s.size() + 1));
        body.insert(body.end(), s.begin(), s.end());
        body.push_back(0);
        return *this;
    }
    std::vector<uint8_t> Packet(uint32_t command) const
    {
        DebugRequest h;
        h.U32(kDebugMagic).U32(kDebugRequestMark).U32(uint32_t(16 + body.size())).U32(command);
        h.body.insert(h.body.end(), body.begin(), body.end());
        return h.body;
    }
};

// Reads a reply as the debugger does.
struct DebugReply {
    const std::vector<uint8_t>& b;
    size_t at = 0;
    bool ok = true;
    explicit DebugReply(const std::vector<uint8_t>& bytes) : b(bytes) {}
    uint32_t U32()
    {
        if (at + 4 > b.size()) {
            ok = false;
            return 0;
        }
        uint32_t v;
        std::memcpy(&v, b.data() + at, 4);
        at += 4;
        return v;
    }
    uint64_t U64()
    {
        const uint64_t lo = U32();
        return lo | uint64_t(U32()) << 32;
    }
    std::string Str()
    {
        const uint32_t n = U32();
        if (!ok || n == 0 || at + n > b.size() || b[at + n - 1] != 0) {
            ok = false;
            return {};
        }
        std::string s(reinterpret_cast<const char*>(b.data() + at), n - 1);
        at += n;
        return s;
    }
    void Bytes(size_t n)
    {
        if (at + n > b.size()) ok = false;
        else at += n;
    }
    bool AtEnd() const { return at == b.size(); }
};
