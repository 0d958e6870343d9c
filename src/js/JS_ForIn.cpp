/*
 * Lists an object's property names for for-in loops, going through its slots, its indexed store, a
 * String object's characters and its named list, and then up the prototype chain. Next asks
 * Candidate for one property at a time, filters it, and passes on to a nested iterator for the
 * prototype when the object is done. Scripts hold an iterator as a number naming a table entry,
 * which they must give back through F_JS_ForInIteratorDelete. Iterators keep pointers into
 * property lists, so removals from a list in use wait until its last iterator lets go.
 */
#include "js/JS_ForIn.h"

#include "core/Code_Variable.h"
#include "core/Error.h"
#include "core/NXObjectBase.h"
#include "core/VariableList.h"
#include "js/JS_Convert.h"
#include "js/JS_Object.h"
#include "js/JS_Wrappers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// Iterators per property list, and the nodes whose removal waits for them.
struct ListUse {
    int iterators = 0;
    std::vector<VariableNode*> deferred;
};
std::unordered_map<CVariableList*, ListUse>& ListUses()
{
    static std::unordered_map<CVariableList*, ListUse> uses;
    return uses;
}

std::unordered_set<CPropertyIterator*>& LiveIterators()
{
    static std::unordered_set<CPropertyIterator*> live;
    return live;
}

// The for-in loops' iterators by table entry and generation.
struct TableEntry {
    // The generation goes up whenever the entry is cleared, so a value kept from an earlier loop
    // no longer matches once the entry is used again.
    CPropertyIterator* iterator = nullptr;
    uint32_t generation = 0;
};
std::vector<TableEntry>& Table()
{
    static std::vector<TableEntry> table;
    return table;
}

RValue IteratorValue(uint32_t index, uint32_t generation)
{
    RValue v = RValue_MakeKind(VALUE_ITERATOR);
    // Generation in the high half, index in the low half: generation 3 and index 2 give
    // 0x0000000300000002.
    v.v64 = int64_t((uint64_t(generation) << 32) | index);
    return v;
}

// The table entry a value names, or null when it is not a live iterator's.
TableEntry* EntryOf(const RValue& v)
{
    // The result points into the table's vector, so it must not be kept across a call that could
    // add an entry.
    if (v.Kind() != VALUE_ITERATOR) return nullptr;
    uint64_t bits = uint64_t(v.v64);
    uint32_t index = uint32_t(bits & 0xFFFFFFFFu), generation = uint32_t(bits >> 32);
    std::vector<TableEntry>& t = Table();
    if (index >= t.size() || !t[index].iterator || t[index].generation != generation) return nullptr;
    return &t[index];
}

void ReportImbalance()
{
    Runtime_Error("For-in loop stack inbalance - expecting the iterator to be on top of the stack at this point");
}

bool SameFound(const RValue& a, const RValue& b)
{
    return a.Kind() == b.Kind() && a.v64 == b.v64;
}

} // namespace

void JS_RemoveNamedProperty(NXObjectBase* object, VariableNode* node)
{
    if (!object || !object->vars || !node) return;
    auto& uses = ListUses();
    auto it = uses.find(object->vars);
    if (it != uses.end() && it->second.iterators > 0) {
        // An iterator may have this very node as its next stop, so the node stays linked and just
        // loses its value. Next passes over unset values, so the deleted property is not listed.
        RValue_Release(node->value);
        node->value = RValue_MakeKind(VALUE_UNSET);
        // A property deleted, defined again and deleted once more would otherwise be queued twice,
        // and the second Remove would get a node already gone.
        if (std::find(it->second.deferred.begin(), it->second.deferred.end(), node) == it->second.deferred.end())
            it->second.deferred.push_back(node);
        return;
    }
    object->vars->Remove(node);
}

CPropertyIterator::~CPropertyIterator()
{
    // The nested iterator goes first and takes the rest of its chain with it; each one gives up
    // its own list.
    delete m_prototype;
    DetachList();
    LiveIterators().erase(this);
}

void CPropertyIterator::AttachList()
{
    if (!object || !object->vars) return;
    // The list is remembered apart from the object, so that DetachList lowers the count of the
    // list it was raised on even if object->vars has changed since.
    m_list = object->vars;
    ++ListUses()[m_list].iterators;
}

void CPropertyIterator::DetachList()
{
    if (!m_list) return;
    auto& uses = ListUses();
    auto it = uses.find(m_list);
    if (it != uses.end() && --it->second.iterators <= 0) {
        // The last iterator on the list: the nodes deleted meanwhile go now,
        // unless a later definition gave them a value again.
        std::vector<VariableNode*> nodes = std::move(it->second.deferred);
        // The nodes and the list pointer are taken out first, because erasing the entry destroys
        // its deferred vector and ends the use of it.
        CVariableList* list = m_list;
        uses.erase(it);
        for (VariableNode* n : nodes)
            if (n->value.Kind() == VALUE_UNSET) list->Remove(n);
    }
    m_list = nullptr;
}

// Also restarts a used iterator, which is why the old nested iterator and list are dropped first.
// Both options are reset to false, so a caller sets followPrototypes and includeInternal after
// this call.
void CPropertyIterator::Init(NXObjectBase* o, uint32_t mask)
{
    delete m_prototype;
    m_prototype = nullptr;
    DetachList();
    LiveIterators().insert(this);
    object = o;
    m_mask = mask;
    followPrototypes = false;
    includeInternal = false;
    m_start = nullptr;
    // The stages run 0 (slots from 2 on), 1 (indexed store), 4 (String objects), 2 (named list), 3
    // (finished). An object with two slots or fewer begins at 1, and a null object is finished at
    // once.
    m_stage = o ? (o->slotCount > 2 ? 0 : 1) : 3;
    m_stringLength = o ? JS_StringObjectLength(o) : -1;
    m_position = m_stage == 0 ? 2 : 0;
    m_node = nullptr;
    m_bucket = 0;
    AttachList();
    if (m_list) m_node = m_list->FirstInOrder(m_bucket);
}

// Takes one step: true with a property to examine, or false when the current stage has run out and
// m_stage has moved on. False does not mean the end, so Next calls again until the stage is 3.
bool CPropertyIterator::Candidate(RValue& name, RValue& value)
{
    char text[24];
    switch (m_stage) {
    case 0:
        if (m_position >= object->slotCount) {
            m_stage = 1;
            m_position = 0;
            return false;
        }
        {
            const char* n = Code_Variable_Name(nullptr, kScopeSelf, m_position + kVariableIdBase);
            value = object->slots[m_position];
            ++m_position;
            if (!n) {
                // A slot without a name is reported as unset, which makes Next skip it and carry
                // on with the following slot.
                value = RValue_MakeKind(VALUE_UNSET);
                return true;
            }
            RValue_SetString(name, n);
        }
        return true;
    case 1: {
        // Slot 1 holds the object whose slots are the indexed elements; if it holds no object,
        // this stage is empty.
        const RValue& s = object->slotCount >= 2 ? object->slots[1] : RValue_MakeKind(VALUE_UNSET);
        NXObjectBase* store = s.Kind() == VALUE_OBJECT ? s.pObj : nullptr;
        if (!store || m_position >= store->slotCount) {
            m_stage = m_stringLength >= 0 ? 4 : 2;
            m_position = 0;
            return false;
        }
        std::snprintf(text, sizeof text, "%d", m_position);
        RValue_SetString(name, text);
        value = store->slots[m_position];
        ++m_position;
        return true;
    }
    case 2:
        if (!m_node) {
            m_stage = 3;
            return false;
        }
        RValue_Release(name);
        // Keys stored by value (an index that is not a whole number) list as their text.
        m_candidateIsKey = m_node->key.Kind() == VALUE_STRING;
        if (m_candidateIsKey) RValue_CopyInto(name, m_node->key);
        else JS_ToString(&name, m_node->key);
        value = m_node->value;
        // Moved on before the property is handed out, so the loop body may delete the current one;
        // the node now pointed at is kept by the deferred removal.
        m_node = m_list->NextInOrder(m_node, m_bucket);
        // Nodes lie scattered in memory: while the caller works on this
        // property, the next node's key and string value and the node after
        // it are fetched (the next node itself was fetched one step earlier).
        if (m_node) {
            if (m_node->bucketNext) __builtin_prefetch(m_node->bucketNext);
            __builtin_prefetch(m_node->key.pStr);
            if (m_node->value.Kind() == VALUE_STRING) __builtin_prefetch(m_node->value.pStr);
        }
        return true;
    case 4:
        // A String object's index names in order, then "length": answered
        // from its primitive, not stored.
        if (m_position > m_stringLength) {
            m_stage = 2;
            return false;
        }
        if (m_position == m_stringLength) {
            RValue_SetString(name, "length");
            value = RValue_MakeReal(m_stringLength);
        } else {
            std::snprintf(text, sizeof text, "%d", m_position);
            RValue_SetString(name, text);
            value = JS_StringObjectCharacter(object, m_position);
        }
        ++m_position;
        return true;
    default:
        return false;
    }
}

bool CPropertyIterator::Next(RValue* out)
{
    while (m_stage != 3) {
        RValue name = RValue_MakeUndefined();
        RValue value = RValue_MakeKind(VALUE_UNSET);
        m_candidateIsKey = false;
        if (!Candidate(name, value)) {
            RValue_Release(name);
            continue;
        }
        const char* n = RValue_GetString(name);
        bool skip = value.Kind() == VALUE_UNSET;
        if (!skip && !n) skip = true;
        // Hides internal names such as "[[Class]]"; a property named just "[[" is still listed, as
        // something must follow the brackets.
        if (!skip && !includeInternal && n[0] == '[' && n[1] == '[' && n[2]) skip = true;
        // The flag filter works when bit 0 of the mask is set, as it is for for-in loops: with
        // mask 1, a value whose flags are 0 is passed over.
        if (!skip && (m_mask & 1) && !(value.flags & m_mask)) skip = true;
        // On a prototype, the name is looked up both from the object the loop began with and from
        // here. Different results mean that a nearer object hides this property with another
        // value, so it is not listed.
        if (!skip && m_start) {
            RValue a, b;
            JS_GetProperty(m_start, &a, n);
            JS_GetProperty(object, &b, n);
            skip = !SameFound(a, b);
        }
        if (!skip) {
            // The name's ownership passes to out. When Next answers false, out has not been
            // touched.
            RValue_Release(*out);
            *out = name;
            m_last = value;
            m_lastIsKey = m_candidateIsKey;
            return true;
        }
        RValue_Release(name);
    }
    if (!followPrototypes) return false;
    if (!m_prototype) {
        NXObjectBase* proto = JS_PrototypeOf(object);
        NXObjectBase* start = m_start ? m_start : object;
        // A chain that comes back to an object it passed ends there.
        for (NXObjectBase* o = start; o && proto; o = JS_PrototypeOf(o)) {
            // Walks from the start object to the current one. With A and B as each other's
            // prototypes, a loop over A lists A and then B, finds A again as B's prototype, and
            // stops here.
            if (o == proto) return false;
            if (o == object) break;
        }
        if (!proto) return false;
        m_prototype = new CPropertyIterator();
        m_prototype->Init(proto, m_mask);
        m_prototype->followPrototypes = true;
        m_prototype->includeInternal = includeInternal;
        // Every level gets the outermost object, not its direct child, so that the comparison
        // above sees all the nearer objects.
        m_prototype->m_start = start;
    }
    if (m_prototype->Next(out)) {
        m_last = m_prototype->m_last;
        m_lastIsKey = m_prototype->m_lastIsKey;
        return true;
    }
    delete m_prototype;
    m_prototype = nullptr;
    followPrototypes = false;  // exhausted: later calls answer false at once
    return false;
}

// Covers nested prototype iterators as well as those in the table. An object made just for the
// loop, such as the wrapper of a primitive, may be referred to by nothing else.
void JS_MarkIterators(void (*mark)(NXObjectBase* object))
{
    for (CPropertyIterator* it : LiveIterators())
        if (it->object) mark(it->object);
}

void JS_FreeIterators()
{
    for (TableEntry& e : Table()) {
        delete e.iterator;
        e.iterator = nullptr;
        ++e.generation;
    }
}

// Counts table entries, that is running loops; the nested iterators of their prototype chains are
// not included.
int JS_LiveIteratorCount()
{
    int n = 0;
    for (const TableEntry& e : Table())
        if (e.iterator) ++n;
    return n;
}

void F_JS_ForInIterator(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_Release(result);
    RValue v = argc > 0 ? args[0] : RValue_MakeUndefined();
    // Nothing to list and no table entry taken: result stays as the release left it.
    // F_JS_ForInIteratorDelete accepts undefined quietly, but F_JS_ForInIteratorGetNext reports it
    // as an imbalance.
    if (v.Kind() == VALUE_UNDEFINED || v.Kind() == VALUE_NULL) return;
    RValue o = RValue_MakeUndefined();
    if (F_JS_ToObject(&o, v) != 0 || !JS_IsObject(o)) return;
    auto* it = new CPropertyIterator();
    it->Init(o.pObj, 1);
    it->followPrototypes = true;
    std::vector<TableEntry>& t = Table();
    uint32_t index = 0;
    while (index < t.size() && t[index].iterator) ++index;
    // The first free entry is used again and the table grows when there is none, so it gets no
    // longer than the largest number of loops open at one time.
    if (index == t.size()) t.push_back(TableEntry{});
    t[index].iterator = it;
    result = IteratorValue(index, t[index].generation);
}

void F_JS_ForInIteratorGetNext(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_Release(result);
    TableEntry* e = argc > 0 ? EntryOf(args[0]) : nullptr;
    if (!e) {
        ReportImbalance();
        return;
    }
    RValue name = RValue_MakeUndefined();
    // When the names have run out, result stays as released, which is how the loop learns of its
    // end.
    if (e->iterator->Next(&name)) result = name;
    else RValue_Release(name);
}

void F_JS_ForInIteratorDelete(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_Release(result);
    RValue v = argc > 0 ? args[0] : RValue_MakeUndefined();
    if (v.Kind() == VALUE_UNDEFINED) return;
    TableEntry* e = EntryOf(v);
    if (!e) {
        ReportImbalance();
        return;
    }
    // This may be the last iterator on its property lists, in which case the removals put off
    // during the loop happen here.
    delete e->iterator;
    e->iterator = nullptr;
    ++e->generation;
}
