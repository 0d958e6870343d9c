// Steam statistics, achievements and leaderboards.
#pragma once
#include "net/Steam.h"

void Steam_UserStats_Init();
void Steam_UserStats_Shutdown();
// From the tick: stores the statistics when a change asked for it.
void UserStats_StoreIfRequested();
