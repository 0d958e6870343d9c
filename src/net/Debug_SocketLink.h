// The debugger link's server from the socket layer (see Debug_SocketLink.cpp).
#pragma once

class DebugServer;

// A debugger-link server listening on 127.0.0.1 at port (0: a free one), or
// null when it cannot be opened.
DebugServer* Debug_OpenSocketLink(int port);
// Makes Debug_OpenServer open such servers and routes the socket layer's
// debugger packets and link changes to the link.
void Debug_InstallSocketLink();
