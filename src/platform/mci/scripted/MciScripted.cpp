/*
 * Answers media commands from one in-memory g_State instead of a device. MciScripted_Install
 * resets that state and puts Send into g_MciBackend; Send then logs each command, splits it into
 * words and either passes it to Drive, when the second word is cdaudio, or treats it as an alias
 * command. Update does nothing, so an open alias keeps its mode until a command or
 * MciScripted_SetAliasMode changes it.
 */
#include "platform/mci/scripted/MciScripted.h"

#include <algorithm>
#include <cstdlib>
#include <map>

namespace {

struct State {
    MciScriptedDrive drive;
    std::vector<std::string> log;
    std::map<std::string, std::string> aliases;   // alias -> mode
    std::string failing;
    std::string timeFormat = "tmsf";
};
State g_State;

MciError Drive(const MciCommand& c, std::string& answer)
{
    MciScriptedDrive& d = g_State.drive;
    const std::string& verb = c.Word(0);
    // These succeed without touching the mode or the position, so a test that needs a new position
    // sets it through MciScripted_Drive.
    if (MCI_Same(verb, "open") || MCI_Same(verb, "close") || MCI_Same(verb, "seek")) return kMciOk;
    if (MCI_Same(verb, "set")) {
        if (MCI_Same(c.Word(2), "time") && MCI_Same(c.Word(3), "format")) g_State.timeFormat = c.Word(4);
        return kMciOk;
    }
    if (MCI_Same(verb, "play")) d.mode = "playing";
    else if (MCI_Same(verb, "stop")) d.mode = "stopped";
    else if (MCI_Same(verb, "pause")) d.mode = "paused";
    if (!MCI_Same(verb, "status")) return kMciOk;
    const std::string& item = c.Word(2);
    if (MCI_Same(item, "media")) {
        answer = d.present ? "true" : "false";
        return kMciOk;
    }
    // The media item is answered above this test because it must still say "false" with no disc;
    // other items then succeed with an empty reply.
    if (!d.present) return kMciOk;
    if (MCI_Same(item, "number")) answer = std::to_string(d.tracks);
    else if (MCI_Same(item, "mode")) answer = d.mode;
    else if (MCI_Same(item, "position"))
        answer = MCI_Same(g_State.timeFormat, "tmsf") ? d.tmsfPosition : std::to_string(d.msPosition);
    else if (MCI_Same(item, "length")) {
        if (MCI_Same(c.Word(3), "track")) {
            // Tracks count from 1, so "track 3" reads msTrackLengths[2]. Text that is not a number
            // becomes 0 and, like a track past the end, answers "0".
            const int n = std::atoi(c.Word(4).c_str());
            answer = n >= 1 && size_t(n) <= d.msTrackLengths.size() ? std::to_string(d.msTrackLengths[size_t(n - 1)])
                                                                     : "0";
        } else {
            answer = std::to_string(d.msLength);
        }
    }
    return kMciOk;
}

MciError Send(const char* command, char* reply, unsigned replyLength)
{
    // Logged before any check, so commands that fail are in the log too. The command must not be
    // null.
    g_State.log.emplace_back(command);
    const MciCommand c = MCI_Split(command);
    std::string answer;
    MciError e = kMciOk;
    const std::string& verb = c.Word(0);
    if (verb.empty()) {
        e = kMciErrEmptyCommand;
    } else if (MCI_Same(c.Word(1), "cdaudio")) {
        e = Drive(c, answer);
    } else if (MCI_Same(verb, "open")) {
        const std::string alias = c.After("alias");
        // The failing text is tested first, so it decides the error even when the alias is missing
        // or already in use.
        if (!g_State.failing.empty() && c.Word(1).find(g_State.failing) != std::string::npos)
            e = kMciErrFileNotOpened;
        else if (alias.empty()) e = kMciErrBadArgument;
        else if (g_State.aliases.count(alias)) e = kMciErrAliasInUse;
        else g_State.aliases[alias] = "stopped";
    } else {
        auto it = g_State.aliases.find(c.Word(1));
        if (it == g_State.aliases.end()) {
            e = kMciErrNoDevice;
        } else if (MCI_Same(verb, "close")) {
            g_State.aliases.erase(it);
        } else if (MCI_Same(verb, "play")) {
            it->second = "playing";
        } else if (MCI_Same(verb, "stop")) {
            it->second = "stopped";
        } else if (MCI_Same(verb, "pause")) {
            it->second = "paused";
        } else if (MCI_Same(verb, "status") && MCI_Same(c.Word(2), "mode")) {
            answer = it->second;
        }
    }
    // A failed command writes an empty answer, so no text from an earlier command is passed on as
    // its reply.
    MCI_WriteReply(reply, replyLength, e == kMciOk ? answer : std::string());
    return e;
}

void Update() {}
void CloseAll() { g_State.aliases.clear(); }

} // namespace

void MciScripted_Install()
{
    // Assigned in place: references handed out earlier by MciScripted_Drive and MciScripted_Log
    // stay valid and show the fresh values.
    g_State = State{};
    g_MciBackend = MciBackend{Send, Update, CloseAll};
}

MciScriptedDrive& MciScripted_Drive() { return g_State.drive; }
const std::vector<std::string>& MciScripted_Log() { return g_State.log; }
void MciScripted_ClearLog() { g_State.log.clear(); }

void MciScripted_SetAliasMode(const std::string& alias, const std::string& mode)
{
    auto it = g_State.aliases.find(alias);
    if (it != g_State.aliases.end()) it->second = mode;
}

std::vector<std::string> MciScripted_Aliases()
{
    std::vector<std::string> out;
    // The map yields aliases in sorted order, not in the order they were opened.
    for (const auto& a : g_State.aliases) out.push_back(a.first);
    return out;
}

void MciScripted_FailOpensOf(const std::string& text) { g_State.failing = text; }
const std::string& MciScripted_TimeFormat() { return g_State.timeFormat; }
