/*
 * Passes media command strings to the backend table in g_MciBackend, which can be replaced at run
 * time and is put back by MCI_ResetRunState. The other half is a small toolkit for backends:
 * MCI_Split cuts a command into words, After and Has look up keywords in them, and MCI_WriteReply
 * copies an answer into the caller's buffer.
 */
#include "platform/mci/Mci.h"

#include "platform/mci/openal/MciOpenAL.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

MciBackend g_MciBackend = MCI_RunnerBackend();
MciHost g_MciHost;

const MciBackend& MCI_RunnerBackend()
{
    static const MciBackend kRunner = {MciOpenAL_Send, MciOpenAL_Update, MciOpenAL_CloseAll};
    return kRunner;
}

MciError MCI_SendString(const char* command, char* reply, unsigned replyLength)
{
    // Cleared before the check, so that even a null command leaves a terminated reply.
    if (reply && replyLength > 0) reply[0] = '\0';
    if (!command) return kMciErrEmptyCommand;
    return g_MciBackend.send(command, reply, replyLength);
}

bool MCI_GetErrorString(MciError error, char* text, unsigned length)
{
    // The index is the error code, so the order must follow the enum in Mci.h.
    static const char* const kTexts[] = {
        "the command succeeded",
        "the command is not recognized",
        "no device is open under that name",
        "there is no CD drive on this machine",
        "the file cannot be opened or does not hold MP3 audio",
        "no sound device is open",
        "the command has a word it does not take, or lacks one",
        "a device is already open under that name",
        "the command is empty",
        "this device type cannot be opened here",
    };
    const bool known = error < sizeof kTexts / sizeof kTexts[0];
    MCI_WriteReply(text, length, known ? kTexts[error] : "unknown error");
    return known;
}

void MCI_Update() { g_MciBackend.update(); }
void MCI_CloseAll() { g_MciBackend.closeAll(); }

void MCI_ResetRunState()
{
    // Close first: once the table is replaced, the previous backend's devices are out of reach.
    g_MciBackend.closeAll();
    g_MciBackend = MCI_RunnerBackend();
    g_MciHost = MciHost{};
}

const std::string& MciCommand::Word(size_t i) const
{
    static const std::string kNone;
    return i < words.size() ? words[i] : kNone;
}

std::string MciCommand::After(const char* keyword, size_t start) const
{
    // A keyword that is the last word has no value and gives the empty text, just as an absent one
    // does; Has tells the two apart.
    for (size_t i = start; i + 1 < words.size(); ++i)
        if (MCI_Same(words[i], keyword)) return words[i + 1];
    return {};
}

bool MciCommand::Has(const char* keyword, size_t start) const
{
    for (size_t i = start; i < words.size(); ++i)
        if (MCI_Same(words[i], keyword)) return true;
    return false;
}

MciCommand MCI_Split(const char* command)
{
    MciCommand c;
    const char* p = command;
    while (*p) {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
        if (!*p) break;
        std::string word;
        if (*p == '"') {
            ++p;
            while (*p && *p != '"') word += *p++;
            // An unclosed quote runs to the end of the command, where stepping on would pass the
            // terminator.
            if (*p == '"') ++p;
        } else {
            while (*p && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') word += *p++;
        }
        c.words.push_back(std::move(word));
    }
    return c;
}

bool MCI_Same(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

void MCI_WriteReply(char* reply, unsigned length, const std::string& text)
{
    if (!reply || length == 0) return;
    const size_t n = std::min<size_t>(text.size(), length - 1);
    std::memcpy(reply, text.data(), n);
    reply[n] = '\0';
}
