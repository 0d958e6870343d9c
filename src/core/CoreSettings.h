// Settings of the runtime core that come from the command line. The core does
// not read the command line itself: start-up parses it and fills these.
#pragma once

struct CoreSettings {
    bool oldExec = false;            // "-oldexec": code units run nothing
    bool externalCallsOff = false;   // "-ext": the external-call constants are withheld
};
extern CoreSettings g_CoreSettings;
