// The package writer: builds game packages ("FORM" blocks of typed chunks) in
// memory. Every test package, and Fennick's own, is made with it.
//
// A package is built chunk by chunk in the order the chunks are added. Inside
// a chunk, data is appended with the typed writers; places that must hold the
// absolute offset of something (a record, a list entry, a text) are written as
// references to labels or to texts, and are resolved when the package is
// built, so records can be laid out in any order without offset arithmetic.
//
//     pkgw::PackageWriter w;
//     pkgw::Gen8Info gen;  gen.gameName = "Fennick";
//     pkgw::WriteGEN8(w, gen);
//     pkgw::Chunk& sprt = w.AddChunk("SPRT");
//     std::vector<pkgw::Label> recs = sprt.List(2);   // count + 2 offsets
//     sprt.Mark(recs[0]);  sprt.Str("spr_card");  sprt.U32(64);  ...
//     sprt.Mark(recs[1]);  ...
//     w.AddStrings();                                // the STRG chunk goes here
//     std::vector<uint8_t> bytes = w.Build();
//
// Texts written with Str() are string references: the offset of the first
// character of a length-prefixed, NUL-terminated text in the STRG chunk.
// Identical texts share one entry. When AddStrings() is never called and texts
// are used, STRG is appended after the last chunk.
//
// Deliberately broken packages for tests: a chunk may declare a size other
// than its length (Chunk::DeclareSize), the FORM size may be overridden
// (PackageWriter::SetFormSize), and the built bytes can be edited afterwards at
// offsets found through OffsetOf(), ChunkDataOffset() and StringOffset().
//
// Errors in the description (a label never marked, a bad tag) throw
// std::runtime_error from Build().
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pkgw {

using Bytes = std::vector<uint8_t>;

// A position inside some chunk, bound with Chunk::Mark; resolved to an
// absolute package offset by Build().
struct Label {
    int id = -1;
    bool valid() const { return id >= 0; }
};

class PackageWriter;

class Chunk {
public:
    const std::string& Tag() const { return m_tag; }
    size_t Size() const { return m_data.size(); }
    const Bytes& Data() const { return m_data; }

    Chunk& U8(uint8_t v);
    Chunk& U16(uint16_t v);
    Chunk& I16(int16_t v) { return U16(uint16_t(v)); }
    Chunk& U32(uint32_t v);
    Chunk& I32(int32_t v) { return U32(uint32_t(v)); }
    Chunk& U64(uint64_t v);
    Chunk& F32(float v);
    Chunk& F64(double v);
    Chunk& Raw(const void* data, size_t n);
    Chunk& Raw(const Bytes& b) { return Raw(b.data(), b.size()); }
    Chunk& Zeros(size_t n);
    Chunk& Align(size_t n);          // pads with zero bytes to a multiple of n (within the chunk)

    Chunk& Str(const std::string& text);   // 32-bit string reference
    Chunk& Ref(Label l);                   // 32-bit absolute offset of l
    Chunk& RefPlus(Label l, int32_t delta);// offset of l plus delta
    Chunk& Null() { return U32(0); }       // an absent reference

    // Writes the 32-bit distance from the current position to l (l minus here),
    // as bytecode-relative fields need.
    Chunk& RelRef(Label l, int32_t bias = 0);

    // Binds l to the current position in this chunk.
    Chunk& Mark(Label l);
    // A fresh label bound to the current position.
    Label Here();

    // A list: the count, then one reference per entry to a fresh label. The
    // caller marks each label where its record starts.
    std::vector<Label> List(size_t count);
    // A list of references to labels the caller already has.
    Chunk& ListOf(const std::vector<Label>& entries);

    void PatchU32(size_t at, uint32_t v);
    size_t Pos() const { return m_data.size(); }

    // Broken packages: the size written in the chunk header instead of the real one.
    void DeclareSize(uint32_t size) { m_declaredSize = size; }

private:
    friend class PackageWriter;
    Chunk(PackageWriter* owner, std::string tag) : m_owner(owner), m_tag(std::move(tag)) {}

    enum class FixKind { Label, LabelPlus, String, Relative };
    struct Fixup {
        size_t at;
        FixKind kind;
        int id;          // label id or string index
        int32_t delta;
    };

    PackageWriter* m_owner;
    std::string m_tag;
    Bytes m_data;
    std::vector<Fixup> m_fixups;
    std::optional<uint32_t> m_declaredSize;
};

class PackageWriter {
public:
    PackageWriter();
    ~PackageWriter();
    PackageWriter(const PackageWriter&) = delete;
    PackageWriter& operator=(const PackageWriter&) = delete;

    // Appends a chunk; the tag must be four ASCII characters. The reference
    // stays valid for the writer's life.
    Chunk& AddChunk(const std::string& tag);
    // Places the STRG chunk at this point of the chunk order.
    void AddStrings();
    // A chunk holding only an empty list (count 0), as resource chunks without
    // resources are written.
    Chunk& AddEmptyList(const std::string& tag);

    Label NewLabel();
    // Registers a text in STRG without writing a reference to it (returns its index).
    int Intern(const std::string& text);

    // Broken packages: the value written after "FORM" instead of the real size.
    void SetFormSize(uint32_t size) { m_formSize = size; }
    // Broken packages: write "FORM" in the opposite byte order ("MROF").
    void SetSwappedTag(bool swapped) { m_swappedTag = swapped; }

    Bytes Build();

    // After Build(): absolute offsets of a label, of a chunk's header and data
    // (by order of addition), and of a text's first character.
    uint32_t OffsetOf(Label l) const;
    uint32_t ChunkHeaderOffset(size_t index) const;
    uint32_t ChunkDataOffset(size_t index) const { return ChunkHeaderOffset(index) + 8; }
    uint32_t StringOffset(const std::string& text) const;
    size_t ChunkCount() const { return m_chunks.size(); }
    // The first chunk with this tag, or null.
    Chunk* FindChunk(const std::string& tag);
    // The chunk added last (throws when there is none).
    Chunk& LastChunk();
    int ChunkIndex(const std::string& tag) const;

private:
    friend class Chunk;
    struct LabelPos {
        int chunk = -1;
        size_t pos = 0;
    };

    std::vector<Chunk*> m_chunks;
    std::vector<LabelPos> m_labels;
    std::vector<std::string> m_strings;
    std::map<std::string, int> m_stringIndex;
    int m_stringsChunk = -1;
    std::optional<uint32_t> m_formSize;
    bool m_swappedTag = false;

    // Results of the last Build().
    std::vector<uint32_t> m_chunkOffsets;
    std::vector<uint32_t> m_stringOffsets;
    bool m_built = false;
};

// ---------------------------------------------------------------------------
// Chunks the runner's container reads.

// The general settings (GEN8). Fields past what bytecodeVersion allows are not
// written (window size from 8, display name from 10, capabilities from 12,
// Steam id from 13, the room order after its version-dependent place).
struct Gen8Info {
    uint8_t debugFlag = 0;
    uint8_t bytecodeVersion = 15;
    std::string fileName = "game";
    std::string configName = "Default";
    uint32_t lastInstanceId = 100000;
    uint32_t lastTileId = 10000000;
    uint32_t gameId = 0;
    uint64_t runValues[2] = {0, 0};
    std::string gameName = "game";
    uint32_t version[4] = {1, 0, 0, 0};
    uint32_t windowWidth = 1024;
    uint32_t windowHeight = 768;
    uint32_t infoFlags = 0;
    uint32_t timestamp = 0;
    std::string displayName = "game";
    uint64_t unused104 = 0;
    uint64_t capabilities = ~0ull;
    uint32_t steamAppId = 0;
    uint32_t unused124 = 0;
    std::vector<int32_t> roomOrder;
};
// Writes GEN8 (or GEN7/GENL with the given tag). Versions below 8 keep the
// room-order count at offset 36, which overlaps the second run value; a room
// order there must be empty.
Chunk& WriteGEN8(PackageWriter& w, const Gen8Info& g, const std::string& tag = "GEN8");
// Offset of the room-order count inside GEN8 for a bytecode version.
uint32_t Gen8RoomOrderOffset(int version);

// Game options (OPTN). flags uses the new layout's bit numbers; the old
// layout writes each of those bits as its own 32-bit word.
struct OptionsInfo {
    bool newLayout = true;
    int32_t layoutVersion = 2;       // new layout only
    uint32_t flags = (1u << 4) | (1u << 9) | (1u << 10) | (1u << 11) | (1u << 12) | (1u << 13) |
                     (1u << 14) | (1u << 16) | (1u << 18);
    uint32_t flagsHigh = 0;
    int32_t value16 = 100;
    uint32_t windowColour = 0xFFFFFF;
    int32_t colourDepth = 0;
    int32_t resolution = 0;
    int32_t frequency = 0;
    int32_t value36 = 0;
    int32_t value40 = 0;
    uint32_t packageOffset = 0;
    int32_t value56 = 255;
    std::vector<std::pair<std::string, std::string>> constants;
};
Chunk& WriteOPTN(PackageWriter& w, const OptionsInfo& o);

// Texture pages (TXTR): one entry per page, the image stored in the chunk.
struct TexturePage {
    uint32_t flags = 0;
    Bytes image;          // PNG file or "RAW " block
};
Chunk& WriteTXTR(PackageWriter& w, const std::vector<TexturePage>& pages);

// Texture-page entries (TPAG), 22 bytes each. Returns the labels of the
// records so that sprites, backgrounds and fonts can refer to them.
struct TPageRecord {
    int16_t srcX = 0, srcY = 0, srcW = 0, srcH = 0;
    int16_t dstX = 0, dstY = 0, dstW = 0, dstH = 0;
    int16_t fullW = 0, fullH = 0;
    int16_t page = 0;     // index of the TXTR entry
};
std::vector<Label> WriteTPAG(PackageWriter& w, const std::vector<TPageRecord>& records);

// Sprites (SPRT). A record's frames name TPAG records by index into the
// labels WriteTPAG returned; -1 writes a frame offset of 0 (a frame without
// an entry). Masks are given one byte per pixel (non-zero solid) and packed
// as the record stores them: rows of (width + 7) / 8 bytes, the leftmost
// pixel in bit 7. frameCount and maskCount, when set, are written instead of
// the real counts (broken packages); kind 1 or 2 writes an extended record
// (frame count -1, version 1, the kind, 0) followed by `extended`.
struct SpriteRecord {
    bool present = true;              // false writes a record offset of 0
    std::string name;
    int32_t width = 1, height = 1;
    int32_t bboxLeft = 0, bboxRight = 0, bboxBottom = 0, bboxTop = 0;
    bool transparent = false, smooth = false, preload = false, precise = false;
    uint32_t bboxMode = 0;
    int32_t originX = 0, originY = 0;
    std::vector<int> frames;
    std::vector<std::vector<uint8_t>> masks;
    std::optional<int32_t> frameCount;
    std::optional<int32_t> maskCount;
    int32_t kind = 0;
    Bytes extended;
};
// A skeleton sprite (kind 2): the record's extended data is the JSON text
// length, the atlas text length, the page image length, the page width and
// height, then the JSON text, the atlas text and the PNG page image. The two
// texts are scrambled with the running key below (the runner's loader
// restores them): every byte is exclusive-or'ed with the key, which starts
// at kSkeletonTextKeyStart for each text and becomes
// (key * kSkeletonTextKeyMultiplier + kSkeletonTextKeyIncrement) mod 256
// after every byte. Scrambling twice gives the text back.
constexpr uint8_t kSkeletonTextKeyStart = 0x9E;
constexpr uint8_t kSkeletonTextKeyMultiplier = 5;
constexpr uint8_t kSkeletonTextKeyIncrement = 0x3B;
void ScrambleSkeletonText(uint8_t* bytes, size_t length);
// Sets the record's kind to 2 and its extended data.
void WriteSkeletonSprite(SpriteRecord& record, const std::string& json, const std::string& atlas,
                         const Bytes& pageImage, int32_t pageWidth, int32_t pageHeight);
// Packs one byte per pixel into mask rows as SPRT stores them.
Bytes PackSpriteMask(const std::vector<uint8_t>& mask, int width, int height);
// Returns the labels of the records (invalid for absent ones).
std::vector<Label> WriteSPRT(PackageWriter& w, const std::vector<SpriteRecord>& sprites,
                             const std::vector<Label>& tpag);

// Fonts (FONT). Glyphs are written in the order given; the loader wants them
// in ascending character order. `table` is the 256-entry character table that
// ends the chunk (empty: 0..127 for themselves and '?' above).
struct FontGlyph {
    uint16_t character = 0;
    int16_t x = 0, y = 0, width = 0, height = 0, shift = 0, offset = 0;
    std::vector<std::pair<uint16_t, int16_t>> kerning;
};
struct FontRecord {
    bool present = true;              // false writes a record offset of 0
    std::string name;
    std::string face;
    int32_t points = 12;
    bool bold = false, italic = false;
    uint32_t first = 32, charset = 0, antialias = 0;   // antialias is stored + 1 when not 0
    int32_t last = 127;
    int entry = -1;                   // TPAG record index, -1 for none
    float xscale = 1.0f, yscale = 1.0f;
    std::vector<FontGlyph> glyphs;
};
// Returns the labels of the records (invalid for absent ones).
std::vector<Label> WriteFONT(PackageWriter& w, const std::vector<FontRecord>& fonts, const std::vector<Label>& tpag,
                             const std::vector<uint16_t>& table = {});
// Backgrounds (BGND): 20-byte records (name, transparent, smooth, preload,
// TPAG entry). `entry` names a TPAG record by index into the labels WriteTPAG
// returned; -1 writes an entry offset of 0. entryOffset, when set, is written
// in place of the entry's offset (broken packages).
struct BackgroundRecord {
    bool present = true;              // false writes a record offset of 0
    std::string name;
    bool transparent = false, smooth = false, preload = false;
    int entry = -1;
    std::optional<uint32_t> entryOffset;
};
// Returns the labels of the records (invalid for absent ones).
std::vector<Label> WriteBGND(PackageWriter& w, const std::vector<BackgroundRecord>& backgrounds,
                             const std::vector<Label>& tpag);

// Sounds (SOND): 36-byte records (name, kind, extension, file name, effects,
// volume, pan, audio group, AUDO entry index or -1). Kinds: 0 a plain wave,
// 100 streamed from its own file, 102 compressed Ogg in memory, 103 Ogg
// decoded whole at start-up. A missing slot (present = false) writes a zero
// offset; recordOffset, when set, is written in its place (broken packages).
struct SoundRecord {
    bool present = true;
    std::string name;
    uint32_t kind = 0;
    std::string extension = ".wav";
    std::string file;
    uint32_t effects = 0;
    float volume = 1.0f;
    float pan = 0.0f;
    uint32_t group = 0;
    int32_t audoIndex = -1;
    std::optional<uint32_t> recordOffset;
};
// Returns the labels of the records (invalid for absent ones).
std::vector<Label> WriteSOND(PackageWriter& w, const std::vector<SoundRecord>& sounds);
// Embedded sound files (AUDO): a list of entries {u32 size, the file's bytes}.
Chunk& WriteAUDO(PackageWriter& w, const std::vector<Bytes>& files);
// Audio groups (AGRP): one record per group holding its name.
Chunk& WriteAGRP(PackageWriter& w, const std::vector<std::string>& names);

// Bytecode units (CODE). For version 15 and later each entry points at its
// bytecode, which is stored after the entries; `owner` >= 0 makes the unit
// start `startOffset` bytes into the bytecode of unit `owner`.
struct CodeUnit {
    std::string name;
    Bytes bytecode;
    uint16_t locals = 0;
    uint16_t arguments = 0;
    int owner = -1;
    uint32_t startOffset = 0;
};
// Returns the labels of each unit's bytecode start, for occurrence chains.
std::vector<Label> WriteCODE(PackageWriter& w, const std::vector<CodeUnit>& units, int bytecodeVersion);

// An occurrence chain: the first occurrence as (code unit, byte offset inside
// its bytecode). The bytecode must already hold the distances to the next
// occurrences in the operand words; the chunk only names the first.
struct Occurrence {
    int unit = -1;          // -1 with count 0: no occurrence
    uint32_t offset = 0;
};
struct VariableEntry {
    std::string name;
    int32_t slot = 0;       // v >= 15
    int32_t scope = -1;     // v >= 15: -6 builtin, -5 global, -1 instance, other local
    uint32_t occurrences = 0;
    Occurrence first;
};
struct VariableHeader {
    int32_t globals = 0, instances = 0, locals = 0;
};
Chunk& WriteVARI(PackageWriter& w, const VariableHeader& header, const std::vector<VariableEntry>& vars,
                 const std::vector<Label>& code, int bytecodeVersion);

struct FunctionEntry {
    std::string name;
    uint32_t occurrences = 0;
    Occurrence first;
};
struct CodeLocals {
    std::string codeName;
    std::vector<std::pair<int32_t, std::string>> locals;   // slot, name
};
Chunk& WriteFUNC(PackageWriter& w, const std::vector<FunctionEntry>& funcs, const std::vector<CodeLocals>& locals,
                 const std::vector<Label>& code, int bytecodeVersion);

// Objects (OBJT). Every event gets one action record whose word at byte 32 is
// the event's code index. A missing entry (present = false) writes a zero
// offset. Physics fields are written for bytecode version > 5 (friction,
// awake and kinematic from 9).
struct ObjectEvent {
    int32_t number = 0;
    int32_t codeIndex = 0;
    int actionCount = 1;     // 0 writes an empty action list
};
struct ObjectInfo {
    bool present = true;
    std::string name;
    uint32_t sprite = uint32_t(-1);
    bool visible = true, solid = false, persistent = false;
    int32_t depth = 0;
    int32_t parent = -1;
    int32_t mask = -1;
    bool physics = false, sensor = false;
    int32_t shape = 1;
    float density = 0.5f, restitution = 0.1f;
    int32_t group = 0;
    float linearDamping = 0.1f, angularDamping = 0.1f;
    float friction = 0.2f;
    bool awake = true, kinematic = false;
    std::vector<std::pair<float, float>> points;
    std::vector<ObjectEvent> events[12];   // by event type
};
Chunk& WriteOBJT(PackageWriter& w, const std::vector<ObjectInfo>& objects, int bytecodeVersion);

// Timelines (TMLN). Each moment is written as (time, offset of an action
// list of one action whose word at byte 32 is the code index); a moment
// without code (codeIndex < 0) writes an offset of 0. Times are written as
// given, in the order given (tests write them out of order on purpose).
struct TimelineMoment {
    int32_t time = 0;
    int32_t codeIndex = -1;
};
struct TimelineRecord {
    bool present = true;              // false writes a record offset of 0
    std::string name;
    std::vector<TimelineMoment> moments;
    std::optional<uint32_t> momentCount;   // written in place of the real count
};
// Returns the labels of the records (invalid for absent ones).
std::vector<Label> WriteTMLN(PackageWriter& w, const std::vector<TimelineRecord>& timelines);

// Extension packages (EXTN): a list of packages {name, two more texts, a
// list of files}; a file {name, finalisation and initialisation function
// names, kind (1 shared library, 4 registered only), a list of functions};
// a function {name, id, call kind (12: stdcall), return type (1 string),
// external name, argument count, argument types (1 string)}. Empty texts
// and absent records are written as offset 0.
struct ExtensionFunctionRecord {
    bool present = true;
    std::string name;
    uint32_t id = 0;
    uint32_t callKind = 11;
    uint32_t returnType = 2;
    std::string externalName;
    std::vector<uint32_t> argTypes;
    std::optional<uint32_t> argCount;   // written in place of the real count
};
struct ExtensionFileRecord {
    bool present = true;
    std::string name, finalName, initName;
    uint32_t kind = 1;
    std::vector<ExtensionFunctionRecord> functions;
};
struct ExtensionPackageRecord {
    bool present = true;
    std::string name, second, third;
    std::vector<ExtensionFileRecord> files;
};
// Returns the labels of the package records (invalid for absent ones).
std::vector<Label> WriteEXTN(PackageWriter& w, const std::vector<ExtensionPackageRecord>& packages);

// Paths (PATH): name, kind (1 smooth), closed, precision, then the points.
struct PathControlPoint {
    float x = 0, y = 0, speed = 100;
};
struct PathRecord {
    bool present = true;
    std::string name;
    uint32_t kind = 0;
    bool closed = true;
    uint32_t precision = 4;
    std::vector<PathControlPoint> points;
    std::optional<uint32_t> pointCount;    // written in place of the real count
};
std::vector<Label> WritePATH(PackageWriter& w, const std::vector<PathRecord>& paths);

// Shaders (SHDR): name, kind, four source pairs (vertex, fragment; pair 2 is
// the HLSL pair the runner compiles), the vertex attribute names; an extended
// entry (bit 31 of the kind) adds its version and, from version 1, blobs
// 0-3 with their sizes, from version 2 blobs 4 and 5. Absent texts and empty
// blobs are written as offset 0; blobs are laid out in the chunk after the
// entries.
struct ShaderRecord {
    bool present = true;
    std::string name;
    uint32_t kind = 2;
    std::optional<std::string> sources[8];   // pair p: [2p] vertex, [2p + 1] fragment
    std::vector<std::string> attributes;
    std::optional<uint32_t> attributeCount;  // written in place of the real count
    bool extended = false;
    uint32_t version = 2;
    Bytes blobs[6];
};
std::vector<Label> WriteSHDR(PackageWriter& w, const std::vector<ShaderRecord>& shaders);

// Helpers for hand-made bytecode: a little-endian 32-bit word appended to b.
void PutU32(Bytes& b, uint32_t v);
void SetU32(Bytes& b, size_t at, uint32_t v);
uint32_t GetU32(const Bytes& b, size_t at);

// Reads a whole file (throws std::runtime_error when it cannot).
Bytes ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const Bytes& bytes);

// Builds a package from a plain JSON description (the command-line tool's
// input). baseDir resolves relative file names. Throws std::runtime_error with
// a message naming the faulty place.
Bytes BuildFromDescription(const std::string& jsonText, const std::string& baseDir);

} // namespace pkgw
