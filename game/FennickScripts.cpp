// Fennick's 44 compiled functions: the game-loop script, the objects' event
// handlers and the cards' creation codes. Each keeps a call-trace record with
// the line of the statement it runs (lines of its text in game/scripts/) and
// has a file-scope value for the results it does not keep.
#include "FennickCode.h"
#include "FennickContent.h"

#include "core/RealConvert.h"
#include "core/WithIterator.h"
#include "library/Function_Action.h"
#include "library/Function_Math.h"
#include "runtime/Command.h"
#include "sprites/Function_Graphics.h"

namespace fennick {

namespace {

// Runs a pairs-matching card game as a state machine held in global variables. One handler deals
// twelve shuffled letters into a list, and the cards' creation codes each take one position of it,
// so the deal has to come first. Clicks on cards record the two upcards and advance the state; the
// per-step script then waits, compares the two letters, and either turns the cards back or
// replaces them with shrinking copies and lights an icon. When no card is left it creates the
// game-over object, whose alarms chain fireworks. The state numbers compared everywhere are
// assigned once by the start object.
enum SoundIndex { sndRight, sndFalse, sndWon };
enum FontIndex { fntGame1, fntGame2 };
constexpr int kEffectFirework = 3;
constexpr int kKeyBackspace = 8;

// Constant arguments kept with the code.
const Const k0(0), k1(1), k2(2), k3(3), k10(10), k20(20), k60(60), k120(120);
const Const kKeyBack(kKeyBackspace), kSndRight(sndRight), kSndFalse(sndFalse);
const Const kFirework(kEffectFirework);
// Built-in calls take their arguments by address, so each deck position needs a constant object
// that outlives the call. Index i holds the number i, which lets the creation codes write
// &kDeck[position].
const Const kDeck[12] = {Const(0), Const(1), Const(2), Const(3), Const(4),  Const(5),
                         Const(6), Const(7), Const(8), Const(9), Const(10), Const(11)};

// A with block over the target value: body(self) for each target in turn.
template <typename Body>
void With(CInstance*& self, CInstance*& other, const RValue& target, Body body)
{
    // The iterator gets the addresses of self and other and may repoint them while it runs, which
    // is why both come in as references and why the body is handed the current self. The target is
    // truncated toward zero to an integer id first. End runs even when Begin found no target, so
    // the pair of calls stays balanced.
    WithIterator it;
    if (WithIterator_Begin(&it, &self, &other, int(std::trunc(target.val))) > 0) {
        do {
            body(self);
        } while (WithIterator_Next(&it, &self));
    }
    WithIterator_End(&it, &self, &other);
}

// Plays a sound unless it is playing already or the sound is switched off.
void PlaySound(CInstance* self, CInstance* other, RValue& result, const Const& sound)
{
    // The already-playing query runs first and its answer lands in result, which the play call
    // then overwrites; a caller must not expect an earlier value in result to survive. With the
    // switch at 0 the query is still made, but nothing is started.
    if (!Truth(CallBuiltin(self, other, result, fAudioIsPlaying, {&sound})) &&
        EqualConst(Global(gSoundIsActive), 1)) {
        CallBuiltin(self, other, result, fAudioPlaySound, {&sound, &k10, &k0});
    }
}

// The face sprite of a card value; nothing for any other value.
void SetFaceSprite(CInstance* self, CallTraceScope& trace, int firstLine)
{
    // Pairs each card letter with its face sprite. The letters are distinct, so at most one entry
    // applies, and a value outside A to F leaves the sprite as it was.
    static const struct {
        const char* value;
        int sprite;
    } kFaces[] = {{"A", sprElefant}, {"B", sprGiraffe}, {"C", sprPinguin},
                  {"D", sprSchwein}, {"E", sprAffe},    {"F", sprHase}};
    for (int i = 0; i < 6; ++i) {
        trace.SetLine(firstLine + i);
        if (EqualLiteral(Local(self, iMyCard), kFaces[i].value)) SetBuiltinReal(self, vSpriteIndex, kFaces[i].sprite);
    }
}

} // namespace

// ---------------------------------------------------------------------------
// 0: the game-state machine

ResultValue g_Result_script_gameLoop;

// Each call takes at most one branch, so a state set here is acted on by the next call. A full
// round passes through first upcard, second upcard and counting down, then either returns to no
// upcards directly or goes there by way of the match state. The result argument is handed back
// untouched.
RValue* tql_Script_script_gameLoop(CInstance* self, CInstance* other, RValue* result, int, RValue**)
{
    CallTraceScope trace("tql_Script_script_gameLoop");
    RValue& r = g_Result_script_gameLoop.v;
    Temp state;
    trace.SetLine(1);
    // The whole chain below compares this one copy of the state against the named state globals,
    // by value. CompareVars gives 0 for equal.
    StoreCopy(state.v, Global(gGamestate));
    trace.SetLine(2);
    if (CompareVars(state.v, Global(gNoUpcards)) == 0) {
        trace.SetLine(3);
        // Tested only while no card is face up, which is also the state right after a matched pair
        // has been destroyed. The end of the game is therefore noticed on a step after the last
        // match, not inside the match branch.
        if (!Instance_Exists(oKarte, self, other)) {
            trace.SetLine(4);
            StoreCopy(Global(gGamestate), Global(gNoCardsLeftToFlip));
        }
    } else if (trace.SetLine(6), CompareVars(state.v, Global(gFirstUpcard)) == 0) {
        // waits for the second card
    } else if (trace.SetLine(8), CompareVars(state.v, Global(gSecondUpcard)) == 0) {
        // This state lasts a single call: it sets the delay during which both cards stay visible
        // and moves on. Clicks are ignored meanwhile, because the card's mouse handler accepts
        // just the no-upcards and first-upcard states.
        trace.SetLine(9);
        Temp speed;
        GetBuiltin(self, vRoomSpeed, speed.v);
        // The delay is one and a half times the room speed, counted in calls of this script: a
        // room speed of 60 gives 90. The countdown ends on equality with 0 after steps of 1, so it
        // relies on a whole starting number, which an even room speed provides.
        StoreReal(Global(gCountDown), speed.v.val * 1.5);
        trace.SetLine(10);
        StoreCopy(Global(gGamestate), Global(gCountingDown));
    } else if (trace.SetLine(11), CompareVars(state.v, Global(gCountingDown)) == 0) {
        trace.SetLine(12);
        // Zero is tested before subtracting. Starting from 90, ninety calls lower the count to 0
        // and the ninety-first compares the cards.
        if (EqualConst(Global(gCountDown), 0)) {
            trace.SetLine(13);
            // Compares the letters saved by the mouse handler, not the card instances. A match
            // changes just the state here; the icon, sound and removal follow in the next call.
            if (CompareVars(Global(gUpcardValue1), Global(gUpcardValue2)) == 0) {
                trace.SetLine(14);
                StoreCopy(Global(gGamestate), Global(gThereWasAMatch));
            } else {
                trace.SetLine(16);
                // Inside the body s is the card being visited, not the instance running this
                // script. Besides showing the back again, clearing iPressed is what makes the card
                // clickable for later turns.
                With(self, other, Global(gUpcard1), [](CInstance* s) {
                    SetBuiltinReal(s, vSpriteIndex, sprCardBg);
                    StoreReal(Local(s, iPressed), 0);
                });
                trace.SetLine(17);
                With(self, other, Global(gUpcard2), [](CInstance* s) {
                    SetBuiltinReal(s, vSpriteIndex, sprCardBg);
                    StoreReal(Local(s, iPressed), 0);
                });
                trace.SetLine(18);
                PlaySound(self, other, r, kSndFalse);
                trace.SetLine(19);
                // The ids may be cleared only now, since both loops above used them to find the
                // cards.
                StoreReal(Global(gUpcard1), -1);
                trace.SetLine(20);
                StoreReal(Global(gUpcard2), -1);
                trace.SetLine(21);
                StoreText(Global(gUpcardValue1), "");
                trace.SetLine(22);
                StoreText(Global(gUpcardValue2), "");
                trace.SetLine(23);
                // Counts misses alone: the match branch leaves gTries as it is. The game-over
                // screen shows this number and picks the medal from it.
                AddNumber(Global(gTries), 1);
                trace.SetLine(24);
                // Set last, this reopens the board: from here the mouse handler takes a click as a
                // new first card.
                StoreCopy(Global(gGamestate), Global(gNoUpcards));
            }
        } else {
            trace.SetLine(27);
            // One is taken off per call, so the length of the wait follows how often the step
            // handler runs.
            SubtractNumber(Global(gCountDown), 1);
        }
    } else if (trace.SetLine(29), CompareVars(state.v, Global(gThereWasAMatch)) == 0) {
        // Links each letter to the icon object of its animal. The letters must agree with those of
        // the deal and of kFaces, or a found pair would light the wrong icon or none.
        static const struct {
            const char* value;
            int icon;
        } kIcons[] = {{"A", oUiElefant}, {"B", oUiGiraffe}, {"C", oUiPinguin},
                      {"D", oUiSchwein}, {"E", oUiAffe},    {"F", oUiHase}};
        for (int i = 0; i < 6; ++i) {
            trace.SetLine(30 + i);
            if (EqualLiteral(Global(gUpcardValue1), kIcons[i].value) &&
                EqualLiteral(Global(gUpcardValue2), kIcons[i].value))
                SetBuiltinRealOn(kIcons[i].icon, vImageIndex, 1);
        }
        trace.SetLine(36);
        PlaySound(self, other, r, kSndRight);
        trace.SetLine(37);
        // The letters are cleared after the icon loop, which still needs them.
        StoreText(Global(gUpcardValue1), "");
        trace.SetLine(38);
        StoreText(Global(gUpcardValue2), "");
        trace.SetLine(39);
        {
            // The positions are read from the live cards, so both shrinking copies have to be
            // created before the cards are destroyed below.
            Temp x, y;
            GetBuiltinOf(Global(gUpcard1), vX, x.v);
            GetBuiltinOf(Global(gUpcard1), vY, y.v);
            Compiled_InstanceCreate(float(x.v.val), float(y.v.val), oKarteShrink);
        }
        trace.SetLine(40);
        {
            Temp x, y;
            GetBuiltinOf(Global(gUpcard2), vX, x.v);
            GetBuiltinOf(Global(gUpcard2), vY, y.v);
            Compiled_InstanceCreate(float(x.v.val), float(y.v.val), oKarteShrink);
        }
        trace.SetLine(41);
        // Removing the cards from the board is what lets the oKarte existence test in the
        // no-upcards state fail in the end.
        With(self, other, Global(gUpcard1), [](CInstance* s) { Compiled_InstanceDestroy(s); });
        trace.SetLine(42);
        With(self, other, Global(gUpcard2), [](CInstance* s) { Compiled_InstanceDestroy(s); });
        trace.SetLine(43);
        // From here the ids would name destroyed cards, so they go back to the same -1 that the
        // deal stores.
        StoreReal(Global(gUpcard1), -1);
        trace.SetLine(44);
        StoreReal(Global(gUpcard2), -1);
        trace.SetLine(45);
        StoreCopy(Global(gGamestate), Global(gNoUpcards));
    } else if (trace.SetLine(46), CompareVars(state.v, Global(gNoCardsLeftToFlip)) == 0) {
        trace.SetLine(47);
        // The state is not left again by this script, so this branch runs on every later step; the
        // existence test keeps it from creating a second game-over object.
        if (!Instance_Exists(oGameOver, self, other)) Compiled_InstanceCreate(320, 256, oGameOver);
    }
    return result;
}

// ---------------------------------------------------------------------------
// 1: the start

ResultValue g_Result_oGameInit_Create_0;

// Must run before any other handler that compares states, since it gives the state globals their
// numbers. It also switches the sound on, seeds the random generator and leaves for the next room.
void tql_Object_oGameInit_Create_0(CInstance* self, CInstance* other)
{
    CallTraceScope trace("tql_Object_oGameInit_Create_0");
    RValue& r = g_Result_oGameInit_Create_0.v;
    // The position in this array becomes the state's number: no upcards 0, first 1, second 2,
    // match 3, counting down 4, no cards left 5. This is not the slot order, where counting down
    // comes before the match. The numbers need only be distinct, as states are compared for
    // equality.
    const int states[6] = {gNoUpcards, gFirstUpcard, gSecondUpcard, gThereWasAMatch, gCountingDown,
                           gNoCardsLeftToFlip};
    for (int i = 0; i < 6; ++i) {
        trace.SetLine(1 + i);
        StoreReal(Global(states[i]), i);
    }
    trace.SetLine(7);
    StoreCopy(Global(gGamestate), Global(gNoUpcards));
    trace.SetLine(8);
    StoreReal(Global(gSoundIsActive), 1);
    trace.SetLine(9);
    CallBuiltin(self, other, r, fRandomize, {});
    trace.SetLine(10);
    Compiled_RoomGotoNext();
}

// ---------------------------------------------------------------------------
// 2 to 4: the card

ResultValue g_Result_oKarte_Create_0;

// The 0 is a placeholder: the card's creation code replaces iMyCard with its letter from the
// shuffled list.
void tql_Object_oKarte_Create_0(CInstance* self, CInstance*)
{
    CallTraceScope trace("tql_Object_oKarte_Create_0");
    trace.SetLine(1);
    StoreReal(Local(self, iMyCard), 0);
    trace.SetLine(2);
    StoreReal(Local(self, iPressed), 0);
}

ResultValue g_Result_oKarte_Mouse_4;

// Accepts a click as first or second card depending on the state, and ignores it in the other
// states or when this card is already face up. It saves the card's id for the later With loops and
// its letter for the comparison, then advances the state.
void tql_Object_oKarte_Mouse_4(CInstance* self, CInstance*)
{
    CallTraceScope trace("tql_Object_oKarte_Mouse_4");
    trace.SetLine(1);
    if (CompareVars(Global(gGamestate), Global(gNoUpcards)) == 0 && !Truth(Local(self, iPressed))) {
        SetFaceSprite(self, trace, 2);
        trace.SetLine(8);
        StoreReal(Local(self, iPressed), 1);
        trace.SetLine(9);
        // The id is stored rather than a pointer, so the game loop can look the card up again many
        // steps later.
        Temp id;
        GetBuiltin(self, vId, id.v);
        StoreCopy(Global(gUpcard1), id.v);
        trace.SetLine(10);
        StoreCopy(Global(gUpcardValue1), Local(self, iMyCard));
        trace.SetLine(11);
        StoreCopy(Global(gGamestate), Global(gFirstUpcard));
        trace.SetLine(12);
        // Leaves before the second test, which would now find the first-upcard state it has just
        // set. The iPressed flag set above would also stop it, so one click cannot count as both
        // cards.
        return;
    }
    trace.SetLine(14);
    // The iPressed test matters most here: without it a second click on the first card would pair
    // the card with itself and always match.
    if (CompareVars(Global(gGamestate), Global(gFirstUpcard)) == 0 && !Truth(Local(self, iPressed))) {
        SetFaceSprite(self, trace, 15);
        trace.SetLine(21);
        StoreReal(Local(self, iPressed), 1);
        trace.SetLine(22);
        Temp id;
        GetBuiltin(self, vId, id.v);
        StoreCopy(Global(gUpcard2), id.v);
        trace.SetLine(23);
        StoreCopy(Global(gUpcardValue2), Local(self, iMyCard));
        trace.SetLine(24);
        // From here the game loop takes over; the card handlers do nothing more until it returns
        // to no upcards.
        StoreCopy(Global(gGamestate), Global(gSecondUpcard));
    }
}

ResultValue g_Result_oKarte_Draw_0;

void tql_Object_oKarte_Draw_0(CInstance* self, CInstance*)
{
    CallTraceScope trace("tql_Object_oKarte_Draw_0");
    trace.SetLine(1);
    Graphics_DrawSelf(self);
}

// ---------------------------------------------------------------------------
// 5, 6: the shrinking card

ResultValue g_Result_oKarteShrink_Create_0;

// The copy's own animation does the shrinking; this sets its pace, and the handler for its end
// removes the instance.
void tql_Object_oKarteShrink_Create_0(CInstance* self, CInstance*)
{
    CallTraceScope trace("tql_Object_oKarteShrink_Create_0");
    trace.SetLine(1);
    SetBuiltinReal(self, vImageSpeed, 0.4);
}

ResultValue g_Result_oKarteShrink_Other_7;

void tql_Object_oKarteShrink_Other_7(CInstance* self, CInstance*)
{
    CallTraceScope trace("tql_Object_oKarteShrink_Other_7");
    trace.SetLine(1);
    // The relative flag is shared by the action calls, so it is set to 0 before the action and
    // left at 0 for whatever runs next.
    Action_SetRelative(0);
    Action_KillObject(self);
    Action_SetRelative(0);
}

// ---------------------------------------------------------------------------
// 7 to 9: the deal and its flow

ResultValue g_Result_oGameUIAndFlow_Create_0;

// Puts the round's globals back to their starting values and deals. Globals outlive a room, so
// without these resets a restarted round would keep the old tries, upcards or countdown. The state
// names and the sound switch are not touched; they come from the start object.
void tql_Object_oGameUIAndFlow_Create_0(CInstance* self, CInstance* other)
{
    CallTraceScope trace("tql_Object_oGameUIAndFlow_Create_0");
    RValue& r = g_Result_oGameUIAndFlow_Create_0.v;
    trace.SetLine(1);
    StoreReal(Global(gUpcard1), -1);
    trace.SetLine(2);
    StoreReal(Global(gUpcard2), -1);
    trace.SetLine(3);
    StoreText(Global(gUpcardValue1), "");
    trace.SetLine(4);
    StoreText(Global(gUpcardValue2), "");
    trace.SetLine(5);
    StoreCopy(Global(gGamestate), Global(gNoUpcards));
    trace.SetLine(6);
    StoreReal(Global(gCountDown), 0);
    trace.SetLine(7);
    StoreReal(Global(gTries), 0);
    trace.SetLine(8);
    // The list's handle goes into a global because the cards' creation codes read from it. They
    // depend on this handler having run.
    StoreCopy(Global(gCardsShuffled), CallBuiltin(self, other, r, fDsListCreate, {}));
    trace.SetLine(9);
    {
        // Six letters, each twice, give the six pairs; before shuffling, positions i and i + 6
        // hold the same letter, for example A at 0 and 6.
        static const char* const kValues[12] = {"A", "B", "C", "D", "E", "F", "A", "B", "C", "D", "E", "F"};
        Temp values[12];
        for (int i = 0; i < 12; ++i) RValue_InitString(values[i].v, kValues[i]);
        // One call adds the twelve values at once: the list's handle first, then the values in
        // order, thirteen arguments in total.
        CallBuiltin(self, other, r, fDsListAdd,
                    {&Global(gCardsShuffled), &values[0].v, &values[1].v, &values[2].v, &values[3].v,
                     &values[4].v, &values[5].v, &values[6].v, &values[7].v, &values[8].v, &values[9].v,
                     &values[10].v, &values[11].v});
    }
    trace.SetLine(10);
    CallBuiltin(self, other, r, fRandomize, {});
    // At least one shuffle: a deal left in the order of its making would lay
    // the pairs out in plain sight.
    trace.SetLine(11);
    Temp n;
    // The number of shuffles is drawn once, before the loop: a draw of 0 gives 1 shuffle and a
    // draw of 19 gives 20.
    n.v = RValue_MakeReal(double(Math_IRandom(19) + 1));
    trace.SetLine(12);
    // The counter is the instance variable iI, not a local, so it keeps its final value after the
    // loop.
    for (StoreReal(Local(self, iI), 0); CompareVars(Local(self, iI), n.v) < 0; AddNumber(Local(self, iI), 1)) {
        trace.SetLine(13);
        CallBuiltin(self, other, r, fDsListShuffle, {&Global(gCardsShuffled)});
        // Returns the trace to the loop's own line, since the increment and the test run next.
        trace.SetLine(12);
    }
}

ResultValue g_Result_oGameUIAndFlow_Step_0;

// Drives the whole game: the state machine advances once per step of this object and stands still
// without it.
void tql_Object_oGameUIAndFlow_Step_0(CInstance* self, CInstance* other)
{
    CallTraceScope trace("tql_Object_oGameUIAndFlow_Step_0");
    RValue& r = g_Result_oGameUIAndFlow_Step_0.v;
    trace.SetLine(1);
    tql_Script_script_gameLoop(self, other, &r, 0, nullptr);
    trace.SetLine(2);
    if (Truth(CallBuiltin(self, other, r, fKeyboardCheckPressed, {&kKeyBack}))) {
        trace.SetLine(3);
        // Runs after the game loop, so it overrides any state set in this same step before the
        // room is left.
        StoreCopy(Global(gGamestate), Global(gNoUpcards));
        trace.SetLine(4);
        CallBuiltin(self, other, r, fRoomGotoPrevious, {});
    }
}

// The draw-GUI handler: present so the object has one, and empty.
void tql_Object_oGameUIAndFlow_Draw_64(CInstance*, CInstance*) {}

// ---------------------------------------------------------------------------
// 10, 11: the menu

ResultValue g_Result_oMenu_Step_0;

void tql_Object_oMenu_Step_0(CInstance* self, CInstance* other)
{
    CallTraceScope trace("tql_Object_oMenu_Step_0");
    RValue& r = g_Result_oMenu_Step_0.v;
    trace.SetLine(1);
    // The same key that leads from the game back to the previous room ends the program here.
    if (Truth(CallBuiltin(self, other, r, fKeyboardCheckPressed, {&kKeyBack}))) Run_GameEnd();
}

ResultValue g_Result_oMenu_Mouse_50;

void tql_Object_oMenu_Mouse_50(CInstance*, CInstance*)
{
    CallTraceScope trace("tql_Object_oMenu_Mouse_50");
    trace.SetLine(1);
    Compiled_RoomGotoNext();
}

// ---------------------------------------------------------------------------
// 12 to 17: the icons keep their faint frame until their pair is found

#define TQL_ICON_CREATE(object)                                      \
    ResultValue g_Result_##object##_Create_0;                        \
    void tql_Object_##object##_Create_0(CInstance* self, CInstance*) \
    {                                                                \
        CallTraceScope trace("tql_Object_" #object "_Create_0");     \
        trace.SetLine(1);                                            \
        SetBuiltinReal(self, vImageSpeed, 0);                        \
    }
// Speed 0 stops the engine from advancing the frame, so an icon changes only when the match branch
// sets its image index. The stringised object name gives the trace the same text as the function's
// name in the table.
TQL_ICON_CREATE(oUiHase)
TQL_ICON_CREATE(oUiSchwein)
TQL_ICON_CREATE(oUiElefant)
TQL_ICON_CREATE(oUiGiraffe)
TQL_ICON_CREATE(oUiPinguin)
TQL_ICON_CREATE(oUiAffe)
#undef TQL_ICON_CREATE

// ---------------------------------------------------------------------------
// 18 to 21: the buttons

ResultValue g_Result_oUiSound_Create_0;

// The switch is a global and outlives the button, so a newly created button has to take its
// picture from it.
void tql_Object_oUiSound_Create_0(CInstance* self, CInstance*)
{
    CallTraceScope trace("tql_Object_oUiSound_Create_0");
    trace.SetLine(1);
    if (EqualConst(Global(gSoundIsActive), 1)) SetBuiltinReal(self, vSpriteIndex, sprUiSoundOn);
    trace.SetLine(2);
    if (EqualConst(Global(gSoundIsActive), 0)) SetBuiltinReal(self, vSpriteIndex, sprUiSoundOff);
}

ResultValue g_Result_oUiSound_Mouse_4;

// A toggle: each click changes the switch, the picture and the sound together, so that the three
// agree.
void tql_Object_oUiSound_Mouse_4(CInstance* self, CInstance* other)
{
    CallTraceScope trace("tql_Object_oUiSound_Mouse_4");
    RValue& r = g_Result_oUiSound_Mouse_4.v;
    trace.SetLine(1);
    if (EqualConst(Global(gSoundIsActive), 1)) {
        trace.SetLine(2);
        SetBuiltinReal(self, vSpriteIndex, sprUiSoundOff);
        trace.SetLine(3);
        StoreReal(Global(gSoundIsActive), 0);
        trace.SetLine(4);
        // Silences what is already playing; the switch by itself merely keeps PlaySound from
        // starting something new.
        CallBuiltin(self, other, r, fAudioStopAll, {});
        trace.SetLine(5);
        // Needed because the switch is now 0: falling through would meet the next test and turn
        // the sound on again within the same click.
        return;
    }
    trace.SetLine(7);
    if (EqualConst(Global(gSoundIsActive), 0)) {
        trace.SetLine(8);
        SetBuiltinReal(self, vSpriteIndex, sprUiSoundOn);
        trace.SetLine(9);
        // Has to come before PlaySound, which checks this switch and would otherwise stay silent.
        // The sound then confirms the change.
        StoreReal(Global(gSoundIsActive), 1);
        trace.SetLine(10);
        PlaySound(self, other, r, kSndRight);
    }
}

ResultValue g_Result_oUiRestart_Mouse_4;

void tql_Object_oUiRestart_Mouse_4(CInstance* self, CInstance* other)
{
    CallTraceScope trace("tql_Object_oUiRestart_Mouse_4");
    RValue& r = g_Result_oUiRestart_Mouse_4.v;
    trace.SetLine(1);
    Action_SetRelative(0);
    // Restarting the current room runs the deal's create handler again, which resets the round and
    // shuffles a new list.
    CallBuiltin(self, other, r, fActionCurrentRoom, {});
    Action_SetRelative(0);
}

ResultValue g_Result_oUiExit_Mouse_4;

void tql_Object_oUiExit_Mouse_4(CInstance*, CInstance*)
{
    CallTraceScope trace("tql_Object_oUiExit_Mouse_4");
    trace.SetLine(1);
    Action_SetRelative(0);
    Action_EndGame();
    Action_SetRelative(0);
}

// ---------------------------------------------------------------------------
// 22 to 24: the pulsing "tap me"

ResultValue g_Result_oTapToStart_Create_0;

// Sets the start of the pulse: normal size, tilted by -22.5 degrees, and iMyI as the direction, 1
// for growing and -1 for shrinking.
void tql_Object_oTapToStart_Create_0(CInstance* self, CInstance*)
{
    CallTraceScope trace("tql_Object_oTapToStart_Create_0");
    trace.SetLine(1);
    StoreReal(Local(self, iMyRot), -22.5);
    trace.SetLine(2);
    StoreReal(Local(self, iMyZoom), 1);
    trace.SetLine(3);
    StoreReal(Local(self, iMyI), 1);
}

ResultValue g_Result_oTapToStart_Step_0;

void tql_Object_oTapToStart_Step_0(CInstance* self, CInstance*)
{
    CallTraceScope trace("tql_Object_oTapToStart_Step_0");
    trace.SetLine(1);
    // The direction turns at zoom 2 and at 0.99 by an equality test on a sum of 0.01 steps. Both
    // limits must therefore lie on values the steps reach; change the step size and the limits
    // together.
    if (EqualConst(Local(self, iMyZoom), 2)) StoreReal(Local(self, iMyI), -1);
    trace.SetLine(2);
    if (EqualConst(Local(self, iMyZoom), 0.99)) StoreReal(Local(self, iMyI), 1);
    trace.SetLine(3);
    // The direction is updated first, so the step that finds a limit already moves away from it.
    // Growing from 1 to 2 takes 100 steps.
    AddNumber(Local(self, iMyZoom), Local(self, iMyI).val * 0.01);
    trace.SetLine(4);
    // Rotation shares the direction, so size and tilt swing together. The first 100 steps add 50
    // degrees, from -22.5 to 27.5; the 101 steps down to zoom 0.99 then lead to -23.
    AddNumber(Local(self, iMyRot), Local(self, iMyI).val * 0.5);
}

ResultValue g_Result_oTapToStart_Draw_0;

// Draws the sprite by hand because zoom and rotation live in this object's own variables; the
// other values come from the instance's builtins.
void tql_Object_oTapToStart_Draw_0(CInstance* self, CInstance*)
{
    CallTraceScope trace("tql_Object_oTapToStart_Draw_0");
    trace.SetLine(1);
    Temp sprite, frame, x, y, blend, alpha;
    GetBuiltin(self, vSpriteIndex, sprite.v);
    GetBuiltin(self, vImageIndex, frame.v);
    GetBuiltin(self, vX, x.v);
    GetBuiltin(self, vY, y.v);
    GetBuiltin(self, vImageBlend, blend.v);
    GetBuiltin(self, vImageAlpha, alpha.v);
    const float zoom = float(Local(self, iMyZoom).val);
    // The frame number can be fractional and is floored to a whole frame. The blend colour goes
    // through a 64-bit integer, so a negative value wraps in a defined way, -1 becoming
    // 0xFFFFFFFF, where a direct conversion from double to unsigned would be undefined.
    Compiled_DrawSpriteExt(self, int(sprite.v.val), Real_ToInt32(std::floor(frame.v.val)), float(x.v.val),
                           float(y.v.val), zoom, zoom, float(Local(self, iMyRot).val), uint32_t(int64_t(blend.v.val)),
                           float(alpha.v.val));
}

// ---------------------------------------------------------------------------
// 25 to 31: the game-over screen

ResultValue g_Result_oGameOver_Create_0;

// Starts the chain of alarms: alarm 0 fires after 60 steps, and each alarm then sets the next one.
void tql_Object_oGameOver_Create_0(CInstance* self, CInstance*)
{
    CallTraceScope trace("tql_Object_oGameOver_Create_0");
    trace.SetLine(1);
    Action_SetRelative(0);
    Action_SetAlarm(self, 60, 0);
    Action_SetRelative(0);
}

namespace {

// A firework at the instance's position plus (0, 120), in the layer below
// the instances, then the next alarm in 60 steps.
void Firework(CInstance* self, CInstance* other, RValue& r, CallTraceScope& trace, int firstLine, double colour,
              int nextAlarm)
{
    // Expects the caller to have set the relative flag to 1, which makes 0 and 120 offsets from
    // the instance. The trace covers three lines from firstLine on.
    trace.SetLine(firstLine);
    const Const c(colour);
    CallBuiltin(self, other, r, fActionEffect, {&kFirework, &k0, &k120, &k2, &c, &k1});
    trace.SetLine(firstLine + 1);
    // Cleared before the alarm is set, so that 60 is a plain step count rather than an addition to
    // the alarm's present value.
    Action_SetRelative(0);
    trace.SetLine(firstLine + 2);
    Action_SetAlarm(self, 60, nextAlarm);
}

} // namespace

ResultValue g_Result_oGameOver_Alarm_0;

// The first link of the chain and the one that plays the winning sound. No later alarm leads back
// to 0, so the sound is started once per game-over object.
void tql_Object_oGameOver_Alarm_0(CInstance* self, CInstance* other)
{
    CallTraceScope trace("tql_Object_oGameOver_Alarm_0");
    RValue& r = g_Result_oGameOver_Alarm_0.v;
    trace.SetLine(1);
    Action_SetRelative(1);
    trace.SetLine(2);
    // The last argument, 0, selects the test for equality: is the sound switch equal to 1?
    if (Truth(CallBuiltin(self, other, r, fActionIfVariable, {&Global(gSoundIsActive), &k1, &k0}))) {
        trace.SetLine(3);
        Action_Sound(sndWon, false);
    }
    Firework(self, other, r, trace, 4, 0x800080, 1);
    Action_SetRelative(0);
}

#define TQL_FIREWORK_ALARM(n, colour, next)                                 \
    ResultValue g_Result_oGameOver_Alarm_##n;                               \
    void tql_Object_oGameOver_Alarm_##n(CInstance* self, CInstance* other)  \
    {                                                                       \
        CallTraceScope trace("tql_Object_oGameOver_Alarm_" #n);             \
        trace.SetLine(1);                                                   \
        Action_SetRelative(1);                                              \
        Firework(self, other, g_Result_oGameOver_Alarm_##n.v, trace, 2, colour, next); \
        Action_SetRelative(0);                                              \
    }
// Alarm 1 sets 2, 2 sets 3, 3 sets 4, and 4 sets 1 again, so the fireworks repeat in a cycle of
// 240 steps for as long as the object lives.
TQL_FIREWORK_ALARM(1, 0x40FF00, 2)
TQL_FIREWORK_ALARM(2, 0x8080FF, 3)
TQL_FIREWORK_ALARM(3, 0xC080FF, 4)
TQL_FIREWORK_ALARM(4, 0x808040, 1)
#undef TQL_FIREWORK_ALARM

ResultValue g_Result_oGameOver_Draw_0;

// Lays everything out around the instance's position. Created at (320, 256), it puts the praise at
// height 232, the count of misses at 270 and the medal at (300, 336).
void tql_Object_oGameOver_Draw_0(CInstance* self, CInstance* other)
{
    CallTraceScope trace("tql_Object_oGameOver_Draw_0");
    RValue& r = g_Result_oGameOver_Draw_0.v;
    Temp x, y, w, t, text;
    GetBuiltin(self, vX, x.v);
    GetBuiltin(self, vY, y.v);
    trace.SetLine(1);
    // The font must be set before the width is measured, as the measurement uses the current font.
    Compiled_DrawSetFont(fntGame1);
    trace.SetLine(2);
    RValue_InitString(text.v, "Toll gemacht!");
    StoreCopy(w.v, CallBuiltin(self, other, r, fStringWidth, {&text.v}));
    trace.SetLine(3);
    {
        Temp px, py, literal;
        // Half the measured width is taken off to centre the text: a width of 100 at x 320 starts
        // the text at 270.
        px.v = RValue_MakeReal(x.v.val - w.v.val / 2);
        py.v = RValue_MakeReal(y.v.val - 24);
        RValue_InitString(literal.v, "Toll gemacht!");
        CallBuiltin(self, other, r, fDrawText, {&px.v, &py.v, &literal.v});
    }
    trace.SetLine(4);
    Compiled_DrawSetFont(fntGame2);
    trace.SetLine(5);
    // The number is turned into text first and joined at once, because r is overwritten by the
    // next call that uses it.
    StoreJoin(t.v, "Fehlversuche: ", CallBuiltin(self, other, r, fString, {&Global(gTries)}));
    trace.SetLine(6);
    // Measured anew, since both the text and the font differ from the first line.
    StoreCopy(w.v, CallBuiltin(self, other, r, fStringWidth, {&t.v}));
    trace.SetLine(7);
    {
        Temp px, py;
        px.v = RValue_MakeReal(x.v.val - w.v.val / 2);
        py.v = RValue_MakeReal(y.v.val + 14);
        CallBuiltin(self, other, r, fDrawText, {&px.v, &py.v, &t.v});
    }
    const RValue& tries = Global(gTries);
    // Sprite indices start at 0, so -1 can stand for no medal.
    int medal = -1;
    trace.SetLine(8);
    // Up to 6 misses earn gold, 7 to 12 silver, 13 or more bronze. The bounds 6 and 12 each appear
    // in two tests and must be changed in both, or a count could match two medals or none.
    if (AtMostConst(tries, 6)) medal = sprGoldMedal;
    trace.SetLine(9);
    if (AboveConst(tries, 6) && AtMostConst(tries, 12)) medal = sprSilverMedal;
    trace.SetLine(10);
    if (AboveConst(tries, 12)) medal = sprBronzeMedal;
    if (medal >= 0) {
        Temp sprite, mx, my;
        sprite.v = RValue_MakeReal(medal);
        mx.v = RValue_MakeReal(x.v.val - 20);
        my.v = RValue_MakeReal(y.v.val + 80);
        CallBuiltin(self, other, r, fDrawSprite, {&sprite.v, &k0, &mx.v, &my.v});
    }
}

// ---------------------------------------------------------------------------
// 32 to 43: each card's creation code takes one deck position

#define TQL_CARD_CODE(code, position)                                                                    \
    ResultValue g_Result_rmGame_##code;                                                                  \
    void tql_RoomCC_rmGame_##code##_Create(CInstance* self, CInstance* other)                            \
    {                                                                                                    \
        CallTraceScope trace("tql_RoomCC_rmGame_" #code "_Create");                                      \
        trace.SetLine(1);                                                                                \
        StoreCopy(Local(self, iMyCard), CallBuiltin(self, other, g_Result_rmGame_##code.v, fDsListFindValue, \
                                                    {&Global(gCardsShuffled), &kDeck[position]}));       \
    }
// The positions are out of order, but each of 0 to 11 is used exactly once. This must stay so: a
// repeated position would leave another letter without its partner. The letter read here replaces
// the 0 stored by the card's create handler.
TQL_CARD_CODE(32, 0)
TQL_CARD_CODE(33, 1)
TQL_CARD_CODE(34, 4)
TQL_CARD_CODE(35, 8)
TQL_CARD_CODE(36, 5)
TQL_CARD_CODE(37, 9)
TQL_CARD_CODE(38, 2)
TQL_CARD_CODE(39, 3)
TQL_CARD_CODE(40, 6)
TQL_CARD_CODE(41, 7)
TQL_CARD_CODE(42, 10)
TQL_CARD_CODE(43, 11)
#undef TQL_CARD_CODE

// ---------------------------------------------------------------------------
// The table, by code index

namespace {

// The game loop takes five parameters and returns a pointer, while the handlers take two and
// return nothing. The cast lets both kinds share one table, so a caller must convert an entry back
// to its true type before calling it.
template <typename F>
CompiledFunction Entry(F f)
{
    return reinterpret_cast<CompiledFunction>(f);
}

} // namespace

// An entry's position is its code index, so the order is fixed; note that the game-over alarms run
// from 4 down to 0. A surplus entry fails to compile, but a missing one would silently leave a
// null entry at the end.
const CompiledScriptEntry g_CompiledScripts[kCompiledScriptCount] = {
    {"tql_Script_script_gameLoop", Entry(tql_Script_script_gameLoop)},
    {"tql_Object_oGameInit_Create_0", Entry(tql_Object_oGameInit_Create_0)},
    {"tql_Object_oKarte_Create_0", Entry(tql_Object_oKarte_Create_0)},
    {"tql_Object_oKarte_Mouse_4", Entry(tql_Object_oKarte_Mouse_4)},
    {"tql_Object_oKarte_Draw_0", Entry(tql_Object_oKarte_Draw_0)},
    {"tql_Object_oKarteShrink_Create_0", Entry(tql_Object_oKarteShrink_Create_0)},
    {"tql_Object_oKarteShrink_Other_7", Entry(tql_Object_oKarteShrink_Other_7)},
    {"tql_Object_oGameUIAndFlow_Create_0", Entry(tql_Object_oGameUIAndFlow_Create_0)},
    {"tql_Object_oGameUIAndFlow_Step_0", Entry(tql_Object_oGameUIAndFlow_Step_0)},
    {"tql_Object_oGameUIAndFlow_Draw_64", Entry(tql_Object_oGameUIAndFlow_Draw_64)},
    {"tql_Object_oMenu_Step_0", Entry(tql_Object_oMenu_Step_0)},
    {"tql_Object_oMenu_Mouse_50", Entry(tql_Object_oMenu_Mouse_50)},
    {"tql_Object_oUiHase_Create_0", Entry(tql_Object_oUiHase_Create_0)},
    {"tql_Object_oUiSchwein_Create_0", Entry(tql_Object_oUiSchwein_Create_0)},
    {"tql_Object_oUiElefant_Create_0", Entry(tql_Object_oUiElefant_Create_0)},
    {"tql_Object_oUiGiraffe_Create_0", Entry(tql_Object_oUiGiraffe_Create_0)},
    {"tql_Object_oUiPinguin_Create_0", Entry(tql_Object_oUiPinguin_Create_0)},
    {"tql_Object_oUiAffe_Create_0", Entry(tql_Object_oUiAffe_Create_0)},
    {"tql_Object_oUiSound_Create_0", Entry(tql_Object_oUiSound_Create_0)},
    {"tql_Object_oUiSound_Mouse_4", Entry(tql_Object_oUiSound_Mouse_4)},
    {"tql_Object_oUiRestart_Mouse_4", Entry(tql_Object_oUiRestart_Mouse_4)},
    {"tql_Object_oUiExit_Mouse_4", Entry(tql_Object_oUiExit_Mouse_4)},
    {"tql_Object_oTapToStart_Create_0", Entry(tql_Object_oTapToStart_Create_0)},
    {"tql_Object_oTapToStart_Step_0", Entry(tql_Object_oTapToStart_Step_0)},
    {"tql_Object_oTapToStart_Draw_0", Entry(tql_Object_oTapToStart_Draw_0)},
    {"tql_Object_oGameOver_Create_0", Entry(tql_Object_oGameOver_Create_0)},
    {"tql_Object_oGameOver_Alarm_4", Entry(tql_Object_oGameOver_Alarm_4)},
    {"tql_Object_oGameOver_Alarm_3", Entry(tql_Object_oGameOver_Alarm_3)},
    {"tql_Object_oGameOver_Alarm_2", Entry(tql_Object_oGameOver_Alarm_2)},
    {"tql_Object_oGameOver_Alarm_1", Entry(tql_Object_oGameOver_Alarm_1)},
    {"tql_Object_oGameOver_Alarm_0", Entry(tql_Object_oGameOver_Alarm_0)},
    {"tql_Object_oGameOver_Draw_0", Entry(tql_Object_oGameOver_Draw_0)},
    {"tql_RoomCC_rmGame_32_Create", Entry(tql_RoomCC_rmGame_32_Create)},
    {"tql_RoomCC_rmGame_33_Create", Entry(tql_RoomCC_rmGame_33_Create)},
    {"tql_RoomCC_rmGame_34_Create", Entry(tql_RoomCC_rmGame_34_Create)},
    {"tql_RoomCC_rmGame_35_Create", Entry(tql_RoomCC_rmGame_35_Create)},
    {"tql_RoomCC_rmGame_36_Create", Entry(tql_RoomCC_rmGame_36_Create)},
    {"tql_RoomCC_rmGame_37_Create", Entry(tql_RoomCC_rmGame_37_Create)},
    {"tql_RoomCC_rmGame_38_Create", Entry(tql_RoomCC_rmGame_38_Create)},
    {"tql_RoomCC_rmGame_39_Create", Entry(tql_RoomCC_rmGame_39_Create)},
    {"tql_RoomCC_rmGame_40_Create", Entry(tql_RoomCC_rmGame_40_Create)},
    {"tql_RoomCC_rmGame_41_Create", Entry(tql_RoomCC_rmGame_41_Create)},
    {"tql_RoomCC_rmGame_42_Create", Entry(tql_RoomCC_rmGame_42_Create)},
    {"tql_RoomCC_rmGame_43_Create", Entry(tql_RoomCC_rmGame_43_Create)},
};

void ReleaseResults()
{
    // Kept by hand: a function that gains a result value must be added here too. The list holds 43
    // values for 44 functions, since the empty draw-GUI handler has none.
    RValue* const results[] = {
        &g_Result_script_gameLoop.v,     &g_Result_oGameInit_Create_0.v,   &g_Result_oKarte_Create_0.v,
        &g_Result_oKarte_Mouse_4.v,      &g_Result_oKarte_Draw_0.v,        &g_Result_oKarteShrink_Create_0.v,
        &g_Result_oKarteShrink_Other_7.v, &g_Result_oGameUIAndFlow_Create_0.v, &g_Result_oGameUIAndFlow_Step_0.v,
        &g_Result_oMenu_Step_0.v,        &g_Result_oMenu_Mouse_50.v,       &g_Result_oUiHase_Create_0.v,
        &g_Result_oUiSchwein_Create_0.v, &g_Result_oUiElefant_Create_0.v,  &g_Result_oUiGiraffe_Create_0.v,
        &g_Result_oUiPinguin_Create_0.v, &g_Result_oUiAffe_Create_0.v,     &g_Result_oUiSound_Create_0.v,
        &g_Result_oUiSound_Mouse_4.v,    &g_Result_oUiRestart_Mouse_4.v,   &g_Result_oUiExit_Mouse_4.v,
        &g_Result_oTapToStart_Create_0.v, &g_Result_oTapToStart_Step_0.v,  &g_Result_oTapToStart_Draw_0.v,
        &g_Result_oGameOver_Create_0.v,  &g_Result_oGameOver_Alarm_0.v,    &g_Result_oGameOver_Alarm_1.v,
        &g_Result_oGameOver_Alarm_2.v,   &g_Result_oGameOver_Alarm_3.v,    &g_Result_oGameOver_Alarm_4.v,
        &g_Result_oGameOver_Draw_0.v,    &g_Result_rmGame_32.v,            &g_Result_rmGame_33.v,
        &g_Result_rmGame_34.v,           &g_Result_rmGame_35.v,            &g_Result_rmGame_36.v,
        &g_Result_rmGame_37.v,           &g_Result_rmGame_38.v,            &g_Result_rmGame_39.v,
        &g_Result_rmGame_40.v,           &g_Result_rmGame_41.v,            &g_Result_rmGame_42.v,
        &g_Result_rmGame_43.v,
    };
    for (RValue* v : results) {
        RValue_Release(*v);
        // Marking the value undefined after its release lets a second release, such as the one at
        // program exit, find nothing left to free.
        RValue_SetUndefined(*v);
    }
}

} // namespace fennick
