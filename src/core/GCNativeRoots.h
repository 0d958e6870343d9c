// The roots of a collection that runs in the middle of an event: objects
// named by words of the native stack (native code's locals, saved registers)
// and of the interpreter's value stacks. A word names an object when it
// points at or into a registered NXObjectBase; nothing is followed before the
// registry confirms it, so stray words only keep an object alive longer.
#pragma once
#include "core/GC.h"

// Remembers the calling thread's stack; the scan runs on that thread only.
void GCNativeRoots_Attach();
bool GCNativeRoots_OnAttachedThread();
// Marks every registered object that a word of those stacks names.
void GCNativeRoots_Mark(GCMark mark);
