// Media command strings: the text interface through which the sound system
// plays music files ("open \"x.mp3\" type mpegvideo alias MediaFile1", "play
// MediaFile1", "status MediaFile1 mode" ...) and asks an audio CD drive about
// its state ("status cdaudio media present"). A command gives an error code
// (0 on success) and may write a reply text.
//
// Two backends stand behind MCI_SendString:
// - the runner's (platform/mci/openal): a machine with sound and no CD drive.
//   "mpegvideo" files are MP3s decoded with libmpg123 and streamed through one
//   OpenAL source each, on the context the sound system made current; every
//   "cdaudio" command fails with an error of its own and an empty reply.
// - a scripted one for tests (platform/mci/scripted): it logs every command
//   and answers from a fake drive and fake music aliases.
// Everything here runs on the main thread.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

using MciError = uint32_t;
enum : MciError {
    kMciOk = 0,
    kMciErrUnknownCommand = 1,   // the verb is not one this layer knows
    kMciErrNoDevice = 2,         // no device is open under that name
    kMciErrNoCdDrive = 3,        // cdaudio: this machine has no CD drive
    kMciErrFileNotOpened = 4,    // the file is missing, refused or does not decode
    kMciErrNoSound = 5,          // no sound device is open
    kMciErrBadArgument = 6,      // a word the command does not take, or one missing
    kMciErrAliasInUse = 7,       // open under a name already open
    kMciErrEmptyCommand = 8,
    kMciErrUnknownType = 9,      // open of a device type this layer does not play
};

// Sends a command. reply (when not null and replyLength > 0) receives the
// reply text, cut to replyLength - 1 bytes and terminated; an error or a
// command without an answer writes the empty text.
MciError MCI_SendString(const char* command, char* reply, unsigned replyLength);
// The text of an error code, cut to length - 1 bytes; false for a code this
// layer never gives (the text is then "unknown error").
bool MCI_GetErrorString(MciError error, char* text, unsigned length);
// Once a frame: players refill their streams and notice their end.
void MCI_Update();
// Closes every open device (the end of a run).
void MCI_CloseAll();

struct MciBackend {
    MciError (*send)(const char* command, char* reply, unsigned replyLength);
    void (*update)();
    void (*closeAll)();
};
// The backend in use; the runner's at program start.
extern MciBackend g_MciBackend;
const MciBackend& MCI_RunnerBackend();
// Closes what the backend in use holds and puts the runner's back (end of a
// run, and before each test).
void MCI_ResetRunState();

// Where the runner's backend may read the files that open commands name:
// the hook turns a path into the path to open, or the empty text to refuse
// it. Until the runner connects its file rules the path is taken as given.
inline std::string MCI_PathAsGiven(const char* path) { return path; }
struct MciHost {
    std::string (*resolveRead)(const char* path) = MCI_PathAsGiven;
};
extern MciHost g_MciHost;

// A command taken apart: blank-separated words, a word in double quotes
// kept whole without its quotes. Words keep their case; verb and device
// compare without it.
struct MciCommand {
    std::vector<std::string> words;
    const std::string& Word(size_t i) const;   // the empty text past the end
    // The value after a keyword ("alias", "type", "to", "from"), searched from
    // word start on; empty when absent.
    std::string After(const char* keyword, size_t start = 2) const;
    bool Has(const char* keyword, size_t start = 2) const;
};
MciCommand MCI_Split(const char* command);
bool MCI_Same(const std::string& a, const char* b);   // ASCII case-insensitive
// Writes text into a reply area of length bytes (cut, terminated).
void MCI_WriteReply(char* reply, unsigned length, const std::string& text);
