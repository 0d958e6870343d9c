// The runner's media commands: a machine with sound and no CD drive.
// "mpegvideo" devices are MP3 files decoded with libmpg123 and streamed
// through one OpenAL source each (four queued blocks, refilled once a frame
// by the update); "cdaudio" fails with kMciErrNoCdDrive. Reached through
// MCI_SendString (platform/mci/Mci.h).
#pragma once
#include "platform/mci/Mci.h"

MciError MciOpenAL_Send(const char* command, char* reply, unsigned replyLength);
void MciOpenAL_Update();
void MciOpenAL_CloseAll();
