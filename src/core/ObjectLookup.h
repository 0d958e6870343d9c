// Look-ups of objects and instances by number. The object table and the
// instance-id table are hash tables keyed by index (512 buckets); their owners
// (the object and instance modules) create and fill them, and these look-ups
// serve the whole runner. The instance-id table also indexes its keys, so a
// look-up takes constant time however many instances share a bucket.
#pragma once
#include "core/Hash.h"

class CObject;
class CInstance;

constexpr int kIndexHashBuckets = 512;

extern CHash<CObject>* g_ObjectHash;     // object index -> CObject
extern CHash<CInstance>* g_InstanceHash; // instance id -> CInstance

// The object of that index, or null.
CObject* Object_GetByIndex(int index);
// The instance of that id, or null (always null for a negative id).
CInstance* Instance_FindById(int id);
