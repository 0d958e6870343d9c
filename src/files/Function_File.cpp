/*
 * Keeps two tables of numbered files, binary and text, and the builtins that open, use and close
 * them. An open builtin finds a free slot, resolves the name, opens a LoadSaveFile and returns the
 * slot number, or -1 on failure. Later builtins take that number as their first argument, and
 * those that use a file check it against the tables before touching the handle. Written content
 * goes out through LoadSave_FClose, so dropping a slot discards it while closing keeps it.
 * InitFileFunctions clears both tables and then registers the family's rows, so handlers from
 * other modules must be set before it runs.
 */
#include "files/Function_File.h"

#include "core/ArgConvert.h"
#include "core/Console.h"
#include "core/Error.h"
#include "core/RValue.h"
#include "files/LoadSave.h"
#include "files/LoadSaveFOpen.h"
#include "files/Support_FileM.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

BinaryFileSlot g_BinaryFiles[kFileSlotCount];
// Kept apart from the handle: FreeBinarySlot looks at this flag alone, while OpenBinarySlot wants
// both the flag and a non-null file. The two must change together.
bool g_BinaryFileOpen[kFileSlotCount];
char g_BinaryFileModeText[10];
TextFileSlot g_TextFiles[kFileSlotCount];
// Holds a TextFileState per slot. It decides which builtins accept the slot: the readers take only
// kTextFileReading, the writers only kTextFileWriting.
int32_t g_TextFileStates[kFileSlotCount];
FileFamilyHandlers g_FileFamilyHandlers;

namespace {

constexpr const char* kFromStringName = "FileFromString";

// Deletes the handle directly instead of going through LoadSave_FClose, so pending writes are
// lost. Use it for resets, not for a game's close. An empty slot is fine, since deleting null does
// nothing.
void DropBinary(int slot)
{
    BinaryFileSlot& s = g_BinaryFiles[slot];
    delete s.file;
    s = BinaryFileSlot();
    g_BinaryFileOpen[slot] = false;
}

// The text counterpart of DropBinary: pending writes are discarded here too.
void DropText(int slot)
{
    TextFileSlot& s = g_TextFiles[slot];
    delete s.file;
    s = TextFileSlot();
    g_TextFileStates[slot] = kTextFileFree;
}

// Slot 0 fails the test, as do negative numbers and 32. Callers must run this before indexing,
// because the slot comes straight from the game.
bool InRange(int slot) { return slot >= kFileFirstSlot && slot < kFileSlotCount; }

// The slot a builtin names: a real as the converter takes it, without the
// call for the common case.
int SlotArgument(const RValue* args)
{
    return args[0].Kind() == VALUE_REAL ? Real_ToInt32(args[0].val) : Arg_GetInt32(args, 0);
}

// The slot of a binary builtin's first argument, or -1 (reported with the
// given message) when it names no open file.
int OpenBinarySlot(const RValue* args, const char* message)
{
    const int slot = SlotArgument(args);
    // The order matters: the range test has to come first, as the other two tests index the tables
    // with the game's number.
    if (InRange(slot) && g_BinaryFileOpen[slot] && g_BinaryFiles[slot].file) return slot;
    Error_Show_Action(message, false);
    return -1;
}

// Needs the slot in exactly the given state, so a file open for writing is refused by a reader
// with the same message as one that was never opened.
int TextSlotInState(const RValue* args, int32_t state, const char* message)
{
    const int slot = SlotArgument(args);
    if (InRange(slot) && g_TextFileStates[slot] == state && g_TextFiles[slot].file) return slot;
    Error_Show_Action(message, false);
    return -1;
}

int ReadingSlot(const RValue* args) { return TextSlotInState(args, kTextFileReading, "File is not opened for reading."); }
int WritingSlot(const RValue* args) { return TextSlotInState(args, kTextFileWriting, "File not opened for writing."); }

// The lowest free slot, or -1 with the report that all 31 are in use.
int FreeBinarySlot()
{
    for (int i = kFileFirstSlot; i < kFileSlotCount; ++i)
        if (!g_BinaryFileOpen[i]) {
            // Anything a slot still holds from before is let go first.
            if (g_BinaryFiles[i].file) {
                LoadSave_FClose(g_BinaryFiles[i].file);
                g_BinaryFiles[i].file = nullptr;
            }
            g_BinaryFiles[i].name.clear();
            return i;
        }
    Error_Show_Action("Cannot open another file (maximum exceeded).", false);
    return -1;
}

int FreeTextSlot()
{
    for (int i = kFileFirstSlot; i < kFileSlotCount; ++i)
        if (g_TextFileStates[i] == kTextFileFree) {
            // Clears what a free slot may still hold, so the caller starts with an empty name and
            // a null handle.
            DropText(i);
            return i;
        }
    Error_Show_Action("Cannot open another file (maximum exceeded).", false);
    return -1;
}

// The name argument of an open builtin ("" when it is not a string: the
// converter reports that).
const char* NameArgument(const RValue* args)
{
    const char* name = Arg_GetString(args, 0);
    return name ? name : "";
}

void LogTextOpenFailure(const char* name)
{
    g_DebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", name);
}

// A text of the runtime ends at its first zero byte.
void SetBytesAsText(RValue& result, const uint8_t* bytes, size_t n)
{
    const void* zero = std::memchr(bytes, 0, n);
    if (zero) n = size_t(static_cast<const uint8_t*>(zero) - bytes);
    RValue_SetStringLength(result, reinterpret_cast<const char*>(bytes), n);
}

// ---------------------------------------------------------------------------
// Binary files

void F_FileBinOpen(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Set to -1 first, so each early return below already reports failure to the game.
    result = RValue_MakeReal(-1);
    // The slot is sought before the name and mode are converted: with all 31 in use, the call ends
    // with that report and touches no file.
    const int slot = FreeBinarySlot();
    if (slot < 0) return;
    const char* name = NameArgument(args);
    const int mode = Arg_GetInt32(args, 1);

    // An existing file is read where it is; a new one is made in the save area.
    std::string path = LoadSave_ReadOrderPath(name);
    if (path.empty()) path = LoadSave_SavePath(std::string_view(name));
    if (path.empty()) {
        // Refused by the save area (which logged why): no slot whose writes
        // would be lost at close.
        g_DebugConsole->Output("Error opening binary file %s\n", name);
        return;
    }
    // Modes other than 0 and 1 count as read and write: a mode of 7 opens with "rw" and is stored
    // below as kBinaryFileReadWrite.
    const char* modeText = mode == kBinaryFileRead ? "rb" : mode == kBinaryFileWrite ? "wb" : "rw";
    std::snprintf(g_BinaryFileModeText, sizeof g_BinaryFileModeText, "%s", modeText);
    // Only modes that can write need the folder to exist; a plain read must not create folders.
    if (mode != kBinaryFileRead) FilePath_CreateParentDirectory(path.c_str());
    LoadSaveFile* file = LoadSave_FOpen(path.c_str(), g_BinaryFileModeText);
    if (!file) {
        g_DebugConsole->Output("Error opening binary file %s\n", name);
        return;
    }
    BinaryFileSlot& s = g_BinaryFiles[slot];
    // The resolved path is kept, not the game's name, because F_FileBinRewrite reopens the file
    // from it without a second lookup.
    s.name = path;
    s.file = file;
    s.mode = mode == kBinaryFileRead || mode == kBinaryFileWrite ? mode : kBinaryFileReadWrite;
    // The slot becomes taken only here, after the handle is stored, so every failure above leaves
    // it free.
    g_BinaryFileOpen[slot] = true;
    result = RValue_MakeReal(slot);
}

void F_FileBinRewrite(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetUndefined(result);
    const int slot = OpenBinarySlot(args, "Trying to rewrite unopened file.");
    if (slot < 0) return;
    BinaryFileSlot& s = g_BinaryFiles[slot];
    // The old handle is closed before the same path is opened again, so the earlier content is
    // written out first and cannot land on top of the new.
    LoadSave_FClose(s.file);
    s.file = LoadSave_FOpen(s.name.c_str(), "wb+");
    LoadSave_FSeek(s.file, 0, 0);
    // From now on the slot counts as write only, whatever mode it was opened with:
    // F_FileBinReadByte refuses it until the file is closed and opened again.
    s.mode = kBinaryFileWrite;
}

void F_FileBinClose(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetUndefined(result);
    const int slot = OpenBinarySlot(args, "Trying to close unopened file.");
    if (slot < 0) return;
    LoadSave_FClose(g_BinaryFiles[slot].file);
    // LoadSave_FClose has dealt with the handle, so the slot is just overwritten, with no delete
    // as in DropBinary.
    g_BinaryFiles[slot] = BinaryFileSlot();
    g_BinaryFileOpen[slot] = false;
}

void F_FileBinPosition(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetUndefined(result);
    const int slot = OpenBinarySlot(args, "File is not opened.");
    // For a slot that is not open the result stays undefined, after the report from
    // OpenBinarySlot.
    if (slot >= 0) result = RValue_MakeReal(LoadSave_FTell(g_BinaryFiles[slot].file));
}

void F_FileBinSize(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetUndefined(result);
    const int slot = OpenBinarySlot(args, "File is not opened.");
    if (slot >= 0) result = RValue_MakeReal(LoadSave_FLength(g_BinaryFiles[slot].file));
}

void F_FileBinSeek(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetUndefined(result);
    const int slot = OpenBinarySlot(args, "File is not opened.");
    if (slot < 0) return;
    // No upper bound but the buffer's: a position past it stays at the cap
    // (where a write fails quietly) rather than wrapping to the start.
    const double to = Arg_GetReal(args, 1);
    // The limits are tested before the cast, since converting a double outside int's range is
    // undefined in C++. So 3.9 gives 3, -5 gives 0 and 1e12 gives INT32_MAX. NaN fails both
    // comparisons and gives 0.
    const int position = to >= double(INT32_MAX) ? INT32_MAX : to > 0 ? int(to) : 0;
    LoadSave_FSeek(g_BinaryFiles[slot].file, position, 0);
}

void F_FileBinReadByte(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue_MakeReal(0);
    const int slot = OpenBinarySlot(args, "File is not opened.");
    if (slot < 0) return;
    BinaryFileSlot& s = g_BinaryFiles[slot];
    uint8_t byte = 0;
    // The mode is tested first, so a write-only slot reports the error without a read that could
    // move the position. Reading past the end gives the same report, and the result stays 0, which
    // the game cannot tell from a real zero byte.
    if (s.mode == kBinaryFileWrite || LoadSave_FRead(&byte, 1, 1, s.file) != 1) {
        Error_Show_Action("Error reading byte.", false);
        return;
    }
    result = RValue_MakeReal(byte);
}

void F_FileBinWriteByte(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetUndefined(result);
    const int slot = OpenBinarySlot(args, "File is not opened.");
    if (slot < 0) return;
    BinaryFileSlot& s = g_BinaryFiles[slot];
    // Writing to a file opened for reading is ignored without a report, unlike a read from a
    // write-only file, which shows an error.
    if (s.mode == kBinaryFileRead) return;
    // Keeps the low eight bits: 255 stays 255, 256 becomes 0, 300 becomes 44 and -1 becomes 255.
    const uint8_t byte = uint8_t(uint32_t(Arg_GetInt32(args, 1)));
    LoadSave_FWrite(&byte, 1, 1, s.file);
}

// ---------------------------------------------------------------------------
// Text files: opening and closing

void F_FileTextOpenFromString(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue_MakeReal(-1);
    const int slot = FreeTextSlot();
    if (slot < 0) return;
    // Only a real string is accepted; a number is not converted to text. The slot found above was
    // never marked as taken, so returning here leaves it free.
    if (args[0].Kind() != VALUE_STRING) {
        g_DebugConsole->Output("ERROR!!! :: wrong type for filename\n");
        return;
    }
    const char* text = RValue_GetString(args[0]);
    g_TextFiles[slot].file = LoadSave_FOpenMemory(text, text ? RValue_GetStringLength(args[0]) : 0);
    // There is no path behind this slot, so a fixed label takes its place. The state is reading,
    // which makes the writers refuse it.
    g_TextFiles[slot].name = kFromStringName;
    g_TextFileStates[slot] = kTextFileReading;
    result = RValue_MakeReal(slot);
}

void F_FileTextOpenRead(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue_MakeReal(-1);
    const int slot = FreeTextSlot();
    if (slot < 0) return;
    const char* name = NameArgument(args);
    // An empty path means the name resolved to nothing readable; the log then shows the game's own
    // name, while a failed open further down logs the resolved path.
    const std::string path = LoadSave_ReadOrderPath(name);
    if (path.empty()) {
        LogTextOpenFailure(name);
        return;
    }
    LoadSaveFile* file = LoadSave_FOpen(path.c_str(), "rt");
    if (!file) {
        LogTextOpenFailure(path.c_str());
        return;
    }
    g_TextFiles[slot].name = path;
    g_TextFiles[slot].file = file;
    g_TextFileStates[slot] = kTextFileReading;
    result = RValue_MakeReal(slot);
}

// Stores a writable handle of path (already resolved into the save area) in
// the slot.
void OpenForWriting(RValue& result, int slot, const std::string& path, const char* mode)
{
    FilePath_CreateParentDirectory(path.c_str());
    LoadSaveFile* file = LoadSave_FOpen(path.c_str(), mode);
    if (!file) {
        LogTextOpenFailure(path.c_str());
        return;
    }
    g_TextFiles[slot].name = path;
    g_TextFiles[slot].file = file;
    g_TextFileStates[slot] = kTextFileWriting;
    result = RValue_MakeReal(slot);
}

void F_FileTextOpenWrite(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue_MakeReal(-1);
    const int slot = FreeTextSlot();
    if (slot < 0) return;
    const char* name = NameArgument(args);
    // Writers ask for the save area path alone, without the read order, so a file in the game
    // folder is never the target.
    const std::string path = LoadSave_SavePath(std::string_view(name));
    if (path.empty()) {
        // Refused by the save area (which logged why).
        LogTextOpenFailure(name);
        return;
    }
    OpenForWriting(result, slot, path, "w");
}

void F_FileTextOpenAppend(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue_MakeReal(-1);
    const int slot = FreeTextSlot();
    if (slot < 0) return;
    const char* name = NameArgument(args);
    const std::string path = LoadSave_SavePath(std::string_view(name));
    if (path.empty()) {
        LogTextOpenFailure(name);
        return;
    }
    // A file that so far exists only in the game folder is copied into the
    // save area first, so the append keeps its content.
    if (!LoadSave_FileExists(path.c_str())) {
        const std::string original = LoadSave_BundlePath(std::string_view(name));
        if (!original.empty() && LoadSave_FileExists(original.c_str())) {
            LoadSaveFile* from = LoadSave_FOpen(original.c_str(), "rb");
            FilePath_CreateParentDirectory(path.c_str());
            LoadSaveFile* to = LoadSave_FOpen(path.c_str(), "wb");
            if (from && to) {
                int n = 0;
                // Nothing has been read from the handle yet, so this is the whole file, and n is
                // its full length.
                const uint8_t* bytes = LoadSave_FData(from, &n);
                LoadSave_FWrite(bytes, 1, n, to);
            }
            LoadSave_FClose(from);
            // The copy must be closed before OpenForWriting opens the same path, because its bytes
            // reach the disk only at the close.
            LoadSave_FClose(to);
        }
    }
    OpenForWriting(result, slot, path, "a+");
}

void F_FileTextClose(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetUndefined(result);
    // Does not go through TextSlotInState, as a close accepts both the reading and the writing
    // state. A number outside 1 to 31 is reported, but closing a slot that is already free passes
    // silently.
    const int slot = Arg_GetInt32(args, 0);
    if (!InRange(slot)) {
        Error_Show_Action("Trying to close text file that has not been opened.", false);
        return;
    }
    if (g_TextFileStates[slot] == kTextFileReading || g_TextFileStates[slot] == kTextFileWriting) {
        LoadSave_FClose(g_TextFiles[slot].file);
        g_TextFiles[slot] = TextFileSlot();
    }
    g_TextFileStates[slot] = kTextFileFree;
}

// ---------------------------------------------------------------------------
// Text files: reading. The readers scan the content in place; what they
// consume and where they leave the position is what reading one byte at a
// time with LoadSave_FGetC would give.

void F_FileTextReadString(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int slot = ReadingSlot(args);
    if (slot < 0) {
        RValue_SetString(result, "");
        return;
    }
    LoadSaveFile* file = g_TextFiles[slot].file;
    int available = 0;
    // Gives the bytes from the current position on, with their count in available. The pointer is
    // used again after the seek below, so the seek must leave the buffer in place.
    const uint8_t* p = LoadSave_FData(file, &available);
    if (available == 0) {
        // The end: one read gives the end marker, which is not kept.
        LoadSave_FGetC(file);
        RValue_SetString(result, "");
        return;
    }
    // Up to the line break, which stays for file_text_readln; 255 is the end
    // marker's value, so a byte of 255 never appears in the text.
    int n = 0;
    while (n < available && p[n] != '\r' && p[n] != '\n') ++n;
    // Moves n bytes on from the current position. With "ab\r\ncd" left, n is 2: the result is "ab"
    // and the position rests on the '\r'. A second call without a readln finds n at 0 and returns
    // an empty string.
    LoadSave_FSeek(file, n, 1);
    // The usual case has no byte of 255 and is taken straight from the buffer; only otherwise is a
    // filtered copy built.
    if (!std::memchr(p, 255, size_t(n))) {
        SetBytesAsText(result, p, size_t(n));
        return;
    }
    std::string text;
    text.reserve(size_t(n));
    for (int i = 0; i < n; ++i)
        if (p[i] != 255) text.push_back(char(p[i]));
    SetBytesAsText(result, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void F_FileTextReadln(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int slot = ReadingSlot(args);
    if (slot < 0) {
        RValue_SetString(result, "");
        return;
    }
    LoadSaveFile* file = g_TextFiles[slot].file;
    int available = 0;
    const uint8_t* p = LoadSave_FData(file, &available);
    if (available == 0) {
        RValue_SetString(result, "");
        return;
    }
    const void* lf = std::memchr(p, '\n', size_t(available));
    // Counts the line feed itself, hence the + 1: in "ab\ncd" it is at index 2, so n is 3 and the
    // result is "ab\n". A '\r' before it is returned as well, and a lone '\r' does not end the
    // line. The last line may have no line feed, and then the rest is taken.
    const int n = lf ? int(static_cast<const uint8_t*>(lf) - p) + 1 : available;
    // Moves past the full line even if SetBytesAsText then cuts the text at a zero byte, so the
    // next read starts on the following line.
    LoadSave_FSeek(file, n, 1);
    SetBytesAsText(result, p, size_t(n));
}

void F_FileTextReadReal(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue_MakeReal(0);
    const int slot = ReadingSlot(args);
    if (slot < 0) return;
    double value = 0.0;
    LoadSave_FReadReal(g_TextFiles[slot].file, &value);
    result = RValue_MakeReal(value);
}

void F_FileTextEof(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // A slot not open for reading answers false, after the error report, and not true.
    result = RValue_MakeBool(false);
    const int slot = ReadingSlot(args);
    if (slot >= 0) result = RValue_MakeBool(LoadSave_FEof(g_TextFiles[slot].file));
}

void F_FileTextEoln(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue_MakeBool(false);
    const int slot = ReadingSlot(args);
    if (slot >= 0) result = RValue_MakeBool(LoadSave_FEoln(g_TextFiles[slot].file));
}

// ---------------------------------------------------------------------------
// Text files: writing

void F_FileTextWriteString(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetUndefined(result);
    const int slot = WritingSlot(args);
    if (slot < 0) return;
    const char* text = Arg_GetString(args, 1);
    // The length is passed along with the text, and nothing is added: line breaks come from the
    // game or from file_text_writeln.
    if (text) LoadSave_FWriteText(g_TextFiles[slot].file, text, RValue_GetStringLength(args[1]));
}

void F_FileTextWriteReal(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetUndefined(result);
    const int slot = WritingSlot(args);
    if (slot < 0) return;
    // The C locale's number text: the runner never changes the locale.
    char text[1024];
    // %g keeps six significant digits, so 3.14159265 is written as "3.14159 " and 1234567 as
    // "1.23457e+06 ". The trailing space keeps numbers written one after another apart.
    std::snprintf(text, sizeof text, "%g ", Arg_GetReal(args, 1));
    LoadSave_FWriteText(g_TextFiles[slot].file, text);
}

void F_FileTextWriteln(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetUndefined(result);
    const int slot = WritingSlot(args);
    if (slot >= 0) LoadSave_FWriteText(g_TextFiles[slot].file, "\n");
}

using Family = FileFamilyHandlers;

} // namespace

// Each row fills exactly one of its two middle columns: the first 21 name a handler of this
// module, the other 51 a member of g_FileFamilyHandlers. Storing the member instead of its value
// lets the table stay constant while the handler is looked up at registration.
const FileFunctionRow kFileFunctionRows[] = {
    {"file_bin_open", F_FileBinOpen, nullptr, 2},
    {"file_bin_rewrite", F_FileBinRewrite, nullptr, 1},
    {"file_bin_close", F_FileBinClose, nullptr, 1},
    {"file_bin_position", F_FileBinPosition, nullptr, 1},
    {"file_bin_size", F_FileBinSize, nullptr, 1},
    {"file_bin_seek", F_FileBinSeek, nullptr, 2},
    {"file_bin_read_byte", F_FileBinReadByte, nullptr, 1},
    {"file_bin_write_byte", F_FileBinWriteByte, nullptr, 2},
    {"file_text_open_from_string", F_FileTextOpenFromString, nullptr, 1},
    {"file_text_open_read", F_FileTextOpenRead, nullptr, 1},
    {"file_text_open_write", F_FileTextOpenWrite, nullptr, 1},
    {"file_text_open_append", F_FileTextOpenAppend, nullptr, 1},
    {"file_text_close", F_FileTextClose, nullptr, 1},
    {"file_text_read_string", F_FileTextReadString, nullptr, 1},
    {"file_text_read_real", F_FileTextReadReal, nullptr, 1},
    {"file_text_readln", F_FileTextReadln, nullptr, 1},
    {"file_text_eof", F_FileTextEof, nullptr, 1},
    {"file_text_eoln", F_FileTextEoln, nullptr, 1},
    {"file_text_write_string", F_FileTextWriteString, nullptr, 2},
    {"file_text_write_real", F_FileTextWriteReal, nullptr, 2},
    {"file_text_writeln", F_FileTextWriteln, nullptr, 1},
    {"file_open_read", nullptr, &Family::file_open_read, 1},
    {"file_open_write", nullptr, &Family::file_open_write, 1},
    {"file_open_append", nullptr, &Family::file_open_append, 1},
    {"file_close", nullptr, &Family::file_close, 0},
    {"file_read_string", nullptr, &Family::file_read_string, 0},
    {"file_read_real", nullptr, &Family::file_read_real, 0},
    {"file_readln", nullptr, &Family::file_readln, 0},
    {"file_eof", nullptr, &Family::file_eof, 0},
    {"file_write_string", nullptr, &Family::file_write_string, 1},
    {"file_write_real", nullptr, &Family::file_write_real, 1},
    {"file_writeln", nullptr, &Family::file_writeln, 0},
    {"file_exists", nullptr, &Family::file_exists, 1},
    {"file_delete", nullptr, &Family::file_delete, 1},
    {"file_rename", nullptr, &Family::file_rename, 2},
    {"file_copy", nullptr, &Family::file_copy, 2},
    {"directory_exists", nullptr, &Family::directory_exists, 1},
    {"directory_create", nullptr, &Family::directory_create, 1},
    {"directory_destroy", nullptr, &Family::directory_destroy, 1},
    {"file_find_first", nullptr, &Family::file_find_first, 2},
    {"file_find_next", nullptr, &Family::file_find_next, 0},
    {"file_find_close", nullptr, &Family::file_find_close, 0},
    {"file_attributes", nullptr, &Family::file_attributes, 2},
    {"filename_name", nullptr, &Family::filename_name, 1},
    {"filename_path", nullptr, &Family::filename_path, 1},
    {"filename_dir", nullptr, &Family::filename_dir, 1},
    {"filename_drive", nullptr, &Family::filename_drive, 1},
    {"filename_ext", nullptr, &Family::filename_ext, 1},
    {"filename_change_ext", nullptr, &Family::filename_change_ext, 2},
    {"execute_program", nullptr, &Family::execute_program, 3},
    {"execute_shell", nullptr, &Family::execute_shell, 2},
    {"parameter_count", nullptr, &Family::parameter_count, 0},
    {"parameter_string", nullptr, &Family::parameter_string, 1},
    {"environment_get_variable", nullptr, &Family::environment_get_variable, 1},
    {"ini_open_from_string", nullptr, &Family::ini_open_from_string, 1},
    {"ini_open", nullptr, &Family::ini_open, 1},
    {"ini_close", nullptr, &Family::ini_close, 0},
    {"ini_read_string", nullptr, &Family::ini_read_string, 3},
    {"ini_read_real", nullptr, &Family::ini_read_real, 3},
    {"ini_write_string", nullptr, &Family::ini_write_string, 3},
    {"ini_write_real", nullptr, &Family::ini_write_real, 3},
    {"ini_key_exists", nullptr, &Family::ini_key_exists, 2},
    {"ini_section_exists", nullptr, &Family::ini_section_exists, 1},
    {"ini_key_delete", nullptr, &Family::ini_key_delete, 2},
    {"ini_section_delete", nullptr, &Family::ini_section_delete, 1},
    {"http_post_string", nullptr, &Family::http_post_string, 2},
    {"http_get", nullptr, &Family::http_get, 1},
    {"http_get_file", nullptr, &Family::http_get_file, 2},
    {"http_request", nullptr, &Family::http_request, 4},
    {"json_encode", nullptr, &Family::json_encode, 1},
    {"json_decode", nullptr, &Family::json_decode, 1},
    {"zip_unzip", nullptr, &Family::zip_unzip, 2},
};
const int kFileFunctionRowCount = int(sizeof kFileFunctionRows / sizeof kFileFunctionRows[0]);
// Stops the build when a row is added or lost by accident; a deliberate change must update the
// number here.
static_assert(sizeof kFileFunctionRows / sizeof kFileFunctionRows[0] == 72, "the family has 72 rows");

void File_InitTables()
{
    // Starts at 0, unlike the text loop, because no other file lives in binary slot 0.
    for (int i = 0; i < kFileSlotCount; ++i) DropBinary(i);
    g_BinaryFileModeText[0] = '\0';
}

void File_InitTextTable()
{
    for (int i = kFileFirstSlot; i < kFileSlotCount; ++i) DropText(i);
}

// Must run before File_ResetRunState or File_InitTables if the game's writes are to be kept, since
// those delete the handles. Afterwards all the slots it visited are empty, so a later reset finds
// nothing to discard there.
void File_CloseAll()
{
    for (int i = 0; i < kFileSlotCount; ++i) {
        if (g_BinaryFiles[i].file) LoadSave_FClose(g_BinaryFiles[i].file);
        g_BinaryFiles[i] = BinaryFileSlot();
        g_BinaryFileOpen[i] = false;
    }
    // Text files still open for writing keep what the game wrote.
    for (int i = kFileFirstSlot; i < kFileSlotCount; ++i) {
        if (g_TextFiles[i].file) LoadSave_FClose(g_TextFiles[i].file);
        g_TextFiles[i] = TextFileSlot();
        g_TextFileStates[i] = kTextFileFree;
    }
}

// Leaves g_FileFamilyHandlers alone, so handlers set by other modules stay in place for the next
// run.
void File_ResetRunState()
{
    File_InitTables();
    File_InitTextTable();
}

BuiltinHandler FileFunctionRow_Handler(const FileFunctionRow& row)
{
    if (row.handler) return row.handler;
    // The null test guards the member access, as using a null pointer to member is undefined. The
    // handler found may itself be null, which callers must check.
    return row.brought ? g_FileFamilyHandlers.*row.brought : nullptr;
}

void InitFileFunctions()
{
    // Clearing comes first and drops without writing, so calling this while files are open loses
    // their pending content.
    File_InitTables();
    File_InitTextTable();
    for (int i = 0; i < kFileFunctionRowCount; ++i) {
        const FileFunctionRow& r = kFileFunctionRows[i];
        // A row without a handler is passed over and the later ones keep their relative order. A
        // handler set after this loop is not registered until the function runs again.
        if (const BuiltinHandler handler = FileFunctionRow_Handler(r))
            Code_Function_Add(r.name, handler, r.argumentCount, false);
    }
}
