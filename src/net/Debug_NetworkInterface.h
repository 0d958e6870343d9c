// The service side of the remote debugger: an external debugger connects to
// a TCP server marked as the debugger link, passes the engine handshake and
// then sends command packets to pause, resume and step the game, set
// breakpoints, restart it and read its state; each read command is answered
// with one reply packet.
//
// The link is closed unless code opens it: the start-up step
// Debug_InitRemoteInterface opens nothing, no option or ini key opens it, and
// Debug_OpenServer (which only tests call) listens on 127.0.0.1 only. The
// handshake words the link shares with every engine socket authenticate
// nothing: whoever reaches the port drives the game, which is why the port
// is never offered beyond the machine.
//
// Request packets (debugger to runner), 32-bit little-endian words:
//   0xBE11C0DE, 44, total size (header included), command, body.
// Reply packets: 0xBE11C0DE, total size, command, body. Strings the runner
// writes are a u32 length counting the terminator, the bytes and a zero;
// strings the debugger sends are a u32 length and exactly that many bytes.
// Every field of a request is read against the packet's size: a packet under
// 16 bytes is ignored, a short body ends the command (and a batch there).
//
// Code addresses in replies and requests are the handles of core/VMDebug.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

class ByteReader;
class IBuffer;
struct ErrorDialogRecord;

constexpr uint32_t kDebugMagic = 0xBE11C0DEu;
constexpr uint32_t kDebugRequestMark = 44;
constexpr int kDebugHeaderSize = 16;
// Console text held for the debugger between two status replies.
constexpr size_t kDebugOutputBlock = 32768;
constexpr size_t kDebugOutputMax = 32766;

// The debugger's connection: sends bytes to the client.
class DebugLink {
public:
    virtual ~DebugLink() = default;
    // Bytes handed to the connection, or negative on failure.
    virtual int Send(const void* data, int size) = 0;
};

// The server marked as the debugger link: reads what its client sends and
// hands each whole debugger packet to ProcessDebugPacket (with the client's
// link and reply buffer), and reports the client's arrival after the
// handshake (Debug_ClientConnected) and its leaving (Debug_ClientDisconnected).
class DebugServer {
public:
    virtual ~DebugServer() = default;
    virtual void Service() = 0;
    // The port it listens on.
    virtual int Port() const = 0;
};

// Makes the server Debug_OpenServer opens on 127.0.0.1 (null when none can
// be made). The socket layer fills it; until then it makes none.
inline DebugServer* Debug_NoServerFactory(int) { return nullptr; }
extern DebugServer* (*g_pfnDebugServerOpen)(int port);

// The debugger server, or null (no run opens one).
extern DebugServer* g_DebugServer;

// Start-up step "Debug Init Remote Interface": nothing is opened.
void Debug_InitRemoteInterface();
// Opens the debugger server on 127.0.0.1 at port (0: a free port) and makes
// it the debugger server; unless "-profiledump" initialised the profiler,
// initialises it for capture. False when no server could be opened.
bool Debug_OpenServer(int port);
// Closes the debugger server (a connected debugger counts as leaving).
void Debug_CloseServer();
// Puts a server in place (tests drive the link through a fake one); the
// caller keeps it. Null closes nothing and forgets the server.
void Debug_SetServer(DebugServer* server);

// One whole packet from the debugger (header included); reply is the
// client's reply buffer, sought to 0.
void ProcessDebugPacket(DebugLink* link, IBuffer* reply, const uint8_t* packet, int size);
// Builds and sends the reply to a read command (19: a batch).
void Debug_SendReply(int command, DebugLink* link, IBuffer* reply, const uint8_t* packet, int size);
// Appends the answer to one read command, reading its arguments from request.
void Debug_ReadCommand(int command, IBuffer* reply, ByteReader& request);
// Sends a reply that is complete but for its size word (offset 4).
void Debug_LinkSend(DebugLink* link, IBuffer* reply);

// Once a frame, from the end of MainLoop_Frame, and from the debug loop's poll.
void TickDebugger();
// Holds the game while paused: 1 when a step was asked, 0 when resumed.
int Debug_PauseLoop();
// Around a modal message box while a debugger is connected.
void Debug_StartThread();
void Debug_StopThread();
void Debug_ModalBegin();   // Debug_StartThread while connected
void Debug_ModalEnd();
// True on the service thread (the answers that need the graphics device or
// run code answer as unavailable there).
bool Debug_OnServiceThread();

bool Debug_IsConnected();
void Debug_SetConnected(bool on);
void Debug_SetPaused(bool on);
void Debug_Step(int kind);
void Debug_ClientConnected();
void Debug_ClientDisconnected();

// Console capture: text while connected, dropped whole when it would pass
// 32766 characters.
void Debug_AppendOutput(const char* text);
void Debug_WriteOutput(IBuffer* reply);
size_t Debug_CapturedLength();
// The pending error text: kept by Debug_TakeError, written once.
void Debug_WritePendingError(IBuffer* reply);
const std::string& Debug_PendingError();
// The error reporter's hand-off while connected: the error text becomes
// the pending error and the pause loop holds the game (true: taken).
bool Debug_TakeError(ErrorDialogRecord* record);

// The ping: a UDP socket id (-1 none), address and port (nothing switches
// it on: no address is named).
struct DebugPing {
    int socket = -1;
    std::string address;
    int port = 0;
    bool on = false;
    int64_t last = 0;
};
extern DebugPing g_DebugPing;
// Sends a framed datagram (the socket layer fills it; until then nothing goes).
inline int Debug_NoDatagram(int, const char*, int, const void*, int) { return -1; }
inline bool Debug_NoSocket(int) { return false; }
inline void Debug_NoDestroy(int) {}
struct DebugPingHost {
    bool (*socketInUse)(int id) = Debug_NoSocket;
    int (*sendFramed)(int id, const char* address, int port, const void* data, int size) = Debug_NoDatagram;
    void (*destroySocket)(int id) = Debug_NoDestroy;
};
extern DebugPingHost g_DebugPingHost;
void Debug_Ping();
void Debug_DestroyPingSocket();

// The instance under the mouse, updated while paused (-1 none).
extern int32_t g_DebugInstanceUnderMouse;
void Debug_UpdateInstanceUnderMouse();
void Debug_SendInstanceUnderMouse(DebugLink* link, IBuffer* reply);

// Command 9.
void Debug_BreakpointsCommand(const uint8_t* packet, int size);

// The start-up wait (nothing sets it): TickDebugger then enters the first
// room once the game is not paused.
extern bool g_DebugStartupWait;
// The frame-time accumulator since the last status reply (µs).
extern double g_DebugFrameTimeSum;
extern int32_t g_DebugFrameTimeCount;

// Writers of the reply formats.
void Debug_WriteU32(IBuffer* b, uint32_t v);
void Debug_WriteS32(IBuffer* b, int32_t v);
void Debug_WriteU64(IBuffer* b, uint64_t v);
void Debug_WriteF32(IBuffer* b, float v);
void Debug_WriteF64(IBuffer* b, double v);
void Debug_WriteU8(IBuffer* b, uint8_t v);
void Debug_WriteString(IBuffer* b, const char* text);   // null: "<null>"
// Overwrites the u32 at offset (a patched count), the position kept.
void Debug_PatchU32(IBuffer* b, int offset, uint32_t v);
// A debugger string: u32 length, that many bytes (the terminator included);
// false when it does not fit the request.
bool Debug_ReadString(ByteReader& r, std::string& out);

// Back to no server, not connected, nothing captured (run-state reset).
void Debug_ResetState();
