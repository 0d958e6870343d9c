/*
 * Either look-up answers null until its table is created; a negative instance id never reaches the
 * hash.
 */
#include "core/ObjectLookup.h"

CHash<CObject>* g_ObjectHash = nullptr;
CHash<CInstance>* g_InstanceHash = nullptr;

CObject* Object_GetByIndex(int index)
{
    return g_ObjectHash ? g_ObjectHash->Find(index) : nullptr;
}

CInstance* Instance_FindById(int id)
{
    if (id < 0 || !g_InstanceHash) return nullptr;
    return g_InstanceHash->Find(id);
}
