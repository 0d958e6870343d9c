// Fennick's descriptor: the embedded package, the slot counts, the variables
// (with the global or instance slot the code keeps each in) and builtins the
// code names, and the compiled-script table.
#include "FennickGame.h"
#include "FennickPackage.h"

#include "core/Code_Variable.h"

namespace fennick {

namespace {

// Entries of this scope have no slot in the game's own storage, so their slot is -1 and the code
// reaches them through their id.
constexpr int32_t kBuiltin = 0;  // resolved by name: builtin variables

} // namespace

// Compiled code picks an entry by position, so the order must match the ref constants it uses. The
// ids start at 0 and the builtin helpers pass them on unchecked, so the builtins must be resolved
// before a handler runs; the table is writable for that reason.
CompiledVarRef g_VarRefs[kVarRefCount] = {
    {"gamestate", 0, kScopeGlobal, gGamestate},
    {"gamestate_NoUpcards", 0, kScopeGlobal, gNoUpcards},
    {"gamestate_FirstUpcard", 0, kScopeGlobal, gFirstUpcard},
    {"gamestate_SecondUpcard", 0, kScopeGlobal, gSecondUpcard},
    {"gamestate_CountingDown", 0, kScopeGlobal, gCountingDown},
    {"gamestate_ThereWasAMatch", 0, kScopeGlobal, gThereWasAMatch},
    {"gamestate_NoCardsLeftToFlip", 0, kScopeGlobal, gNoCardsLeftToFlip},
    {"room_speed", 0, kBuiltin, -1},
    {"countDown", 0, kScopeGlobal, gCountDown},
    {"upcardValue1", 0, kScopeGlobal, gUpcardValue1},
    {"upcardValue2", 0, kScopeGlobal, gUpcardValue2},
    {"upcard1", 0, kScopeGlobal, gUpcard1},
    {"sprite_index", 0, kBuiltin, -1},
    {"pressed", 0, kScopeSelf, iPressed},
    {"upcard2", 0, kScopeGlobal, gUpcard2},
    {"SoundIsActive", 0, kScopeGlobal, gSoundIsActive},
    {"tries", 0, kScopeGlobal, gTries},
    {"image_index", 0, kBuiltin, -1},
    {"x", 0, kBuiltin, -1},
    {"y", 0, kBuiltin, -1},
    {"myCard", 0, kScopeSelf, iMyCard},
    {"id", 0, kBuiltin, -1},
    {"image_speed", 0, kBuiltin, -1},
    {"cardsShuffled", 0, kScopeGlobal, gCardsShuffled},
    {"i", 0, kScopeSelf, iI},
    {"myRot", 0, kScopeSelf, iMyRot},
    {"myZoom", 0, kScopeSelf, iMyZoom},
    {"myI", 0, kScopeSelf, iMyI},
    {"image_blend", 0, kBuiltin, -1},
    {"image_alpha", 0, kBuiltin, -1},
};

// CallBuiltin takes the id from here by position. Each id starts at -1 and has to be filled in
// before the first call through its entry.
CompiledFuncRef g_FuncRefs[kFuncRefCount] = {
    {"audio_is_playing", -1},   {"audio_play_sound", -1},   {"randomize", -1},
    {"ds_list_create", -1},     {"ds_list_add", -1},        {"ds_list_shuffle", -1},
    {"keyboard_check_pressed", -1}, {"room_goto_previous", -1}, {"audio_stop_all", -1},
    {"action_current_room", -1}, {"action_effect", -1},     {"action_if_variable", -1},
    {"draw_text", -1},          {"string_width", -1},       {"string", -1},
    {"draw_sprite", -1},        {"ds_list_find_value", -1},
};

// The descriptor passes no length with this list, so the closing null marks its end. A new
// variable needs a pointer here too: an initializer shorter than the array leaves further nulls at
// the tail.
CompiledVarRef* const g_VarRefList[kVarRefCount + 1] = {
    &g_VarRefs[0],  &g_VarRefs[1],  &g_VarRefs[2],  &g_VarRefs[3],  &g_VarRefs[4],  &g_VarRefs[5],
    &g_VarRefs[6],  &g_VarRefs[7],  &g_VarRefs[8],  &g_VarRefs[9],  &g_VarRefs[10], &g_VarRefs[11],
    &g_VarRefs[12], &g_VarRefs[13], &g_VarRefs[14], &g_VarRefs[15], &g_VarRefs[16], &g_VarRefs[17],
    &g_VarRefs[18], &g_VarRefs[19], &g_VarRefs[20], &g_VarRefs[21], &g_VarRefs[22], &g_VarRefs[23],
    &g_VarRefs[24], &g_VarRefs[25], &g_VarRefs[26], &g_VarRefs[27], &g_VarRefs[28], &g_VarRefs[29],
    nullptr,
};

// Ends with a null for the same reason, and must grow together with g_FuncRefs.
CompiledFuncRef* const g_FuncRefList[kFuncRefCount + 1] = {
    &g_FuncRefs[0],  &g_FuncRefs[1],  &g_FuncRefs[2],  &g_FuncRefs[3],  &g_FuncRefs[4],  &g_FuncRefs[5],
    &g_FuncRefs[6],  &g_FuncRefs[7],  &g_FuncRefs[8],  &g_FuncRefs[9],  &g_FuncRefs[10], &g_FuncRefs[11],
    &g_FuncRefs[12], &g_FuncRefs[13], &g_FuncRefs[14], &g_FuncRefs[15], &g_FuncRefs[16], nullptr,
};

} // namespace fennick

// Fills a descriptor owned by the caller with counts and with pointers to static tables, so
// nothing in it has to be freed.
void CompiledGame_GetDescriptor(CompiledGameDescriptor* d)
{
    using namespace fennick;
    d->package = g_FennickPackage;
    // The size is narrowed to 32 bits, so the package must stay below 2 GiB.
    d->packageSize = int32_t(g_FennickPackageSize);
    d->globalVariableCount = kGlobalSlotCount;
    // The same constant that Local() grows an instance to, so both agree on how many slots an
    // instance has.
    d->instanceVariableCount = kInstanceSlotCount;
    d->compiledScriptCount = kCompiledScriptCount;
    // The cast only fits the field's type: the list itself is constant and must not be written,
    // while the entries it points to may be.
    d->variableRefs = const_cast<CompiledVarRef**>(g_VarRefList);
    d->builtinRefs = const_cast<CompiledFuncRef**>(g_FuncRefList);
    d->scripts = g_CompiledScripts;
}
