// The miscellaneous builtin family: raising events from scripts, variables
// reached by name, the running instance's alarms, debug output, the window,
// clipboard and process builtins, the external-function calls and the dates.
#pragma once

// Registers the family's builtins through Code_Function_Add, in the family's
// fixed order: events, the 21 external-call builtins (left out while external
// calls are off, "-ext"), window, debug and process, alarms, variables,
// clipboard, then the 49 date builtins.
void InitMiscFunctions();

// The parts of that registration kept beside their handlers.
void Misc_AddExternalFunctions();   // Function_External.cpp
void Misc_AddDateFunctions();       // Function_Date.cpp

// The builtin variables current_year, current_month, current_day,
// current_weekday, current_hour, current_minute and current_second, which
// read the current date at every access.
void Misc_AddDateVariables();

// The names the variable builtins resolve, for whoever reads the same
// variables by name: the value of name on object (the global object for
// global), read at arrayIndex into out (which must hold a valid value).
// Builtin variable names reach their getter. False when nothing was read.
class NXObjectBase;
struct RValue;
bool Misc_VariableGet(NXObjectBase* object, bool global, const char* name, int arrayIndex, RValue* out);
// Forgets the names the variable builtins resolved (the end of a run).
void Misc_ForgetNames();
