#include "net/Steam_UGC.h"

void Steam_UGC_Init() {}
void Steam_UGC_Shutdown() {}
