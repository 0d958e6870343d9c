// Fennick's compiled game: its 44 native functions, the variables and
// builtins they refer to by name, and the descriptor that hands all of it,
// with the embedded package, to the runner.
#pragma once
#include "core/CompiledGame.h"

#include <cstdint>

class CInstance;
struct RValue;

namespace fennick {

// The variable references, in descriptor order. Globals and instance
// variables live in the slots named beside them; the rest are builtin
// variables reached through their resolved ids.
enum VarRef : int {
    vGamestate,                 // global slot 0
    vGamestateNoUpcards,        // global slot 1
    vGamestateFirstUpcard,      // global slot 2
    vGamestateSecondUpcard,     // global slot 3
    vGamestateCountingDown,     // global slot 4
    vGamestateThereWasAMatch,   // global slot 5
    vGamestateNoCardsLeftToFlip,// global slot 6
    vRoomSpeed,
    vCountDown,                 // global slot 7
    vUpcardValue1,              // global slot 8
    vUpcardValue2,              // global slot 9
    vUpcard1,                   // global slot 10
    vSpriteIndex,
    vPressed,                   // instance slot 0
    vUpcard2,                   // global slot 11
    vSoundIsActive,             // global slot 12
    vTries,                     // global slot 13
    vImageIndex,
    vX,
    vY,
    vMyCard,                    // instance slot 1
    vId,
    vImageSpeed,
    vCardsShuffled,             // global slot 14
    vI,                         // instance slot 2
    vMyRot,                     // instance slot 3
    vMyZoom,                    // instance slot 4
    vMyI,                       // instance slot 5
    vImageBlend,
    vImageAlpha,
    kVarRefCount
};

// Global and instance slots, numbered apart in the order the names first
// appear among the references.
enum GlobalSlot : int {
    gGamestate, gNoUpcards, gFirstUpcard, gSecondUpcard, gCountingDown, gThereWasAMatch, gNoCardsLeftToFlip,
    gCountDown, gUpcardValue1, gUpcardValue2, gUpcard1, gUpcard2, gSoundIsActive, gTries, gCardsShuffled,
    kGlobalSlotCount
};
enum InstanceSlot : int { iPressed, iMyCard, iI, iMyRot, iMyZoom, iMyI, kInstanceSlotCount };

// The builtin references, in descriptor order.
enum FuncRef : int {
    fAudioIsPlaying, fAudioPlaySound, fRandomize, fDsListCreate, fDsListAdd, fDsListShuffle,
    fKeyboardCheckPressed, fRoomGotoPrevious, fAudioStopAll, fActionCurrentRoom, fActionEffect,
    fActionIfVariable, fDrawText, fStringWidth, fString, fDrawSprite, fDsListFindValue,
    kFuncRefCount
};

constexpr int kCompiledScriptCount = 44;

// The reference tables (null-terminated) and the compiled-script table.
extern CompiledVarRef* const g_VarRefList[kVarRefCount + 1];
extern CompiledFuncRef* const g_FuncRefList[kFuncRefCount + 1];
extern const CompiledScriptEntry g_CompiledScripts[kCompiledScriptCount];
// The references themselves, indexed by VarRef and FuncRef.
extern CompiledVarRef g_VarRefs[kVarRefCount];
extern CompiledFuncRef g_FuncRefs[kFuncRefCount];

// Empties every compiled function's file-scope result value (they are
// emptied again at program exit).
void ReleaseResults();

} // namespace fennick

// The game's descriptor: package, slot counts, references and scripts.
void CompiledGame_GetDescriptor(CompiledGameDescriptor* d);
