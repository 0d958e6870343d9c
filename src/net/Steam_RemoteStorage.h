// Steam cloud files and workshop publishing.
#pragma once
#include "net/Steam.h"

void Steam_RemoteStorage_Init();
void Steam_RemoteStorage_Shutdown();
