/*
 * Assembles a package of tagged chunks whose fields point at one another by file offset. The Write
 * functions append fields to a chunk, and where an offset belongs they leave four zero bytes and a
 * fixup, since positions are not known yet. Labels and interned texts belong to the PackageWriter
 * and are shared by its chunks. Build lays the chunks out, fills the string table, overwrites the
 * placeholders and returns the bytes. A referenced label must be marked before Build, and offsets
 * can be queried only after it.
 */
#include "PackageWriter.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace pkgw {

namespace {

// The source must not lie inside b itself, because growing the vector can move its storage during
// the insert.
void Append(Bytes& b, const void* p, size_t n)
{
    const uint8_t* s = static_cast<const uint8_t*>(p);
    b.insert(b.end(), s, s + n);
}

// The type of the argument decides how many bytes are written, so callers cast sizes to uint32_t
// first; a bare size_t would add eight bytes and shift everything after it.
template <typename T>
void AppendLE(Bytes& b, T v)
{
    uint8_t tmp[sizeof(T)];
    std::memcpy(tmp, &v, sizeof(T));   // the build machine is little-endian (x86-64)
    Append(b, tmp, sizeof(T));
}

// Rounds up to the next multiple of four and leaves exact ones alone: 5 gives 8, 8 gives 8, 0
// gives 0.
size_t Align4(size_t n) { return (n + 3) & ~size_t(3); }

} // namespace

void PutU32(Bytes& b, uint32_t v) { AppendLE(b, v); }
// Overwrites four bytes in place and never grows the vector. All four must already exist, so the
// last valid position is size - 4.
void SetU32(Bytes& b, size_t at, uint32_t v)
{
    if (at + 4 > b.size()) throw std::runtime_error("SetU32 outside the bytes");
    std::memcpy(&b[at], &v, 4);
}
// Copies the bytes out instead of casting the pointer, so the position need not be a multiple of
// four.
uint32_t GetU32(const Bytes& b, size_t at)
{
    if (at + 4 > b.size()) throw std::runtime_error("GetU32 outside the bytes");
    uint32_t v;
    std::memcpy(&v, &b[at], 4);
    return v;
}

// ---------------------------------------------------------------------------
// Chunk

Chunk& Chunk::U8(uint8_t v) { AppendLE(m_data, v); return *this; }
// Each append returns the chunk, and chained calls run left to right, so the order in a chain is
// the byte order in the file. No padding is put between fields of different widths.
Chunk& Chunk::U16(uint16_t v) { AppendLE(m_data, v); return *this; }
Chunk& Chunk::U32(uint32_t v) { AppendLE(m_data, v); return *this; }
Chunk& Chunk::U64(uint64_t v) { AppendLE(m_data, v); return *this; }
Chunk& Chunk::F32(float v) { AppendLE(m_data, v); return *this; }
Chunk& Chunk::F64(double v) { AppendLE(m_data, v); return *this; }
// The guard keeps an empty vector's data pointer, which may be null, out of pointer arithmetic.
Chunk& Chunk::Raw(const void* data, size_t n)
{
    if (n) Append(m_data, data, n);
    return *this;
}
Chunk& Chunk::Zeros(size_t n)
{
    m_data.insert(m_data.end(), n, 0);
    return *this;
}
// Pads with zeros up to a multiple of n, counted from the start of this chunk's content, not of
// the file: 6 bytes with n = 4 become 8. The test n > 1 also keeps 0 from being used as a divisor.
Chunk& Chunk::Align(size_t n)
{
    while (n > 1 && m_data.size() % n) m_data.push_back(0);
    return *this;
}

// Interns the text and records the current end as the place to fix before the zero is appended
// there; the other way round, the fixup would point four bytes too far. Build stores the offset of
// the characters, not of the length word in front of them. Equal texts share one offset.
Chunk& Chunk::Str(const std::string& text)
{
    int idx = m_owner->Intern(text);
    m_fixups.push_back({m_data.size(), FixKind::String, idx, 0});
    return U32(0);
}

// The label may still be unmarked, which is what makes forward references possible. A default
// label, as kept for absent records, is refused here; callers write those with Null instead.
Chunk& Chunk::Ref(Label l)
{
    if (!l.valid()) throw std::runtime_error("reference to an invalid label in chunk " + m_tag);
    m_fixups.push_back({m_data.size(), FixKind::Label, l.id, 0});
    return U32(0);
}

// Stores the label's file offset plus delta: a label at 1000 with delta 12 gives 1012. This
// reaches into a block that has a label only at its start.
Chunk& Chunk::RefPlus(Label l, int32_t delta)
{
    if (!l.valid()) throw std::runtime_error("reference to an invalid label in chunk " + m_tag);
    m_fixups.push_back({m_data.size(), FixKind::LabelPlus, l.id, delta});
    return U32(0);
}

// Stores a distance measured from this field itself: a field at 1000 whose label is at 1200 gets
// 200, plus the bias.
Chunk& Chunk::RelRef(Label l, int32_t bias)
{
    if (!l.valid()) throw std::runtime_error("reference to an invalid label in chunk " + m_tag);
    m_fixups.push_back({m_data.size(), FixKind::Relative, l.id, bias});
    return U32(0);
}

// Ties the label to the current end of the chunk, so it must be called just before the bytes it
// names are appended, and after any alignment. A label can be tied only once; a second position
// would silently move earlier references.
Chunk& Chunk::Mark(Label l)
{
    if (!l.valid() || size_t(l.id) >= m_owner->m_labels.size())
        throw std::runtime_error("marking an invalid label in chunk " + m_tag);
    PackageWriter::LabelPos& p = m_owner->m_labels[size_t(l.id)];
    if (p.chunk >= 0) throw std::runtime_error("label marked twice in chunk " + m_tag);
    // Positions are stored with the chunk's index because Build computes offsets per index. The
    // index is found by searching for this object in the owner's list.
    int self = -1;
    for (size_t i = 0; i < m_owner->m_chunks.size(); ++i)
        if (m_owner->m_chunks[i] == this) self = int(i);
    p.chunk = self;
    p.pos = m_data.size();
    return *this;
}

// For a position that nothing has referred to yet; a label already used in a reference needs Mark
// instead.
Label Chunk::Here()
{
    Label l = m_owner->NewLabel();
    Mark(l);
    return l;
}

// Writes the count and one placeholder per entry, then returns the labels in the same order. The
// caller must mark each of them where its entry begins, or Build throws. A count of zero writes a
// single zero word.
std::vector<Label> Chunk::List(size_t count)
{
    std::vector<Label> labels;
    labels.reserve(count);
    U32(uint32_t(count));
    for (size_t i = 0; i < count; ++i) {
        labels.push_back(m_owner->NewLabel());
        Ref(labels.back());
    }
    return labels;
}

// Writes the same form as List but for labels that already exist, so entries can lie elsewhere or
// be listed twice.
Chunk& Chunk::ListOf(const std::vector<Label>& entries)
{
    U32(uint32_t(entries.size()));
    for (Label l : entries) Ref(l);
    return *this;
}

// Changes content already appended. If a reference was recorded at the same position, Build writes
// over this value.
void Chunk::PatchU32(size_t at, uint32_t v)
{
    if (at + 4 > m_data.size()) throw std::runtime_error("patch outside chunk " + m_tag);
    std::memcpy(&m_data[at], &v, 4);
}

// ---------------------------------------------------------------------------
// PackageWriter

PackageWriter::PackageWriter() = default;
// The writer owns its chunks, so every Chunk reference it has handed out ends with it.
PackageWriter::~PackageWriter()
{
    for (Chunk* c : m_chunks) delete c;
}

// Each chunk is allocated on its own, so a returned reference stays valid while the list grows.
// Adding one also withdraws offsets from an earlier Build, as later chunks may have moved.
Chunk& PackageWriter::AddChunk(const std::string& tag)
{
    if (tag.size() != 4) throw std::runtime_error("chunk tag must have four characters: '" + tag + "'");
    m_chunks.push_back(new Chunk(this, tag));
    m_built = false;
    return *m_chunks.back();
}

// Remembers only the index of an empty chunk. Texts interned afterwards still get into it, because
// Build produces the content.
void PackageWriter::AddStrings()
{
    if (m_stringsChunk >= 0) throw std::runtime_error("STRG added twice");
    AddChunk("STRG");
    m_stringsChunk = int(m_chunks.size()) - 1;
}

Chunk& PackageWriter::AddEmptyList(const std::string& tag)
{
    Chunk& c = AddChunk(tag);
    c.U32(0);
    return c;
}

// The id is an index into this writer's own list, so a label means nothing to another
// PackageWriter.
Label PackageWriter::NewLabel()
{
    m_labels.push_back({});
    return Label{int(m_labels.size()) - 1};
}

// Returns the same index for equal texts, and an index never changes once given, since fixups hold
// it until Build. NUL is refused because it marks the end of a text in the string table.
int PackageWriter::Intern(const std::string& text)
{
    if (text.find('\0') != std::string::npos) throw std::runtime_error("texts cannot hold NUL characters");
    auto it = m_stringIndex.find(text);
    if (it != m_stringIndex.end()) return it->second;
    int idx = int(m_strings.size());
    m_strings.push_back(text);
    m_stringIndex.emplace(text, idx);
    return idx;
}

// Returns the first match or null. Tags are not required to be unique, so a later chunk with the
// same tag is not found this way.
Chunk* PackageWriter::FindChunk(const std::string& tag)
{
    for (Chunk* c : m_chunks)
        if (c->Tag() == tag) return c;
    return nullptr;
}

// Gives access to the chunk after a writer that returns labels instead. Use it before anything
// else is added, or it names a different chunk.
Chunk& PackageWriter::LastChunk()
{
    if (m_chunks.empty()) throw std::runtime_error("no chunk yet");
    return *m_chunks.back();
}

// Supplies the index that ChunkHeaderOffset expects. Check for -1 before passing it on.
int PackageWriter::ChunkIndex(const std::string& tag) const
{
    for (size_t i = 0; i < m_chunks.size(); ++i)
        if (m_chunks[i]->Tag() == tag) return int(i);
    return -1;
}

// Works in a fixed order: size the string table, place all chunks, fill the string table, then
// copy out each chunk with its references resolved. Sizes have to be final before any offset is
// computed. It can be called again after more content is added, because the placeholders in the
// chunks are left as they are.
Bytes PackageWriter::Build()
{
    // Texts need a table even if nobody asked for one; it then becomes the last chunk. This must
    // happen before the layout, which would otherwise miss it.
    if (!m_strings.empty() && m_stringsChunk < 0) AddStrings();

    // STRG: count, offsets to the records, then records {length, text, NUL}
    // each padded to four bytes. Its size depends only on the texts.
    size_t strgSize = 0;
    // For "ab" and "hello" the count and two offsets take 12 bytes and the records Align4(7) = 8
    // and Align4(10) = 12, giving 32 in all.
    if (m_stringsChunk >= 0) {
        strgSize = 4 + 4 * m_strings.size();
        for (const std::string& s : m_strings) strgSize += Align4(4 + s.size() + 1);
    }

    // Lay out the chunks.
    m_chunkOffsets.assign(m_chunks.size(), 0);
    // Starts after the file's own tag and size word. Each chunk adds 8 header bytes to its
    // content: one of 20 bytes at offset 8 puts the next at 36. The stored offsets are those of
    // the headers.
    uint64_t offset = 8;
    for (size_t i = 0; i < m_chunks.size(); ++i) {
        m_chunkOffsets[i] = uint32_t(offset);
        // The string chunk is not filled yet, or still holds the result of an earlier Build, so
        // its computed size is used.
        size_t size = int(i) == m_stringsChunk ? strgSize : m_chunks[i]->Size();
        offset += 8 + size;
        // References are 32 bits wide. The sum is kept in 64 bits so that it cannot wrap before
        // this test.
        if (offset > 0xFFFFFFF0ull) throw std::runtime_error("package larger than 4 GB");
    }

    // Turns a position within a chunk into a file offset: position 12 in a chunk whose header is
    // at 36 gives 36 + 8 + 12 = 56.
    auto labelOffset = [&](int id) -> uint32_t {
        const LabelPos& p = m_labels.at(size_t(id));
        if (p.chunk < 0) throw std::runtime_error("label used but never marked");
        return m_chunkOffsets[size_t(p.chunk)] + 8 + uint32_t(p.pos);
    };

    // Fill STRG.
    m_stringOffsets.assign(m_strings.size(), 0);
    if (m_stringsChunk >= 0) {
        Chunk& strg = *m_chunks[size_t(m_stringsChunk)];
        // Starts the string table afresh, so a repeated Build does not append a second copy.
        strg.m_data.clear();
        strg.m_fixups.clear();
        uint32_t base = m_chunkOffsets[size_t(m_stringsChunk)] + 8;
        // Two offsets are needed per text: the table lists where the record starts, while fields
        // elsewhere point four bytes further, at the characters. With the chunk header at 100 and
        // the texts "ab" and "hello", the records start at 120 and 128 and the characters at 124
        // and 132.
        uint32_t rec = base + 4 + 4 * uint32_t(m_strings.size());
        std::vector<uint32_t> recOffsets;
        for (size_t i = 0; i < m_strings.size(); ++i) {
            recOffsets.push_back(rec);
            m_stringOffsets[i] = rec + 4;
            // Must match the record size used for strgSize above; a difference would put every
            // chunk after this one at the wrong offset.
            rec += uint32_t(Align4(4 + m_strings[i].size() + 1));
        }
        AppendLE(strg.m_data, uint32_t(m_strings.size()));
        for (uint32_t r : recOffsets) AppendLE(strg.m_data, r);
        for (const std::string& s : m_strings) {
            // The stated length leaves out the closing NUL and the padding.
            AppendLE(strg.m_data, uint32_t(s.size()));
            Append(strg.m_data, s.data(), s.size());
            strg.m_data.push_back(0);
            while (strg.m_data.size() % 4) strg.m_data.push_back(0);
        }
    }

    Bytes out;
    out.reserve(size_t(offset));
    Append(out, m_swappedTag ? "MROF" : "FORM", 4);
    // The size counts what follows these first 8 bytes, unless a declared value replaces it.
    AppendLE(out, m_formSize ? *m_formSize : uint32_t(offset - 8));
    for (size_t i = 0; i < m_chunks.size(); ++i) {
        Chunk& c = *m_chunks[i];
        // Works on a copy so that the chunk keeps its zero placeholders and its appended content
        // for another Build.
        Bytes data = c.m_data;
        for (const Chunk::Fixup& f : c.m_fixups) {
            uint32_t v = 0;
            switch (f.kind) {
            case Chunk::FixKind::Label: v = labelOffset(f.id); break;
            // The addition is unsigned, so a negative delta wraps round and subtracts as intended.
            case Chunk::FixKind::LabelPlus: v = labelOffset(f.id) + uint32_t(f.delta); break;
            case Chunk::FixKind::String: v = m_stringOffsets.at(size_t(f.id)); break;
            case Chunk::FixKind::Relative:
                // The part in brackets is the file offset of the field itself. A target before the
                // field gives a wrapped value that reads as negative in 32 signed bits.
                v = labelOffset(f.id) - (m_chunkOffsets[i] + 8 + uint32_t(f.at)) + uint32_t(f.delta);
                break;
            }
            std::memcpy(&data[f.at], &v, 4);
        }
        Append(out, c.m_tag.data(), 4);
        // Only the header can carry a declared size; the full content follows either way, in line
        // with the layout above.
        AppendLE(out, c.m_declaredSize ? *c.m_declaredSize : uint32_t(data.size()));
        Append(out, data.data(), data.size());
    }
    m_built = true;
    return out;
}

// Answers for the most recent Build and throws once another chunk has been added, until Build runs
// again.
uint32_t PackageWriter::OffsetOf(Label l) const
{
    if (!m_built) throw std::runtime_error("OffsetOf before Build");
    const LabelPos& p = m_labels.at(size_t(l.id));
    if (p.chunk < 0) throw std::runtime_error("label never marked");
    return m_chunkOffsets[size_t(p.chunk)] + 8 + uint32_t(p.pos);
}

// Points at the chunk's tag; the content begins 8 bytes later.
uint32_t PackageWriter::ChunkHeaderOffset(size_t index) const
{
    if (!m_built) throw std::runtime_error("ChunkHeaderOffset before Build");
    return m_chunkOffsets.at(index);
}

// Gives the offset of the characters, the same value that Str fields receive. The length word lies
// four bytes before it.
uint32_t PackageWriter::StringOffset(const std::string& text) const
{
    if (!m_built) throw std::runtime_error("StringOffset before Build");
    auto it = m_stringIndex.find(text);
    if (it == m_stringIndex.end()) throw std::runtime_error("text not in the package: " + text);
    return m_stringOffsets.at(size_t(it->second));
}

// ---------------------------------------------------------------------------
// Chunk formats

uint32_t Gen8RoomOrderOffset(int v)
{
    // The steps follow the optional fields in WriteGEN8: version 10 adds a 4-byte text reference
    // to the 100 bytes before it, 11 and 12 add 8 bytes each, 13 and 14 add 4 each, giving 104,
    // 112, 120, 124 and 128. Changing a field there means changing this table too.
    if (v < 8) return 36;
    if (v < 10) return 100;
    if (v == 10) return 104;
    if (v == 11) return 112;
    if (v == 12) return 120;
    if (v == 13) return 124;
    return 128;
}

// The bytecode version in g alone decides which fields are written. Fields it does not cover are
// dropped without an error, except for a room order below version 8.
Chunk& WriteGEN8(PackageWriter& w, const Gen8Info& g, const std::string& tag)
{
    const int v = g.bytecodeVersion;
    Chunk& c = w.AddChunk(tag);
    c.U8(g.debugFlag).U8(g.bytecodeVersion).U16(0);
    c.Str(g.fileName).Str(g.configName);
    c.U32(g.lastInstanceId).U32(g.lastTileId).U32(g.gameId);
    c.U64(g.runValues[0]);
    if (v < 8) {
        // In this layout the game name follows the count at once, leaving no room for entries, so
        // the count written is zero.
        if (!g.roomOrder.empty())
            throw std::runtime_error("GEN8 below version 8 keeps its room order over the game name; give none");
        // Only the low 32 bits of the second run value fit here; later versions store all 64.
        c.U32(uint32_t(g.runValues[1]));
        c.U32(0);                                  // room-order count at 36
        c.Str(g.gameName);
        for (uint32_t x : g.version) c.U32(x);
        return c;
    }
    c.U64(g.runValues[1]);
    c.Str(g.gameName);
    for (uint32_t x : g.version) c.U32(x);
    c.U32(g.windowWidth).U32(g.windowHeight).U32(g.infoFlags);
    // The zeros cover bytes 72 to 91, which puts the timestamp at 92 and ends the common part at
    // 100.
    c.Zeros(20).U32(g.timestamp).U32(0);
    // Each test adds to the ones before it, so a newer version has all the older fields in the
    // same order.
    if (v >= 10) c.Str(g.displayName);
    if (v >= 11) c.U64(g.unused104);
    if (v >= 12) c.U64(g.capabilities);
    if (v >= 13) c.U32(g.steamAppId);
    if (v >= 14) c.U32(g.unused124);
    // Catches a field added above without the matching change in Gen8RoomOrderOffset.
    if (c.Size() != Gen8RoomOrderOffset(v)) throw std::runtime_error("GEN8 layout mismatch");
    c.U32(uint32_t(g.roomOrder.size()));
    for (int32_t r : g.roomOrder) c.I32(r);
    return c;
}

// Writes one of two fixed blocks and then the same list of constants after either.
Chunk& WriteOPTN(PackageWriter& w, const OptionsInfo& o)
{
    Chunk& c = w.AddChunk("OPTN");
    if (o.newLayout) {
        // In this layout the numbers in value16, value36, value40 and value56 are their byte
        // positions, so adding or removing a field breaks that match.
        c.U32(0x80000000u).I32(o.layoutVersion).U32(o.flags).U32(o.flagsHigh);
        c.I32(o.value16).U32(o.windowColour).I32(o.colourDepth).I32(o.resolution).I32(o.frequency);
        c.I32(o.value36).I32(o.value40).Zeros(8).U32(o.packageOffset).I32(o.value56);
    } else {
        // Word offset of each new-layout flag bit in the old layout (-1: none).
        static const int kBitWord[26] = {0,  4,  8,  12, 16, 24, 28, 36, 52,  60,  64,  68, 72,
                                         76, 80, 88, 92, 108, 116, -1, 124, 128, 132, 136, -1, -1};
        // The old layout is 35 words, or 140 bytes. It gives each flag a whole word instead of a
        // bit. Words that neither the flags nor the values below reach, at 96, 100 and 120, stay
        // zero.
        uint32_t words[35] = {};
        // Bit 2, for example, maps to byte 8 and sets words[2] to 1. Bits marked -1, and those
        // from 26 up, have no place in this layout and are dropped.
        for (int bit = 0; bit < 26; ++bit)
            if (kBitWord[bit] >= 0 && (o.flags & (1u << bit))) words[kBitWord[bit] / 4] = 1;
        // The values go into positions the flag table leaves free, so neither overwrites the
        // other. The divisions keep the byte offsets visible.
        words[20 / 4] = uint32_t(o.value16);
        words[32 / 4] = o.windowColour;
        words[40 / 4] = uint32_t(o.colourDepth);
        words[44 / 4] = uint32_t(o.resolution);
        words[48 / 4] = uint32_t(o.frequency);
        words[56 / 4] = uint32_t(o.value36);
        words[84 / 4] = uint32_t(o.value40);
        words[104 / 4] = o.packageOffset;
        words[112 / 4] = uint32_t(o.value56);
        for (uint32_t x : words) c.U32(x);
    }
    c.U32(uint32_t(o.constants.size()));
    // Both halves are string references, so a value repeated across constants is stored once.
    for (const auto& [name, value] : o.constants) c.Str(name).Str(value);
    return c;
}

// Three parts follow one another: the reference list, a small record per page, and then all the
// images. The image labels are made with the records, because the images come later.
Chunk& WriteTXTR(PackageWriter& w, const std::vector<TexturePage>& pages)
{
    Chunk& c = w.AddChunk("TXTR");
    std::vector<Label> entries = c.List(pages.size());
    std::vector<Label> images;
    for (size_t i = 0; i < pages.size(); ++i) {
        images.push_back(w.NewLabel());
        c.Mark(entries[i]).U32(pages[i].flags).Ref(images[i]);
    }
    for (size_t i = 0; i < pages.size(); ++i) {
        // Alignment comes before the mark; reversed, the label would point at the padding instead
        // of the image.
        c.Align(4).Mark(images[i]).Raw(pages[i].image);
    }
    return c;
}

// Records are eleven 16-bit numbers, 22 bytes each, with no padding between them. The labels come
// back in record order, so that WriteSPRT, WriteBGND and WriteFONT can turn an index into a
// reference.
std::vector<Label> WriteTPAG(PackageWriter& w, const std::vector<TPageRecord>& records)
{
    Chunk& c = w.AddChunk("TPAG");
    std::vector<Label> labels = c.List(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        const TPageRecord& r = records[i];
        c.Mark(labels[i]);
        c.I16(r.srcX).I16(r.srcY).I16(r.srcW).I16(r.srcH);
        c.I16(r.dstX).I16(r.dstY).I16(r.dstW).I16(r.dstH);
        c.I16(r.fullW).I16(r.fullH).I16(r.page);
    }
    return labels;
}

// Packs one byte per pixel, row by row, into one bit per pixel with the leftmost pixel in the
// highest bit. Each row fills whole bytes: at width 10 a row takes 2 bytes, and pixel 9 is bit
// 0x40 of the second.
Bytes PackSpriteMask(const std::vector<uint8_t>& mask, int width, int height)
{
    const size_t rowBytes = size_t(std::max(width, 0) + 7) / 8;
    Bytes out(rowBytes * size_t(std::max(height, 0)), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            size_t at = size_t(y) * size_t(width) + size_t(x);
            // A mask shorter than width times height leaves the remaining pixels at 0 instead of
            // reading past its end.
            if (at < mask.size() && mask[at]) out[size_t(y) * rowBytes + size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
        }
    return out;
}

// The running key depends only on the position, not on the text, so a second pass over the result
// restores the original. The key arithmetic wraps within one byte.
void ScrambleSkeletonText(uint8_t* bytes, size_t length)
{
    uint8_t key = kSkeletonTextKeyStart;
    for (size_t i = 0; i < length; ++i) {
        bytes[i] ^= key;
        key = uint8_t(key * kSkeletonTextKeyMultiplier + kSkeletonTextKeyIncrement);
    }
}

// Fills the record so that WriteSPRT emits it through its non-zero kind path. The content is five
// 32-bit words, 20 bytes in all, followed by the two texts and the image. Anything already in
// record.extended is discarded.
void WriteSkeletonSprite(SpriteRecord& record, const std::string& json, const std::string& atlas,
                         const Bytes& pageImage, int32_t pageWidth, int32_t pageHeight)
{
    record.kind = 2;
    Bytes& out = record.extended;
    out.clear();
    AppendLE(out, uint32_t(json.size()));
    AppendLE(out, uint32_t(atlas.size()));
    AppendLE(out, uint32_t(pageImage.size()));
    AppendLE(out, uint32_t(pageWidth));
    AppendLE(out, uint32_t(pageHeight));
    // Each text is scrambled by itself, so the key starts again for the second. The length does
    // not change, which keeps the sizes written above correct. The image follows unscrambled.
    for (const std::string* text : {&json, &atlas}) {
        Bytes scrambled(text->begin(), text->end());
        ScrambleSkeletonText(scrambled.data(), scrambled.size());
        Append(out, scrambled.data(), scrambled.size());
    }
    Append(out, pageImage.data(), pageImage.size());
}

// Writes the reference list first and the records after it. tpag must come from WriteTPAG on the
// same writer. The returned labels match the sprites by index and are invalid where a sprite is
// absent.
std::vector<Label> WriteSPRT(PackageWriter& w, const std::vector<SpriteRecord>& sprites, const std::vector<Label>& tpag)
{
    Chunk& c = w.AddChunk("SPRT");
    std::vector<Label> recs(sprites.size());
    c.U32(uint32_t(sprites.size()));
    for (size_t i = 0; i < sprites.size(); ++i) {
        if (sprites[i].present) {
            recs[i] = w.NewLabel();
            c.Ref(recs[i]);
        } else {
            c.Null();
        }
    }
    for (size_t i = 0; i < sprites.size(); ++i) {
        const SpriteRecord& s = sprites[i];
        if (!s.present) continue;
        c.Mark(recs[i]);
        c.Str(s.name).I32(s.width).I32(s.height);
        c.I32(s.bboxLeft).I32(s.bboxRight).I32(s.bboxBottom).I32(s.bboxTop);
        c.U32(s.transparent).U32(s.smooth).U32(s.preload).U32(s.bboxMode).U32(s.precise);
        c.I32(s.originX).I32(s.originY);
        if (s.kind != 0) {
            // The word that holds the frame count in a plain sprite gets -1 unless a count was
            // given. The extended bytes then stand in for frames and masks.
            c.I32(s.frameCount.value_or(-1)).U32(1).I32(s.kind).U32(0).Raw(s.extended);
            c.Align(4);
            continue;
        }
        // An explicit count changes only this word; all listed frames are still written after it.
        c.I32(s.frameCount.value_or(int32_t(s.frames.size())));
        for (int f : s.frames) {
            if (f < 0) c.Null();
            else if (size_t(f) < tpag.size()) c.Ref(tpag[size_t(f)]);
            else throw std::runtime_error("sprite " + s.name + ": frame names TPAG record " + std::to_string(f) +
                                          " of " + std::to_string(tpag.size()));
        }
        c.I32(s.maskCount.value_or(int32_t(s.masks.size())));
        // Masks follow one another without padding, each taking its row bytes times the height: 16
        // x 16 pixels take 32 bytes. Only the end of the sprite is aligned, so the next record
        // starts on a multiple of four.
        for (const std::vector<uint8_t>& m : s.masks) c.Raw(PackSpriteMask(m, s.width, s.height));
        c.Align(4);
    }
    return recs;
}

std::vector<Label> WriteSOND(PackageWriter& w, const std::vector<SoundRecord>& sounds)
{
    Chunk& c = w.AddChunk("SOND");
    std::vector<Label> recs(sounds.size());
    c.U32(uint32_t(sounds.size()));
    for (size_t i = 0; i < sounds.size(); ++i) {
        // A given offset is written as a plain number and wins over present. The label then stays
        // invalid.
        if (sounds[i].recordOffset) {
            c.U32(*sounds[i].recordOffset);
        } else if (sounds[i].present) {
            recs[i] = w.NewLabel();
            c.Ref(recs[i]);
        } else {
            c.Null();
        }
    }
    for (size_t i = 0; i < sounds.size(); ++i) {
        const SoundRecord& s = sounds[i];
        // Tests the label rather than present, because a sound with a fixed offset has no record
        // of its own here.
        if (!recs[i].valid()) continue;
        c.Mark(recs[i]);
        c.Str(s.name).U32(s.kind).Str(s.extension).Str(s.file);
        c.U32(s.effects).F32(s.volume).F32(s.pan).U32(s.group).I32(s.audoIndex);
    }
    return recs;
}

Chunk& WriteAUDO(PackageWriter& w, const std::vector<Bytes>& files)
{
    Chunk& c = w.AddChunk("AUDO");
    std::vector<Label> entries = c.List(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        // Padding goes in front of the entry, so the label lands on the size word. That size
        // counts the file's bytes without padding.
        c.Align(4);
        c.Mark(entries[i]);
        c.U32(uint32_t(files[i].size())).Raw(files[i]);
    }
    return c;
}

// Each record is nothing but one string reference, four bytes long.
Chunk& WriteAGRP(PackageWriter& w, const std::vector<std::string>& names)
{
    Chunk& c = w.AddChunk("AGRP");
    std::vector<Label> recs = c.List(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        c.Mark(recs[i]);
        c.Str(names[i]);
    }
    return c;
}

std::vector<Label> WriteBGND(PackageWriter& w, const std::vector<BackgroundRecord>& backgrounds,
                             const std::vector<Label>& tpag)
{
    Chunk& c = w.AddChunk("BGND");
    std::vector<Label> recs(backgrounds.size());
    c.U32(uint32_t(backgrounds.size()));
    for (size_t i = 0; i < backgrounds.size(); ++i) {
        if (backgrounds[i].present) {
            recs[i] = w.NewLabel();
            c.Ref(recs[i]);
        } else {
            c.Null();
        }
    }
    for (size_t i = 0; i < backgrounds.size(); ++i) {
        const BackgroundRecord& b = backgrounds[i];
        if (!b.present) continue;
        c.Mark(recs[i]);
        c.Str(b.name).U32(b.transparent).U32(b.smooth).U32(b.preload);
        // A fixed offset takes precedence, then a negative entry writes 0, and otherwise the index
        // must exist in tpag.
        if (b.entryOffset) c.U32(*b.entryOffset);
        else if (b.entry < 0) c.Null();
        else if (size_t(b.entry) < tpag.size()) c.Ref(tpag[size_t(b.entry)]);
        else throw std::runtime_error("background " + b.name + ": entry names TPAG record " + std::to_string(b.entry) +
                                      " of " + std::to_string(tpag.size()));
    }
    return recs;
}

// After the reference list and the fonts, the chunk ends with a table of 256 character codes that
// belongs to all the fonts together.
std::vector<Label> WriteFONT(PackageWriter& w, const std::vector<FontRecord>& fonts, const std::vector<Label>& tpag,
                             const std::vector<uint16_t>& table)
{
    Chunk& c = w.AddChunk("FONT");
    std::vector<Label> recs(fonts.size());
    c.U32(uint32_t(fonts.size()));
    for (size_t i = 0; i < fonts.size(); ++i) {
        if (fonts[i].present) {
            recs[i] = w.NewLabel();
            c.Ref(recs[i]);
        } else {
            c.Null();
        }
    }
    for (size_t i = 0; i < fonts.size(); ++i) {
        const FontRecord& f = fonts[i];
        if (!f.present) continue;
        c.Mark(recs[i]);
        c.Str(f.name).Str(f.face).I32(f.points).U32(f.bold).U32(f.italic);
        // Zero stays zero and other levels move up by one. The result shares a word with two more
        // fields: first 32, charset 0 and antialias 1 give 0x02000020. Each part is masked so that
        // a large value cannot spill into its neighbour.
        const uint32_t aa = f.antialias ? f.antialias + 1 : 0;
        c.U32((f.first & 0xFFFFu) | ((f.charset & 0xFFu) << 16) | ((aa & 0xFFu) << 24));
        c.I32(f.last);
        if (f.entry < 0) c.Null();
        else if (size_t(f.entry) < tpag.size()) c.Ref(tpag[size_t(f.entry)]);
        else throw std::runtime_error("font " + f.name + ": entry names TPAG record " + std::to_string(f.entry) +
                                      " of " + std::to_string(tpag.size()));
        c.F32(f.xscale).F32(f.yscale);
        // The glyph list sits inside the font's record, with the glyphs directly behind it. Each
        // glyph varies in length with its kerning pairs, so readers need the references to find
        // the next.
        std::vector<Label> glyphs = c.List(f.glyphs.size());
        for (size_t g = 0; g < f.glyphs.size(); ++g) {
            const FontGlyph& gl = f.glyphs[g];
            c.Mark(glyphs[g]);
            c.U16(gl.character).I16(gl.x).I16(gl.y).I16(gl.width).I16(gl.height).I16(gl.shift).I16(gl.offset);
            c.U16(uint16_t(gl.kerning.size()));
            for (const auto& [other, amount] : gl.kerning) c.U16(other).I16(amount);
        }
    }
    // Entries missing from the given table fall back to the character itself below 128 and to a
    // question mark above: 65 stays 65, while 200 becomes 63.
    for (int i = 0; i < 256; ++i)
        c.U16(size_t(i) < table.size() ? table[size_t(i)] : uint16_t(i < 128 ? i : '?'));
    return recs;
}

// Returns a label for the first bytecode byte of every unit, so that variables and functions can
// point into the code. From version 15 on, the entries come first and the bytecode after all of
// them.
std::vector<Label> WriteCODE(PackageWriter& w, const std::vector<CodeUnit>& units, int v)
{
    Chunk& c = w.AddChunk("CODE");
    std::vector<Label> entries = c.List(units.size());
    std::vector<Label> code(units.size());
    if (v < 15) {
        for (size_t i = 0; i < units.size(); ++i) {
            c.Mark(entries[i]).Str(units[i].name).U32(uint32_t(units[i].bytecode.size()));
            // Taken after the name and length, so offsets counted from this label start at the
            // first instruction byte.
            code[i] = c.Here();
            c.Raw(units[i].bytecode);
        }
        return code;
    }
    // Labels for units with their own bytecode are made in a separate pass, because a unit may be
    // listed before the one that owns its code.
    for (size_t i = 0; i < units.size(); ++i) {
        if (units[i].owner < 0) code[i] = w.NewLabel();
    }
    for (size_t i = 0; i < units.size(); ++i) {
        const CodeUnit& u = units[i];
        if (u.owner >= 0) {
            // Sharing is one level deep: an owner that itself borrows code is refused, since its
            // label might not exist yet.
            if (size_t(u.owner) >= units.size() || units[size_t(u.owner)].owner >= 0)
                throw std::runtime_error("code unit " + u.name + ": owner must be a unit with its own bytecode");
            code[i] = code[size_t(u.owner)];
        }
        const Bytes& bc = u.owner >= 0 ? units[size_t(u.owner)].bytecode : u.bytecode;
        // A sharing unit runs from its start offset to the end of the owner's code: with 100 bytes
        // and a start of 40 its length is 60. The subtraction presumes a start within those bytes.
        uint32_t length = u.owner >= 0 ? uint32_t(bc.size()) - u.startOffset : uint32_t(bc.size());
        c.Mark(entries[i]).Str(u.name).U32(length).U16(u.locals).U16(u.arguments);
        // The position of the code is stored as a distance from this field, unlike the absolute
        // references in other chunks.
        c.RelRef(code[i]);
        c.U32(u.owner >= 0 ? u.startOffset : 0);
    }
    // Only owners are written. Sharing units hold the same label, and marking it a second time
    // would throw.
    for (size_t i = 0; i < units.size(); ++i) {
        if (units[i].owner >= 0) continue;
        c.Mark(code[i]).Raw(units[i].bytecode);
    }
    return code;
}

// Writes two words, the count and the file offset of the first use. Without a unit the offset is
// 0, while the count is still written as given.
static void WriteOccurrence(Chunk& c, uint32_t count, const Occurrence& first, const std::vector<Label>& code)
{
    if (first.unit < 0) {
        c.U32(count).U32(0);
        return;
    }
    if (size_t(first.unit) >= code.size()) throw std::runtime_error("occurrence names a code unit that does not exist");
    c.U32(count).RefPlus(code[size_t(first.unit)], int32_t(first.offset));
}

// The chunk has no entry count, so a reader has to work it out from the chunk size: entries take
// 20 bytes after a 12-byte header from version 15 on, and 12 bytes with no header before.
Chunk& WriteVARI(PackageWriter& w, const VariableHeader& h, const std::vector<VariableEntry>& vars,
                 const std::vector<Label>& code, int v)
{
    Chunk& c = w.AddChunk("VARI");
    if (v >= 15) c.I32(h.globals).I32(h.instances).I32(h.locals);
    for (const VariableEntry& e : vars) {
        c.Str(e.name);
        if (v >= 15) c.I32(e.slot).I32(e.scope);
        WriteOccurrence(c, e.occurrences, e.first, code);
    }
    return c;
}

// Below version 15 the chunk is a bare run of entries with no count, and the locals are left out.
Chunk& WriteFUNC(PackageWriter& w, const std::vector<FunctionEntry>& funcs, const std::vector<CodeLocals>& locals,
                 const std::vector<Label>& code, int v)
{
    Chunk& c = w.AddChunk("FUNC");
    if (v >= 15) c.U32(uint32_t(funcs.size()));
    for (const FunctionEntry& f : funcs) {
        c.Str(f.name);
        WriteOccurrence(c, f.occurrences, f.first, code);
    }
    if (v >= 15) {
        c.U32(uint32_t(locals.size()));
        for (const CodeLocals& l : locals) {
            // The number of locals comes before the name of their code entry, the reverse of the
            // usual order here.
            c.U32(uint32_t(l.locals.size())).Str(l.codeName);
            for (const auto& [slot, name] : l.locals) c.I32(slot).Str(name);
        }
    }
    return c;
}

// Each object nests three more lists: event types, events within a type, and actions within an
// event. Every level writes its references first and then its entries in order.
Chunk& WriteOBJT(PackageWriter& w, const std::vector<ObjectInfo>& objects, int v)
{
    Chunk& c = w.AddChunk("OBJT");
    c.U32(uint32_t(objects.size()));
    std::vector<Label> recs;
    for (const ObjectInfo& o : objects) {
        // An absent object still gets a label slot, an invalid one, so recs and objects keep
        // matching indexes.
        recs.push_back(o.present ? w.NewLabel() : Label{});
        if (o.present) c.Ref(recs.back());
        else c.Null();
    }
    for (size_t i = 0; i < objects.size(); ++i) {
        const ObjectInfo& o = objects[i];
        if (!o.present) continue;
        c.Mark(recs[i]);
        c.Str(o.name).U32(o.sprite).U32(o.visible).U32(o.solid).I32(o.depth).U32(o.persistent);
        c.I32(o.parent).I32(o.mask);
        if (v > 5) {
            c.U32(o.physics).U32(o.sensor).I32(o.shape).F32(o.density).F32(o.restitution).I32(o.group);
            // The number of points is written before the fields added in version 9, but the points
            // themselves follow those fields. Keep that split when adding to this block.
            c.F32(o.linearDamping).F32(o.angularDamping).U32(uint32_t(o.points.size()));
            if (v >= 9) c.F32(o.friction).U32(o.awake).U32(o.kinematic);
            for (const auto& [px, py] : o.points) c.F32(px).F32(py);
        }
        // All twelve types are written for every object; a type without events becomes an empty
        // list of one zero word.
        std::vector<Label> types = c.List(12);
        for (int t = 0; t < 12; ++t) {
            c.Mark(types[size_t(t)]);
            std::vector<Label> evs = c.List(o.events[t].size());
            for (size_t e = 0; e < o.events[t].size(); ++e) {
                const ObjectEvent& ev = o.events[t][e];
                c.Mark(evs[e]);
                c.I32(ev.number);
                // Every action record of an event is the same and carries the same code index;
                // actionCount only sets how many there are.
                std::vector<Label> actions = c.List(size_t(ev.actionCount));
                for (Label a : actions) {
                    c.Mark(a);
                    // An action record: kind words, then the code index at byte 32.
                    for (int k = 0; k < 8; ++k) c.U32(k == 1 ? 7u : 0u);
                    c.I32(ev.codeIndex);
                    c.U32(0).U32(0);
                }
            }
        }
    }
    return c;
}

namespace {

// The record list of a resource chunk: the count, then a reference per
// present record (0 for an absent one).
template <class Record>
std::vector<Label> RecordList(PackageWriter& w, Chunk& c, const std::vector<Record>& records)
{
    // Absent records leave an invalid label at their index. The caller must mark every valid one
    // later, and skips the absent by the same present test.
    std::vector<Label> recs(records.size());
    c.U32(uint32_t(records.size()));
    for (size_t i = 0; i < records.size(); ++i) {
        if (records[i].present) {
            recs[i] = w.NewLabel();
            c.Ref(recs[i]);
        } else {
            c.Null();
        }
    }
    return recs;
}

} // namespace

// Each timeline holds a table of time and reference pairs, followed by the action lists those
// references point to.
std::vector<Label> WriteTMLN(PackageWriter& w, const std::vector<TimelineRecord>& timelines)
{
    Chunk& c = w.AddChunk("TMLN");
    std::vector<Label> recs = RecordList(w, c, timelines);
    for (size_t i = 0; i < timelines.size(); ++i) {
        const TimelineRecord& t = timelines[i];
        if (!t.present) continue;
        c.Mark(recs[i]);
        c.Str(t.name).U32(t.momentCount ? *t.momentCount : uint32_t(t.moments.size()));
        std::vector<Label> events;
        for (const TimelineMoment& m : t.moments) {
            // Keeps one slot per moment, so the second loop can match labels to moments by index.
            // Moments without code get an invalid label and a 0 in the table.
            events.push_back(m.codeIndex >= 0 ? w.NewLabel() : Label{});
            c.I32(m.time);
            if (m.codeIndex >= 0) c.Ref(events.back());
            else c.Null();
        }
        for (size_t k = 0; k < t.moments.size(); ++k) {
            if (!events[k].valid()) continue;
            // The moment's action list: one action, its code index at byte 32.
            c.Mark(events[k]);
            // A list of one entry, followed by its record of eleven words, 44 bytes.
            std::vector<Label> actions = c.List(1);
            c.Mark(actions[0]);
            for (int word = 0; word < 8; ++word) c.U32(word == 1 ? 7u : 0u);
            c.I32(t.moments[k].codeIndex);
            c.U32(0).U32(0);
        }
    }
    return recs;
}

namespace {

// Keeps an empty text out of the string table and writes 0 instead, so in this format "empty" and
// "not given" look the same.
Chunk& TextOrNull(Chunk& c, const std::string& text)
{
    return text.empty() ? c.Null() : c.Str(text);
}

} // namespace

// The file and function lists are written in place within their parent's record, right behind its
// fixed fields, and each then has its entries after it.
std::vector<Label> WriteEXTN(PackageWriter& w, const std::vector<ExtensionPackageRecord>& packages)
{
    Chunk& c = w.AddChunk("EXTN");
    std::vector<Label> recs = RecordList(w, c, packages);
    for (size_t i = 0; i < packages.size(); ++i) {
        const ExtensionPackageRecord& p = packages[i];
        if (!p.present) continue;
        c.Mark(recs[i]);
        // The innermost call runs first, so the order in the file is name, second, third.
        TextOrNull(TextOrNull(TextOrNull(c, p.name), p.second), p.third);
        std::vector<Label> files = RecordList(w, c, p.files);
        for (size_t f = 0; f < p.files.size(); ++f) {
            const ExtensionFileRecord& file = p.files[f];
            if (!file.present) continue;
            c.Mark(files[f]);
            TextOrNull(TextOrNull(TextOrNull(c, file.name), file.finalName), file.initName).U32(file.kind);
            std::vector<Label> functions = RecordList(w, c, file.functions);
            for (size_t k = 0; k < file.functions.size(); ++k) {
                const ExtensionFunctionRecord& fn = file.functions[k];
                if (!fn.present) continue;
                c.Mark(functions[k]);
                TextOrNull(c, fn.name).U32(fn.id).U32(fn.callKind).U32(fn.returnType);
                // A declared argument count replaces only this word; the listed types are all
                // written.
                TextOrNull(c, fn.externalName).U32(fn.argCount ? *fn.argCount : uint32_t(fn.argTypes.size()));
                for (uint32_t t : fn.argTypes) c.U32(t);
            }
        }
    }
    return recs;
}

std::vector<Label> WritePATH(PackageWriter& w, const std::vector<PathRecord>& paths)
{
    Chunk& c = w.AddChunk("PATH");
    std::vector<Label> recs = RecordList(w, c, paths);
    for (size_t i = 0; i < paths.size(); ++i) {
        const PathRecord& p = paths[i];
        if (!p.present) continue;
        c.Mark(recs[i]);
        c.Str(p.name).U32(p.kind).U32(p.closed).U32(p.precision);
        // The points follow directly, 12 bytes each. A declared count can differ from the number
        // written.
        c.U32(p.pointCount ? *p.pointCount : uint32_t(p.points.size()));
        for (const PathControlPoint& pt : p.points) c.F32(pt.x).F32(pt.y).F32(pt.speed);
    }
    return recs;
}

// Blob contents are held back until all shader records are done, so the records stay together at
// the front of the chunk.
std::vector<Label> WriteSHDR(PackageWriter& w, const std::vector<ShaderRecord>& shaders)
{
    Chunk& c = w.AddChunk("SHDR");
    std::vector<Label> recs = RecordList(w, c, shaders);
    // The pointers refer into the caller's shaders, which do not change during this call, so large
    // blobs are not copied here.
    std::vector<std::pair<Label, const Bytes*>> blobs;
    for (size_t i = 0; i < shaders.size(); ++i) {
        const ShaderRecord& s = shaders[i];
        if (!s.present) continue;
        c.Mark(recs[i]);
        // The top bit of the kind word tells a reader that the extended fields follow the
        // attributes.
        c.Str(s.name).U32(s.kind | (s.extended ? 0x80000000u : 0u));
        for (const std::optional<std::string>& text : s.sources) {
            if (text) c.Str(*text);
            else c.Null();
        }
        c.U32(s.attributeCount ? *s.attributeCount : uint32_t(s.attributes.size()));
        for (const std::string& a : s.attributes) c.Str(a);
        if (!s.extended) continue;
        c.U32(s.version);
        // Writes two words per blob, a reference and a size. An empty blob gets 0 for both; for
        // blobs 4 and 5 the second word is 0 even when there is content.
        auto blob = [&](int b, bool sized) {
            if (s.blobs[b].empty()) {
                c.Null();
            } else {
                Label l = w.NewLabel();
                blobs.emplace_back(l, &s.blobs[b]);
                c.Ref(l);
            }
            c.U32(sized ? uint32_t(s.blobs[b].size()) : 0);
        };
        // The fields add up with the version: 0 writes no blobs, 1 writes the first four, and 2 or
        // more writes all six.
        if (s.version >= 1)
            for (int b = 0; b < 4; ++b) blob(b, true);
        if (s.version >= 2)
            for (int b = 4; b < 6; ++b) blob(b, false);
    }
    for (const auto& [label, bytes] : blobs) {
        // Blobs are written back to back without padding, in the order their references were made.
        c.Mark(label);
        c.Raw(*bytes);
    }
    return recs;
}

// Reads in binary mode so that no byte is translated. An empty file gives an empty result, not an
// error.
Bytes ReadFileBytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Replaces an existing file. The stream is tested twice, once for opening and once after the write
// call, and either failure throws with the path.
void WriteFileBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot write " + path);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!f) throw std::runtime_error("cannot write " + path);
}

} // namespace pkgw
