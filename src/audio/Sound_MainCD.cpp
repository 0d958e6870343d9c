// Audio CD control: short sequences of media commands to the "cdaudio"
// device. The drive keeps its own state and every query opens the device
// again first. Error codes are not looked at; every command starts from an
// empty reply, so a query that fails reads as a reply that matches nothing
// (false) or as the number 0.
#include "audio/Sound_Main.h"
#include "platform/mci/Mci.h"

#include <cstdio>
#include <cstring>

namespace {

// Replies are cut to 19 characters, as the drive's answers are short.
constexpr unsigned kReplyLength = 20;
char g_Reply[256];
char g_Command[256];

MciError Send(const char* command)
{
    std::memset(g_Reply, 0, sizeof g_Reply);
    return MCI_SendString(command, g_Reply, kReplyLength);
}

const char* Format(const char* format, int a)
{
    std::snprintf(g_Command, sizeof g_Command, format, a);
    return g_Command;
}

const char* Format(const char* format, int a, int b)
{
    std::snprintf(g_Command, sizeof g_Command, format, a, b);
    return g_Command;
}

// The leading decimal integer of a text, 0 when there is none.
int Number(const char* text)
{
    long long v = 0;
    bool any = false;
    for (const char* p = text; *p >= '0' && *p <= '9'; ++p) {
        any = true;
        v = v * 10 + (*p - '0');
        if (v > 2147483647LL) return 2147483647;
    }
    return any ? int(v) : 0;
}

// The number of the two characters of text at offset (0 when the text is
// too short).
int TwoDigits(const char* text, size_t offset)
{
    if (std::strlen(text) < offset + 2) return 0;
    const char two[3] = {text[offset], text[offset + 1], '\0'};
    return Number(two);
}

} // namespace

int CD_Init()
{
    Send("close cdaudio");
    return int(Send("open cdaudio"));
}

bool CD_Present()
{
    Send("open cdaudio");
    Send("status cdaudio media present");
    return std::strcmp(g_Reply, "true") == 0;
}

int CD_TrackCount()
{
    Send("open cdaudio");
    if (!CD_Present()) return 0;
    Send("status cdaudio number of tracks");
    return Number(g_Reply);
}

bool CD_Playing()
{
    Send("open cdaudio");
    if (!CD_Present()) return false;
    Send("status cdaudio mode");
    return std::strcmp(g_Reply, "playing") == 0;
}

bool CD_Paused()
{
    Send("open cdaudio");
    if (!CD_Present()) return false;
    Send("status cdaudio mode");
    // A stopped drive counts as paused.
    return std::strcmp(g_Reply, "paused") == 0 || std::strcmp(g_Reply, "stopped") == 0;
}

int CD_Track()
{
    Send("open cdaudio");
    Send("set cdaudio time format tmsf wait");
    if (!CD_Present()) return 0;
    Send("status cdaudio position");
    return TwoDigits(g_Reply, 0);
}

int CD_Length()
{
    Send("open cdaudio");
    Send("set cdaudio time format ms wait");
    int length = 0;
    if (CD_Present()) {
        Send("status cdaudio length wait");
        length = Number(g_Reply);
    }
    Send("set cdaudio time format tmsf wait");
    return length;
}

int CD_TrackLength(int track)
{
    Send("open cdaudio");
    if (track <= 0 || track > CD_TrackCount()) return 0;
    Send("set cdaudio time format milliseconds wait");
    int length = 0;
    if (CD_Present()) {
        Send(Format("status cdaudio length track %d", track));
        length = Number(g_Reply);
    }
    Send("set cdaudio time format tmsf wait");
    return length;
}

int CD_Position()
{
    Send("open cdaudio");
    Send("set cdaudio time format milliseconds wait");
    int position = 0;
    if (CD_Present()) {
        Send("status cdaudio position");
        position = Number(g_Reply);
    }
    Send("set cdaudio time format tmsf wait");
    return position;
}

int CD_TrackPositionFromReply(const char* reply)
{
    // "tt:mm:ss:ff": the minutes stand at offset 3, the seconds at offset 6.
    return TwoDigits(reply, 3) * 60000 + TwoDigits(reply, 6) * 1000;
}

int CD_TrackPosition()
{
    Send("open cdaudio");
    Send("set cdaudio time format tmsf wait");
    if (!CD_Present()) return 0;
    Send("status cdaudio position");
    return CD_TrackPositionFromReply(g_Reply);
}

void CD_Play(int first, int last)
{
    if (!CD_Present()) return;
    Send("set cdaudio time format tmsf wait");
    if (last < first) return;
    if (first < 1) first = 1;
    // "to" the track after the last, so that the last one plays to its end.
    if (last < CD_TrackCount()) Send(Format("play cdaudio from %d to %d", first, last + 1));
    else Send(Format("play cdaudio from %d", first));
}

void CD_Stop()
{
    if (CD_Present()) Send("stop cdaudio");
}

void CD_Pause()
{
    if (CD_Present()) Send("pause cdaudio");
}

void CD_Resume()
{
    if (CD_Present()) Send("play cdaudio");
}

void CD_SetPosition(int ms)
{
    if (!CD_Present()) return;
    Send("set cdaudio time format milliseconds wait");
    if (CD_Playing()) Send(Format("play cdaudio from %d", ms));
    else Send(Format("seek cdaudio to %d", ms));
    Send("set cdaudio time format tmsf");
}

void CD_SetTrackPosition(int ms)
{
    if (!CD_Present()) return;
    if (CD_Track() <= 0) return;
    char position[64];
    const int track = CD_Track();
    std::snprintf(position, sizeof position, "%d:%d:%d", track, ms / 60000, (ms % 60000) / 1000);
    Send("set cdaudio time format tmsf wait");
    const bool playing = CD_Playing();
    std::snprintf(g_Command, sizeof g_Command, playing ? "play cdaudio from %s" : "seek cdaudio to %s", position);
    Send(g_Command);
    Send("set cdaudio time format tmsf");
}

void CD_OpenDoor()
{
    Send("open cdaudio");
    Send("set cdaudio door open");
}

void CD_CloseDoor()
{
    Send("open cdaudio");
    Send("set cdaudio door closed");
}

std::string CD_Command(const char* command)
{
    char reply[256] = {};
    MCI_SendString(command ? command : "", reply, 255);
    return reply;
}
