/*
 * Turns bytecode into text, one line per instruction. VM_DisassembleCode walks a block by feeding
 * the offset each call returns into the next; VM_DisassembleInstruction prints one line, which
 * VM_FormatInstruction decodes and appends to a string. Names for strings, builtins and variables
 * come through the function pointers in g_VMNames, so whoever holds the package sets those before
 * listing; a lookup that answers null makes the number appear instead.
 */
#include "core/BytecodeListing.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/Bytecode.h"
#include "core/Code_Function.h"
#include "core/Code_Variable.h"
#include "core/Console.h"

VMNameSource g_VMNames;

namespace {

void Append(std::string& s, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Text beyond 511 characters is cut, since vsnprintf returns the full length even when the buffer
// is too short. A formatting error appends nothing.
void Append(std::string& s, const char* fmt, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    s.append(buf, size_t(n) < sizeof buf ? size_t(n) : sizeof buf - 1);
}

// Columns count from lineStart because the string may already hold earlier lines. Text past the
// column is left as it is.
void PadTo(std::string& s, size_t lineStart, size_t column)
{
    while (s.size() - lineStart < column) s.push_back(' ');
}

// Copying the bytes means the address need not be aligned.
uint32_t Read32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

size_t VM_FormatInstruction(const char* codeName, const uint8_t* code, size_t size, size_t offset,
                            std::string& line)
{
    const size_t start = line.size();
    Append(line, "%08x : ", unsigned(offset));
    // The first test must come first: size - offset is unsigned and would wrap for an offset past
    // the end.
    if (offset >= size || size - offset < 4) {
        for (size_t i = offset; i < size; ++i) Append(line, "%02x", code[i]);
        PadTo(line, start, 36);
        line += "<truncated>\n";
        return size;
    }
    const uint32_t w = Read32(code + offset);
    const uint32_t len = VM_InstructionSize(w);
    const bool cut = len > size - offset;
    const size_t shown = cut ? size - offset : len;
    for (size_t i = 0; i < shown; ++i) Append(line, "%02x", code[offset + i]);
    // Offset and separator take 11 characters and the longest instruction, 12 bytes, another 24,
    // so column 36 leaves a gap.
    PadTo(line, start, 36);

    const uint8_t op = VM_OpByte(w);
    const char* name = VM_OpcodeName(op);
    line += name;
    size_t column = 36 + std::strlen(name);
    if (VM_IsOneTypeForm(op)) {
        line += VM_TypeSuffix(VM_Type1(w));
        column += 2;
    } else if (VM_IsTwoTypeForm(op)) {
        line += VM_TypeSuffix(VM_Type1(w));
        line += VM_TypeSuffix(VM_Type2(w));
        column += 4;
    }
    for (; column < 46; ++column) line.push_back(' ');

    // Leaves before the operand is decoded, because its bytes are not all inside the block.
    if (cut) {
        line += "<truncated>\n";
        return size;
    }
    const uint8_t* operand = code + offset + 4;
    const uint8_t t1 = VM_Type1(w);
    // Type 15 has no operand bytes but shows its immediate. Branch forms are kept out because
    // those bits belong to their offset.
    if (VM_HasOperand(w) || (!VM_IsBranchForm(op) && t1 == VMT_Int16)) {
        switch (t1) {
        case VMT_Double: {
            double d;
            std::memcpy(&d, operand, 8);
            Append(line, "%f", d);
            break;
        }
        case VMT_Float: {
            float f;
            std::memcpy(&f, operand, 4);
            Append(line, "%f", double(f));
            break;
        }
        case VMT_Int32: {
            const int32_t v = int32_t(Read32(operand));
            const char* builtin = nullptr;
            // Ids from 100000 are not builtins and print as numbers.
            if (op == VMByte::Call && v <= 99999) builtin = g_VMNames.builtinName(v);
            if (builtin) Append(line, "%s", builtin);
            else Append(line, "%d", v);
            break;
        }
        case VMT_Int16: Append(line, "%d", int(VM_Imm(w))); break;
        case VMT_Int64: {
            int64_t v;
            std::memcpy(&v, operand, 8);
            Append(line, "%lld", (long long)v);
            break;
        }
        case VMT_Bool: line += Read32(operand) == 1 ? "true" : "false"; break;
        case VMT_Var: {
            const uint32_t ref = Read32(operand);
            if (ref & kVarRefImmScope) {
                // An instance id is stored less 100000 to fit the 16-bit immediate: 5 with the
                // flag means 100005.
                int32_t scope = VM_Imm(w) + ((ref & kVarRefInstance) ? 100000 : 0);
                int32_t id = int32_t(ref & kVarRefIdMask);
                const char* vn = g_VMNames.variableName(codeName, scope, id);
                if (vn) Append(line, "$%s$", vn);
                else Append(line, "$%d$", id);
            } else {
                line += "$unknown$";
            }
            break;
        }
        case VMT_String:
        case VMT_DebugString: {
            const uint32_t index = Read32(operand);
            auto lookup = t1 == VMT_String ? g_VMNames.packageString : g_VMNames.debugString;
            const char* text = lookup(index);
            // The limit of 400 characters keeps the closing quote within Append's buffer.
            if (text) Append(line, "\"%.400s\"", text);
            else Append(line, "<string %u>", index);
            break;
        }
        default: break;
        }
    } else if (VM_IsBranchForm(op)) {
        // The offset counts words from the branch itself: -2 at 0x40 gives 0x38.
        const int64_t target = int64_t(offset) + 4 * int64_t(VM_BranchOffset(w));
        Append(line, "0x%08x", unsigned(uint32_t(target)));
    }
    line += "\n";
    return offset + len;
}

size_t VM_DisassembleInstruction(const char* codeName, const uint8_t* code, size_t size, size_t offset,
                                 tagIConsole* console)
{
    std::string line;
    size_t next = VM_FormatInstruction(codeName, code, size, offset, line);
    // The line is passed as an argument, not as the format, because listed strings can contain
    // percent signs. A null console still advances the offset.
    if (console) console->Output("%s", line.c_str());
    return next;
}

void VM_DisassembleCode(const char* codeName, const uint8_t* code, size_t size, tagIConsole* console)
{
    size_t offset = 0;
    while (offset < size) offset = VM_DisassembleInstruction(codeName, code, size, offset, console);
}
