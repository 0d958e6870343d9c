// A bounded little-endian cursor over bytes the program did not write itself
// (packages, saves, buffers, packets, image and sound headers). Every read is
// checked against the end; a failed read yields zero, marks the reader bad and
// leaves it bad, so a loader reads straight through its format and checks ok()
// once at the end of a record.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

class ByteReader {
public:
    ByteReader() = default;
    ByteReader(const void* data, size_t size) : m_base(static_cast<const uint8_t*>(data)), m_size(size) {}

    bool ok() const { return m_ok; }
    size_t pos() const { return m_pos; }
    size_t size() const { return m_size; }
    size_t remaining() const { return m_ok ? m_size - m_pos : 0; }
    const uint8_t* data() const { return m_base; }
    const uint8_t* cur() const { return m_base + m_pos; }

    // True when count items of itemSize bytes fit in what is left.
    bool fits(uint64_t count, size_t itemSize) const
    {
        return m_ok && (itemSize == 0 || count <= remaining() / itemSize);
    }

    void seek(size_t p)
    {
        if (p > m_size) fail();
        else m_pos = p;
    }
    void skip(size_t n)
    {
        if (n > remaining()) fail();
        else m_pos += n;
    }

    uint8_t u8() { return get<uint8_t>(); }
    uint16_t u16() { return get<uint16_t>(); }
    uint32_t u32() { return get<uint32_t>(); }
    uint64_t u64() { return get<uint64_t>(); }
    int8_t i8() { return get<int8_t>(); }
    int16_t i16() { return get<int16_t>(); }
    int32_t i32() { return get<int32_t>(); }
    int64_t i64() { return get<int64_t>(); }
    float f32() { return get<float>(); }
    double f64() { return get<double>(); }

    bool bytes(void* out, size_t n)
    {
        if (n > remaining()) {
            fail();
            std::memset(out, 0, n);
            return false;
        }
        std::memcpy(out, m_base + m_pos, n);
        m_pos += n;
        return true;
    }

    // A pointer to n bytes at the cursor, or null (and bad) if they do not fit.
    const uint8_t* take(size_t n)
    {
        if (n > remaining()) {
            fail();
            return nullptr;
        }
        const uint8_t* p = m_base + m_pos;
        m_pos += n;
        return p;
    }

    // A NUL-terminated string starting at absolute offset off, which must end
    // before the block does. Null (and bad) otherwise.
    const char* cstrAt(size_t off)
    {
        if (!m_ok || off >= m_size) {
            fail();
            return nullptr;
        }
        const void* nul = std::memchr(m_base + off, 0, m_size - off);
        if (!nul) {
            fail();
            return nullptr;
        }
        return reinterpret_cast<const char*>(m_base + off);
    }

    // A sub-reader over [off, off+len) of this block, checked against its size.
    ByteReader at(size_t off, size_t len) const
    {
        ByteReader r;
        if (m_ok && off <= m_size && len <= m_size - off) r = ByteReader(m_base + off, len);
        else r.m_ok = false;
        return r;
    }
    // A sub-reader from absolute offset off to the end of this block.
    ByteReader from(size_t off) const { return at(off, off <= m_size ? m_size - off : 0); }

    void fail() { m_ok = false; }

private:
    template <typename T>
    T get()
    {
        T v{};
        if (sizeof(T) > remaining()) {
            fail();
            return v;
        }
        std::memcpy(&v, m_base + m_pos, sizeof(T));
        m_pos += sizeof(T);
        return v;
    }

    const uint8_t* m_base = nullptr;
    size_t m_size = 0;
    size_t m_pos = 0;
    bool m_ok = true;
};
