// CPropertyIterator: the walk behind for-in loops and every listing of
// properties (keys, JSON, the debugger's object dump). Order: the
// instance-variable slots from slot 2, then the elements in index order (a
// String object's index names and "length", answered from its text), then
// the named properties in bucket order and chain order within a
// bucket, then each prototype in turn, names a nearer object shadows skipped.
//
// Deleting a named property while an iterator walks its object's list does
// not free the node the iterator may hold: the node's value becomes unset
// (so it is skipped and reads as absent) and the node is removed when the
// last iterator on that list ends.
//
// For-in loops hold an iterator in a value of kind 14: it names an entry of
// the table of live iterators by index and generation, so a copy that
// outlives its iterator is recognised and frees nothing.
#pragma once
#include "core/RValue.h"

#include <cstdint>

class CInstance;
class CVariableList;
class NXObjectBase;
struct VariableNode;

class CPropertyIterator {
public:
    CPropertyIterator() = default;
    ~CPropertyIterator();
    CPropertyIterator(const CPropertyIterator&) = delete;
    CPropertyIterator& operator=(const CPropertyIterator&) = delete;

    // mask 1: enumerable only (for-in); 0: everything that has a value.
    void Init(NXObjectBase* object, uint32_t mask);
    // The next name (out, released first, becomes a string); false at the end.
    bool Next(RValue* out);
    // The stored value of the property Next gave last (an accessor property
    // as its pair), held by the object: valid until the object changes.
    const RValue& LastValue() const { return m_last; }
    // Whether the name Next gave last is a named property's own string key
    // (not a slot's or element's name, nor a key stored by value written as
    // text): names of this kind differ from each other within one object.
    bool LastNameIsKey() const { return m_lastIsKey; }

    bool followPrototypes = false;
    bool includeInternal = false;
    NXObjectBase* object = nullptr;

private:
    bool Candidate(RValue& name, RValue& value);
    void AttachList();
    void DetachList();

    int32_t m_stage = 3;        // 0 slots, 1 elements, 4 a String object's indexes, 2 the list, 3 done
    int32_t m_stringLength = -1;  // a String object's UTF-16 length, else -1
    int32_t m_position = 0;
    uint32_t m_mask = 0;
    NXObjectBase* m_start = nullptr;
    VariableNode* m_node = nullptr;
    int m_bucket = 0;
    CVariableList* m_list = nullptr;
    CPropertyIterator* m_prototype = nullptr;
    RValue m_last = RValue_MakeKind(VALUE_UNSET);
    bool m_lastIsKey = false;
    bool m_candidateIsKey = false;
};

// Removes a named property's node, or, while iterators walk the list, unsets
// its value and leaves the removal to the last of them.
void JS_RemoveNamedProperty(NXObjectBase* object, VariableNode* node);

// Marks the objects live iterators walk (collector roots).
void JS_MarkIterators(void (*mark)(NXObjectBase* object));
// Frees the for-in loops' iterators (the end of a run).
void JS_FreeIterators();
// Live iterators of for-in loops (tests, diagnostics).
int JS_LiveIteratorCount();

// "@@ForInIterator@@", "@@ForInIteratorGetNext@@" and "@@ForInIteratorDelete@@".
void F_JS_ForInIterator(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_ForInIteratorGetNext(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_ForInIteratorDelete(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
