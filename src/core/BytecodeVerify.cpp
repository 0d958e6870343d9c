/*
 * Checks a unit of bytecode without running it, by following its paths and tracking only the kinds
 * of the items on the value stack. Run marks the instruction starts in one linear pass and then
 * works through a list of offsets: Step applies an instruction to the stack recorded for it, and
 * Reach records the outcome at each successor and refuses paths that meet with different stacks.
 * Stacks are chains of nodes kept in the caller's VMVerifyInfo, so the stack found for each
 * instruction remains available afterwards. The first rule broken ends the run with an offset and
 * a reason.
 */
#include "core/BytecodeVerify.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <unordered_map>
#include <vector>

#include "core/Bytecode.h"

// Types of one class can stand in for each other when an instruction pops or paths meet: a bool
// satisfies a pop of int32 and an int64 one of double, but an int32 never passes for a double.
VMItemClass VM_TypeClass(int type)
{
    switch (type) {
    case VMT_Double:
    case VMT_Int64: return VMI_Raw8;
    case VMT_Float:
    case VMT_Int32:
    case VMT_Bool: return VMI_Raw4;
    case VMT_Var: return VMI_Value;
    case VMT_String: return VMI_String;
    default: return VMI_None;
    }
}

// Bytes on the value stack. Raw4 and Raw8 both fill one 8-byte cell, so equal sizes do not mean
// equal classes, and checks that match spans by size must compare classes too.
uint32_t VM_ClassSize(VMItemClass c)
{
    switch (c) {
    case VMI_Raw4:
    case VMI_Raw8:
    case VMI_String: return 8;
    case VMI_Value: return 16;
    case VMI_With: return kVMWithRecordSize;
    default: return 0;
    }
}

// Counts in the 4-byte words that the move form of pop uses, which is not the stack size: an int32
// counts 1 although it occupies 8 bytes, and a value counts 4 for its 16. The 0 given for a with
// record makes that form refuse to cross one.
int32_t VM_ClassWords(VMItemClass c)
{
    switch (c) {
    case VMI_Raw4:
    case VMI_String: return 1;
    case VMI_Raw8: return 2;
    case VMI_Value: return 4;
    default: return 0;
    }
}

// a is the type of the left operand, the item beneath, and b that of the top item. Among numbers
// double wins over int64 and int64 over int32, so int32 with int64 gives int64. -1 means the
// operator has no result for the pair; float is not among the accepted numbers and ends there too.
int VM_BinaryResultType(int op, int a, int b)
{
    const bool aNum = a == VMT_Double || a == VMT_Int32 || a == VMT_Int64;
    const bool bNum = b == VMT_Double || b == VMT_Int32 || b == VMT_Int64;
    switch (op) {
    case VMO_Add:
    case VMO_Sub:
    case VMO_Mul:
    case VMO_Div:
    case VMO_Rem:
    case VMO_Mod:
        if (aNum && bNum) {
            if (a == VMT_Double || b == VMT_Double) return VMT_Double;
            if (a == VMT_Int64 || b == VMT_Int64) return VMT_Int64;
            return VMT_Int32;
        }
        if (op == VMO_Add && a == VMT_String && b == VMT_String) return VMT_String;
        // A string can be multiplied only with the number on the left: double times string gives a
        // string, string times double gives -1.
        if (op == VMO_Mul && (a == VMT_Double || a == VMT_Int32) && b == VMT_String) return VMT_String;
        return -1;
    case VMO_And:
    case VMO_Or:
    case VMO_Xor:
    case VMO_Shl:
    case VMO_Shr:
        if (aNum && bNum) {
            if (a == VMT_Double || b == VMT_Double) return VMT_Double;
            if (a == VMT_Int64 || b == VMT_Int64) return VMT_Int64;
            return VMT_Int32;
        }
        // A double combines with a bool under and and or, but not under xor or a shift. An int32
        // with a bool matches none of these cases and gives -1.
        if ((a == VMT_Double && b == VMT_Bool) || (a == VMT_Bool && b == VMT_Double))
            return (op == VMO_And || op == VMO_Or) ? VMT_Double : -1;
        if (a == VMT_Bool && b == VMT_Bool) return (op == VMO_Shl || op == VMO_Shr) ? -1 : VMT_Bool;
        return -1;
    default: return -1;
    }
}

namespace {

// The abstract value stack: items by data type code (VMT_*, or kWithItem),
// kept as shared chains of nodes so that every instruction's stack costs one
// node id. Paths that meet must agree on the item classes; the exact type of
// the first arrival is kept.
constexpr uint8_t kWithItem = kVMWithRecordType;
// Reach compares with "greater than", so a stack of exactly 16384 items still passes.
constexpr uint32_t kMaxItems = 16384;   // deeper stacks are refused
// Counts the items copied, one more than the number in the instruction, so that number may go up
// to 1023.
constexpr uint32_t kMaxDupItems = 1024;

VMItemClass ClassOf(uint8_t item) { return item == kWithItem ? VMI_With : VM_TypeClass(item); }

// Pushing the same type on the same parent gives back the existing node, so identical stacks have
// the same id and revisiting a stack adds nothing. Nodes are appended and not altered afterwards.
// Ids are indices and stay valid as the vector grows, but a reference obtained from At may not
// outlive the next Push.
class NodePool {
public:
    explicit NodePool(std::vector<VMStackNode>& nodes) : m_nodes(nodes) {}
    int32_t Push(int32_t parent, uint8_t type)
    {
        // The parent sits above the 8 type bits. The empty stack, -1, becomes 0xFFFFFFFF there,
        // which no non-negative node id equals.
        const uint64_t key = (uint64_t(uint32_t(parent)) << 8) | type;
        auto it = m_cons.find(key);
        if (it != m_cons.end()) return it->second;
        VMStackNode n;
        n.type = type;
        n.parent = parent;
        // Count and bytes are totals down to the bottom, so the depth of a stack is read from its
        // top node without walking the chain.
        n.count = parent < 0 ? 1 : m_nodes[size_t(parent)].count + 1;
        n.bytes = (parent < 0 ? 0 : m_nodes[size_t(parent)].bytes) + VM_ClassSize(ClassOf(type));
        m_nodes.push_back(n);
        int32_t id = int32_t(m_nodes.size() - 1);
        m_cons.emplace(key, id);
        return id;
    }
    const VMStackNode& At(int32_t id) const { return m_nodes[size_t(id)]; }

private:
    std::vector<VMStackNode>& m_nodes;
    std::unordered_map<uint64_t, int32_t> m_cons;
};

// A stack as the node of its top item (-1: empty).
class Stack {
public:
    // A Stack is only a pool pointer and an id. Copies are cheap, and pushing or popping on one
    // leaves the others as they were, because the nodes beneath are shared and stay unchanged.
    Stack(NodePool& pool, int32_t top) : m_pool(&pool), m_top(top) {}
    bool empty() const { return m_top < 0; }
    // This and pop_back look up m_top without a test, so callers make sure first that the stack is
    // not empty.
    uint8_t back() const { return m_pool->At(m_top).type; }
    void pop_back() { m_top = m_pool->At(m_top).parent; }
    void push_back(uint8_t type) { m_top = m_pool->Push(m_top, type); }
    uint32_t size() const { return m_top < 0 ? 0 : m_pool->At(m_top).count; }
    uint32_t bytes() const { return m_top < 0 ? 0 : m_pool->At(m_top).bytes; }
    int32_t top() const { return m_top; }
    // Types of the top k items, top first.
    std::vector<uint8_t> Top(uint32_t k) const
    {
        // Holds fewer than k entries when the stack is shallower; callers compare the size or the
        // bytes covered to notice.
        std::vector<uint8_t> out;
        for (int32_t n = m_top; n >= 0 && out.size() < k; n = m_pool->At(n).parent) out.push_back(m_pool->At(n).type);
        return out;
    }
    // Walks both chains downward until they meet in one node, below which they are identical, so
    // only the differing upper parts cost time. Exact types may differ within a class: an int32 on
    // top of a value matches a bool on top of the same value. Unequal counts end the walk at once.
    bool SameClasses(int32_t other) const
    {
        int32_t a = m_top, b = other;
        while (a != b) {
            if (a < 0 || b < 0) return false;
            const VMStackNode& x = m_pool->At(a);
            const VMStackNode& y = m_pool->At(b);
            if (x.count != y.count || ClassOf(x.type) != ClassOf(y.type)) return false;
            a = x.parent;
            b = y.parent;
        }
        return true;
    }

private:
    NodePool* m_pool;
    int32_t m_top;
};

}  // namespace

namespace {

// Serves one Run per object, as VM_Verify uses it: Run empties the node vector but not the pool's
// index into it, nor the try targets and usage flags gathered in the members. The tables and the
// info are held by reference and must outlive the object.
class Verifier {
public:
    Verifier(const uint8_t* code, size_t size, const VMVerifyTables& t, VMVerifyInfo& info)
        : m_code(code), m_size(size), m_t(t), m_info(info), m_pool(info.nodes)
    {
    }

    bool Run(uint32_t start, VMVerifyInfo& info, std::string& error)
    {
        // Offsets are divided by 4 to index the per-word arrays, and Word reads 4 bytes at a time,
        // so a trailing part of a word cannot be allowed.
        if (m_size % 4 != 0) return Fail(error, m_size, "code size is not a whole number of words");
        // Keeps each offset in the unit, its end included, within a signed 32-bit number, the type
        // in which try targets are written.
        if (m_size > 0x7FFFFFFC) return Fail(error, 0, "code too large");
        info.nodes.clear();
        info.stateAt.clear();
        // -2 means that no path has reached the end yet. It has to differ from -1, which is the
        // empty stack.
        info.endState = -2;
        info.tryTargets.clear();
        info.usesArguments = false;
        info.usesLocals = false;
        if (m_size == 0) {
            info.maxStackBytes = 0;
            info.endTopClass = VMI_None;
            info.endTopType = -1;
            return true;
        }
        // Instruction starts; operands must lie inside the unit.
        m_isStart.assign(m_size / 4 + 1, 0);
        m_isJumpTarget.assign(m_size / 4 + 1, 0);
        // Stepping by instruction length from offset 0 leaves the words that hold operands at 0 in
        // m_isStart, and this is how Reach later recognises a branch into the middle of an
        // instruction.
        for (size_t off = 0; off < m_size;) {
            uint32_t w = Word(off);
            size_t len = VM_InstructionSize(w);
            if (len > m_size - off) return Fail(error, off, "operand runs past the end of the code");
            m_isStart[off / 4] = 1;
            // A target outside the unit is merely not marked here. Reach refuses it if a path
            // actually gets to the branch.
            if (VM_IsBranchForm(VM_OpByte(w))) {
                const int64_t target = int64_t(off) + 4 * int64_t(VM_BranchOffset(w));
                if (target >= 0 && target <= int64_t(m_size)) m_isJumpTarget[size_t(target) / 4] = 1;
            }
            off += len;
        }
        // The end counts as a start, so code may run or branch to it; this is why the arrays have
        // one slot more than there are words.
        m_isStart[m_size / 4] = 1;
        if (start % 4 != 0 || start > m_size || !m_isStart[start / 4])
            return Fail(error, start, "start offset is not an instruction");

        info.stateAt.assign(m_size / 4 + 1, kVMStateUnreached);
        m_endSeen = false;
        Stack empty(m_pool, -1);
        if (!Reach(start, empty, start, error)) return false;
        // Reach queues an offset only when it fills the empty slot there, so an instruction is
        // stepped at most once and the loop ends even for code with loops. Instructions that no
        // path reaches keep kVMStateUnreached and have had only their length checked.
        while (!m_work.empty()) {
            size_t off = m_work.back();
            m_work.pop_back();
            if (off == m_size) continue;
            Stack s(m_pool, info.stateAt[off / 4]);
            if (!Step(off, s, error)) return false;
        }
        info.maxStackBytes = m_max;
        info.tryTargets.assign(m_tryTargets.begin(), m_tryTargets.end());
        info.usesArguments = m_usesArguments;
        // The Arguments object lives in slot 0 of the locals, so needing it means needing the
        // locals.
        info.usesLocals = m_usesLocals || m_usesArguments;
        // VM_IsTryTarget does a binary search, which needs ascending order.
        std::sort(info.tryTargets.begin(), info.tryTargets.end());
        info.endTopClass = m_endTop;
        info.endTopType = int8_t(m_endType);
        return true;
    }

private:
    uint32_t Word(size_t off) const
    {
        uint32_t w;
        std::memcpy(&w, m_code + off, 4);
        return w;
    }

    // Returns false so that a check can report and leave in one statement. The buffer limits the
    // message to 199 characters.
    static bool Fail(std::string& error, size_t off, const char* why)
    {
        char buf[200];
        std::snprintf(buf, sizeof buf, "offset 0x%zx: %s", off, why);
        error = buf;
        return false;
    }

    // Records the state on arrival at off; refuses a join with a different stack.
    bool Reach(size_t target, const Stack& s, size_t from, std::string& error)
    {
        // A branch to before offset 0 arrives here as a very large unsigned number and fails the
        // first comparison.
        if (target > m_size || target % 4 != 0 || !m_isStart[target / 4])
            return Fail(error, from, "branch target is not an instruction of this unit");
        uint32_t bytes = s.bytes();
        // Depth is gathered here, from the stacks that instructions leave behind, in bytes rather
        // than items: a value on top of an int32 counts 24.
        if (bytes > m_max) m_max = bytes;
        if (s.size() > kMaxItems) return Fail(error, from, "stack deeper than the interpreter allows");
        if (target == m_size) {
            int topType = s.empty() ? -1 : s.back();
            VMItemClass top = s.empty() ? VMI_None : ClassOf(s.back());
            if (top == VMI_With) return Fail(error, from, "code ends inside a with-statement");
            if (m_endSeen && top != m_endTop) return Fail(error, from, "paths end with different items on top");
            // Ends may differ in exact type within a class, and the type reported is then a common
            // one: int64 and double give double, bool and int32 give int32.
            if (m_endSeen && topType != m_endType) topType = top == VMI_Raw8 ? VMT_Double : VMT_Int32;
            if (m_endSeen && !s.SameClasses(m_info.endState))
                return Fail(error, from, "paths end with different stacks");
            m_endSeen = true;
            m_endTop = top;
            m_endType = topType;
            if (m_info.endState == -2) m_info.endState = s.top();
            return true;
        }
        int32_t& slot = m_info.stateAt[target / 4];
        // The first arrival fixed the stack here, and later ones only have to agree with it by
        // class. A loop must therefore come back to its head with the stack it had on entry; one
        // that leaves an extra item behind is refused at this point.
        if (slot != kVMStateUnreached) {
            if (!s.SameClasses(slot)) {
                if (m_tryTargets.count(uint32_t(target)))
                    return Fail(error, target, "handler target is also reached with another stack");
                return Fail(error, target, "stack differs between paths that meet here");
            }
            return true;
        }
        // Stored before the offset is queued, since Run reads the stack for the step back from
        // this slot.
        slot = s.top();
        m_work.push_back(target);
        return true;
    }

    // A want of VMI_None takes nothing and succeeds, so an instruction that needs a real item has
    // to test the class beforehand. Otherwise the top item must be of the wanted class; its exact
    // type is not compared.
    bool Pop(Stack& s, VMItemClass want, size_t off, std::string& error)
    {
        if (want == VMI_None) return true;
        if (s.empty()) return Fail(error, off, "pops more than the code pushed");
        if (ClassOf(s.back()) != want) return Fail(error, off, "item on the stack is not of the kind the instruction names");
        s.pop_back();
        return true;
    }

    // Ids below 10000 name builtin variables, and ids from 100000 name slots, so 100003 is slot 3.
    // Ids in between are refused. Only a fixed global or local scope has a table of its own to
    // check against; in other cases the largest of the three counts is the limit, because the
    // owner may be known only at run time.
    bool CheckVarId(int32_t scope, bool scopeKnown, uint32_t id, size_t off, std::string& error)
    {
        if (id < 10000) {
            if (int64_t(id) >= m_t.builtinVarCount) return Fail(error, off, "builtin variable id outside its table");
            return true;
        }
        if (id < 100000) return Fail(error, off, "variable id is neither builtin nor a game variable");
        int64_t slot = int64_t(id) - 100000;
        int64_t limit = std::max({m_t.globalCount, m_t.instanceCount, m_t.localCount});
        if (scopeKnown && scope == VMS_Global) limit = m_t.globalCount;
        if (scopeKnown && scope == VMS_Local) limit = m_t.localCount;
        if (slot >= limit) return Fail(error, off, "variable slot outside its table");
        return true;
    }

    // The stack items a variable reference takes beneath it; the reference's ids checked.
    bool VarOperands(uint32_t w, uint32_t ref, Stack& s, size_t off, std::string& error, bool store)
    {
        bool scopeKnown = (ref & kVarRefImmScope) != 0;
        int32_t scope = VM_Imm(w) + ((ref & kVarRefInstance) ? 100000 : 0);
        // The scopes from VMS_Member, -9, down to VMS_Unset, -14, belong to the object runtime;
        // numbers below that name no scope.
        if (scopeKnown && scope <= VMS_Member) {
            if (!m_t.objectMode)
                return Fail(error, off, "object-runtime variable scope in a package without the object runtime");
            if (scope < VMS_Unset) return Fail(error, off, "unknown variable scope");
        }
        // What can read the call's Arguments object (slot 0 of its locals).
        // Reads of the argument scope alone do not: without the object they
        // read the call's own arguments, which its store would copy.
        const bool localScope = scope == VMS_Local || scope == VMS_LocalOrSelf || scope == VMS_LocalChain;
        if (!scopeKnown || (scope == VMS_Argument && store) || (localScope && (ref & kVarRefIdMask) == 100000))
            m_usesArguments = true;
        // For an argument scope, a nonzero value in bits 8-15 of the id, as in 0x0102, marks the
        // locals as used; the low byte alone does not.
        const bool outerArguments = scope == VMS_Argument && ((ref & kVarRefIdMask) >> 8 & 0xFF) != 0;
        if (!scopeKnown || localScope || outerArguments) m_usesLocals = true;
        // An argument scope's id counts scopes and an argument, an element
        // scope's key comes from the stack: neither names a variable.
        if (!(scopeKnown && (scope == VMS_Argument || scope == VMS_Element)) && !CheckVarId(scope, scopeKnown, ref & kVarRefIdMask, off, error))
            return false;
        // The pops follow the stack from the top: the array index, then the scope when it is not
        // in the instruction, then for member and element scopes the object, and last the key. A
        // reference with neither the index flag nor the scope flag set therefore takes two Raw4
        // items.
        if (!(ref & kVarRefNoIndex) && !Pop(s, VMI_Raw4, off, error)) return false;
        if (!scopeKnown && !Pop(s, VMI_Raw4, off, error)) return false;
        // The object (and the key beneath it) of member and element scopes.
        if (scopeKnown && (scope == VMS_Member || scope == VMS_Element) && !Pop(s, VMI_Value, off, error)) return false;
        if (scopeKnown && scope == VMS_Element && !Pop(s, VMI_Value, off, error)) return false;
        return true;
    }

    // A constant 32-bit push ending at off (the instruction before it), as
    // the try set-up code writes its targets: push.i or push.e, optionally
    // converted to a value. False when the instructions are not of that form
    // or a branch can enter between them.
    bool ConstantBefore(size_t end, size_t& begin, int32_t& value) const
    {
        // Bytecode cannot be decoded backwards, so this tries 4, 8 and 12 bytes back, 12 being the
        // longest instruction, and accepts a marked start whose own length ends exactly at the
        // given offset. It fails at offset 0, where nothing precedes.
        auto previous = [this](size_t at, size_t& start) {
            for (size_t back = 4; back <= 12 && back <= at; back += 4) {
                const size_t cand = at - back;
                if (m_isStart[cand / 4] && cand + VM_InstructionSize(Word(cand)) == at) {
                    start = cand;
                    return true;
                }
            }
            return false;
        };
        size_t at;
        if (!previous(end, at)) return false;
        uint32_t w = Word(at);
        if (VM_OpIndex(w) == VMO_Conv && VM_TypeByte(w) == (VMT_Var << 4 | VMT_Int32)) {
            // A path entering at the conversion would bring a number of its own, and the push
            // before it would no longer decide the value.
            if (m_isJumpTarget[at / 4] || m_tryTargets.count(uint32_t(at))) return false;
            if (!previous(at, at)) return false;
            w = Word(at);
        }
        const uint8_t op = VM_OpIndex(w);
        // These forms carry the number in the word, which reaches only to 32767; a larger target
        // needs the form with a 4-byte operand below.
        if (op == VMO_PushI || (op == VMO_Push && VM_Type1(w) == VMT_Int16)) {
            value = VM_Imm(w);
        } else if (op == VMO_Push && VM_Type1(w) == VMT_Int32 && VM_HasOperand(w)) {
            std::memcpy(&value, m_code + at + 4, 4);
        } else {
            return false;
        }
        begin = at;
        return true;
    }

    // "@@try_hook@@"(catch, finally) at off: both targets must be constants
    // of the code before the call, and each one that is not -1 is an
    // instruction start where a handler resumes with the exception as the
    // only item on the frame's stack.
    bool TryTargets(size_t off, std::string& error)
    {
        size_t begin = off;
        int32_t catchPc = 0, finallyPc = 0;
        // Reads backwards from the call: the nearest constant is the catch target, the one before
        // it the finally target, and begin moves back between the two reads. No branch may land on
        // the call or on the catch push, as such a path would skip a constant. The two can share
        // begin because ConstantBefore takes its end by value.
        if (m_isJumpTarget[off / 4] || !ConstantBefore(off, begin, catchPc) || m_isJumpTarget[begin / 4] ||
            !ConstantBefore(begin, begin, finallyPc))
            return Fail(error, off, "try set-up whose targets are not constants");
        Stack entry(m_pool, -1);
        entry.push_back(VMT_Var);
        for (int32_t target : {catchPc, finallyPc}) {
            if (target == -1) continue;
            if (target < 0 || size_t(target) >= m_size || target % 4 != 0 || !m_isStart[size_t(target) / 4])
                return Fail(error, off, "try target is not an instruction of this unit");
            // Entered before Reach is called, so that a clash with a stack already recorded there
            // is reported as one about a handler.
            m_tryTargets.insert(uint32_t(target));
            if (!Reach(size_t(target), entry, off, error)) return false;
        }
        return true;
    }

    // The operand bit alone is not enough: types 8 to 15 have no operand bytes, and Step would
    // then use the 0 left in opnd as if it were an id.
    bool NeedOperand(uint32_t w, size_t want, size_t off, std::string& error)
    {
        if (!VM_HasOperand(w) || size_t(g_VMOperandSizes[VM_Type1(w)]) < want)
            return Fail(error, off, "instruction lacks its operand");
        return true;
    }

    // Builtins count from 0, scripts from 100000 and extension functions from 500000, each checked
    // against its own table: 100002 is script 2 and needs a scriptCount of at least 3. The id
    // 499999 passes whatever the table sizes.
    bool CheckFunction(int32_t id, size_t off, std::string& error)
    {
        if (id >= 0 && id < m_t.builtinFuncCount) return true;
        if (id == 499999) return true;
        // 500000 is extension function 0.
        if (id >= 100000 && id < 500000 && id - 100000 < m_t.scriptCount) return true;
        if (id >= 500000 && int64_t(id) - 500000 < m_t.extensionFuncCount) return true;
        return Fail(error, off, "function id outside the builtin, script and extension tables");
    }

    // Applies one instruction to s, a copy of the stack recorded for off. A break from the switch
    // leads to the Reach at the bottom, which continues with the next instruction; returning true
    // ends the path there, as for exit. Branching instructions call Reach for their target
    // themselves, so what is popped or pushed before that call decides which stack the target
    // sees.
    bool Step(size_t off, Stack& s, std::string& error)
    {
        const uint32_t w = Word(off);
        const size_t next = off + VM_InstructionSize(w);
        const uint8_t op = VM_OpIndex(w);
        const uint8_t t1 = VM_Type1(w), t2 = VM_Type2(w);
        const uint8_t mode = VM_ModeByte(w);
        uint32_t opnd = 0;
        // Four bytes are enough even for 8-byte operands, since only ids and variable references
        // are examined and numeric constants need no check.
        if (VM_HasOperand(w) && g_VMOperandSizes[t1] >= 4) std::memcpy(&opnd, m_code + off + 4, 4);
        const VMItemClass c1 = VM_TypeClass(t1), c2 = VM_TypeClass(t2);

        switch (op) {
        case VMO_Push:
            switch (t1) {
            case VMT_Double:
            case VMT_Float:
            case VMT_Int32:
            case VMT_Int64:
            case VMT_Bool:
                if (!NeedOperand(w, size_t(g_VMOperandSizes[t1]), off, error)) return false;
                s.push_back(t1);
                break;
            case VMT_Var:
                if (!NeedOperand(w, 4, off, error)) return false;
                if (!VarOperands(w, opnd, s, off, error, false)) return false;
                s.push_back(VMT_Var);
                break;
            case VMT_String:
                if (!NeedOperand(w, 4, off, error)) return false;
                if (opnd >= m_t.stringCount) return Fail(error, off, "string id outside the string list");
                s.push_back(VMT_String);
                break;
            case VMT_DebugString:
                if (!NeedOperand(w, 4, off, error)) return false;
                if (opnd >= m_t.debugStringCount) return Fail(error, off, "debugger string id outside its table");
                s.push_back(VMT_String);
                break;
            case VMT_Int16: s.push_back(VMT_Int32); break;
            default: break;
            }
            break;
        case VMO_PushLocal:
        case VMO_PushGlobal:
        case VMO_PushBuiltin: {
            if (!NeedOperand(w, 4, off, error)) return false;
            if (op == VMO_PushLocal && (opnd & kVarRefIdMask) == 100000) m_usesArguments = true;
            if (op == VMO_PushLocal) m_usesLocals = true;
            if (op == VMO_PushBuiltin) {
                if (int64_t(opnd & kVarRefIdMask) >= m_t.builtinVarCount)
                    return Fail(error, off, "builtin variable id outside its table");
            } else {
                // The local form masks the flag bits off its id, while the global form takes the
                // whole operand, so a flag set there counts as part of the slot number.
                int64_t slot = op == VMO_PushGlobal ? int64_t(opnd) - 100000 : int64_t(opnd & kVarRefIdMask) - 100000;
                int64_t limit = op == VMO_PushGlobal ? m_t.globalCount : m_t.localCount;
                if (slot < 0 || slot >= limit) return Fail(error, off, "variable slot outside its table");
            }
            s.push_back(VMT_Var);
            break;
        }
        case VMO_PushI: s.push_back(VMT_Int32); break;
        case VMO_Pop: {
            if (t1 == VMT_Int16) {
                // The move form: the top item goes beneath the next items
                // that make up exactly the stretch the low byte counts in
                // 4-byte words.
                if (c2 == VMI_None) return Fail(error, off, "move of a type that has no stack item");
                if (mode != 0) return Fail(error, off, "move form with a stack adjustment");
                // With 5 in the low byte, a value (4 words) and then an int32 (1 word) beneath the
                // top item make an exact fit, and the top item goes under both. Two values would
                // make 8 and are refused. The byte is signed, so 128 and above come out negative
                // and are refused too.
                const int32_t words = int8_t(w & 0xFF);
                if (words <= 0) return Fail(error, off, "move form beneath no items");
                if (s.empty() || ClassOf(s.back()) != c2)
                    return Fail(error, off, "item on the stack is not of the kind the instruction names");
                const uint8_t moved = s.back();
                s.pop_back();
                std::vector<uint8_t> beneath;
                int32_t acc = 0;
                while (acc < words && !s.empty()) {
                    const int32_t k = VM_ClassWords(ClassOf(s.back()));
                    if (k == 0) return Fail(error, off, "move form across a with-statement");
                    beneath.push_back(s.back());
                    acc += k;
                    s.pop_back();
                }
                if (acc != words) return Fail(error, off, "move form does not end on an item boundary");
                s.push_back(moved);
                // beneath was collected top first, so pushing from its end restores the original
                // order above the moved item.
                for (size_t i = beneath.size(); i-- > 0;) s.push_back(beneath[i]);
                break;
            }
            if (t1 != VMT_Int32 && t1 != VMT_Var)
                return Fail(error, off, "store form not supported (malformed or object-runtime move)");
            if (!NeedOperand(w, 4, off, error)) return false;
            if (t1 == VMT_Var && (t2 == VMT_Delete || t2 == VMT_Declare)) {
                // delete pushes its answer in place of the operands; a
                // declaration takes only the reference's operands.
                if (!m_t.objectMode) return Fail(error, off, "object-runtime delete or declaration");
                if (!VarOperands(w, opnd, s, off, error, true)) return false;
                if (t2 == VMT_Delete) s.push_back(VMT_Var);
                break;
            }
            if (c2 == VMI_None) return Fail(error, off, "store of a type that cannot be stored");
            // The first type decides the order on the stack. With int32 the stored item is on top
            // and the reference's operands lie beneath it; with a value the operands come first
            // and the stored item is under them, hence the second pop after VarOperands.
            if (t1 == VMT_Int32 && !Pop(s, c2, off, error)) return false;
            if (!VarOperands(w, opnd, s, off, error, true)) return false;
            if (t1 == VMT_Var && !Pop(s, c2, off, error)) return false;
            break;
        }
        case VMO_Dup: {
            if (c1 == VMI_None) break;
            const uint32_t sz = VM_ClassSize(c1);
            // Bit 15 (the top bit of the mode byte) asks for a deep copy; any
            // other mode bit is the swap form.
            if (!(w & 0x8000) && mode != 0) {
                if (t1 != VMT_Var) return Fail(error, off, "swap form of dup on a type other than values");
                // The low byte holds two counts of values: 0x21 exchanges two with the one
                // beneath, so three values must be on top.
                uint32_t moved = (w >> 4) & 0xF, under = w & 0xF;
                if (s.size() < moved + under) return Fail(error, off, "pops more than the code pushed");
                for (uint8_t t : s.Top(moved + under))
                    if (ClassOf(t) != VMI_Value) return Fail(error, off, "swap form of dup over items that are not values");
                break;  // values exchange places: the kinds stay
            }
            // Counts from zero: 0 copies the top item, 1 the top two.
            const uint32_t n = uint32_t(w) & 0x7FFF;
            const bool deep = (w & 0x8000) != 0;
            if (n + 1 > kMaxDupItems) return Fail(error, off, "dup of more items than the interpreter allows");
            const uint64_t span = uint64_t(n + 1) * sz;
            // The items that make up the top span bytes (top first).
            std::vector<uint8_t> items;
            uint64_t acc = 0;
            for (uint8_t t : s.Top(n + 1)) {
                if (acc >= span) break;
                items.push_back(t);
                acc += VM_ClassSize(ClassOf(t));
            }
            // Equal bytes do not prove equal items. Two int32 need 16 bytes, which a single value
            // on top also covers; the class comparison that follows is what refuses that.
            if (acc != span) return Fail(error, off, "dup does not cover whole items on the stack");
            for (uint8_t t : items)
                if (ClassOf(t) != c1) return Fail(error, off, "dup over items of another kind");
            // The deep form adds one item, the others repeat the whole group in its order. With n
            // = 2 the deep form copies the third item from the top, the plain form all three.
            if (deep) {
                s.push_back(items.back());  // the item n deep
            } else {
                for (size_t i = items.size(); i-- > 0;) s.push_back(items[i]);
            }
            break;
        }
        case VMO_Conv:
            if (mode & 0x03) {
                if (!m_t.objectMode)
                    return Fail(error, off, "object-runtime conversion in a package without the object runtime");
                if (c1 == VMI_None || !Pop(s, c1, off, error)) return Fail(error, off, "conversion of no item");
                // With both low mode bits set the bool wins.
                s.push_back((mode & 0x01) ? VMT_Bool : VMT_Var);
                break;
            }
            if (c1 == VMI_None || c2 == VMI_None) return Fail(error, off, "conversion between unknown types");
            if (!Pop(s, c1, off, error)) return false;
            s.push_back(t2);
            break;
        case VMO_Mul:
        case VMO_Div:
        case VMO_Rem:
        case VMO_Mod:
        case VMO_Add:
        case VMO_Sub:
        case VMO_And:
        case VMO_Or:
        case VMO_Xor:
        case VMO_Shl:
        case VMO_Shr: {
            // Both sides look at the same four bits, the low half of the mode byte. They differ
            // only for rem, for which those bits do not select the object form.
            bool objectMode = (op == VMO_And || op == VMO_Or || op == VMO_Xor || op == VMO_Shl || op == VMO_Shr)
                                  ? (w & 0x0F00) != 0
                                  : (mode & 0x0F) != 0 && op != VMO_Rem;
            if (objectMode && !m_t.objectMode)
                return Fail(error, off, "object-runtime arithmetic in a package without the object runtime");
            if (objectMode) {
                if (c1 == VMI_None || c2 == VMI_None) return Fail(error, off, "operator on unknown types");
                if (!Pop(s, c1, off, error) || !Pop(s, c2, off, error)) return false;
                s.push_back(VMT_Var);
                break;
            }
            if (!Pop(s, c1, off, error) || !Pop(s, c2, off, error)) return false;
            if (t1 == VMT_Var || t2 == VMT_Var) {
                s.push_back(VMT_Var);
            } else {
                // The first type is the top item and thus the right operand, so the two are passed
                // in reverse. The decision rests on the types the instruction names, not on the
                // exact types recorded on the stack.
                int r = VM_BinaryResultType(op, t2, t1);
                if (r < 0) return true;  // always an execution error: nothing follows
                s.push_back(uint8_t(r));
            }
            break;
        }
        case VMO_Neg:
        case VMO_Not:
            if ((mode & 0x0F) && !m_t.objectMode)
                return Fail(error, off, "object-runtime operation in a package without the object runtime");
            if (mode & 0x0F) {
                if ((mode & 0x0F) > 2 || c1 == VMI_None) return Fail(error, off, "unknown object-runtime unary form");
                if (!Pop(s, c1, off, error)) return false;
                // Form 1 of not answers with a bool; form 2, and both forms of neg, leave a value.
                s.push_back(op == VMO_Not && (mode & 0x0F) == 1 ? VMT_Bool : VMT_Var);
                break;
            }
            if (t1 == VMT_String) {
                if (!Pop(s, c1, off, error)) return false;
                return true;  // always an error
            }
            if (c1 != VMI_None) {
                if (!Pop(s, c1, off, error)) return false;
                s.push_back(t1);
            }
            break;
        case VMO_Set:
            if (mode >= 7 && mode <= 15 && !m_t.objectMode)
                return Fail(error, off, "object-runtime comparison in a package without the object runtime");
            if (mode >= 7 && mode <= 15 && (c1 == VMI_None || c2 == VMI_None))
                return Fail(error, off, "comparison of unknown types");
            if (!Pop(s, c1, off, error) || !Pop(s, c2, off, error)) return false;
            // A bool is of class Raw4, the class that bt and bf pop.
            s.push_back(VMT_Bool);
            break;
        // Returning here leaves the target as the only successor. The instruction that follows
        // gets a stack only if another path leads to it.
        case VMO_B: return Reach(off + 4 * int64_t(VM_BranchOffset(w)), s, off, error);
        case VMO_BT:
        case VMO_BF:
            // The condition is popped before either successor is recorded, so the target and the
            // next instruction see the same stack.
            if (!Pop(s, VMI_Raw4, off, error)) return false;
            if (!Reach(off + 4 * int64_t(VM_BranchOffset(w)), s, off, error)) return false;
            break;
        case VMO_Call: {
            if (t1 == VMT_Var && m_t.objectMode) {
                // callv: the function value on top, this beneath, then the arguments.
                const int argc = VM_Imm(w);
                if (argc < 0) return Fail(error, off, "negative argument count");
                // Two more than the arguments, for the function and this: a call with 3 arguments
                // takes five values.
                for (int i = 0; i < argc + 2; ++i)
                    if (!Pop(s, VMI_Value, off, error)) return false;
                s.push_back(VMT_Var);
                break;
            }
            if (t1 != VMT_Int32) return Fail(error, off, "call of a function value needs the object runtime");
            if (!NeedOperand(w, 4, off, error)) return false;
            if (!CheckFunction(int32_t(opnd), off, error)) return false;
            int argc = VM_Imm(w);
            if (argc < 0) return Fail(error, off, "negative argument count");
            // A negative id in the tables switches the comparison off, for this function and for
            // the try hook below.
            if (m_t.objectMode && m_t.scriptRefId >= 0 && int32_t(opnd) == m_t.scriptRefId) m_usesArguments = true;
            if (m_t.objectMode && m_t.tryHookId >= 0 && int32_t(opnd) == m_t.tryHookId) {
                if (argc != 2) return Fail(error, off, "try set-up without its two targets");
                // Only the handlers' entry stacks are recorded here. The ordinary path goes on
                // below and pops the two targets like the arguments of any other call.
                if (!TryTargets(off, error)) return false;
            }
            for (int i = 0; i < argc; ++i)
                if (!Pop(s, VMI_Value, off, error)) return false;
            s.push_back(VMT_Var);
            break;
        }
        case VMO_PushEnv:
            if ((w & kPushEnvObjectBit) && !m_t.objectMode) return Fail(error, off, "object-runtime with-statement");
            if (!Pop(s, (w & kPushEnvObjectBit) ? VMI_Value : VMI_Raw4, off, error)) return false;
            // The record is pushed before the branch is followed, so the body and the branch
            // target both start with it on the stack, and the target has to be a popenv or lead to
            // one.
            s.push_back(kWithItem);
            if (!Reach(off + 4 * int64_t(VM_BranchOffset(w)), s, off, error)) return false;
            break;
        case VMO_PopEnv:
            if (s.empty() || s.back() != kWithItem) return Fail(error, off, "popenv without its with-statement");
            // The branch back is recorded while the with record is still on the stack, as another
            // round of the body needs it; only the path that leaves has it removed. The break form
            // leaves at once and has no branch back. Popping first would give the body a stack
            // different from the one pushenv recorded.
            if (VM_TypeByte(w) != kPopEnvBreakType &&
                !Reach(off + 4 * int64_t(VM_BranchOffset(w)), s, off, error))
                return false;
            s.pop_back();
            break;
        case VMO_Ret: {
            if (t1 != VMT_Int16 && c1 == VMI_None) return Fail(error, off, "return of an unknown type");
            // Only the top item has to match the named type. Items beneath it are no obstacle, so
            // code may return from within an expression or a with-statement.
            if (t1 != VMT_Int16 && (s.empty() || ClassOf(s.back()) != c1))
                return Fail(error, off, "returned item is not of the kind the instruction names");
            return true;
        }
        case VMO_Exit: return true;
        case VMO_PopZ:
        case VMO_Break:
            // Only the full byte 0xFF is a break; other bytes with these two operation indices are
            // handled as popz below.
            if (VM_OpByte(w) == VMByte::Break) {
                int code = VM_Imm(w);
                if (code == kBreakArrayCheck) {
                    // The index is looked at but stays on the stack for the instruction that uses
                    // it.
                    if (s.empty() || ClassOf(s.back()) != VMI_Raw4) return Fail(error, off, "index check without an index");
                } else if (code == kBreakPoint) {
                    return Fail(error, off, "breakpoint in package code");
                }
                break;
            }
            // A type without a stack item makes popz take nothing.
            if (c1 != VMI_None && !Pop(s, c1, off, error)) return false;
            break;
        }
        // The ordinary way on. After the last instruction next equals the code size, and Reach
        // treats that as the end of the unit.
        return Reach(next, s, off, error);
    }

    const uint8_t* m_code;
    size_t m_size;
    const VMVerifyTables& m_t;
    VMVerifyInfo& m_info;
    NodePool m_pool;
    std::vector<uint8_t> m_isStart;
    std::vector<uint8_t> m_isJumpTarget;   // a branch or with-statement names it
    // Byte offsets. A set, because several try set-ups may name the same handler.
    std::set<uint32_t> m_tryTargets;
    bool m_usesArguments = false;
    bool m_usesLocals = false;
    std::vector<size_t> m_work;
    uint32_t m_max = 0;
    // False until a path first arrives at the end; m_endTop and m_endType describe a real end
    // state only after that.
    bool m_endSeen = false;
    VMItemClass m_endTop = VMI_None;
    int m_endType = -1;
};

}  // namespace

// The list is filled at the end of a successful run, so ask only with an info that VM_Verify
// accepted. Negative offsets are turned away before the cast would make them large positive ones.
bool VM_IsTryTarget(const VMVerifyInfo& info, int32_t pc)
{
    return pc >= 0 && std::binary_search(info.tryTargets.begin(), info.tryTargets.end(), uint32_t(pc));
}

// Use info only when this returns true: after a failure it holds whatever had been gathered so
// far. error is written only on failure. Empty code is accepted without looking at start.
bool VM_Verify(const uint8_t* code, size_t size, uint32_t start, const VMVerifyTables& tables, VMVerifyInfo& info,
               std::string& error)
{
    Verifier v(code, size, tables, info);
    return v.Run(start, info, error);
}
