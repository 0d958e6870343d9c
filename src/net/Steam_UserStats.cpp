#include "net/Steam_UserStats.h"

void Steam_UserStats_Init() {}
void Steam_UserStats_Shutdown() {}
void UserStats_StoreIfRequested() {}
