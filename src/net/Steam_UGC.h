// Steam workshop items.
#pragma once
#include "net/Steam.h"

void Steam_UGC_Init();
void Steam_UGC_Shutdown();
