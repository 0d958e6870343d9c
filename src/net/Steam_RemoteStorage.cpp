#include "net/Steam_RemoteStorage.h"

void Steam_RemoteStorage_Init() {}
void Steam_RemoteStorage_Shutdown() {}
