// The plain description the command-line writer reads: a JSON object with a
// list of chunks in package order. Each chunk names its tag and its content in
// the words of the format (see README.md beside this file).
#include "PackageWriter.h"

#include <json-c/json.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <stdexcept>

namespace pkgw {

namespace {

// Holds the one reference the parser hands out and gives it back when the builder leaves, by
// return or by exception. Every pointer that Get or an array lookup returns is borrowed from this
// tree, so it must not be released on its own or used after this object is gone.
struct JsonDoc {
    json_object* root = nullptr;
    ~JsonDoc()
    {
        if (root) json_object_put(root);
    }
};

// Ends the build by throwing. The place comes first and grows with nesting, as in "chunk 2 (SPRT)
// sprite 5: 'width' must be an integer". Because it is marked noreturn, value-returning readers
// can end with a call to it.
[[noreturn]] void Fail(const std::string& where, const std::string& what)
{
    throw std::runtime_error(where + ": " + what);
}

// Returns null for a missing key and also for a key whose value is JSON null, since json-c
// represents null as a null pointer. Writing null in a description therefore selects the default,
// just like leaving the key out.
json_object* Get(json_object* o, const char* key)
{
    json_object* v = nullptr;
    return json_object_object_get_ex(o, key, &v) ? v : nullptr;
}

// Returns 64 bits so that a flag word such as "0xFFFFFFFF" arrives whole as 4294967295 before the
// caller narrows it to its field. Range is not checked here, and a real number or a boolean is
// refused rather than rounded.
int64_t Int(json_object* o, const char* key, int64_t def, const std::string& where)
{
    json_object* v = Get(o, key);
    if (!v) return def;
    if (json_object_is_type(v, json_type_int)) return json_object_get_int64(v);
    if (json_object_is_type(v, json_type_string)) {
        // Allows "0x..." for flag words.
        const char* s = json_object_get_string(v);
        // Base 0 lets the prefix choose the base: "0x10" gives 16 and "010" gives 8. The length
        // check refuses trailing characters, so "12abc" stops after 2 of 5 and falls through.
        // Exceptions from stoll are swallowed for the same reason: the error raised below names
        // the place in the description.
        try {
            size_t used = 0;
            long long x = std::stoll(s, &used, 0);
            if (used == std::string(s).size()) return x;
        } catch (...) {
        }
    }
    Fail(where, std::string("'") + key + "' must be an integer");
}

// Separate from Int because 64-bit fields may use the top bit, which a signed result could not
// carry: "0xFFFFFFFFFFFFFFFF" is accepted here, while stoll would report it as out of range.
uint64_t UInt64(json_object* o, const char* key, uint64_t def, const std::string& where)
{
    json_object* v = Get(o, key);
    if (!v) return def;
    if (json_object_is_type(v, json_type_int)) {
        int64_t s = json_object_get_int64(v);
        // A negative number keeps its bit pattern, so -1 becomes 0xFFFFFFFFFFFFFFFF; json-c's
        // unsigned getter would turn it into 0. Values above the signed maximum come out of the
        // signed getter clamped but not negative, and then take the unsigned getter, which returns
        // them in full.
        return s < 0 ? uint64_t(s) : json_object_get_uint64(v);
    }
    if (json_object_is_type(v, json_type_string)) {
        const char* s = json_object_get_string(v);
        try {
            size_t used = 0;
            unsigned long long x = std::stoull(s, &used, 0);
            if (used == std::string(s).size()) return x;
        } catch (...) {
        }
    }
    Fail(where, std::string("'") + key + "' must be an integer");
}

// Refuses other types instead of converting them, because json-c would otherwise hand back the
// JSON text of a number or list. The result is a copy, so it may outlive the parsed tree.
std::string Text(json_object* o, const char* key, const std::string& def, const std::string& where)
{
    json_object* v = Get(o, key);
    if (!v) return def;
    if (!json_object_is_type(v, json_type_string)) Fail(where, std::string("'") + key + "' must be a text");
    return json_object_get_string(v);
}

// Takes no place argument because it cannot fail: json-c converts whatever it finds. Non-zero
// numbers count as true, and so does any non-empty text, even "false".
bool Flag(json_object* o, const char* key, bool def)
{
    json_object* v = Get(o, key);
    return v ? json_object_get_boolean(v) : def;
}

// A missing list comes back as null, which callers treat as an empty one; the chunk is then still
// written, with a count of zero. Only a value of another type is an error.
json_object* Array(json_object* o, const char* key, const std::string& where)
{
    json_object* v = Get(o, key);
    if (!v) return nullptr;
    if (!json_object_is_type(v, json_type_array)) Fail(where, std::string("'") + key + "' must be a list");
    return v;
}

// White space is dropped before the digits are paired, so bytes may be grouped freely over spaces
// and lines: "0A ff" becomes the two bytes 10 and 255. Empty text gives no bytes.
Bytes Hex(const std::string& text, const std::string& where)
{
    Bytes out;
    std::string digits;
    for (char ch : text)
        if (!std::isspace(static_cast<unsigned char>(ch))) digits += ch;
    // The loop below takes two digits at a time, so "ABC" would leave C without a partner.
    if (digits.size() % 2) Fail(where, "hex text has an odd number of digits");
    for (size_t i = 0; i < digits.size(); i += 2) {
        // The return type is spelled out because the last path leaves through Fail. Both cases are
        // accepted: 'f' and 'F' each give 15.
        auto val = [&](char ch) -> int {
            if (ch >= '0' && ch <= '9') return ch - '0';
            if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
            if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
            Fail(where, "hex text has a character that is not a hex digit");
        };
        // The first digit is the high half: "4F" becomes 4 * 16 + 15 = 79.
        out.push_back(uint8_t(val(digits[i]) * 16 + val(digits[i + 1])));
    }
    return out;
}

// Bytes given inline ("hex") or by file ("file", relative to the description).
Bytes Payload(json_object* o, const std::string& baseDir, const std::string& where)
{
    // Inline hex wins when both keys are present, and with neither the result is empty rather than
    // an error. A relative file name is joined to the description's directory, so the result does
    // not depend on where the tool was started; an absolute one is used as it stands.
    if (Get(o, "hex")) return Hex(Text(o, "hex", "", where), where);
    if (Get(o, "file")) {
        std::filesystem::path p = Text(o, "file", "", where);
        if (p.is_relative()) p = std::filesystem::path(baseDir) / p;
        return ReadFileBytes(p.string());
    }
    return {};
}

// Reads its two keys straight from the variable or function entry, not from a nested object.
// Without "unit" the value stays -1, which makes WriteOccurrence put 0 in place of a code
// reference.
Occurrence ReadOccurrence(json_object* o, const std::string& where)
{
    Occurrence occ;
    occ.unit = int(Int(o, "unit", -1, where));
    occ.offset = uint32_t(Int(o, "offset", 0, where));
    return occ;
}

} // namespace

// Walks the chunk list once, turning each JSON object into records and handing them to the
// matching Write function. Results are carried from earlier chunks to later ones, so order counts:
// GEN8 must precede CODE, VARI and FUNC to set their layout, TPAG must precede SPRT, and CODE must
// precede VARI and FUNC when these name code units. Bad input ends in an exception, so no partial
// package is returned.
Bytes BuildFromDescription(const std::string& jsonText, const std::string& baseDir)
{
    JsonDoc doc;
    json_tokener_error err = json_tokener_success;
    doc.root = json_tokener_parse_verbose(jsonText.c_str(), &err);
    if (!doc.root) Fail("description", std::string("not valid JSON: ") + json_tokener_error_desc(err));
    if (!json_object_is_type(doc.root, json_type_object)) Fail("description", "must be a JSON object");

    // Gathers chunks, labels and texts for the whole description. No file offset exists until
    // Build at the end, which is why the branches below pass labels around instead of numbers.
    PackageWriter w;
    json_object* chunks = Array(doc.root, "chunks", "description");
    if (!chunks) Fail("description", "needs a 'chunks' list");

    // WriteCODE, WriteVARI and WriteFUNC change their record layout at 15. A GEN8 given as raw
    // bytes does not update this value, because the raw branch below never looks inside its
    // content.
    int version = 15;                       // bytecode version, taken from GEN8 when it comes first
    // One label per code unit, set by the CODE branch. It stays empty if CODE is given as raw
    // bytes or comes later, and an occurrence that names a unit is then refused by
    // WriteOccurrence.
    std::vector<Label> code;
    std::vector<Label> tpag;                // TPAG records, for the sprites' frames
    size_t n = json_object_array_length(chunks);
    for (size_t i = 0; i < n; ++i) {
        json_object* c = json_object_array_get_idx(chunks, i);
        // Until the tag has been checked, errors can name only the zero-based index, as in "chunk
        // 3"; afterwards the text becomes "chunk 3 (TPAG)".
        std::string where = "chunk " + std::to_string(i);
        if (!json_object_is_type(c, json_type_object)) Fail(where, "must be an object");
        std::string tag = Text(c, "tag", "", where);
        // The size counts bytes, and the chunk header has room for exactly four. AddChunk makes
        // the same check, but here the message can say which chunk is at fault.
        if (tag.size() != 4) Fail(where, "'tag' must have four characters");
        where += " (" + tag + ")";
        // Each branch sets this to the chunk it wrote, so that the size override after the
        // branches works for all of them.
        Chunk* made = nullptr;

        // Tested before the tag, so raw content overrides a built-in layout for any tag. A STRG
        // given this way is an ordinary chunk to the writer: if any text is interned elsewhere,
        // Build still adds a string table of its own.
        if (Get(c, "hex") || Get(c, "file")) {
            made = &w.AddChunk(tag);
            made->Raw(Payload(c, baseDir, where));
        } else if (Flag(c, "empty_list", false)) {
            // Also tested ahead of the tags, so any chunk can be written as a bare zero count
            // without its own branch.
            made = &w.AddEmptyList(tag);
        } else if (tag == "STRG") {
            // Only fixes where the string table sits. Its content is filled in by Build, so STRG
            // may be listed before chunks whose texts it will hold. A second STRG of this kind
            // throws.
            w.AddStrings();
            made = &w.LastChunk();
        } else if (tag == "GEN8" || tag == "GEN7" || tag == "GENL") {
            // Every reader below gets the field's present value as its default, so a key left out
            // keeps what Gen8Info starts with. The three tags share one layout; only the name in
            // the chunk header differs.
            Gen8Info g;
            g.debugFlag = uint8_t(Int(c, "debug_flag", g.debugFlag, where));
            g.bytecodeVersion = uint8_t(Int(c, "bytecode_version", g.bytecodeVersion, where));
            g.fileName = Text(c, "file_name", g.fileName, where);
            g.configName = Text(c, "config_name", g.configName, where);
            g.lastInstanceId = uint32_t(Int(c, "last_instance_id", g.lastInstanceId, where));
            g.lastTileId = uint32_t(Int(c, "last_tile_id", g.lastTileId, where));
            g.gameId = uint32_t(Int(c, "game_id", g.gameId, where));
            g.runValues[0] = UInt64(c, "run_value_0", 0, where);
            g.runValues[1] = UInt64(c, "run_value_1", 0, where);
            g.gameName = Text(c, "game_name", g.gameName, where);
            if (json_object* ver = Array(c, "version", where)) {
                // Takes at most four numbers and ignores the rest. A short list such as [1, 2]
                // sets the first two parts and leaves the others at their defaults.
                for (size_t k = 0; k < 4 && k < json_object_array_length(ver); ++k)
                    g.version[k] = uint32_t(json_object_get_int64(json_object_array_get_idx(ver, k)));
            }
            g.windowWidth = uint32_t(Int(c, "window_width", g.windowWidth, where));
            g.windowHeight = uint32_t(Int(c, "window_height", g.windowHeight, where));
            g.infoFlags = uint32_t(Int(c, "info_flags", g.infoFlags, where));
            g.timestamp = uint32_t(Int(c, "timestamp", g.timestamp, where));
            g.displayName = Text(c, "display_name", g.displayName, where);
            g.capabilities = UInt64(c, "capabilities", g.capabilities, where);
            g.steamAppId = uint32_t(Int(c, "steam_app_id", g.steamAppId, where));
            // Room indexes in play order as given. WriteGEN8 throws if any are listed while the
            // bytecode version is below 8.
            if (json_object* rooms = Array(c, "room_order", where)) {
                for (size_t k = 0; k < json_object_array_length(rooms); ++k)
                    g.roomOrder.push_back(int32_t(json_object_get_int64(json_object_array_get_idx(rooms, k))));
            }
            version = g.bytecodeVersion;
            made = &WriteGEN8(w, g, tag);
        } else if (tag == "OPTN") {
            OptionsInfo o;
            // Chooses between the two record shapes in WriteOPTN. The layout version is written
            // only in the new shape; the flags are written in both, as one word in the new and
            // spread over separate words in the old.
            std::string layout = Text(c, "layout", "new", where);
            if (layout != "new" && layout != "old") Fail(where, "'layout' is \"new\" or \"old\"");
            o.newLayout = layout == "new";
            o.layoutVersion = int32_t(Int(c, "layout_version", o.layoutVersion, where));
            o.flags = uint32_t(Int(c, "flags", o.flags, where));
            o.value16 = int32_t(Int(c, "value_16", o.value16, where));
            o.windowColour = uint32_t(Int(c, "window_colour", o.windowColour, where));
            o.colourDepth = int32_t(Int(c, "colour_depth", o.colourDepth, where));
            o.resolution = int32_t(Int(c, "resolution", o.resolution, where));
            o.frequency = int32_t(Int(c, "frequency", o.frequency, where));
            o.value36 = int32_t(Int(c, "value_36", o.value36, where));
            o.value40 = int32_t(Int(c, "value_40", o.value40, where));
            o.value56 = int32_t(Int(c, "value_56", o.value56, where));
            if (json_object* consts = Array(c, "constants", where)) {
                for (size_t k = 0; k < json_object_array_length(consts); ++k) {
                    json_object* pair = json_object_array_get_idx(consts, k);
                    if (!json_object_is_type(pair, json_type_array) || json_object_array_length(pair) != 2)
                        Fail(where, "each constant is [name, value]");
                    // The chunk stores both halves as texts. json-c gives the JSON text of other
                    // types, so ["LIVES", 3] is accepted and stores "3".
                    o.constants.emplace_back(json_object_get_string(json_object_array_get_idx(pair, 0)),
                                             json_object_get_string(json_object_array_get_idx(pair, 1)));
                }
            }
            made = &WriteOPTN(w, o);
        } else if (tag == "TXTR") {
            // The image bytes are taken exactly as the payload gives them; nothing here decodes or
            // checks them. Pages are moved into the list because each may hold a whole picture
            // file.
            std::vector<TexturePage> pages;
            if (json_object* list = Array(c, "pages", where)) {
                for (size_t k = 0; k < json_object_array_length(list); ++k) {
                    json_object* p = json_object_array_get_idx(list, k);
                    std::string pw = where + " page " + std::to_string(k);
                    TexturePage page;
                    page.flags = uint32_t(Int(p, "flags", 0, pw));
                    page.image = Payload(p, baseDir, pw);
                    pages.push_back(std::move(page));
                }
            }
            made = &WriteTXTR(w, pages);
        } else if (tag == "TPAG") {
            std::vector<TPageRecord> recs;
            if (json_object* list = Array(c, "entries", where)) {
                for (size_t k = 0; k < json_object_array_length(list); ++k) {
                    json_object* e = json_object_array_get_idx(list, k);
                    // The record is positional, so a missing number would shift all later fields;
                    // the count is checked before any are read.
                    if (!json_object_is_type(e, json_type_array) || json_object_array_length(e) != 11)
                        Fail(where, "each entry is [srcX, srcY, srcW, srcH, dstX, dstY, dstW, dstH, fullW, fullH, page]");
                    // The package keeps these as signed 16-bit values, so each must lie between
                    // -32768 and 32767. The cast keeps only the low 16 bits: 40000 would be stored
                    // as -25536.
                    int16_t f[11];
                    for (size_t m = 0; m < 11; ++m) f[m] = int16_t(json_object_get_int(json_object_array_get_idx(e, m)));
                    recs.push_back({f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10]});
                }
            }
            // The labels are kept so that sprites can refer to these records by index. Since the
            // function returns labels, the chunk itself is fetched with LastChunk, which works
            // only until another chunk is added.
            tpag = WriteTPAG(w, recs);
            made = &w.LastChunk();
        } else if (tag == "SPRT") {
            std::vector<SpriteRecord> sprites;
            if (json_object* list = Array(c, "sprites", where)) {
                for (size_t k = 0; k < json_object_array_length(list); ++k) {
                    json_object* o = json_object_array_get_idx(list, k);
                    std::string sw = where + " sprite " + std::to_string(k);
                    SpriteRecord s;
                    // A null entry keeps its place in the list with a zero reference and no
                    // record, so later sprites keep their index numbers. The other resource lists
                    // below treat null the same way.
                    if (json_object_is_type(o, json_type_null)) {
                        s.present = false;
                        sprites.push_back(std::move(s));
                        continue;
                    }
                    s.name = Text(o, "name", "", sw);
                    s.width = int32_t(Int(o, "width", 1, sw));
                    s.height = int32_t(Int(o, "height", 1, sw));
                    if (json_object* b = Array(o, "bbox", sw)) {
                        // Bottom comes before top, matching the order in which WriteSPRT writes
                        // them: [0, 15, 31, 0] is left 0, right 15, bottom 31, top 0.
                        if (json_object_array_length(b) != 4) Fail(sw, "'bbox' is [left, right, bottom, top]");
                        s.bboxLeft = json_object_get_int(json_object_array_get_idx(b, 0));
                        s.bboxRight = json_object_get_int(json_object_array_get_idx(b, 1));
                        s.bboxBottom = json_object_get_int(json_object_array_get_idx(b, 2));
                        s.bboxTop = json_object_get_int(json_object_array_get_idx(b, 3));
                    }
                    s.transparent = Flag(o, "transparent", false);
                    s.smooth = Flag(o, "smooth", false);
                    s.preload = Flag(o, "preload", false);
                    s.precise = Flag(o, "precise", false);
                    s.bboxMode = uint32_t(Int(o, "bbox_mode", 0, sw));
                    s.originX = int32_t(Int(o, "origin_x", 0, sw));
                    s.originY = int32_t(Int(o, "origin_y", 0, sw));
                    // Each number is an index into the TPAG entries, not an offset. WriteSPRT
                    // writes 0 for a negative one and throws for one past the end, which includes
                    // every index when no TPAG was built before this chunk.
                    if (json_object* f = Array(o, "frames", sw))
                        for (size_t m = 0; m < json_object_array_length(f); ++m)
                            s.frames.push_back(json_object_get_int(json_object_array_get_idx(f, m)));
                    if (json_object* ms = Array(o, "masks", sw)) {
                        for (size_t m = 0; m < json_object_array_length(ms); ++m) {
                            json_object* t = json_object_array_get_idx(ms, m);
                            if (!json_object_is_type(t, json_type_string)) Fail(sw, "each mask is a text of 0 and 1");
                            std::vector<uint8_t> mask;
                            // Characters other than 0 and 1 are skipped, so rows can be set apart
                            // for reading: "01 10" for a 2 x 2 sprite gives the pixels 0, 1, 1, 0.
                            for (const char* p = json_object_get_string(t); *p; ++p)
                                if (*p == '0' || *p == '1') mask.push_back(uint8_t(*p == '1'));
                            // Relies on width and height having been read above. Negative sizes
                            // are raised to 0 first, since converting them to size_t directly
                            // would give a huge number; such a sprite can only have empty masks.
                            if (mask.size() != size_t(std::max(s.width, 0)) * size_t(std::max(s.height, 0)))
                                Fail(sw, "a mask needs width x height pixels");
                            s.masks.push_back(std::move(mask));
                        }
                    }
                    // Set only when the key exists, because an unset value makes WriteSPRT use its
                    // own count. This lets a description declare a number that differs from the
                    // frames or masks listed, including 0.
                    if (Get(o, "frame_count")) s.frameCount = int32_t(Int(o, "frame_count", 0, sw));
                    if (Get(o, "mask_count")) s.maskCount = int32_t(Int(o, "mask_count", 0, sw));
                    s.kind = int32_t(Int(o, "kind", 0, sw));
                    // A non-zero kind makes WriteSPRT write these bytes in place of the frame and
                    // mask data, so "frames" and "masks" have no effect on such a sprite.
                    if (s.kind != 0 && (Get(o, "hex") || Get(o, "file"))) s.extended = Payload(o, baseDir, sw);
                    sprites.push_back(std::move(s));
                }
            }
            WriteSPRT(w, sprites, tpag);
            made = &w.LastChunk();
        } else if (tag == "CODE") {
            // Units keep their list order, and other chunks refer to them by that index: "unit" in
            // an occurrence and "owner" below both count from 0.
            std::vector<CodeUnit> units;
            if (json_object* list = Array(c, "units", where)) {
                for (size_t k = 0; k < json_object_array_length(list); ++k) {
                    json_object* u = json_object_array_get_idx(list, k);
                    std::string uw = where + " unit " + std::to_string(k);
                    CodeUnit unit;
                    unit.name = Text(u, "name", "", uw);
                    unit.bytecode = Payload(u, baseDir, uw);
                    unit.locals = uint16_t(Int(u, "locals", 0, uw));
                    unit.arguments = uint16_t(Int(u, "arguments", 0, uw));
                    // With -1 the unit has its own bytecode. Otherwise it shares that of the named
                    // unit, starting at start_offset, and its own payload is not written. Below
                    // version 15 WriteCODE ignores ownership and writes each unit's own bytes.
                    unit.owner = int(Int(u, "owner", -1, uw));
                    unit.startOffset = uint32_t(Int(u, "start_offset", 0, uw));
                    units.push_back(std::move(unit));
                }
            }
            // Uses the version seen so far and keeps the labels of the bytecode, so that VARI and
            // FUNC entries can point into it.
            code = WriteCODE(w, units, version);
            made = &w.LastChunk();
        } else if (tag == "VARI") {
            VariableHeader h;
            // These three totals, and the slot and scope of each variable, reach the package only
            // from version 15 on; WriteVARI leaves them out below that.
            h.globals = int32_t(Int(c, "globals", 0, where));
            h.instances = int32_t(Int(c, "instances", 0, where));
            h.locals = int32_t(Int(c, "locals", 0, where));
            std::vector<VariableEntry> vars;
            if (json_object* list = Array(c, "variables", where)) {
                for (size_t k = 0; k < json_object_array_length(list); ++k) {
                    json_object* v = json_object_array_get_idx(list, k);
                    std::string vw = where + " variable " + std::to_string(k);
                    VariableEntry e;
                    e.name = Text(v, "name", "", vw);
                    e.slot = int32_t(Int(v, "slot", 0, vw));
                    e.scope = int32_t(Int(v, "scope", -1, vw));
                    e.occurrences = uint32_t(Int(v, "occurrences", 0, vw));
                    // The first use is given as a unit index and a byte offset within it, read
                    // from the same object as the name. WriteVARI turns the pair into a file
                    // offset with the labels in code.
                    e.first = ReadOccurrence(v, vw);
                    vars.push_back(std::move(e));
                }
            }
            made = &WriteVARI(w, h, vars, code, version);
        } else if (tag == "FUNC") {
            std::vector<FunctionEntry> funcs;
            // Filled from a second list beside the functions. WriteFUNC writes it only from
            // version 15, so it has no effect in older layouts.
            std::vector<CodeLocals> locals;
            if (json_object* list = Array(c, "functions", where)) {
                for (size_t k = 0; k < json_object_array_length(list); ++k) {
                    json_object* f = json_object_array_get_idx(list, k);
                    std::string fw = where + " function " + std::to_string(k);
                    FunctionEntry e;
                    e.name = Text(f, "name", "", fw);
                    e.occurrences = uint32_t(Int(f, "occurrences", 0, fw));
                    e.first = ReadOccurrence(f, fw);
                    funcs.push_back(std::move(e));
                }
            }
            if (json_object* list = Array(c, "locals", where)) {
                for (size_t k = 0; k < json_object_array_length(list); ++k) {
                    json_object* l = json_object_array_get_idx(list, k);
                    std::string lw = where + " locals " + std::to_string(k);
                    CodeLocals cl;
                    cl.codeName = Text(l, "code", "", lw);
                    if (json_object* names = Array(l, "names", lw)) {
                        // The slot number is the position in the list: ["a", "b"] gives slot 0 to
                        // a and slot 1 to b. Reordering the names therefore renumbers the slots.
                        for (size_t m = 0; m < json_object_array_length(names); ++m)
                            cl.locals.emplace_back(int32_t(m), json_object_get_string(json_object_array_get_idx(names, m)));
                    }
                    locals.push_back(std::move(cl));
                }
            }
            made = &WriteFUNC(w, funcs, locals, code, version);
        } else if (tag == "TMLN") {
            std::vector<TimelineRecord> timelines;
            if (json_object* list = Array(c, "timelines", where)) {
                for (size_t k = 0; k < json_object_array_length(list); ++k) {
                    json_object* o = json_object_array_get_idx(list, k);
                    std::string tw = where + " timeline " + std::to_string(k);
                    TimelineRecord t;
                    if (json_object_is_type(o, json_type_null)) {
                        t.present = false;
                        timelines.push_back(std::move(t));
                        continue;
                    }
                    t.name = Text(o, "name", "", tw);
                    if (json_object* ms = Array(o, "moments", tw)) {
                        for (size_t m = 0; m < json_object_array_length(ms); ++m) {
                            json_object* e = json_object_array_get_idx(ms, m);
                            // Both numbers are needed, so a moment without an action still has to
                            // say -1: [30, 4] runs code entry 4 at time 30, while [30, -1] keeps
                            // the moment and writes 0 where its action list would be referenced.
                            if (!json_object_is_type(e, json_type_array) || json_object_array_length(e) != 2)
                                Fail(tw, "each moment is [time, code index] (code index -1: no action)");
                            t.moments.push_back({int32_t(json_object_get_int64(json_object_array_get_idx(e, 0))),
                                                 int32_t(json_object_get_int64(json_object_array_get_idx(e, 1)))});
                        }
                    }
                    timelines.push_back(std::move(t));
                }
            }
            WriteTMLN(w, timelines);
            made = &w.LastChunk();
        } else if (tag == "EXTN") {
            // Three levels deep: packages hold files, and files hold functions. A null at any
            // level leaves a zero reference there, so its neighbours keep their indexes.
            std::vector<ExtensionPackageRecord> packages;
            if (json_object* list = Array(c, "packages", where)) {
                for (size_t k = 0; k < json_object_array_length(list); ++k) {
                    json_object* o = json_object_array_get_idx(list, k);
                    std::string pw = where + " package " + std::to_string(k);
                    ExtensionPackageRecord p;
                    if (json_object_is_type(o, json_type_null)) {
                        p.present = false;
                        packages.push_back(std::move(p));
                        continue;
                    }
                    p.name = Text(o, "name", "", pw);
                    p.second = Text(o, "second", "", pw);
                    p.third = Text(o, "third", "", pw);
                    json_object* files = Array(o, "files", pw);
                    // The list pointer is part of the condition because a missing list is null;
                    // the loop then runs zero times.
                    for (size_t f = 0; files && f < json_object_array_length(files); ++f) {
                        json_object* fo = json_object_array_get_idx(files, f);
                        std::string fw = pw + " file " + std::to_string(f);
                        ExtensionFileRecord file;
                        if (json_object_is_type(fo, json_type_null)) {
                            file.present = false;
                            p.files.push_back(std::move(file));
                            continue;
                        }
                        file.name = Text(fo, "name", "", fw);
                        file.finalName = Text(fo, "final", "", fw);
                        file.initName = Text(fo, "init", "", fw);
                        file.kind = uint32_t(Int(fo, "kind", 1, fw));
                        json_object* fns = Array(fo, "functions", fw);
                        // This n hides the chunk count n of the outer loop inside these braces.
                        // Keep the chunk count out of this body, or rename one of them first.
                        for (size_t n = 0; fns && n < json_object_array_length(fns); ++n) {
                            json_object* no = json_object_array_get_idx(fns, n);
                            std::string nw = fw + " function " + std::to_string(n);
                            ExtensionFunctionRecord fn;
                            if (json_object_is_type(no, json_type_null)) {
                                fn.present = false;
                                file.functions.push_back(std::move(fn));
                                continue;
                            }
                            fn.name = Text(no, "name", "", nw);
                            fn.id = uint32_t(Int(no, "id", 0, nw));
                            fn.callKind = uint32_t(Int(no, "callKind", 11, nw));
                            fn.returnType = uint32_t(Int(no, "returnType", 2, nw));
                            // The name serves as the default, so it has to be read before this
                            // line.
                            fn.externalName = Text(no, "externalName", fn.name, nw);
                            if (json_object* types = Array(no, "argTypes", nw))
                                for (size_t t = 0; t < json_object_array_length(types); ++t)
                                    fn.argTypes.push_back(uint32_t(json_object_get_int64(json_object_array_get_idx(types, t))));
                            file.functions.push_back(std::move(fn));
                        }
                        p.files.push_back(std::move(file));
                    }
                    packages.push_back(std::move(p));
                }
            }
            WriteEXTN(w, packages);
            made = &w.LastChunk();
        } else if (tag == "PATH") {
            std::vector<PathRecord> paths;
            if (json_object* list = Array(c, "paths", where)) {
                for (size_t k = 0; k < json_object_array_length(list); ++k) {
                    json_object* o = json_object_array_get_idx(list, k);
                    std::string pw = where + " path " + std::to_string(k);
                    PathRecord p;
                    if (json_object_is_type(o, json_type_null)) {
                        p.present = false;
                        paths.push_back(std::move(p));
                        continue;
                    }
                    p.name = Text(o, "name", "", pw);
                    // The JSON switch is stored as a number, 1 for smooth and 0 otherwise. A path
                    // is closed unless the description says it is not.
                    p.kind = Flag(o, "smooth", false) ? 1u : 0u;
                    p.closed = Flag(o, "closed", true);
                    p.precision = uint32_t(Int(o, "precision", 4, pw));
                    if (json_object* pts = Array(o, "points", pw)) {
                        for (size_t m = 0; m < json_object_array_length(pts); ++m) {
                            json_object* e = json_object_array_get_idx(pts, m);
                            // Three numbers make one control point. They are read as doubles, so
                            // whole numbers work too, and then narrowed to the 32-bit floats the
                            // record holds.
                            if (!json_object_is_type(e, json_type_array) || json_object_array_length(e) != 3)
                                Fail(pw, "each point is [x, y, speed]");
                            p.points.push_back({float(json_object_get_double(json_object_array_get_idx(e, 0))),
                                                float(json_object_get_double(json_object_array_get_idx(e, 1))),
                                                float(json_object_get_double(json_object_array_get_idx(e, 2)))});
                        }
                    }
                    paths.push_back(std::move(p));
                }
            }
            WritePATH(w, paths);
            made = &w.LastChunk();
        } else if (tag == "SHDR") {
            // Each shader: name, kind, the HLSL pair as "vertex" and
            // "fragment", and its vertex "attributes"; null leaves a gap.
            std::vector<ShaderRecord> shaders;
            if (json_object* list = Array(c, "shaders", where)) {
                for (size_t k = 0; k < json_object_array_length(list); ++k) {
                    json_object* o = json_object_array_get_idx(list, k);
                    std::string sw = where + " shader " + std::to_string(k);
                    ShaderRecord r;
                    if (json_object_is_type(o, json_type_null)) {
                        r.present = false;
                        shaders.push_back(std::move(r));
                        continue;
                    }
                    r.name = Text(o, "name", "", sw);
                    r.kind = uint32_t(Int(o, "kind", 2, sw));
                    const std::string vs = Text(o, "vertex", "", sw), fs = Text(o, "fragment", "", sw);
                    // The pair goes into source slots 4 and 5, and the other slots stay unset.
                    // Empty text also leaves its slot unset, so WriteSHDR writes 0 there instead
                    // of a reference to an empty string.
                    if (!vs.empty()) r.sources[4] = vs;
                    if (!fs.empty()) r.sources[5] = fs;
                    if (json_object* attrs = Array(o, "attributes", sw))
                        for (size_t m = 0; m < json_object_array_length(attrs); ++m)
                            r.attributes.push_back(json_object_get_string(json_object_array_get_idx(attrs, m)));
                    // An extended entry: its version and blobs 0-5 as hex ("" for none).
                    if (json_object* blobs = Array(o, "blobs", sw)) {
                        // The presence of the list makes the entry extended, even if the list is
                        // empty. Without it "version" is not read at all.
                        r.extended = true;
                        r.version = uint32_t(Int(o, "version", 2, sw));
                        // Stops at six, the number of blobs WriteSHDR knows; missing ones stay
                        // empty and are written as zeros. What is written also depends on the
                        // version: 1 covers blobs 0 to 3, and 2 covers all six.
                        for (size_t m = 0; m < json_object_array_length(blobs) && m < 6; ++m)
                            r.blobs[m] = Hex(json_object_get_string(json_object_array_get_idx(blobs, m)), sw);
                    }
                    shaders.push_back(std::move(r));
                }
            }
            WriteSHDR(w, shaders);
            made = &w.LastChunk();
        } else {
            // Tags such as SOND or OBJT have a writer function in PackageWriter.cpp but no branch
            // here, so a description has to supply them as bytes.
            Fail(where, "needs 'hex', 'file' or 'empty_list' (no built-in layout for this tag)");
        }

        // Changes only the size stated in the chunk's header. Build still writes all the content
        // and places the next chunk by the real length, so the two can differ on purpose. Presence
        // is tested rather than the value, so 0 can be declared.
        if (made && Get(c, "declared_size")) made->DeclareSize(uint32_t(Int(c, "declared_size", 0, where)));
    }
    // Likewise replaces only the size word in the file header, not the number of bytes written.
    if (Get(doc.root, "form_size")) w.SetFormSize(uint32_t(Int(doc.root, "form_size", 0, "description")));
    // All references are resolved here, so a label that was used but never marked is reported now
    // and without a chunk index.
    return w.Build();
}

} // namespace pkgw
