// The collector of unreachable objects of the object runtime (GC_Collect):
// mark from every root, then free each registered plain object that no root
// reaches. It runs only in object mode; the game step and the end of the game
// call it.
//
// Roots: the global object; every running interpreter execution (self, other,
// locals, the values on its stack and those of the calls beneath it); the
// values that C++ code keeps (GC_AddRootValue); and whatever the modules that
// own other holders report through a root provider (rooms and their instances,
// data-structure pools, pending asynchronous maps).
#pragma once
#include "core/RValue.h"

class NXObjectBase;

// Marks an object and everything reachable from it in the running pass.
using GCMark = void (*)(NXObjectBase* object);
// A provider calls mark for every object it holds.
using GCRootProvider = void (*)(GCMark mark);

// Providers are called in the order they were added; adding one twice keeps one.
void GC_AddRootProvider(GCRootProvider provider);
void GC_RemoveRootProvider(GCRootProvider provider);

// A value held by C++ code outside every other root; it must stay where it is
// until removed.
void GC_AddRootValue(const RValue* value);
void GC_RemoveRootValue(const RValue* value);

// Marks the object of a value (object or accessor kinds); other kinds hold none.
void GC_MarkValue(const RValue& value, GCMark mark);

// With an object: true when no root reaches it (nothing is freed). Without
// one: frees every unreachable registered plain object and answers false.
// Outside object mode it does nothing and answers false.
bool GC_Collect(NXObjectBase* object = nullptr);
