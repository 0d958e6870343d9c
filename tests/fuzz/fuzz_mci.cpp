// Fuzz target for media command strings (scripts send any text through
// MCI_command): the command taken apart, the runner's backend without a
// sound device (every command answered or refused), the scripted backend
// with its fake drive, and the track position read from a reply.
#include "audio/Sound_Main.h"
#include "platform/mci/Mci.h"
#include "platform/mci/scripted/MciScripted.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* command = text.c_str();   // stops at the first NUL, as a C caller's text does
    char reply[20];
    MCI_ResetRunState();
    MCI_SendString(command, reply, sizeof reply);
    char error[64];
    MCI_GetErrorString(MciError(size), error, sizeof error);
    (void)CD_Command(command);
    MciScripted_Install();
    MCI_SendString(command, reply, sizeof reply);
    MCI_SendString(command, nullptr, 0);
    MCI_ResetRunState();
    (void)CD_TrackPositionFromReply(command);
    return 0;
}
