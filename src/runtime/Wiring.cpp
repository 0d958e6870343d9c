#include "runtime/Wiring.h"

#include "audio/Audio_Main.h"
#include "audio/Function_Sound.h"
#include "audio/Sound_Main.h"
#include "core/ArgConvert.h"
#include "core/Code_Constant.h"
#include "core/Console.h"
#include "core/RealConvert.h"
#include "core/Error.h"
#include "core/ErrorDialog.h"
#include "core/GC.h"
#include "core/IniFile.h"
#include "core/MemoryManager.h"
#include "core/MessageBox.h"
#include "core/Package.h"
#include "core/Profile.h"
#include "core/Script.h"
#include "core/Timing.h"
#include "core/VM.h"
#include "core/VMDebug.h"
#include "core/Variable.h"
#include "files/Function_Dialogs.h"
#include "files/Buffer_GameSave.h"
#include "files/Buffer_Pool.h"
#include "files/DSJson.h"
#include "files/Function_File.h"
#include "files/Function_FileSystem.h"
#include "files/Function_Ini.h"
#include "files/Function_Score.h"
#include "files/InputQuery.h"
#include "files/LoadSave.h"
#include "files/Function_Platform.h"
#include "files/Nixa_Functions.h"
#include "files/Run_Score.h"
#include "js/JS_ForIn.h"
#include "js/JS_Function.h"
#include "js/JS_Hooks.h"
#include "js/JS_Init.h"
#include "js/JS_Interpreter.h"
#include "js/JS_Object.h"
#include "js/JS_ScriptFunction.h"
#include "js/JS_String_Object.h"
#include "js/JS_Wrappers.h"
#include "graphics/Font.h"
#include "graphics/Font_Main.h"
#include "graphics/GR_Text.h"
#include "graphics/GR_Device.h"
#include "graphics/Function_3D.h"
#include "graphics/GR_Model3D.h"
#include "files/Support_Stream.h"
#include "graphics/GR_Frame.h"
#include "graphics/GR_Primitives.h"
#include "graphics/GR_Runner.h"
#include "graphics/GR_Texture.h"
#include "graphics/GR_TextureDecode.h"
#include "graphics/GR_RenderState.h"
#include "graphics/GR_RoomDraw.h"
#include "graphics/GR_Surface.h"
#include "graphics/GR_ReadBack.h"
#include "graphics/GR_Splash.h"
#include "graphics/GR_VirtualKeyDraw.h"
#include "graphics/GR_Window.h"
#include "graphics/Buffer_Vertex.h"
#include "graphics/GR_Shader.h"
#include "graphics/GR_VertexFormat.h"
#include "graphics/GR_WindowState.h"
#include "graphics/Image_PNG.h"
#include "library/Function_Action.h"
#include "library/DS_JsonStore.h"
#include "library/DS_DebugView.h"
#include "core/ArgConvert.h"
#include "library/Function_Data_Structures.h"
#include "library/Function_Math.h"
#include "library/Function_Misc.h"
#include "library/Support_Data_Structures_Grid.h"
#include "physics/Function_Particle.h"
#include "physics/Function_Physics.h"
#include "physics/Function_PhysicsParticles.h"
#include "physics/PhysicsGuard.h"
#include "physics/PhysicsVariables.h"
#include "physics/PhysicsWorld_Class.h"
#include "physics/Particle_Effects.h"
#include "physics/Particle_Main.h"
#include "physics/Particle_System.h"

#include "library/Support_Date.h"
#include "net/DebugOverlay.h"
#include "net/Debug_Dumps.h"
#include "net/Debug_NetworkInterface.h"
#include "net/Debug_SocketLink.h"
#include "net/Extension_Main.h"
#include "net/External.h"
#include "net/Function_Network.h"
#include "net/Http.h"
#include "net/Function_Steam.h"
#include "net/Profiler.h"
#include "net/Steam.h"
#include "platform/steam/SteamLayer.h"
#include "platform/ErrorDialog.h"
#include "platform/MessageBox.h"
#include "platform/OSInfo.h"
#include "platform/mci/Mci.h"
#include "platform/Window.h"
#include "runtime/AsyncRequests.h"
#include "runtime/Command.h"
#include "runtime/Collision.h"
#include "runtime/CommandLine.h"
#include "runtime/Event.h"
#include "runtime/Function_Game.h"
#include "runtime/Function_Gamepad.h"
#include "runtime/Function_Interaction.h"
#include "runtime/Function_Joystick.h"
#include "runtime/Gamepad_Class.h"
#include "runtime/IO.h"
#include "runtime/GCRoots.h"
#include "runtime/InitFunctions.h"
#include "runtime/Instance.h"
#include "runtime/LoadGameData.h"
#include "runtime/MainLoop.h"
#include "runtime/Motion.h"
#include "runtime/Motion_Grid.h"
#include "runtime/Object_Class.h"
#include "runtime/Options.h"
#include "runtime/Path_Main.h"
#include "runtime/Room.h"
#include "runtime/Run.h"
#include "runtime/ReleaseMode.h"
#include "runtime/StepPhases.h"
#include "runtime/Timeline.h"
#include "runtime/Torvane.h"
#include "runtime/Variable_Global.h"
#include "runtime/Variable_Instance.h"
#include "runtime/VirtualKeys.h"
#include "sprites/InstanceShape.h"
#include "sprites/Animation_Skeleton.h"
#include "sprites/Background.h"
#include "sprites/Function_Graphics.h"
#include "sprites/Function_Resource.h"
#include "sprites/RoomDraw.h"
#include "sprites/Sprite.h"
#include "sprites/Sprite_Runtime.h"
#include "sprites/Sprite_Vector.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

// The zlib alpha of a vector sprite's bitmap, inflated by the stream
// module up to limit bytes (the bitmap's pixel count: more is never read).
// The inflated count is the destination's write position: a stream's size is
// its grown capacity, not what was written.
bool Vector_InflateWithStream(const uint8_t* data, size_t size, size_t limit, std::vector<uint8_t>& out)
{
    if (!data || size > 0x7FFFFFF0u || limit > 0x7FFFFFF0u) return false;
    CStream source(0);
    source.WriteBuffer(data, int64_t(size));
    source.Seek(0, 0);
    CStream inflated(0);
    const int rc = CStream::Inflate(&source, &inflated, int64_t(limit));
    if (rc != 0 && rc != kInflateLimitReached) return false;
    const int64_t written = inflated.GetPosition();
    out.assign(inflated.GetMemory(), inflated.GetMemory() + std::max<int64_t>(written, 0));
    return true;
}

// Entry n of the package's string list with its stored byte length (the
// word in front of the text, checked by the loader's reader).
const char* PackageStringWithLength(uint32_t index, size_t* length)
{
    const char* text = Package_StringByIndex(index);
    if (text && length) {
        uint32_t n;
        std::memcpy(&n, text - 4, sizeof n);
        *length = n;
    }
    return text;
}

// game_restart: a game that finds no room to start in again (extensions
// that fail the second time) ends instead of running frames without one.
void RestartGame()
{
    StartGame();
    if (!g_RunRoom) {
        g_DebugConsole->Output("Unable to restart the game: there is no room to start in\n");
        g_Running = 0;
    }
}

void LogMemoryStats()
{
    g_DebugConsole->Output("Current Memory Stats\n");
    MemoryManager_LogTotal();
}

bool LaunchedFromAnotherGame()
{
    return g_LaunchedFromAnotherGame;
}

// The game's end as the run asks for it (game_end): pending room -100.
void RequestGameEnd()
{
    g_NewRoom = kRoomEndGame;
}

// An aborted error ends the game and the frame loop after this frame.
void EndGameAfterError()
{
    g_NewRoom = kRoomSwitchGame;
    Runner_PostQuit();
}

// The error dialog opens over the game's window: shown and raised. (Leaving
// full screen joins this when the display builtins bring full screen.)
void ShowWindowForDialog()
{
    GR_Window_BringToFront();
}

// A game started with "-exit" returns to that game when it ends.
bool RunningWithExitGame()
{
    return !g_Settings.exitGameFile.empty();
}

// Names the game writes (screenshots) resolve into the save area.
std::string ResolveSaveName(const char* name)
{
    return LoadSave_SavePath(std::string_view(name ? name : ""));
}

// The step's keyboard and mouse phases read the system mouse (device 0).
bool InputButtonHeld(int button) { return IO_ButtonDown(button, 0); }
bool InputButtonPressed(int button) { return IO_ButtonPressed(button, 0); }
bool InputButtonReleased(int button) { return IO_ButtonReleased(button, 0); }
bool InputWheelUp() { return IO_WheelUp(0); }
bool InputWheelDown() { return IO_WheelDown(0); }
bool InputWindowVisible() { return g_hMainWindow != nullptr; }

// The game stops after the input while its window is not the active one,
// when the game asks for it.
bool FrozenWhileInactive() { return g_GameOptions.freezeOnLostFocus && !g_bWindowActive; }

// The window builtins' view of the window module.
void* MainWindow() { return g_hMainWindow; }
void* GraphicsDevice() { return g_pD3DDevice; }
void SetMainWindowTitle(const char* text)
{
    if (g_hMainWindow) Platform_SetWindowTitle(g_hMainWindow, text);
}

// The game start takes the cursor and texture interpolation from the game's
// options; the end of a game puts the arrow back and forgets cached states.
void ApplyGameOptions()
{
    if (g_GameOptions.showCursor) GR_Window_SetCursor(0);
    else Platform_SetCursor(1);
    GR_Texture_SetInterpolation(g_bGameInterpolation);
}
void ArrowCursorAfterGame() { GR_Window_SetCursor(0); }
// Ending a game stops every voice at once.
void StopAllSoundAfterGame()
{
    Audio_StopAll(true);
    Sound_StopAll();
}
void SetOverlayFlags(uint32_t flags) { g_DebugOverlayFlags = flags; }
static_assert(kAudioDebugSources == kDebugOverlayAudioSources && kAudioDebugSyncGroup == kDebugOverlaySyncGroup);
void RenderStateCacheAfterGame() { g_RenderStateCache.Reset(); }

// Image files for backgrounds and sprites: the save area first, then the game's bundle.
uint8_t* ReadBackgroundFile(const char* name, size_t* size)
{
    if (LoadSave_SaveFileExists(name)) return LoadSave_ReadSaveFile(name, size);
    if (LoadSave_BundleFileExists(name)) return LoadSave_ReadBundleFile(name, size);
    return nullptr;
}

// Files of the game's bundle only (the start-up splash).
uint8_t* ReadBundleOnly(const char* name, size_t* size)
{
    return LoadSave_BundleFileExists(name) ? LoadSave_ReadBundleFile(name, size) : nullptr;
}

// Model files: a load reads the save area's file when there is one, else the
// game's own, through a stream.
std::string ModelReadPath(const char* name)
{
    if (LoadSave_SaveFileExists(name)) return LoadSave_SavePath(std::string_view(name));
    if (LoadSave_BundleFileExists(name)) return LoadSave_BundlePath(std::string_view(name));
    return {};
}
bool ModelReadFile(const char* path, std::vector<uint8_t>& out)
{
    CStream stream;
    stream.LoadFile(path, 0);
    if (!stream.GetMemory() || stream.GetSize() <= 0) return false;
    out.assign(stream.GetMemory(), stream.GetMemory() + stream.GetSize());
    return true;
}

// A path is drawn as untextured line strips in the draw colour; a strip
// longer than one primitive holds continues in the next, from the same point.
void DrawPathStrip(const float* xy, int count)
{
    constexpr int kLineStrip = 3;
    for (int first = 0; first + 1 < count; first += kPrimitiveMaxVertices - 1) {
        const int n = std::min(count - first, kPrimitiveMaxVertices);
        GR_Draw_PrimitiveBegin(kLineStrip, -1);
        for (int i = 0; i < n; ++i) GR_Draw_Vertex(xy[2 * (first + i)], xy[2 * (first + i) + 1]);
        GR_Draw_PrimitiveEnd();
    }
}

// The step's network phase: the sockets, then the Steam services.
void NetworkPhaseTick()
{
    Network_Tick();
    Steam_Tick();
}

} // namespace

void Runner_Connect()
{
    // Platform: the dialogs the core shows go through SDL2.
    g_pfnMessageBox = Platform_MessageBox;
    ErrorDialog_SetDefaultBackend(Platform_ErrorDialog());

    // Core: the interpreter pumps the window, reads the package's strings and
    // finds scripts; runtime errors end the game or the run through the runner.
    g_pTimingPump = ProcessMessages;
    g_pTimingEventWait = Platform_WaitForEvent;
    g_VMHost.processMessages = ProcessMessages;
    g_VMHost.packageString = PackageStringWithLength;
    Script_RegisterLoader();
    Event_InstallErrorLocation();
    g_ErrorHost.endGame = EndGameAfterError;
    g_ErrorHost.launchedFromAnotherGame = LaunchedFromAnotherGame;
    g_ErrorHost.gameEnd = RequestGameEnd;
    g_ErrorHost.exitProcess = Runner_Exit;

    // Runtime: the package loader's name tables, builtins and global object;
    // objects, instances, rooms and the step; the collector's roots.
    Package_InstallRuntimeHooks();
    g_PackageHooks.registerBuiltins = InitTQLFunctions;
    g_PackageHooks.launchedFromAnotherGame = LaunchedFromAnotherGame;
    g_PackageHooks.endGame = RequestGameEnd;
    GC_InstallRuntimeRoots();
    Object_RegisterLoader();
    g_pfnAssetFind[kAssetObject] = Object_Find;
    g_pfnAssetCount[kAssetObject] = [] { return g_ObjectCount; };
    g_pfnAssetName[kAssetObject] = [](int i) { return Object_Exists(i) ? Object_Name(i) : nullptr; };
    Instance_InstallHooks();
    Room_RegisterLoader();
    g_pfnAssetFind[kAssetRoom] = Room_Find;
    g_pfnAssetCount[kAssetRoom] = Room_Count;
    g_pfnAssetName[kAssetRoom] = [](int i) { return Room_Exists(i) ? Room_Name(i) : nullptr; };
    Room_InstallHooks();
    g_RoomHost.exitProcess = Runner_ExitProcess;
    Step_InstallRoomHooks();
    g_MainLoopHooks.doAStep = DoAStep;
    g_MainLoopHooks.startGame = RestartGame;
    g_MainLoopHooks.endGame = EndGame;
    g_MainLoopHooks.logMemoryStats = LogMemoryStats;
    g_MainLoopHooks.processMessages = ProcessMessages;

    // Graphics: the texture table, the window pump, the frame and the room's drawing.
    g_RunnerHooks.builtinTextures = GR_Texture_Init;
    GR_Texture_InstallHooks();
    g_RunStateResets.Add(GR_TextureDecode_Drop);   // pages decoded ahead that no load took
    GR_InstallRunnerHooks();
    g_WindowHooks.gameEnd = RequestGameEnd;
    g_ErrorHost.prepareWindowForDialog = ShowWindowForDialog;
    g_WindowHooks.runningWithExitGame = RunningWithExitGame;

    // Sprites: the table comes from SPRT and is emptied before each package;
    // the runtime asks it for frame counts, sizes and names; package sprites
    // need nothing at the texture step; the table ends with the run.
    Package_SetChunkLoader(Package_Tag("SPRT"), Sprite_Load);
    g_PackageHooks.resetResources.Add(Sprite_Init);
    g_InstanceSpriteHost.frameCount = Sprite_FrameCount;
    g_InstanceSpriteHost.spriteGeometry = Sprite_Geometry;
    g_CommandHost.spriteSize = Sprite_Size;
    g_pfnAssetFind[kAssetSprite] = Sprite_Find;
    g_pfnAssetCount[kAssetSprite] = Sprite_Count;
    g_pfnAssetName[kAssetSprite] = [](int i) { return Sprite_Exists(i) ? Sprite_Name(i) : nullptr; };
    g_RunnerHooks.spriteTextures = Sprite_InitTexturesStep;
    g_RunnerHooks.spritesFree = Sprite_Shutdown;
    g_RunStateResets.Add(Sprite_Init);

    // Sprites made at run time: image files by name from the save area, then
    // the game's bundle; action_replace_sprite keeps the sprite's settings.
    g_SpriteRuntime.fileExists = [](const char* name) {
        return LoadSave_SaveFileExists(name) || LoadSave_BundleFileExists(name);
    };
    g_SpriteRuntime.readFile = ReadBackgroundFile;
    g_ActionHost.replaceSprite = [](int sprite, const char* file, int frames) {
        const CSprite* s = Sprite_Data(sprite);
        return s && Sprite_Replace(sprite, file, frames, s->precise, s->transparent, s->smooth, s->preload,
                                   s->originX, s->originY);
    };

    // Vector sprites: ".nxs" files added at run time, and the zlib stream
    // reader for the separate alpha of their JPEG bitmaps.
    g_SpriteRuntime.loadVector = Vector_LoadFileHook;
    g_VectorSpriteHost.inflate = Vector_InflateWithStream;

    // Skeletal sprites: ".json" files load as skeletons; an instance of one
    // owns its skeleton state (made on first use, copied, freed) and takes
    // its box, shape tests and frame count from it; the skeleton builtins
    // list into and read from the ds_list and ds_map pools.
    Skeleton_InstallHost();
    g_SpriteRuntime.loadSkeleton = Skeleton_LoadSpriteFile;
    g_InstanceSpriteHost.skeletonDuration = Skeleton_SpriteDuration;
    g_InstanceSpriteHost.roomSpeed = Skeleton_RoomSpeed;
    g_InstanceSpriteHost.skeletonCreate = Skeleton_CreateForSprite;
    g_InstanceSpriteHost.skeletonCopy = Skeleton_Copy;
    g_InstanceSpriteHost.skeletonFree = Skeleton_Free;
    g_InstanceSpriteHost.skeletonStateDuration = Skeleton_StateDuration;
    g_SkeletonShape.box = Skeleton_InstanceBox;
    g_SkeletonShape.point = Skeleton_InstancePoint;
    g_SkeletonShape.rectangle = Skeleton_InstanceRectangle;
    g_SkeletonShape.line = Skeleton_InstanceLine;
    g_SkeletonShape.ellipse = Skeleton_InstanceEllipse;
    g_SkeletonShape.collide = Skeleton_InstanceCollide;
    g_SkeletonDs.listExists = [](int list) { return DS_GetList(list) != nullptr; };
    g_SkeletonDs.listAddString = [](int list, const char* text) {
        if (CDS_List* l = DS_GetList(list)) {
            RValue v;
            RValue_InitString(v, text);
            l->Add(v);
            RValue_Release(v);
        }
    };
    g_SkeletonDs.listAddReal = [](int list, double value) {
        if (CDS_List* l = DS_GetList(list)) l->Add(RValue_MakeReal(value));
    };
    g_SkeletonDs.mapExists = [](int map) { return DS_GetMap(map) != nullptr; };
    g_SkeletonDs.mapAddReal = DS_MapAddReal;
    g_SkeletonDs.mapAddString = DS_MapAddString;
    g_SkeletonDs.mapFindReal = [](int map, const char* key, double* value) {
        CDS_Map* m = DS_GetMap(map);
        if (!m) return false;
        RValue k;
        RValue_InitString(k, key);
        const DsMapEntry* e = m->Find(k);
        RValue_Release(k);
        if (!e || e->value.Kind() == VALUE_STRING || e->value.Kind() == VALUE_UNDEFINED) return false;
        *value = RValue_ToReal(e->value);
        return true;
    };
    g_SkeletonDs.createSlotMap = [](const char* name, const char* bone, const char* attachment) {
        return DS_CreateMapWithPairs(3, "name", 0.0, name, "bone", 0.0, bone, "attachment", 0.0, attachment);
    };

    // Fonts: the table comes from FONT and is emptied before each package;
    // scripts find fonts by name; own textures are rebuilt at the graphics
    // start-up step; the table and the default font end with the run, before
    // the device goes.
    Package_SetChunkLoader(Package_Tag("FONT"), Font_Load);
    g_PackageHooks.resetResources.Add(Font_Init);
    g_pfnAssetFind[kAssetFont] = Font_Find;
    g_pfnAssetCount[kAssetFont] = Font_Count;
    g_pfnAssetName[kAssetFont] = [](int i) { return Font_Exists(i) ? Font_GetName(i) : nullptr; };
    g_RunnerHooks.fontTextures = Font_InitTextures;
    g_RunnerHooks.fontsFree = [] {
        GR_Text_Shutdown();
        Font_Shutdown();
    };
    g_RunStateResets.Add(Font_Init);
    // Font files come from the save area, else from the game's files.
    g_pfnFontReadFile = [](const char* name, size_t* size) -> uint8_t* {
        const std::string path = LoadSave_ReadOrderPath(name ? name : "");
        return path.empty() ? nullptr : LoadSave_ReadFile(path.c_str(), size);
    };
    // Sprite fonts measure and draw the frames of their sprite.
    g_FontSpriteHooks.size = [](int sprite, int& frames, int& width, int& height) {
        const CSprite* s = Sprite_Data(sprite);
        if (!s) return false;
        frames = s->frameCount;
        width = s->width;
        height = s->height;
        return true;
    };
    g_FontSpriteHooks.frameSpan = [](int sprite, int frame, int& left, int& right) {
        const CSprite* s = Sprite_Data(sprite);
        left = right = 0;
        if (!s || frame < 0 || frame >= s->frameCount) return;
        const TPageEntry* e = s->hasFrames && size_t(frame) < s->entries.size() ? s->entries[size_t(frame)] : nullptr;
        if (e) {
            left = e->xOffset;
            right = e->xOffset + e->cropWidth;
            return;
        }
        const SpriteRect r = s->GetFrameRect(frame);   // inclusive; right < left when no pixel shows
        if (r.right >= r.left) {
            left = r.left;
            right = r.right + 1;
        }
    };
    g_FontSpriteHooks.draw = [](int sprite, int frame, float x, float y, float xscale, float yscale, float angle,
                                uint32_t colour, float alpha) {
        if (CSprite* s = Sprite_Data(sprite)) SpriteDraw(s, frame, x, y, xscale, yscale, angle, colour, alpha);
    };
    g_FontSpriteHooks.drawGeneral = [](int sprite, int frame, float x, float y, float xscale, float yscale,
                                       float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) {
        if (CSprite* s = Sprite_Data(sprite))
            s->DrawGeneral(frame, 0, 0, float(s->width), float(s->height), x, y, xscale, yscale, angle, c1, c2, c3,
                           c4, alpha);
    };

    // Collisions: instance boxes come from the collision sprite; the
    // collision phase, the mouse phase and the position commands ask the
    // precise tests.
    g_StepHooks.computeBoundingBox = Compute_BoundingBox;
    g_StepHooks.instancesCollide = InstanceShape_Collide;
    g_StepHooks.boxedCollide = InstanceShape_Collide;
    g_StepInput.pointInInstance = InstanceShape_PointPrecise;
    g_CommandHost.pointInInstance = InstanceShape_PointPrecise;

    // Motion, collision and instance builtins: the place, move and collision
    // queries ask the instances' boxes and shape tests.
    g_CollisionHost.computeBox = Compute_BoundingBox;
    g_CollisionHost.point = Instance_CollisionPoint;
    g_CollisionHost.rectangle = Instance_CollisionRectangle;
    g_CollisionHost.ellipse = Instance_CollisionEllipse;
    g_CollisionHost.line = Instance_CollisionLine;
    g_CollisionHost.collide = Collision_Instance;

    // Backgrounds: the table comes from BGND and is emptied before each
    // package; rooms ask it for sizes; own bitmaps get their textures at the
    // start-up step; the table ends with the run; image files come from the
    // save area, then the bundle.
    Package_SetChunkLoader(Package_Tag("BGND"), Background_Load);
    g_PackageHooks.resetResources.Add(Background_Init);
    g_RoomHost.backgroundSize = Background_Size;
    g_pfnAssetFind[kAssetBackground] = Background_Find;
    g_pfnAssetCount[kAssetBackground] = Background_Count;
    g_pfnAssetName[kAssetBackground] = [](int i) { return Background_Exists(i) ? Background_Name(i) : nullptr; };
    g_RunnerHooks.backgroundTextures = Background_InitTexturesStep;
    g_RunnerHooks.backgroundsFree = Background_Shutdown;
    g_BackgroundFiles.read = ReadBackgroundFile;
    g_RunStateResets.Add(Background_Init);
    // The start-up splash: "splash.png" of the bundle, never headless.
    g_RunnerHooks.splash = [] { GR_Splash_Startup(ReadBundleOnly, ProcessMessages); };

    // Files: the save area resolves and writes what other subsystems save;
    // its whitelists last for a run.
    g_pfnSavePathResolve = ResolveSaveName;
    g_pfnSaveFileWrite = LoadSave_WriteResolved;
    g_RunnerHooks.saveAreaStart = LoadSave_StartupHook;
    g_RunStateResets.Add(LoadSave_ResetRunState);

    // Input: the window procedure's keys go through the game's key map; the
    // step takes the window's input over before its events; rooms, error
    // dialogs and start-up clear it.
    g_pfnWindowKeyMap = IO_GetKeyMap;
    g_RunnerHooks.ioInit = IO_Init;
    g_RunnerHooks.ioShutdown = IO_Shutdown;
    g_StepHooks.ioUpdate = IO_Update;
    g_StepHooks.frozen = FrozenWhileInactive;
    g_StepInput.keyHeld = IO_KeyDown;
    g_StepInput.keyPressed = IO_KeyPressed;
    g_StepInput.keyReleased = IO_KeyReleased;
    g_StepInput.buttonHeld = InputButtonHeld;
    g_StepInput.buttonPressed = InputButtonPressed;
    g_StepInput.buttonReleased = InputButtonReleased;
    g_StepInput.wheelUp = InputWheelUp;
    g_StepInput.wheelDown = InputWheelDown;
    g_StepInput.windowVisible = InputWindowVisible;
    g_RoomHost.inputClear = IO_Clear;
    g_ErrorHost.clearInput = IO_Clear;
    g_RunStateResets.Add(IO_ResetRunState);
    g_InteractionHost.window = MainWindow;
    g_InteractionHost.device = GraphicsDevice;
    g_InteractionHost.setTitle = SetMainWindowTitle;

    // Virtual keys: pointers reach the slots through the GUI mapping, and the
    // shown slots are drawn over each frame after the step.
    g_pfnWindowToGui = GR_WindowToGui;
    g_MainLoopHooks.drawVirtualKeys = IO_DrawVirtualKeys;

    // Window state and mouse mapping: the step's mouse goes through the views
    // as they were drawn; Alt+Enter and the options' colour reach the window.
    g_StepInput.mouseInRoom = GR_Window_MouseInRoom;
    g_pfnDeviceMouseToRoom = GR_Window_DeviceMouseToRoom;
    g_WindowHooks.setFullscreen = GR_Window_SetFullscreen;
    g_PackageHooks.setWindowColour = GR_Window_SetColour;
    g_RunnerHooks.applyGameOptions = ApplyGameOptions;
    // After a game the arrow cursor comes back first (the render-state cache
    // is forgotten last, at the end of this routine).
    g_RunnerHooks.resetAfterGame.Add(ArrowCursorAfterGame);
    g_RunStateResets.Add(GR_WindowState_Reset);

    // Sound: SOND, AGRP and AUDO as the game's audio system reads them; the
    // device and the audio system start at "Sound_Prepare", tick once a
    // frame and end after the game; every voice stops at once when a game
    // ends (after the arrow cursor, before the text reset); scripts find
    // sounds by name. Its "Sound.." builtins go with the library's below.
    Package_SetChunkLoader(Package_Tag("SOND"), Sound_LoadSOND);
    Package_SetChunkLoader(Package_Tag("AGRP"), Sound_LoadAGRP);
    Package_SetChunkLoader(Package_Tag("AUDO"), Sound_LoadAUDO);
    g_PackageHooks.resetResources.Add(Sound_ResetResources);
    g_RunnerHooks.soundOpenAhead = Sound_StartOpeningDevice;
    g_RunnerHooks.soundPrepare = Sound_Prepare;
    g_RunnerHooks.audioPrepare = Sound_PrepareAudio;
    g_MainLoopHooks.soundTick = SoundTick;
    g_RunnerHooks.resetAfterGame.Add(StopAllSoundAfterGame);
    g_RunnerHooks.soundQuit = Sound_Quit;
    g_pfnAssetFind[kAssetSound] = Sound_FindAsset;
    g_pfnAssetCount[kAssetSound] = Audio_GetSoundCount;
    g_pfnAssetName[kAssetSound] = Audio_GetSoundName;
    g_RunStateResets.Add(Sound_ResetRunState);
    // The legacy sound system: its table is found by name, freed with the
    // other families; music files named by media commands are read only from
    // the save area and the game's folder; the actions play, stop, test and
    // replace legacy sounds and drive the CD.
    g_pfnAssetFind[kAssetSoundLegacy] = Sound_FindLegacyAsset;
    g_pfnAssetCount[kAssetSoundLegacy] = Sound_GetCount;
    g_pfnAssetName[kAssetSoundLegacy] = [](int i) { return Sound_Exists(i) ? Sound_GetName(i) : nullptr; };
    g_RunnerHooks.soundsFree = Sound_FreeAll;
    g_MciHost.resolveRead = [](const char* path) { return LoadSave_BundlePath(std::string_view(path)); };
    g_ActionHost.legacySoundExists = Sound_Exists;
    g_ActionHost.legacySoundPlay = [](int sound, bool loop) {
        if (CSound* s = Sound_Get(sound)) Sound_Play(s->fileName, s->GetHardwareSound(), loop);
    };
    g_ActionHost.legacySoundStop = [](int sound) {
        if (CSound* s = Sound_Get(sound)) Sound_Stop(s->fileName, s->GetHardwareSound());
    };
    g_ActionHost.legacySoundPlaying = [](int sound) {
        CSound* s = Sound_Get(sound);
        return s && Sound_IsPlaying(s->fileName, s->GetHardwareSound());
    };
    g_ActionHost.replaceSound = [](int sound, const char* file) {
        CSound* s = Sound_Get(sound);
        return s && Sound_Replace(sound, file, s->kind, s->preload);
    };
    g_ActionHost.cdPlay = [](int first, int last) {
        CD_Play(first, last);
        return true;
    };
    g_ActionHost.cdStop = [] {
        CD_Stop();
        return true;
    };
    g_ActionHost.cdPause = [] {
        CD_Pause();
        return true;
    };
    g_ActionHost.cdResume = [] {
        CD_Resume();
        return true;
    };
    g_ActionHost.cdPresent = CD_Present;
    g_ActionHost.cdPlaying = CD_Playing;
    // The audio debug views (audio_debug, audio_sync_group_debug) set the
    // debug overlay's flags word.
    g_AudioOverlayHooks.setFlags = SetOverlayFlags;

    // Text: the settings go back to the default font, left and top, black,
    // after a game (after the arrow cursor); at the end of a run the default
    // font goes too.
    g_RunnerHooks.resetAfterGame.Add(GR_Text_Reset);
    g_RunStateResets.Add(GR_Text_Shutdown);

    // Timelines and paths: TMLN and PATH fill their tables, emptied before
    // each package and with the run; the timeline phase asks the timelines
    // which moments an interval holds; the movement phase moves instances
    // along their paths; paths are drawn as line strips.
    Package_SetChunkLoader(Package_Tag("TMLN"), TimeLine_Load);
    Package_SetChunkLoader(Package_Tag("PATH"), Path_Load);
    g_PackageHooks.resetResources.Add(TimeLine_Init);
    g_PackageHooks.resetResources.Add(Path_FreeAll);
    g_pfnAssetFind[kAssetTimeline] = TimeLine_Find;
    g_pfnAssetCount[kAssetTimeline] = TimeLine_Count;
    g_pfnAssetName[kAssetTimeline] = [](int i) { return TimeLine_Exists(i) ? TimeLine_Name(i) : nullptr; };
    g_pfnAssetFind[kAssetPath] = Path_Find;
    g_pfnAssetCount[kAssetPath] = Path_Count;
    g_pfnAssetName[kAssetPath] = [](int i) { return Path_Exists(i) ? Path_Name(i) : nullptr; };
    g_RunnerHooks.timelinePrepare = TimeLine_Prepare;
    g_RunnerHooks.pathsReset = Path_FreeAll;
    g_RunnerHooks.timelinesFree = TimeLine_Shutdown;
    g_StepTimelines.hasMoments = TimeLine_HasMoments;
    g_StepTimelines.lastMomentTime = TimeLine_LastMomentTime;
    g_StepTimelines.runMoments = TimeLine_RunMoments;
    g_StepHooks.advancePath = Path_AdvanceInstance;
    g_PathDrawHost.lineStrip = DrawPathStrip;
    g_RunStateResets.Add(TimeLine_Shutdown);
    g_RunStateResets.Add(Path_FreeAll);

    // Builtin library: each family's registration under its group.
    InitFunctions_Clear();
    InitFunctions_Add(kBuiltinsGame, InitGameFunctions);
    InitFunctions_Add(kBuiltinsMath, InitMathFunctions);
    g_RunStateResets.Add(Math_ResetState);
    InitFunctions_Add(kBuiltinsInteraction, InitInteractionFunctions);

    // Dialogs: their builtins follow the keyboard and mouse rows; messages
    // and questions show SDL2's boxes where a display is (headless answers
    // otherwise); an asynchronous dialog first takes a full-screen game to a
    // window; the question action asks the same core. The dialog queue and
    // the splash settings last for a run.
    InitFunctions_Add(kBuiltinsInteraction, InitDialogFunctions);
    g_DialogHost.ask = Dialog_AnswerOnScreen;
    g_DialogHost.prepareWindow = GR_Window_PrepareForDialog;
    g_pfnDialogShowModeless = InputQuery_ShowInWindow;
    g_ActionHost.question = Dialog_ActionQuestion;
    g_RunStateResets.Add(InputQuery_ResetRunState);
    g_RunStateResets.Add(Splash_ResetRunState);
    InitFunctions_Add(kBuiltinsMisc, InitMiscFunctions);
    InitFunctions_Add(kBuiltinsSound, InitSoundFunctions);

    // File handles: the "File.." family (binary and text files; the rows of
    // the other file modules come from g_FileFamilyHandlers); the runner's
    // shut-down writes back what the game left open; the slots are dropped
    // with the run.
    InitFunctions_Add(kBuiltinsFile, InitFileFunctions);
    g_RunnerHooks.filesClose = File_CloseAll;
    g_RunStateResets.Add(File_ResetRunState);

    // File system: the family's rows for files, folders, searches, file
    // names, the legacy file, programs, parameters and archives; the
    // temporary folder made by Runner_Init and deleted by Runner_Shutdown;
    // the legacy file written back just before the other files are closed; a
    // waiting program keeps the window pumped; the shell-open action starts
    // documents and addresses the same way.
    FileSystem_FillHandlers();
    g_RunnerHooks.temporaryFolderCreate = TempDir_Init;
    g_RunnerHooks.temporaryFolderDelete = TempDir_Delete;
    g_RunnerHooks.filesClose = [] {
        File_FreeAll();
        File_CloseAll();
    };
    g_pfnTempDirectory = TempDir_Get;
    g_RunStateResets.Add([] {
        FileSystem_ResetRunState();
        g_FileProcessHooks.pump = ProcessMessages;
    });
    g_FileProcessHooks.pump = ProcessMessages;
    g_ActionHost.shellOpen = [](const char* address) {
        return File_ExecuteShell(address, "", File_GetCurrentDirectory().c_str());
    };

    // INI files: the reader reads through the save area (then the game
    // folder) and writes into the save area; the ini_* rows of the file
    // family; an INI file the game left open is written back at shut-down;
    // options.ini and the game's INI file go with the run.
    // The platform services shut down first of the services, then the
    // sockets and Steam (entries of the networking and Steam blocks, added
    // here for that order: platform, network, Steam, then the ini flush and
    // the score save).
    g_RunnerHooks.shutdownServices.Add(Platform_Shutdown);
    g_RunnerHooks.shutdownServices.Add(Network_DestroyAll);
    g_RunnerHooks.shutdownServices.Add(Steam_Shutdown);
    g_IniFileStorage.read = Ini_ReadSaveAreaFile;
    g_IniFileStorage.write = Ini_WriteSaveAreaFile;
    Ini_BringFileRows();
    g_RunnerHooks.shutdownServices.Add(Ini_CloseAndFlush);
    g_RunStateResets.Add(Ini_ResetRunState);

    // High scores: the table is emptied in Runner_Init, read from
    // "hiscore.dat" at "HighScore.." on every run (or at "Create Score Form"
    // when the save folder was not known yet) and written at shut-down when
    // it changed; its builtins are rows of the interaction module; the
    // table is drawn in the current font by draw_highscore and the action,
    // which also clears it.
    g_RunnerHooks.highScoreReset = Score_Reset;
    InitFunctions_AddEveryRun(kBuiltinsHighScore, Score_Load);
    g_RunnerHooks.createScoreForm = Score_CreateForm;
    g_RunnerHooks.shutdownServices.Add(Score_Save);
    Score_BringInteractionRows();
    g_ScoreTextHost.draw = [](float x, float y, const char* text) { GR_Text_Draw(x, y, text, -1, -1); };
    g_ScoreTextHost.width = [](const char* text) { return GR_Text_StringWidth(GR_Text_CurrentFont(), text, -1); };
    g_ActionHost.highscoreShow = Score_DrawTable;
    g_ActionHost.highscoreClear = Score_Clear;
    g_RunStateResets.Add(Score_ResetRunState);

    // JSON maps: json_encode and json_decode fill their rows of the file
    // family over the data-structure pools (the hash and Base64 rows of the
    // platform families name their handlers in that table).
    g_FileFamilyHandlers.json_encode = F_JsonEncode;
    g_FileFamilyHandlers.json_decode = F_JsonDecode;
    g_DSJsonStore = DS_JsonStore();

    // Graphics builtins: the "Graphic.." group (display, window, colour,
    // shapes, primitives and text); the screen-save command writes through
    // them; the vector-sprite settings last for a run.
    InitFunctions_Add(kBuiltinsGraphic, InitGraphicFunctions);
    g_CommandHost.screenSave = Graphics_ScreenSave;
    g_pfnDisplayAntialiasMask = Graphics_DisplayAntialiasMask;
    g_RunStateResets.Add(Graphics_ResetState);

    // Byte buffers: the buffer builtins first under "Buffers.." (before the
    // vertex buffers' own); surfaces and vertex buffers reached through the
    // pool's hosts; an asynchronous event's buffer deleted after the event;
    // the pool and the open save/load group end with the run.
    InitFunctions_Add(kBuiltinsBuffers, InitBufferFunctions);
    g_BufferSurfaceHost.exists = GR_Surface_Exists;
    g_BufferSurfaceHost.size = [](int id, int* w, int* h) {
        if (!GR_Surface_Exists(id)) return false;
        *w = GR_Surface_GetWidth(id);
        *h = GR_Surface_GetHeight(id);
        return true;
    };
    g_BufferSurfaceHost.read = [](int id) -> uint32_t* {
        CTexture* t = GR_Texture_Get(GR_Surface_GetTexture(id));
        if (!t) return nullptr;
        return GR_D3D_ReadTexture(t, 0, 0, GR_Surface_GetWidth(id), GR_Surface_GetHeight(id));
    };
    g_BufferSurfaceHost.write = [](int id, const uint32_t* pixels) {
        CTexture* t = GR_Texture_Get(GR_Surface_GetTexture(id));
        return t && GR_D3D_WriteTexture(pixels, t, 0, 0, GR_Surface_GetWidth(id), GR_Surface_GetHeight(id));
    };
    g_pfnBufferVertexSource = [](int id, BufferVertexSource& out) {
        CVertexBuffer* v = GR_VertexBuffer_Get(id);
        if (!v) return false;
        out.data = v->data;
        out.vertexCount = v->vertexCount;
        out.stride = v->finalFormat ? v->finalFormat->stride : 0;
        out.frozen = v->frozen;
        return true;
    };
    g_pfnVertexSourceBytes = [](int id, VertexSourceBytes& out) {
        IBuffer* b = Buffer_Lookup(id);
        if (!b) return false;
        out.data = b->GetData();
        out.size = b->Size();
        out.used = b->GetUsedSize();
        out.wraps = b->Kind() == buffer_wrap;
        return true;
    };
    g_AsyncHooks.deleteBuffer = Buffer_Delete;
    g_RunStateResets.Add(Buffer_ResetRunState);

    // Game save and load: saves go through buffers and the save area; a
    // queued load is applied at the start of the next step; the save and
    // load actions are game_save and game_load; the queue ends with the run.
    GameSaveBuffer_Connect();
    g_StepHooks.applyQueuedLoad = [] { GameLoad_ApplyQueued(); };
    g_ActionHost.gameSave = GameSave_ToFile;
    g_ActionHost.gameLoad = GameLoad_File;
    g_RunStateResets.Add(GameSave_ResetRunState);

    // Vertex formats and vertex buffers: the buffer builtins under "Buffers.."
    // (after the byte buffers' own), the format builtins under "Shaders.."
    // (after the shaders'); release mode switches the writers, submit and
    // freeze to their fast forms; the device shut-down releases the frozen
    // buffers' device buffers; formats go at shut-down and at game end (the
    // after-game entry is added last, below); buffers and formats end with
    // the run. The from-buffer builtins find no byte buffer until the buffer
    // pool connects g_pfnVertexSourceBytes.
    InitFunctions_Add(kBuiltinsBuffers, InitVertexBufferFunctions);
    // Shaders: SHDR fills the table (compiling each pair on the device),
    // emptied before each package and with the run; their builtins come
    // first under "Shaders.."; a bound shader hears of every matrix change;
    // scripts find shaders by name.
    Package_SetChunkLoader(Package_Tag("SHDR"), Shader_Load);
    g_PackageHooks.resetResources.Add(Shader_FreeAll);
    g_RunStateResets.Add(Shader_FreeAll);
    g_pfnMatricesChanged = GR_Shader_MatricesChanged;
    g_pfnAssetFind[kAssetShader] = Shader_Find;
    g_pfnAssetCount[kAssetShader] = Shader_Count;
    g_pfnAssetName[kAssetShader] = [](int i) -> const char* { return Shader_Exists(i) ? Shader_Get(i)->name : nullptr; };
    InitFunctions_Add(kBuiltinsShaders, InitShadersFunctions);
    InitFunctions_Add(kBuiltinsShaders, InitVertexFormatFunctions);
    g_ReleaseModeSwitchers.Add(VertexBuffer_SetWriterChecks);
    g_DeviceHooks.freeVertexBuffers = VertexBuffer_ReleaseAllDevice;
    g_RunnerHooks.vertexFormatsFree = VertexFormat_FreeAll;
    g_RunStateResets.Add(VertexBuffer_FreeAll);
    g_RunStateResets.Add(VertexFormat_Reset);

    // 3D drawing: the "3D.." builtins; model files resolve into the save area
    // (saves) and the save area, then the game's folder (loads); frustum,
    // models, recorder and light arrays start again with each run.
    InitFunctions_Add(kBuiltins3D, Init3DFunctions);
    g_ModelFiles.savePath = ResolveSaveName;
    g_ModelFiles.readPath = ModelReadPath;
    g_ModelFiles.write = LoadSave_WriteResolved;
    g_ModelFiles.read = ModelReadFile;
    g_RunStateResets.Add(Function3D_ResetRunState);

    // Resource builtins: the "Resource.." group (sprites, backgrounds, sounds,
    // fonts, scripts, paths, timelines, objects, rooms and asset look-up by
    // name). The sound rows reach both audio systems through their host.
    InitFunctions_Add(kBuiltinsResource, InitResourceFunctions);
    g_ResourceSounds.audioExists = Audio_Exists;
    g_ResourceSounds.audioName = Audio_GetName;
    g_ResourceSounds.legacyExists = Sound_Exists;
    g_ResourceSounds.legacyName = Sound_GetName;
    g_ResourceSounds.legacyKind = [](int index) {
        const CSound* s = Sound_Get(index);
        return s ? int(s->kind) : -1;
    };
    g_ResourceSounds.legacyPreload = [](int index) {
        const CSound* s = Sound_Get(index);
        return s ? (s->preload ? 1 : 0) : -1;
    };
    g_ResourceSounds.legacyDiscard = [](int index) {
        if (CSound* s = Sound_Get(index)) s->Release();
    };
    g_ResourceSounds.legacyRestore = [](int index) {
        if (CSound* s = Sound_Get(index)) s->Prepare();
    };
    g_ResourceSounds.legacyAdd = Sound_Add;
    g_ResourceSounds.legacyReplace = Sound_Replace;
    g_ResourceSounds.legacyDelete = Sound_Delete;

    // Data structures: the "DS.." builtins, the asynchronous events' payload
    // maps, the collector's view of every held value, and the pools emptied
    // at the end of a run.
    InitFunctions_Add(kBuiltinsDS, InitDSFunctions);
    g_AsyncHooks.createMap = DS_CreateAsyncMap;
    g_AsyncHooks.mapSerial = DS_MapSerial;
    g_AsyncHooks.destroyMap = DS_MapDestroy;
    GC_AddRootProvider(DS_MarkRoots);
    g_RunStateResets.Add(DS_FreeAll);
    // Release mode switches ds_grid_set and ds_grid_get to their fast forms;
    // tql_release_mode sits with the runner's own builtins; a run starts checked.
    g_ReleaseModeSwitchers.Add(DS_SetGridAccessors);
    // tql_release_mode itself registers with the platform families.
    g_RunStateResets.Add(Runner_ResetReleaseMode);

    // Room drawing: the step draws the room with its views, the application
    // surface and the GUI layer; entering a room fits the render size to it.
    // Surfaces go with every device reset (GR_Texture_InstallHooks); the
    // drawing's settings return to their defaults before each package and
    // at the end of a run.
    g_StepHooks.drawRoom = DrawRoom;
    g_RoomHost.windowFitToRoom = GR_Window_FitToRoom;
    g_PackageHooks.resetResources.Add(GR_RoomDraw_Reset);
    g_RunStateResets.Add(GR_Surface_ResetRunState);
    g_RunStateResets.Add(GR_RoomDraw_ResetRunState);

    // Particles: the type and system tables at start-up, the shape textures
    // at "Part Create Textures", the step's particle phase after end step,
    // the effects' particles removed when a room starts, the "Particle.."
    // builtins; systems, types and textures freed at shut-down, systems and
    // types with the run.
    g_RunnerHooks.particlesInit = Particle_Init;
    g_RunnerHooks.particleTextures = Particle_InitShapeTextures;
    g_StepHooks.particles = ParticleSystem_UpdateAll;
    g_RoomHost.particlesClear = Effect_Clear;
    g_RunnerHooks.particlesFree = ParticleSystem_FreeAll;
    InitFunctions_Add(kBuiltinsParticle, InitParticleFunctions);
    g_RunStateResets.Add(Particle_ResetRunState);
    // The room drawing merges the automatically drawn systems with the
    // instances by depth.
    g_RoomDrawHooks.particlesMaxDepth = ParticleSystem_GetMaxDepth;
    g_RoomDrawHooks.particlesNextDepth = ParticleSystem_GetNextDepth;
    g_RoomDrawHooks.particlesDrawAtDepth = ParticleSystem_DrawAtDepth;

    // Physics: rooms with physics on own a world (made, copied and freed with
    // the room); the movement phase steps it (and its contacts raise the
    // collision events); instances free their bodies
    // and build them again on a change of object, and rooms build them for
    // the instances they make or carry in; "-debug" routes the library
    // checks' refusals to the error report; the "Physics.." builtins and
    // the phy_* instance variables; the fixture definitions go with the run.
    g_RoomHost.physicsWorldCreate = Physics_RoomWorldCreate;
    g_RoomHost.physicsWorldSetGravity = Physics_RoomWorldSetGravity;
    g_RoomHost.physicsWorldCopy = Physics_RoomWorldCopy;
    g_RoomHost.physicsWorldFree = Physics_RoomWorldFree;
    g_RoomHost.physicsBodyBuild = Physics_RebuildBody;
    g_StepHooks.physicsStep = Physics_Step;
    g_InstancePhysicsHost.freeBody = Physics_FreeBody;
    g_InstancePhysicsHost.rebuildBody = Physics_RebuildBody;
    g_pfnInstallPhysicsAssertHandler = Physics_InstallAssertHandler;
    InitFunctions_Add(kBuiltinsPhysics, InitPhysicsFunctions);
    g_pfnRegisterPhysicsVariables = Physics_RegisterVariables;
    g_RunStateResets.Add(Physics_ResetRunState);
    // physics_particle_delete_region_poly reads its points from a ds_list.
    g_PhysicsParticleHost.readList = [](int id, std::vector<double>* out) {
        const CDS_List* list = DS_GetList(id);
        if (!list) return false;
        out->clear();
        for (int i = 0; i < list->Size(); ++i) {
            const RValue* item = list->GetItem(i);
            out->push_back(item ? RValue_ToReal(*item) : 0.0);
        }
        return true;
    };

    // Events, variables by name, dates and external calls: the current_*
    // variables join the builtin variables; libraries that a game's
    // "RegisterCallbacks" export reaches post maps through the data
    // structures and the asynchronous events; each package and the end of a
    // run make the variable builtins forget the names they resolved; the end
    // of a run unloads every library and puts local time and the overlay back.
    g_RunnerHooks.builtinVariables.Add(Misc_AddDateVariables);
    g_ExternalServices.postMapEvent = Async_PostMapEvent;
    g_ExternalServices.createMap = DS_CreateMapWithPairs;
    g_ExternalServices.addReal = DS_MapAddRealUnchecked;
    g_ExternalServices.addString = DS_MapAddStringUnchecked;
    g_PackageHooks.resetResources.Add(Misc_ForgetNames);
    g_RunStateResets.Add(Misc_ForgetNames);
    g_RunStateResets.Add(External_FreeAll);
    g_RunStateResets.Add(Date_ResetState);
    g_RunStateResets.Add(DebugOverlay_Reset);

    // Profiler: every layer's timed sections reach it through the core's
    // hooks; it starts at Run_Start only with "-profiledump", writes its last
    // report at the program's exit and ends with the shut-down and the run.
    Profiler_InstallHooks();
    g_RunnerHooks.profilerStart = Profiler_RunStart;
    g_RunnerHooks.profileDumpAtExit = Profiler_DumpIfFile;
    g_RunnerHooks.profilerShutdown = Profiler_Shutdown;
    g_RunStateResets.Add(Profiler_Shutdown);

    // Remote debugger: nothing opens its server in a run (the start-up step
    // stays empty); once code opens it, the frame's end and the debug loop
    // service the link, a connected debugger takes the runtime errors and
    // the console text, and the modal boxes keep the link serviced.
    g_RunnerHooks.debugInitRemote = Debug_InitRemoteInterface;
    Debug_InstallSocketLink();
    g_MainLoopHooks.tickDebugger = TickDebugger;
    g_VMDebugHooks.tick = TickDebugger;
    g_VMDebugHooks.pauseLoop = Debug_PauseLoop;
    g_VMDebugHooks.suspendProfiler = [](bool on) { g_Profiler.SetSuspended(on); };
    g_pfnDebuggerTakesError = Debug_TakeError;
    g_DialogHost.beforeModal = Debug_ModalBegin;
    g_DialogHost.afterModal = Debug_ModalEnd;
    g_RunStateResets.Add(Debug_ResetState);
    // The instance record's physics block comes from the phy_* variables.
    g_DebugDumpsHost.writePhysics = DebugDumps_PhysicsFromVariables;
    g_DebugDumpsHost.structureCounts = [](int32_t counts[6]) {
        counts[0] = g_DsLists.count;
        counts[1] = g_DsStacks.count;
        counts[2] = g_DsMaps.count;
        counts[3] = g_DsQueues.count;
        counts[4] = g_DsPriorities.count;
        counts[5] = g_DsGrids.count;
    };
    g_DebugDumpsHost.structureInfo = [](int kind, int32_t index, DebugStructureInfo* info) {
        return DS_DebugInfo(kind, index, &info->size, &info->width, &info->height);
    };
    g_DebugDumpsHost.structureItems = DS_DebugItems;
    g_DebugDumpsHost.structureStore = DS_DebugStore;

    // Debug overlay: the device's creation, each scene and its end reach it
    // from graphics; the core's timing markers are its markers; the start-up
    // settings ("-debug", Debug, "-audiodebug") set its word once options.ini
    // is read; its frame-rate figures are logged at shut-down.
    g_DebugOverlayHooks.init = DebugOverlay_Init;
    g_DebugOverlayHooks.beginFrame = DebugOverlay_BeginFrame;
    g_DebugOverlayHooks.draw = DebugOverlay_Draw;
    g_ProfileHooks.markerPush = DebugOverlay_PushMarker;
    g_ProfileHooks.markerPop = DebugOverlay_PopMarker;
    g_RunnerHooks.debugSettings = [] { DebugOverlay_ApplySettings(uint32_t(g_Settings.debugFlags)); };
    g_RunnerHooks.frameRateStats = DebugOverlay_PrintFPSStats;

    // Actions: the "Action.." builtins; the action particle state starts
    // empty for every run; replacements find files in the save area, then
    // the game's folder. The other entries of g_ActionHost are filled by the
    // blocks of the subsystems that serve them.
    InitFunctions_Add(kBuiltinsAction, InitActionFunctions);
    g_RunStateResets.Add(Action_ResetParticleState);
    g_ActionHost.fileExists = [](const char* name) {
        return LoadSave_SaveFileExists(name) || LoadSave_BundleFileExists(name);
    };
    // The cores the actions reach through the table: effects, sound, the
    // place tests and moves, text drawing and the particle system.
    g_ActionHost.effectCreate = Effect_Create;
    g_ActionHost.playSimpleSound = Audio_PlaySimpleSound;
    g_ActionHost.stopSound = [](int sound) {
        Audio_StopSound(sound);
        return true;
    };
    g_ActionHost.soundIsPlaying = Audio_IsPlaying;
    g_ActionHost.placeFree = Command_PlaceFree;
    g_ActionHost.placeEmpty = Command_PlaceEmpty;
    g_ActionHost.placeMeeting = [](CInstance* self, float x, float y, int object) {
        return Command_PlaceMeeting(self, self, x, y, object);
    };
    g_ActionHost.moveContact = [](CInstance* self, float direction, float maxDistance, bool all) {
        Command_MoveContact(self, direction, Real_ToInt32(maxDistance), all);
    };
    g_ActionHost.bounce = Command_Bounce;
    g_ActionHost.textDraw = [](float x, float y, const char* text) { GR_Text_Draw(x, y, text, -1, -1); };
    g_ActionHost.textDrawTransformed = [](float x, float y, const char* text, float xscale, float yscale,
                                          float angle) {
        GR_Text_DrawTransformed(x, y, text, -1, -1, xscale, yscale, angle);
    };
    g_ActionHost.systemCreate = ParticleSystem_Create;
    g_ActionHost.systemExists = ParticleSystem_Exists;
    g_ActionHost.systemDestroy = ParticleSystem_Destroy;
    g_ActionHost.systemClear = ParticleSystem_Clear;
    g_ActionHost.systemClearParticles = ParticleSystem_ClearParticles;
    g_ActionHost.systemDepth = [](int system, double depth) { ParticleSystem_Depth(system, float(depth)); };
    g_ActionHost.typeCreate = ParticleType_Create;
    g_ActionHost.typeShape = [](int type, double shape) { ParticleType_Shape(type, Real_ToInt32(shape)); };
    g_ActionHost.typeSprite = ParticleType_Sprite;
    g_ActionHost.typeSize = [](int type, double min, double max, double increment, double wiggle) {
        ParticleType_Size(type, float(min), float(max), float(increment), float(wiggle));
    };
    g_ActionHost.typeColour2 = [](int type, int c1, int c2) { ParticleType_Color2(type, uint32_t(c1), uint32_t(c2)); };
    g_ActionHost.typeColourMix = [](int type, int c1, int c2) {
        ParticleType_ColorMix(type, uint32_t(c1), uint32_t(c2));
    };
    g_ActionHost.typeAlpha2 = [](int type, double a1, double a2) { ParticleType_Alpha2(type, float(a1), float(a2)); };
    g_ActionHost.typeLife = [](int type, double min, double max) {
        ParticleType_Life(type, Real_ToInt32(min), Real_ToInt32(max));
    };
    g_ActionHost.typeSpeed = [](int type, double min, double max, double increment, double wiggle) {
        ParticleType_Speed(type, float(min), float(max), float(increment), float(wiggle));
    };
    g_ActionHost.typeDirection = [](int type, double min, double max, double increment, double wiggle) {
        ParticleType_Direction(type, float(min), float(max), float(increment), float(wiggle));
    };
    g_ActionHost.typeGravity = [](int type, double amount, double direction) {
        ParticleType_Gravity(type, float(amount), float(direction));
    };
    g_ActionHost.typeStep = ParticleType_Step;
    g_ActionHost.typeDeath = ParticleType_Death;
    g_ActionHost.emitterCreate = ParticleEmitter_Create;
    g_ActionHost.emitterDestroy = ParticleEmitter_Destroy;
    g_ActionHost.emitterRegion = [](int system, int emitter, double xmin, double xmax, double ymin, double ymax,
                                    int shape, int distribution) {
        ParticleEmitter_Region(system, emitter, float(xmin), float(xmax), float(ymin), float(ymax), shape,
                               distribution);
    };
    g_ActionHost.startPath = [](CInstance* self, int path, float speed, float scale, float orientation,
                                bool relative, int endAction) {
        self->StartPath(path, speed, scale, orientation, relative, endAction);
    };
    g_ActionHost.emitterBurst = ParticleEmitter_Burst;
    g_ActionHost.emitterStream = ParticleEmitter_Stream;

    // Motion planning: the step actions take the planners' steps; grids draw
    // their cells as rectangles in the current alpha and copy into ds_grids;
    // grids, the search queue and the potential settings go with the run.
    g_ActionHost.linearStep = [](CInstance* self, float x, float y, float speed, int object, bool all) {
        Command_LinearStep(self, x, y, speed, object, all);
    };
    g_ActionHost.potentialStep = [](CInstance* self, float x, float y, float speed, int object, bool all) {
        Command_PotentialStep(self, x, y, speed, object, all);
    };
    g_MPGridHost.fillRectangle = [](float x1, float y1, float x2, float y2, uint32_t colour) {
        GR_Draw_RectangleColour(x1, y1, x2, y2, colour, colour, colour, colour, false);
    };
    g_MPGridHost.dsGridSize = [](int id, int* width, int* height) {
        const CDS_Grid* grid = g_DsGrids.Get(id);
        if (!grid) return false;
        *width = grid->Width();
        *height = grid->Height();
        return true;
    };
    g_MPGridHost.dsGridSetReal = [](int id, int x, int y, double value) {
        if (CDS_Grid* grid = g_DsGrids.Get(id); grid && grid->Inside(x, y)) grid->SetCell(x, y, RValue_MakeReal(value));
    };
    g_RunStateResets.Add(MPGrid_DestroyAll);
    g_RunStateResets.Add(Motion_ResetState);

    // Game pads and joysticks: the "Gamepad.." builtins set the slots up; the
    // joystick rows join "Interaction.."; the window's device change tests
    // the joysticks again and looks for new pads; a restarted game hears of
    // the connected pads again; the step's joystick phase reads the layer;
    // slots and devices go with the run.
    InitFunctions_Add(kBuiltinsGamepad, InitGamepadFunctions);
    InitFunctions_Add(kBuiltinsInteraction, InitJoystickFunctions);
    g_WindowHooks.joystickRefresh = Joystick_Refresh;
    g_WindowHooks.gamePadRescan = XInput_Detect;
    g_MainLoopHooks.announceGamePads = Gamepad_AnnounceAll;
    g_StepInput.joystickPresent = Joystick_Present;
    g_StepInput.joystickRead = Joystick_Read;
    g_RunStateResets.Add(Gamepad_ResetRunState);

    // Networking: the network_* builtins under "Networking..", the
    // "-networkdebug" switch read on every run; the sockets tick in the
    // network phase before Steam; at shut-down every socket and server
    // closes right after the platform services (that entry is in the INI
    // block, where the order puts it); the event maps come from the
    // data-structure pool; every socket closes with the run.
    InitFunctions_AddEveryRun(kBuiltinsNetworking, Network_SetUpRun);
    InitFunctions_Add(kBuiltinsNetworking, InitNetworkingFunctions);
    // The event map holds at most six keys and is refilled for every event:
    // eight buckets, so that clearing it does not walk the pool's usual 4096.
    g_NetworkHost.createMap = [] {
        const int id = DS_AllocMapSlot();
        g_DsMaps.slots[id] = new CDS_Map(8);
        return id;
    };
    g_NetworkHost.clearMap = [](int map) {
        if (CDS_Map* m = g_DsMaps.Get(map)) m->Clear();
    };
    g_NetworkHost.addReal = [](int map, const char* key, double value) { DS_MapAddRealUnchecked(map, key, value); };
    g_NetworkHost.addString = [](int map, const char* key, const char* value) {
        DS_MapAddStringUnchecked(map, key, value);
    };
    // Most events find the map as the event before of their kind left it:
    // its values are overwritten in place. Otherwise it is cleared and
    // filled with keys made once, which the next refill then finds by their
    // records.
    g_NetworkHost.fillMap = [](int map, const NetEventField* fields, int count) {
        static const std::array<DsMapKey, kNetKeyCount> keys = [] {
            std::array<DsMapKey, kNetKeyCount> k;
            for (int i = 0; i < kNetKeyCount; ++i) k[size_t(i)] = CDS_Map::MakeKey(NetKey_Text(NetKey(i)));
            return k;
        }();
        CDS_Map* m = g_DsMaps.Get(map);
        if (!m || count > CDS_Map::kMaxRefill) return false;
        DsMapFill fills[CDS_Map::kMaxRefill];
        for (int i = 0; i < count; ++i) fills[i] = {&keys[size_t(fields[i].key)], fields[i].real, fields[i].text};
        if (m->Refill(fills, count)) return true;
        m->Clear();
        // A map nested in itself goes with its clear.
        if (g_DsMaps.Get(map) != m) return false;
        for (int i = 0; i < count; ++i) {
            RValue v;
            if (fills[i].text) RValue_InitString(v, fills[i].text);
            else v = RValue_MakeReal(fills[i].real);
            m->Add(fills[i].key->key, v);
            RValue_Release(v);
        }
        return true;
    };
    g_RunStateResets.Add(Network_ResetRunState);

    // Steam services: the local layer runs when the game asked for Steam
    // ("-steam", the package's Steam flag or a launch from another game) and
    // keeps its files in the save area's "steam" folder; Steam starts at
    // every registration (which does nothing once it runs or after a failed
    // start), its builtins register once under "Shaders.." after the vertex
    // formats; it ticks in the network phase after the sockets and shuts
    // down right after them (that entry is in the INI block); its events'
    // maps and lists come from the data-structure pools.
    g_SteamLayerHost.asked = [] { return g_bSteamEnabled; };
    g_SteamLayerHost.folder = [] {
        const std::string& save = LoadSave_RunnerRoots().save;
        return save.empty() ? std::string() : save + "steam/";
    };
    g_SteamLayerHost.appId = [] {
        const int64_t app = int32_t(g_GameHeader.steamAppId);
        return uint32_t(app < 0 ? -app : app);
    };
    g_SteamLayerHost.writeDownload = LoadSave_WriteResolved;
    InitFunctions_AddEveryRun(kBuiltinsShaders, Steam_Init);
    InitFunctions_Add(kBuiltinsShaders, InitSteamFunctions);
    g_StepHooks.networkTick = NetworkPhaseTick;
    g_SteamHost.createMap = DS_CreateMap;
    g_SteamHost.mapAddReal = DS_MapAddReal;
    g_SteamHost.mapAddString = DS_MapAddString;
    g_SteamHost.mapAddInt64 = DS_MapAddInt64;
    g_SteamHost.mapAddList = DS_MapAddList;
    g_SteamHost.mapClear = DS_MapClear;
    g_SteamHost.mapExists = [](int id) { return DS_GetMap(id) != nullptr; };
    g_SteamHost.createList = DS_CreateList;
    g_SteamHost.listAddInt64 = DS_ListAddInt64;
    g_SteamHost.listAddMap = DS_ListAddMap;
    g_SteamHost.listClear = DS_ListClear;
    g_SteamHost.listExists = [](int id) { return DS_GetList(id) != nullptr; };

    // Platform services: the "Nixa.." families (the achievement cache is
    // loaded as they register), the operating-system constants, the tick
    // after the input, the cache written at shut-down; the adapters and the
    // back buffer come from the graphics device.
    // Every run sets the module up; the families register once (then the
    // unsupported Windows 8 rows); the push rows join "Shaders..". The
    // window's loss of activation is the pause event; a game switch asked by
    // nxg_player_run ends the frame loop; queued script callbacks run before
    // the asynchronous requests.
    InitFunctions_AddEveryRun(kBuiltinsNixa, Nixa_SetUpRun);
    InitFunctions_Add(kBuiltinsNixa, Nixa_RegisterFamilies);
    // The object runtime's support builtins end the runner's own families,
    // before the Windows 8 rows: added here, inside this block's sequence.
    InitFunctions_Add(kBuiltinsNixa, InitJSFunctions);
    InitFunctions_Add(kBuiltinsNixa, InitWin8Functions);
    InitFunctions_AddEveryRun(kBuiltinsShaders, Push_Announce);
    InitFunctions_Add(kBuiltinsShaders, Push_RegisterFunctions);
    g_pfnInitOSConstants = InitOSConstants;
    g_StepHooks.platformTick = Platform_Tick;
    g_WindowHooks.osPauseEvent = OS_SetPauseEvent;
    g_MainLoopHooks.gameSwitchPending = Platform_GameSwitchPending;
    g_OSInfoHooks.adapters = [] {
        std::vector<OSAdapterText> list;
        for (const GR_AdapterRecord& a : g_Adapters) list.push_back({a.description, a.deviceName, a.driver});
        return list;
    };
    g_OSInfoHooks.backBufferWidth = [] { return g_DeviceWidth; };
    g_OSInfoHooks.backBufferHeight = [] { return g_DeviceHeight; };
    g_RunStateResets.Add(Nixa_ResetRunState);

    // Extension packages: EXTN is read with the package and emptied before
    // each package and with the run; names resolve to their ids (calls see
    // 500000 + id, which the verifier accepts up to the prepared count); the
    // interpreter's calls of those ids come here; binding is the first of the
    // resource preparations, the files' initialisation functions run as the
    // game starts and their finalisation functions as it ends.
    Package_SetChunkLoader(Package_Tag("EXTN"), Extension_Load);
    g_pfnExtensionFind = Extension_FindFunction;
    g_pfnExtensionCount = Extension_FunctionCount;
    g_VMHost.callExtension = Extension_CallFunction;
    g_RunnerHooks.extensionPrepare = Extension_Prepare;
    g_RunnerHooks.extensionsInit = Extension_RunInit;
    g_RunnerHooks.extensionsFinal = Extension_RunFinal;
    g_PackageHooks.resetResources.Add(Extension_FreeAll);
    g_RunStateResets.Add(Extension_FreeAll);

    // HTTP: the file family's http_* rows; the asynchronous-events phase
    // first runs the platform's queued script callbacks, then retires the
    // finished HTTP workers; image downloads of sprites and backgrounds go
    // through it; the shut-down cancels running transfers and joins every
    // worker before the request list is freed (workers touch only their own
    // records, so no other service's shut-down depends on where this runs).
    g_FileFamilyHandlers.http_get = F_HttpGet;
    g_FileFamilyHandlers.http_get_file = F_HttpGetFile;
    g_FileFamilyHandlers.http_post_string = F_HttpPostString;
    g_FileFamilyHandlers.http_request = F_HttpRequest;
    g_AsyncHooks.tick = [] {
        Platform_RunScriptCallbacks();
        HTTP_Tick();
    };
    g_SpriteRuntime.httpGet = [](const char* url, AsyncCompletionFn completion, AsyncCleanupFn cleanup,
                                 void* userData) { HTTP_Get(url, -1, completion, cleanup, userData); };
    g_HttpHost.headerMapEntries = DS_MapHeaderEntries;
    g_RunnerHooks.shutdownServices.Add(HTTP_Shutdown);
    g_RunStateResets.Add(HTTP_ResetRunState);

    // Object runtime: core's property look-ups, accessor calls, object
    // arguments read as numbers and object text go through it; its standard
    // objects and exception state end with the run.
    g_pfnObjectGetProperty = JS_ObjectPropertyHook;
    g_pfnAccessorGet = JS_AccessorGetHook;
    g_pfnAccessorSet = JS_AccessorSetHook;
    g_pfnObjectToNumber = JS_ObjectToNumberHook;
    g_pObjectTextHook = JS_ObjectTextHook;
    GC_AddRootProvider(JS_MarkRoots);
    g_RunStateResets.Add(JS_ResetRunState);
    g_RunStateResets.Add(JS_String_ForgetUnits);
    // A package in object mode: the standard environment as GEN8 is read,
    // the resource object after the second pass, accessor properties on
    // every new instance; the mode and the environment end with the run.
    g_PackageHooks.objectRuntimeStart = JS_ObjectRuntimeStart;
    g_PackageHooks.objectRuntimeResources = JS_ObjectRuntimeResources;
    g_InstanceObjectHost.created = JS_GiveInstanceAccessors;
    // In object mode the debugger lists an object's own properties as
    // for-in walks them (every property, not only the enumerable ones), each
    // value read through [[GetOwnProperty]].
    g_DebugDumpsHost.objectProperties = [](NXObjectBase* object, DebugPropertyVisit visit, void* context) {
        if (!g_ObjectMode) return DebugDumps_VariableListProperties(object, visit, context);
        CPropertyIterator it;
        it.Init(object, 0);
        RValue name = RValue_MakeUndefined();
        while (it.Next(&name)) {
            const char* text = RValue_GetString(name);
            if (!text) continue;
            RValue value = RValue_MakeKind(VALUE_UNSET);
            JS_GetOwnProperty(object, &value, text);
            if (value.Kind() != VALUE_UNSET) visit(context, text, value);
        }
        RValue_Release(name);
    };
    GC_AddRootProvider(JS_MarkEnvironmentRoots);
    g_RunStateResets.Add(JS_ResetEnvironment);
    // game_restart builds the environment again, as a load of the package
    // does, before the runtime block's restart starts the game over.
    static void (*const restartGame)() = g_MainLoopHooks.startGame;
    g_MainLoopHooks.startGame = [] {
        JS_RestartEnvironment();
        restartGame();
    };
    // Object-mode bytecode: the interpreter's conversions, member access and
    // handler search; the builtins of try statements and "$ERROR" register
    // with the other support builtins, in their table's order.
    JS_ConnectInterpreter();
    g_JSSupportHandlers.error = F_JS_ReportError;
    g_JSSupportHandlers.tryHook = F_JS_TryHook;
    g_JSSupportHandlers.tryUnhook = F_JS_TryUnhook;
    g_JSSupportHandlers.throwValue = F_JS_ThrowValue;
    g_JSSupportHandlers.finishCatch = F_JS_FinishCatch;
    g_JSSupportHandlers.finishFinally = F_JS_FinishFinally;
    // Script functions: callv's look-ups, the script branches of calls, the
    // builtins that make them, Script_Load's global functions and
    // script_execute of a function value; native handlers reached through
    // function values get the object runtime's self and padding.
    JS_ConnectScriptFunctions();
    g_VMFunctionHooks.callNative = JS_CallHandler;
    g_JSSupportHandlers.scriptRef = F_JS_ScriptRef;
    g_JSSupportHandlers.thisObject = F_JS_This;
    g_JSSupportHandlers.globalScope = F_JS_GlobalScope;
    g_pfnScriptObjectModeAdd = JS_AddScriptGlobal;
    g_pfnScriptExecuteFunction = JS_ScriptExecuteFunction;

    // Last in the after-game list, after the audio, text, colour and alpha
    // resets that blocks above add: the render-state cache.
    g_RunnerHooks.resetAfterGame.Add(RenderStateCacheAfterGame);
    // Then the vertex formats and the format builder.
    g_RunnerHooks.resetAfterGame.Add(VertexFormat_Reset);
}
