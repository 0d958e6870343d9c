// The code units behind event handlers: one is made for the code index an
// event record names, run with self and other, and deleted with its event.
#pragma once

class CCode;
class CInstance;

// Null when nothing can run that index.
CCode* EventCode_Make(int codeIndex);
void EventCode_Free(CCode* code);
// Runs the unit for events (the result is discarded); false without a unit.
bool EventCode_Run(CCode* code, CInstance* self, CInstance* other);

// Until the code units are built the three calls go through these; null
// entries make nothing and run nothing.
struct EventCodeHooks {
    CCode* (*make)(int codeIndex) = nullptr;
    void (*free)(CCode* code) = nullptr;
    bool (*run)(CCode* code, CInstance* self, CInstance* other) = nullptr;
};
extern EventCodeHooks g_EventCodeHooks;
