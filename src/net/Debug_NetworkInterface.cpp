/*
 * Turns an external debugger's packets into changes of the game's pause, step and breakpoint
 * state, and into replies built in one buffer. TickDebugger, Debug_PauseLoop and, around a modal
 * box, a helper thread call the server's Service, which hands whole packets to ProcessDebugPacket.
 * Replies start with a header whose size word is zero until Debug_LinkSend patches it. The pause
 * flag and g_DebugStepState are what packets change and the waiting loop watches. Debug_SetServer
 * puts a server in place, and closing one ends the client's session before the server goes.
 */
#include "net/Debug_NetworkInterface.h"

#include <cstring>

#include "core/ByteReader.h"
#include "core/Console.h"
#include "core/ErrorDialog.h"
#include "core/MemoryManager.h"
#include "core/Thread.h"
#include "core/Timing.h"
#include "core/VM.h"
#include "core/VMDebug.h"
#include "files/IBuffer.h"
#include "graphics/GR_Window.h"
#include "net/Debug_Dumps.h"
#include "net/Debug_GameData.h"
#include "net/Profiler.h"
#include "runtime/Collision.h"
#include "runtime/IO.h"
#include "runtime/Instance.h"
#include "runtime/MainLoop.h"
#include "runtime/Room.h"
#include "runtime/Run.h"

// The starting factory returns null, so Debug_OpenServer fails until Debug_InstallSocketLink puts
// a real one here.
DebugServer* (*g_pfnDebugServerOpen)(int port) = Debug_NoServerFactory;
DebugServer* g_DebugServer = nullptr;
DebugPing g_DebugPing;
DebugPingHost g_DebugPingHost;
int32_t g_DebugInstanceUnderMouse = -1;
bool g_DebugStartupWait = false;
double g_DebugFrameTimeSum = 0;
int32_t g_DebugFrameTimeCount = 0;

namespace {

bool s_connected = false;
bool s_ownsServer = false;          // opened by Debug_OpenServer (closed by Debug_CloseServer)
char* s_output = nullptr;           // the capture block, allocated on first use
size_t s_outputLength = 0;
std::string s_pendingError;
bool s_hasPendingError = false;
CThread* s_thread = nullptr;
int32_t s_lastMouseButton = 0;
int64_t s_lastTick = 0;             // µs of the previous TickDebugger (frame time)

// Each thread has its own copy, so setting it in ServiceThread leaves it false for the game's
// thread.
thread_local bool t_serviceThread = false;

// Service thread: services the link every 16 ms until asked to stop.
int ServiceThread(CThread* thread)
{
    t_serviceThread = true;
    for (;;) {
        // Service comes before the stop test, so a thread asked to stop at once still makes one
        // pass.
        if (g_DebugServer) g_DebugServer->Service();
        bool stop;
        {
            // The lock covers only the read of the request and is released before the sleep, so
            // Debug_StopThread can take it without waiting out the 16 ms.
            MutexLock lock(*thread->GetMutex());
            stop = thread->StopRequested();
        }
        if (stop) return 0;
        Thread_Sleep(16);
    }
}

}  // namespace

// ---- writers

void Debug_WriteU32(IBuffer* b, uint32_t v) { b->Write(buffer_u32, RValue_MakeReal(double(v))); }
// A double holds every 32-bit integer exactly, so the trip through a real loses nothing.
void Debug_WriteS32(IBuffer* b, int32_t v) { b->Write(buffer_s32, RValue_MakeReal(double(v))); }
// Goes out as two words, low half first, because a double is exact only up to 53 bits.
// 0x0000000100000002 is passed as 2, then 1.
void Debug_WriteU64(IBuffer* b, uint64_t v) { b->WriteInt64(uint32_t(v), uint32_t(v >> 32)); }
void Debug_WriteF32(IBuffer* b, float v) { b->Write(buffer_f32, RValue_MakeReal(double(v))); }
void Debug_WriteF64(IBuffer* b, double v) { b->Write(buffer_f64, RValue_MakeReal(v)); }
void Debug_WriteU8(IBuffer* b, uint8_t v) { b->Write(buffer_u8, RValue_MakeReal(double(v))); }

// "abc" becomes the length 4, three bytes and a zero, 8 bytes in all. An empty text still takes 5
// bytes: the length 1 and the zero.
void Debug_WriteString(IBuffer* b, const char* text)
{
    if (!text) text = "<null>";
    const size_t n = std::strlen(text);
    Debug_WriteU32(b, uint32_t(n + 1));
    if (n) b->WriteBytes(text, 1, int(n));
    Debug_WriteU8(b, 0);
}

// The old position must come back: later writes continue from it, and Debug_LinkSend takes it as
// the size of the reply.
void Debug_PatchU32(IBuffer* b, int offset, uint32_t v)
{
    const int at = b->Position();
    b->Seek(0, offset);
    Debug_WriteU32(b, v);
    b->Seek(0, at);
}

// All trailing zeros are dropped, so four bytes "ab", 0, 0 give "ab", while a zero inside the text
// stays. On a short request out is left as it was.
bool Debug_ReadString(ByteReader& r, std::string& out)
{
    const uint32_t n = r.u32();
    const uint8_t* p = r.take(n);
    if (!r.ok()) return false;
    // The sender counts the terminator; a text without one is taken whole.
    size_t len = n;
    while (len > 0 && p[len - 1] == 0) --len;
    out.assign(reinterpret_cast<const char*>(p), len);
    return true;
}

// ---- state

void Debug_InitRemoteInterface() {}

bool Debug_IsConnected() { return s_connected; }

// The console copy is installed after the first notice and removed before the second, so on a
// change of state neither notice is output with the capture in place. Leaving also turns frame
// sleeping back on and the profiler off.
void Debug_SetConnected(bool on)
{
    s_connected = on;
    if (on) {
        g_OutputConsole->Output("Debugger connected\n");
        g_pDebugAppendOutput = Debug_AppendOutput;
        return;
    }
    g_pDebugAppendOutput = Console_NoDebuggerCopy;
    g_OutputConsole->Output("Debugger disconnected\n");
    g_FrameSleep = true;
    g_Profiler.SetEnabled(false);
}

// Both directions clear the step's line and code but leave its kind and depth. Only resuming
// forgets the handles and raises the window.
void Debug_SetPaused(bool on)
{
    g_Profiler.SetSuspended(on);
    g_DebuggerPause = on;
    g_DebugStepState.line = -1;
    g_DebugStepState.code = nullptr;
    if (!on) {
        Debug_ForgetHandles();
        GR_Window_BringToFront();
    }
}

// Records where the step starts: the current line, code and call depth, or -1, null and 0 when no
// code is running. Storing the kind and clearing the pause is what lets Debug_PauseLoop return 1.
void Debug_Step(int kind)
{
    Debug_ForgetHandles();
    const VMExecState* st = g_VMCurrent;
    if (st && st->code) {
        g_DebugStepState.line = VM_LineOf(st->code, st->currentPc);
        g_DebugStepState.code = st->code;
        g_DebugStepState.depth = st->callDepth;
    } else {
        g_DebugStepState.line = -1;
        g_DebugStepState.code = nullptr;
        g_DebugStepState.depth = 0;
    }
    g_DebugStepState.kind = kind;
    g_DebuggerPause = false;
}

void Debug_ClientConnected()
{
    // This also switches the ping off, so TickDebugger stops calling Debug_Ping once a debugger
    // has arrived.
    Debug_DestroyPingSocket();
    Debug_SetConnected(true);
}

// The pause has to be released here: with the client gone nobody could send a resume, and
// Debug_PauseLoop would keep holding the game.
void Debug_ClientDisconnected()
{
    VM_ClearBreakpoints();
    Debug_SetPaused(false);
    Debug_SetConnected(false);
    Debug_ForgetWatchInstance();
}

// ---- console capture and the pending error

void Debug_AppendOutput(const char* text)
{
    if (!text) return;
    if (!s_output) {
        s_output = static_cast<char*>(MemoryManager_Alloc(kDebugOutputBlock, __FILE__, __LINE__, true));
        s_outputLength = 0;
    }
    const size_t n = std::strlen(text);
    // The limit leaves room for the terminator. With 32760 characters held, a text of 6 fits and
    // its zero lands at index 32766, while a text of 7 is dropped. A shorter text may still fit
    // afterwards.
    if (s_outputLength + n > kDebugOutputMax) return;
    std::memcpy(s_output + s_outputLength, text, n);
    s_outputLength += n;
    s_output[s_outputLength] = 0;
}

size_t Debug_CapturedLength() { return s_outputLength; }

// Writing empties the capture, so each text is sent once. The block itself is kept for the next
// text.
void Debug_WriteOutput(IBuffer* reply)
{
    Debug_WriteString(reply, s_output ? s_output : "");
    s_outputLength = 0;
    if (s_output) s_output[0] = 0;
}

const std::string& Debug_PendingError() { return s_pendingError; }

void Debug_WritePendingError(IBuffer* reply)
{
    Debug_WriteString(reply, s_hasPendingError ? s_pendingError.c_str() : "");
    s_pendingError.clear();
    s_hasPendingError = false;
}

// The text is stored before the loop starts, because the reply that carries it is written by
// packets serviced inside that loop. The call returns only when the game is resumed or stepped or
// the server is gone, and a newer error replaces one not yet sent.
bool Debug_TakeError(ErrorDialogRecord* record)
{
    if (!s_connected || !g_DebugServer) return false;
    s_pendingError = record ? record->text : std::string();
    s_hasPendingError = true;
    Debug_PauseLoop();
    return true;
}

// ---- the ping

void Debug_DestroyPingSocket()
{
    if (g_DebugPing.socket >= 0) {
        g_OutputConsole->Output("DebuggerDestroyIPSocket %d\n", g_DebugPing.socket);
        g_DebugPingHost.destroySocket(g_DebugPing.socket);
        g_DebugPing.socket = -1;
    }
    g_DebugPing.on = false;
}

void Debug_Ping()
{
    const int64_t now = Timing_Time();
    // Time is in microseconds: with the last ping at 1,000,000, a call at 1,500,000 returns and
    // one at 1,500,001 goes on. The time is stored before sending, so a failed send waits as long
    // as a good one.
    if (now - g_DebugPing.last <= 500000) return;
    g_DebugPing.last = now;
    g_OutputConsole->Output("PingIP %s Port:%d\n", g_DebugPing.address.c_str(), g_DebugPing.port);
    const int id = g_DebugPing.socket;
    if (id >= 0 && id < 1024 && g_DebugPingHost.socketInUse(id)) {
        const int sent = g_DebugPingHost.sendFramed(id, g_DebugPing.address.c_str(), g_DebugPing.port, "TQS:Ping", 8);
        g_DebugConsole->Output("---sent= %d\n", sent);
    }
}

// ---- the instance under the mouse

void Debug_UpdateInstanceUnderMouse()
{
    // The left button of the first mouse (held states are kept at button - 1).
    const int32_t button = g_InputState.buttonsHeld[0][0] ? 1 : 0;
    // Only the change from up to down counts, so holding the button does not pick again on later
    // polls.
    const bool pressed = button && !s_lastMouseButton;
    s_lastMouseButton = button;
    if (!pressed) return;
    int x = 0, y = 0;
    g_pfnDeviceMouseToRoom(0, &x, &y);
    // Cleared before the search, so a click that hits nothing reports -1 rather than the previous
    // instance.
    g_DebugInstanceUnderMouse = -1;
    if (!g_RunRoom) return;
    // The first hit in the array's order wins; destroyed and deactivated instances are passed
    // over.
    for (CInstance* inst : g_RunRoom->ActiveArray()) {
        if (!inst || inst->destroyed || inst->deactivated) continue;
        if (g_CollisionHost.point(inst, float(x), float(y), true)) {
            g_DebugInstanceUnderMouse = inst->id;
            return;
        }
    }
}

void Debug_SendInstanceUnderMouse(DebugLink* link, IBuffer* reply)
{
    reply->Seek(0, 0);
    Debug_WriteU32(reply, kDebugMagic);
    Debug_WriteU32(reply, 0);
    Debug_WriteU32(reply, 15);
    // No instance, -1, goes out as 0xFFFFFFFF.
    Debug_WriteU32(reply, uint32_t(g_DebugInstanceUnderMouse));
    Debug_LinkSend(link, reply);
}

// ---- packets

void Debug_LinkSend(DebugLink* link, IBuffer* reply)
{
    // The write position is the size, so a reply must be left positioned at its end. The four-word
    // reply to command 15 gives 16. Without a link the size is still patched but nothing is sent.
    const int size = reply->Position();
    Debug_PatchU32(reply, 4, uint32_t(size));
    if (link) link->Send(reply->GetData(), size);
}

// Each entry is 12 bytes: a 64-bit address and a flag, where nonzero adds the breakpoint and zero
// removes it. A count of 5 followed by two whole entries applies those two and stops; a partial
// entry changes nothing. No reply is sent.
void Debug_BreakpointsCommand(const uint8_t* packet, int size)
{
    ByteReader r(packet, size_t(size > 0 ? size : 0));
    r.skip(kDebugHeaderSize);
    const uint32_t n = r.u32();
    for (uint32_t i = 0; i < n && r.ok(); ++i) {
        const uint64_t address = r.u64();
        const uint32_t flag = r.u32();
        if (!r.ok()) break;
        if (flag) VM_AddBreakpoint(address);
        else VM_RemoveBreakpoint(address);
    }
}

void Debug_ReadCommand(int command, IBuffer* reply, ByteReader& request)
{
    if (Debug_AnswerCommand(command, reply, request)) return;
    g_DebugConsole->Output("Debug_ReadCommand: unknown command %d\n", command);
}

bool Debug_OnServiceThread() { return t_serviceThread; }

size_t Debug_OwnBufferBytes() { return s_output ? kDebugOutputBlock : 0; }

// Rereads the packet from its start and skips the header, so the command's arguments come next
// whatever the caller has read.
void Debug_SendReply(int command, DebugLink* link, IBuffer* reply, const uint8_t* packet, int size)
{
    ByteReader r(packet, size_t(size > 0 ? size : 0));
    r.skip(kDebugHeaderSize);
    reply->Seek(0, 0);
    Debug_WriteU32(reply, kDebugMagic);
    Debug_WriteU32(reply, 0);
    Debug_WriteU32(reply, uint32_t(command));
    // A batch shares one reader, so each command takes its arguments where the one before stopped.
    // A 19 inside a batch goes to Debug_ReadCommand and does not open a second batch here.
    if (command == 19) {
        const int32_t n = r.i32();
        const int countAt = reply->Position();
        Debug_WriteU32(reply, 0);
        uint32_t answered = 0;
        for (int32_t i = 0; i < n && r.ok(); ++i) {
            const int32_t each = r.i32();
            if (!r.ok()) break;
            Debug_WriteU32(reply, uint32_t(each));
            Debug_ReadCommand(each, reply, r);
            ++answered;
        }
        // The count written is what was answered, not what was asked: a request for 3 whose body
        // ends after two commands reports 2. A negative count reports 0.
        Debug_PatchU32(reply, countAt, answered);
    } else {
        Debug_ReadCommand(command, reply, r);
    }
    Debug_LinkSend(link, reply);
}

void ProcessDebugPacket(DebugLink* link, IBuffer* reply, const uint8_t* packet, int size)
{
    if (!packet || size < kDebugHeaderSize || !reply) return;
    ByteReader r(packet, size_t(size));
    // The left comparison runs first, so the two reads take the words in packet order. A mismatch
    // drops the packet without a reply.
    if (r.u32() != kDebugMagic || r.u32() != kDebugRequestMark) return;
    r.u32();   // the total size: the packet reader framed it
    const int32_t command = r.i32();
    switch (command) {
    case 2: Debug_SendGameStructure(link, reply); break;
    case 3:
        g_Profiler.SetSuspended(true);
        g_DebugStepState.code = nullptr;
        g_DebuggerPause = true;
        g_DebugStepState.line = -1;
        break;
    case 4:
        g_Profiler.SetSuspended(false);
        g_DebuggerPause = false;
        g_DebugStepState.code = nullptr;
        g_DebugStepState.line = -1;
        Debug_ForgetHandles();
        GR_Window_BringToFront();
        break;
    case 6: {
        const int32_t kind = r.i32();
        // A packet too short to hold the kind leaves the game paused or running as it was.
        if (r.ok()) Debug_Step(kind);
        break;
    }
    case 9: Debug_BreakpointsCommand(packet, size); break;
    // Only records the request; no room is changed while the packet is handled.
    case 14: g_NewRoom = kRoomRestartGame; break;
    case 15: Debug_SendInstanceUnderMouse(link, reply); break;
    case 1:
    case 7:
    case 8:
    case 10:
    case 11:
    case 12:
    case 13:
    case 16:
    case 17:
    case 18:
    case 19: Debug_SendReply(command, link, reply, packet, size); break;
    default: g_OutputConsole->Output("ProcessDebugPacket called with unknown command %d\n", command); break;
    }
}

// ---- the service

void TickDebugger()
{
    if (!g_DebugServer) return;
    const int64_t now = Timing_Time();
    g_DebugStepState.lastService = now;
    // Breakpoints are lifted while the link is serviced and put back afterwards, so packets that
    // add or remove them act while none is patched in.
    VM_UnpatchBreakpoints();
    g_DebugServer->Service();
    VM_PatchBreakpoints();
    if (g_DebugStartupWait && !g_DebuggerPause) {
        g_DebugStartupWait = false;
        StartRoom(Room_First(), true);
        g_DebuggerPause = false;
    }
    if (g_DebugPing.on) Debug_Ping();
    // The first tick has no predecessor and counts as 0. The previous time moves on even when
    // paused, so the next counted frame is measured from the latest tick; ticks at 1,000 and
    // 17,000 add 16,000.
    const int64_t frame = s_lastTick ? now - s_lastTick : 0;
    s_lastTick = now;
    if (g_DebuggerPause) {
        Debug_UpdateInstanceUnderMouse();
        if (g_DebuggerPause) return;
    }
    g_DebugFrameTimeSum += double(frame);
    ++g_DebugFrameTimeCount;
}

// Runs its own small message and link loop until a packet changes the state. If the server
// disappears, the pause is cleared and the result is the same as a resume.
int Debug_PauseLoop()
{
    g_VMBreakRequest = false;
    g_DebuggerPause = true;
    while (g_DebugServer) {
        Debug_UpdateInstanceUnderMouse();
        g_DebugStepState.lastService = Timing_Time();
        g_MainLoopHooks.processMessages();
        g_DebugServer->Service();
        // The step is tested before the pause flag because Debug_Step also clears that flag; the
        // other order would report a step as a plain resume.
        if (g_DebugStepState.kind >= 0) return 1;
        if (!g_DebuggerPause) return 0;
        // Nothing to do until the debugger speaks; a real millisecond, as
        // the link is serviced on the machine's time.
        Thread_Sleep(1);
    }
    g_DebuggerPause = false;
    return 0;
}

void Debug_StartThread()
{
    g_Profiler.SetSuspended(true);
    if (s_thread) return;
    g_VMBreakRequest = false;
    s_thread = new CThread;
    // A thread that fails to start is discarded at once, so Debug_StopThread has nothing to wait
    // for.
    if (!s_thread->Start(ServiceThread, nullptr)) {
        delete s_thread;
        s_thread = nullptr;
    }
}

void Debug_StopThread()
{
    g_Profiler.SetSuspended(false);
    if (!s_thread) return;
    {
        // The lock must be released before WaitForExit: ServiceThread takes the same mutex to read
        // the request, and holding it while waiting would deadlock. The thread object is deleted
        // only after the exit, since the loop uses its mutex.
        MutexLock lock(*s_thread->GetMutex());
        s_thread->RequestStop();
    }
    s_thread->WaitForExit();
    delete s_thread;
    s_thread = nullptr;
}

void Debug_ModalBegin()
{
    if (Debug_IsConnected()) Debug_StartThread();
}

void Debug_ModalEnd()
{
    // The debugger may leave while the box is open. Testing s_thread as well ends the thread in
    // that case, where the connection alone would leave it running.
    if (Debug_IsConnected() || s_thread) Debug_StopThread();
}

// ---- opening

void Debug_SetServer(DebugServer* server)
{
    g_DebugServer = server;
    g_VMDebugServer = server != nullptr;
    s_ownsServer = false;
}

bool Debug_OpenServer(int port)
{
    // An open server counts as success whatever port is asked for.
    if (g_DebugServer) return true;
    DebugServer* server = g_pfnDebugServerOpen(port);
    if (!server) {
        g_DebugConsole->Output("Debugger: no server could be opened on 127.0.0.1:%d\n", port);
        return false;
    }
    Debug_SetServer(server);
    s_ownsServer = true;
    if (!g_Profiler.Initialised()) g_Profiler.Init(nullptr, 0);
    // Reports the server's own port, since a request for port 0 lets the system choose one.
    g_DebugConsole->Output("Debugger: listening on 127.0.0.1:%d\n", server->Port());
    return true;
}

// The client's leaving is handled while the server is still in place. Ownership is copied first
// because Debug_SetServer clears it, and the global is null before the delete, so code reached
// from the destructor finds no server.
void Debug_CloseServer()
{
    if (!g_DebugServer) return;
    if (s_connected) Debug_ClientDisconnected();
    DebugServer* server = g_DebugServer;
    const bool owned = s_ownsServer;
    Debug_SetServer(nullptr);
    if (owned) delete server;
}

void Debug_ResetState()
{
    // The thread goes first, since it calls Service on the server that the next step may delete.
    if (s_thread) Debug_StopThread();
    Debug_CloseServer();
    Debug_SetServer(nullptr);
    s_connected = false;
    // The capture is unhooked before its block is freed, so later console output cannot reach the
    // freed memory.
    g_pDebugAppendOutput = Console_NoDebuggerCopy;
    if (s_output) MEM_FREE(s_output);
    s_output = nullptr;
    s_outputLength = 0;
    s_pendingError.clear();
    s_hasPendingError = false;
    s_lastMouseButton = 0;
    s_lastTick = 0;
    g_DebugPing = DebugPing{};
    g_DebugInstanceUnderMouse = -1;
    g_DebugStartupWait = false;
    g_DebugFrameTimeSum = 0;
    g_DebugFrameTimeCount = 0;
    Debug_ForgetHandles();
    Debug_ForgetWatchInstance();
    VMDebug_Reset();
}
