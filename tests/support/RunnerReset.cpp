#include "RunnerReset.h"

#include "audio/Sound_Main.h"

#include "core/Code.h"
#include "core/Code_Constant.h"
#include "core/Code_Function.h"
#include "core/Code_Variable.h"
#include "core/Console.h"
#include "core/Error.h"
#include "core/NXObjectBase.h"
#include "core/Script.h"
#include "core/Variable.h"
#include "core/VM.h"
#include "core/VMDebug.h"
#include "net/Debug_Dumps.h"
#include "net/Debug_NetworkInterface.h"
#include "core/WithIterator.h"
#include "files/DialogAnswers.h"
#include "files/InputQuery.h"
#include "library/Function_Action.h"
#include "runtime/AsyncRequests.h"
#include "runtime/Collision.h"
#include "runtime/Command.h"
#include "runtime/MainLoop.h"
#include "runtime/CommandLine.h"
#include "runtime/Event.h"
#include "runtime/GameSave.h"
#include "runtime/Function_Interaction.h"
#include "runtime/IO.h"
#include "runtime/IO_Record.h"
#include "runtime/VirtualKeys.h"
#include "runtime/Instance.h"
#include "runtime/Layer.h"
#include "runtime/LoadGameData.h"
#include "runtime/Object_Class.h"
#include "runtime/Options.h"
#include "runtime/Path_Main.h"
#include "runtime/Room.h"
#include "runtime/Run.h"
#include "runtime/StepPhases.h"
#include "runtime/Torvane.h"
#include "sprites/Function_Resource.h"
#include "platform/skeleton/SkeletonHost.h"
#include "sprites/Animation_Skeleton.h"
#include "sprites/InstanceShape.h"
#include "sprites/Sprite_Runtime.h"
#include "sprites/Sprite_Vector.h"

#include <cstdlib>

namespace {

// The consoles the runner writes to before anyone redirects them. Both
// pointers are constant-initialised, so they hold the defaults here.
tagIConsole* const kStartDebugConsole = g_DebugConsole;
tagIConsole* const kStartOutputConsole = g_OutputConsole;

} // namespace

void TestSupport_ResetRunState()
{
    // The sound device of every test process and of the runners it starts
    // through the shell: OpenAL Soft's null backend (its configuration is
    // read when the first device opens), whatever the machine has.
    setenv("ALSOFT_CONF", RUNNER_ALSOFT_NULL_CONF, 1);
    unsetenv("ALSOFT_DRIVERS");
    // The run itself, as a new process has it: the runner's own reset, and
    // the global object, which the runner keeps across a relaunch.
    Runner_ResetState();
    Sound_ResetRunState();
    delete g_GlobalObject;
    g_GlobalObject = nullptr;
    g_GlobalScope = nullptr;
    g_ObjectMode = false;

    // What tests set around the run. Fixtures rely on this part to undo what
    // they installed (their consoles are members that die with the test), so
    // it stays when the part above becomes one engine call.
    //
    // Hosts and hooks at their defaults.
    g_PackageHooks = {};
    g_EventHost = EventHost{};
    g_RoomHost = RoomHost{};
    g_StepHooks = StepHooks{};
    g_StepInput = StepInput{};
    g_StepTimelines = StepTimelines{};
    g_PathDrawHost = PathDrawHost{};
    g_InstanceSpriteHost = InstanceSpriteHost{};
    g_InstanceObjectHost = InstanceObjectHost{};
    g_SpriteRuntime = SpriteRuntimeHost{};
    g_VectorSpriteHost = VectorSpriteHost{};
    g_VectorDrawStats = VectorDrawStats{};
    g_ResourceSounds = ResourceSoundHost{};
    g_SkeletonShape = SkeletonShapeHooks{};
    g_SkeletonDs = SkeletonDsHost{};
    g_SkeletonHostFunctions = SkeletonHostFunctions{};
    g_AsyncHooks = AsyncHooks{};
    g_WithHost = WithHost{};
    g_VMHost = VMHost{};
    Debug_ResetState();
    g_VMDebugHooks = VMDebugHooks{};
    g_pfnDebugServerOpen = Debug_NoServerFactory;
    g_pfnDebuggerTakesError = Error_NoDebuggerTakesIt;
    g_DebugPingHost = DebugPingHost{};
    g_DebugDumpsHost = DebugDumpsHost{};
    g_ErrorHost = ErrorHost{};
    g_RunnerHooks = RunnerHooks{};
    g_MainLoopHooks = MainLoopHooks{};
    g_CommandHost = CommandHost{};
    g_CollisionHost = CollisionHost{};
    g_ActionHost = ActionHost{};
    g_ActionRelative = false;
    g_InteractionHost = InteractionHost{};
    g_DialogHost = DialogHost{};
    Dialog_Script_Clear();
    g_pfnDialogShowModeless = InputQuery_ShowAtOnce;
    g_pfnInteractionSleep = Interaction_SleepDefault;
    g_pfnWindowKeyMap = WindowInput_KeyAsIs;
    g_pfnDeviceMouseToRoom = IO_DeviceMouseAsIs;
    g_pfnWindowToGui = IO_WindowToGuiAsIs;
    IO_CloseRecording();
    IO_ResetVirtualKeys();
    g_GameSaveHost = GameSaveHost{};
    GameSave_ResetRunState();
    g_RunStateResets.Clear();
    g_SoundDevice = SoundDeviceHooks{};
    // Switches of the run and the interpreter.
    g_RunCompiledCode = true;
    g_DrawEnabled = true;
    g_JoystickAvailable[0] = g_JoystickAvailable[1] = false;
    g_JoystickRecheck = true;
    g_VMSuppressErrors = false;
    g_VMBranchCount = 0;
    // The interpreter runs prepared forms, unless the environment asks for
    // the bytecode form (TQL_VM_FORM=bytecode runs a whole suite on it).
    static const bool s_bytecodeForm = [] {
        const char* form = std::getenv("TQL_VM_FORM");
        return form && std::string_view(form) == "bytecode";
    }();
    g_VMUsePrepared = !s_bytecodeForm;
    g_VMPrepareCombined = true;
    // Command-line switches, console flags and the consoles themselves.
    CommandLine_ResetAll();
    g_bHeadless = false;
    g_bNoStdout = false;
    g_ShowErrors = true;
    g_bOutputLog = false;
    g_OutputLogName.clear();
    g_bDebugOutputLog = false;
    g_DebugOutputLogName.clear();
    g_bInAWindow = false;
    g_DebugConsole = kStartDebugConsole;
    g_OutputConsole = kStartOutputConsole;
}

tagIConsole* TestSupport_StartDebugConsole()
{
    return kStartDebugConsole;
}
