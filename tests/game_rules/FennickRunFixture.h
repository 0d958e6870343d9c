// Fennick played in this process through the real load, start-up steps and
// frame loop, without a window: frames are not drawn or presented, the mouse
// and Backspace come from the test, and the builtins the game calls for
// sound, text, sprites and the previous room are recorders (each replaces the
// table's handler of that name for the test and is put back after it, or is
// added when the table has no such name). Effects and the action sounds go
// to recorders through the action host.
#pragma once
#include <gtest/gtest.h>

#include "ConsoleText.h"
#include "FennickContent.h"
#include "FennickGame.h"
#include "RunnerReset.h"
#include "core/Code_Function.h"
#include "core/Code_Variable.h"
#include "core/CompiledGame.h"
#include "core/Console.h"
#include "core/Error.h"
#include "core/NXObjectBase.h"
#include "core/RValue.h"
#include "core/Timing.h"
#include "core/Variable.h"
#include "library/Function_Action.h"
#include "runtime/Command.h"
#include "runtime/InitFunctions.h"
#include "runtime/Instance.h"
#include "runtime/LoadGameData.h"
#include "runtime/MainLoop.h"
#include "runtime/Options.h"
#include "runtime/Room.h"
#include "runtime/Run.h"
#include "runtime/StepPhases.h"
#include "runtime/Torvane.h"
#include "runtime/Variable_Global.h"
#include "runtime/Wiring.h"

#include <cstring>
#include <string>
#include <vector>

namespace fennicktest {

using namespace fennick;

struct TextDraw {
    float x, y;
    std::string text;
};
struct SpriteDrawCall {
    int sprite, frame;
    float x, y;
};
struct EffectCall {
    bool below;
    int kind;
    float x, y;
    int size, colour;
};
struct SoundCall {
    int sound;
    double priority;
    bool fromAction;
};

// What the recorders saw, and what the test makes them answer.
struct Recorded {
    std::vector<TextDraw> texts;
    std::vector<SpriteDrawCall> sprites;
    std::vector<EffectCall> effects;
    std::vector<SoundCall> sounds;
    int stopAll = 0;
    bool backspace = false;           // keyboard_check_pressed(vk_backspace) this frame
    bool leftPressed = false, leftHeld = false;
    float mouseX = 0, mouseY = 0;
};
inline Recorded g_Rec;

inline void R_AudioIsPlaying(RValue& result, CInstance*, CInstance*, int, RValue*) { result = RValue_MakeReal(0); }
inline void R_AudioPlaySound(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    g_Rec.sounds.push_back({int(args[0].val), args[1].val, false});
    result = RValue_MakeReal(1);
}
inline void R_AudioStopAll(RValue&, CInstance*, CInstance*, int, RValue*) { ++g_Rec.stopAll; }
inline void R_RoomGotoPrevious(RValue&, CInstance*, CInstance*, int, RValue*) { Command_RoomGotoPrevious(); }
inline void R_DrawText(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    std::string text;
    RValue_AppendText(text, args[2]);
    g_Rec.texts.push_back({float(args[0].val), float(args[1].val), text});
}
// Ten pixels a byte: enough to check the centring.
inline void R_StringWidth(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    std::string text;
    RValue_AppendText(text, args[0]);
    result = RValue_MakeReal(10.0 * double(text.size()));
}
inline void R_DrawSprite(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    g_Rec.sprites.push_back({int(args[0].val), int(args[1].val), float(args[2].val), float(args[3].val)});
}
inline void R_KeyboardCheckPressed(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue_MakeReal(g_Rec.backspace && int(args[0].val) == 8 ? 1 : 0);
}
inline bool R_RoomSpeed(NXObjectBase*, int32_t, RValue* out)
{
    *out = RValue_MakeReal(g_RunRoom ? g_RunRoom->speed : 0);
    return true;
}
inline void R_Effect(bool below, int kind, float x, float y, int size, int colour)
{
    g_Rec.effects.push_back({below, kind, x, y, size, colour});
}
inline int R_ActionSound(int sound, double priority, int)
{
    g_Rec.sounds.push_back({sound, priority, true});
    return 1;
}

class FennickRun : public ::testing::Test {
protected:
    struct Swap {
        const char* name;
        BuiltinHandler handler;
        int count;
        int id = -1;
        BuiltinHandler saved = nullptr;
    };

    void SetUp() override
    {
        TestSupport_ResetRunState();
        Runner_Connect();
        InitTQLFunctions();
        Variable_BuiltIn_Init();
        // The room variables may not be builtins of this runner yet.
        if (Variable_BuiltIn_Find("room_speed") < 0)
            Variable_BuiltIn_Add("room_speed", R_RoomSpeed, nullptr);
        g_Rec = Recorded{};
        g_DebugConsole = &m_log;
        g_OutputConsole = &m_log;
        g_bHeadless = true;
        g_ShowErrors = false;
        g_ErrorHost.exitProcess = [](int code) { s_exitCode = code; };
        // An aborting report ends the game without posting a quit to the
        // process's message queue, which outlives the test.
        g_ErrorHost.endGame = [] { g_NewRoom = kRoomSwitchGame; };
        s_exitCode = -1;
        for (Swap& s : m_swaps) {
            if (Code_Function_Find(s.name, &s.id)) {
                s.saved = g_BuiltinFunctions[s.id].handler;
                g_BuiltinFunctions[s.id].handler = s.handler;
            } else {
                s.id = Code_Function_Add(s.name, s.handler, s.count, false);
            }
        }
        g_ActionHost.effectCreate = R_Effect;
        g_ActionHost.playSimpleSound = R_ActionSound;

        // No window: frames are neither begun, drawn nor presented, and the
        // loop does not wait.
        g_MainLoopHooks.startFrame = MainLoop_NoFrameStart;
        g_MainLoopHooks.endFrame = MainLoop_NoFrameEnd;
        g_MainLoopHooks.drawVirtualKeys = MainLoop_NoVirtualKeys;
        g_MainLoopHooks.soundTick = MainLoop_NoSound;
        g_StepHooks.drawRoom = Step_NoRoomDrawing;
        g_FrameSleep = false;
        g_StepHooks.ioUpdate = [] {};
        g_StepInput.buttonPressed = [](int b) { return b == 1 && g_Rec.leftPressed; };
        g_StepInput.buttonHeld = [](int b) { return b == 1 && (g_Rec.leftHeld || g_Rec.leftPressed); };
        g_StepInput.buttonReleased = [](int) { return false; };
        g_StepInput.windowVisible = [] { return true; };
        g_StepInput.mouseInRoom = [](float* x, float* y) {
            *x = g_Rec.mouseX;
            *y = g_Rec.mouseY;
            return true;
        };
    }
    void TearDown() override
    {
        for (Swap& s : m_swaps)
            if (s.saved) g_BuiltinFunctions[s.id].handler = s.saved;
        fennick::ReleaseResults();
        g_Running = 0;
        TestSupport_ResetRunState();
    }

    // Loads Fennick's descriptor and package and starts the game, as start-up
    // does after the window (false with the log when a step fails).
    bool Start(const CompiledGameDescriptor* d = nullptr)
    {
        CompiledGameDescriptor own{};
        if (!d) {
            CompiledGame_GetDescriptor(&own);
            d = &own;
        }
        if (!RunnerLoadGame(d, "")) return false;
        if (!LoadGameData_FirstPass(g_Package.data, g_Package.size)) return false;
        g_RunCompiledCode = true;
        if (PrepareGame() != StartResult::Started) return false;
        MainLoop_Begin();
        return true;
    }

    // Frames of the loop; stops early when the game ends.
    void Frames(int n)
    {
        for (int i = 0; i < n && g_Running == 1; ++i) {
            MainLoop_Frame();
            g_Rec.leftPressed = false;
            g_Rec.backspace = false;
        }
    }
    // A left click at the point, seen by the next frame.
    void ClickAt(float x, float y)
    {
        g_Rec.mouseX = x;
        g_Rec.mouseY = y;
        g_Rec.leftPressed = true;
        Frames(1);
    }

    // The live instances of an object in the running room, in list order.
    std::vector<CInstance*> InstancesOf(int object) const
    {
        std::vector<CInstance*> out;
        if (!g_RunRoom) return out;
        for (CInstance* inst = g_RunRoom->activeHead; inst; inst = inst->next)
            if (inst->object_index == object && !inst->destroyed) out.push_back(inst);
        return out;
    }
    static const RValue& G(int slot) { return g_GlobalObject->slots[slot]; }
    static const RValue& L(CInstance* inst, int slot) { return inst->slots[slot]; }
    static std::string CardValue(CInstance* card)
    {
        const char* t = RValue_GetString(L(card, iMyCard));
        return t ? t : "";
    }
    // The cards by value: the two instances of each value.
    std::vector<CInstance*> CardsWith(const std::string& value) const
    {
        std::vector<CInstance*> out;
        for (CInstance* c : InstancesOf(oKarte))
            if (CardValue(c) == value) out.push_back(c);
        return out;
    }
    void Click(CInstance* card) { ClickAt(card->x + 71, card->y + 71); }

    // Plays a pair to its end: judged 91 steps after the second click, and a
    // match removed one step later.
    void PlayPair(CInstance* a, CInstance* b)
    {
        Click(a);
        Click(b);
        Frames(92);
    }
    // A failed try with two cards of different values.
    void Miss()
    {
        std::vector<CInstance*> cards = InstancesOf(oKarte);
        for (size_t j = 1; j < cards.size(); ++j)
            if (CardValue(cards[j]) != CardValue(cards[0])) {
                PlayPair(cards[0], cards[j]);
                return;
            }
    }
    // Every pair found, then the steps until the game-over object exists.
    void FinishDeal()
    {
        for (const char* v : {"A", "B", "C", "D", "E", "F"}) {
            std::vector<CInstance*> pair = CardsWith(v);
            if (pair.size() == 2) PlayPair(pair[0], pair[1]);
        }
        Frames(3);
    }

    std::string Log() const { return TestSupport_ConsoleText(m_log); }
    int Count(const std::string& text) const
    {
        const std::string log = Log();
        int n = 0;
        for (size_t p = log.find(text); p != std::string::npos; p = log.find(text, p + 1)) ++n;
        return n;
    }

    static inline int s_exitCode = -1;
    TErrStreamConsole m_log;
    Swap m_swaps[8] = {
        {"audio_is_playing", R_AudioIsPlaying, 1},     {"audio_play_sound", R_AudioPlaySound, 3},
        {"audio_stop_all", R_AudioStopAll, 0},         {"room_goto_previous", R_RoomGotoPrevious, 0},
        {"draw_text", R_DrawText, 3},                  {"string_width", R_StringWidth, 1},
        {"draw_sprite", R_DrawSprite, 4},              {"keyboard_check_pressed", R_KeyboardCheckPressed, 1},
    };
};

// A deal: the game started and rmGame entered from the menu.
class FennickDeal : public FennickRun {
protected:
    void SetUp() override
    {
        FennickRun::SetUp();
        ASSERT_TRUE(Start()) << Log();
        Frames(2);
        g_Rec.leftHeld = true;
        Frames(2);
        g_Rec.leftHeld = false;
        ASSERT_EQ(g_RoomIndex, 2);
        ASSERT_EQ(InstancesOf(oKarte).size(), 12u);
    }
};

} // namespace fennicktest
