// A bytecode assembler for people who write packages by hand and for tests,
// and the source form of the disassembler that it reads back.
//
// Source text, one instruction per line; ';' starts a comment:
//
//   loop:                      a label
//       push.i.e  5            the short integer push (immediate)
//       push.d    2.5          push with an operand: literal by type
//       push.s    "text"       a string (interned into the string list) or #n
//       push.v    self.100001  a variable: scope.id, "[]" = index from the stack,
//                              "!" at the end = clear the configurable flag;
//                              scopes: self other all noone global local,
//                              member element scope chain arg unset (object
//                              mode), a number, inst:<id> or stack
//       push.i    @label       a label's byte offset (try statements' targets)
//       pop.v.del member.100002  the delete form; pop.v.dcl the declare form
//       pop.v.i   global.100002
//       add.i.d                arithmetic; an optional number gives the low 16 bits
//       set.d.d   eq           lt le eq ne ge gt, or a number; object mode:
//                              olt ogt ole oge in oeq one seq sne
//       dup.v     1
//       bf        done         branches take a label or a signed word offset
//       call.i    name 2       function id or declared name, argument count
//       call.v    1            call of a function value
//       pushenv   end          "pushenv obj end" sets the object-mode bit
//       popenv    body         or "popenv break"
//       ret.v / exit.i / popz.v / break -1
//       .word 0x840f0005       raw words
//       .func name 123         declare a function name
//       .var  name 100003      declare a variable name
//
// Lines of the bytecode listing ("00000000 : 05000f84   push.i.e  5") are
// accepted too: their bytes are taken as they stand after checking that the
// mnemonic column agrees with them, so a listing assembles to its own bytes.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

struct VMAsmUnit {
    std::vector<uint8_t> code;
    std::vector<std::string> strings;               // the string list push.s indexes
    std::map<std::string, int32_t> functions;       // declared function names
    std::map<std::string, int32_t> variables;       // declared variable names
};

// Assembles text into unit.code (appending), interning push.s strings into
// unit.strings. False with "line N: reason" in error on the first fault.
bool VM_Assemble(std::string_view text, VMAsmUnit& unit, std::string& error);

// The source form of a code block: labels for branch targets, one instruction
// a line, ".word" for anything the instruction forms cannot express. Strings
// print as text when their index is the first with that text, else as #n.
// VM_Assemble of the result gives back the same bytes.
std::string VM_DisassembleSource(const uint8_t* code, size_t size, const std::vector<std::string>* strings);

// A small builder for tests: words with labels resolved at Finish().
class VMCodeBuilder {
public:
    VMCodeBuilder& Word(uint32_t w);
    VMCodeBuilder& Op(uint8_t opByte, uint8_t t1 = 0, uint8_t t2 = 0, uint16_t low16 = 0);
    VMCodeBuilder& PushD(double v);
    VMCodeBuilder& PushF(float v);
    VMCodeBuilder& PushI32(int32_t v);                     // push.i with an operand
    VMCodeBuilder& PushE(int16_t v);                       // push.i.e (short form)
    VMCodeBuilder& PushL(int64_t v);
    VMCodeBuilder& PushB(bool v);
    VMCodeBuilder& PushS(uint32_t stringIndex);
    VMCodeBuilder& PushVar(uint8_t opByte, int16_t imm, uint32_t ref);
    VMCodeBuilder& PopVar(uint8_t t1, uint8_t t2, int16_t imm, uint32_t ref);
    VMCodeBuilder& Binary(uint8_t opByte, uint8_t t1, uint8_t t2, uint16_t low16 = 0);
    VMCodeBuilder& Set(int compare, uint8_t t1, uint8_t t2);
    VMCodeBuilder& Conv(uint8_t from, uint8_t to);
    VMCodeBuilder& Call(int32_t id, int16_t argc);
    VMCodeBuilder& Label(const std::string& name);
    VMCodeBuilder& Branch(uint8_t opByte, const std::string& label);
    VMCodeBuilder& Ret(uint8_t type);
    VMCodeBuilder& Exit();
    VMCodeBuilder& PopZ(uint8_t type);
    VMCodeBuilder& Dup(uint8_t type, uint16_t low16);
    // The code with every branch resolved; an unknown label throws std::runtime_error.
    std::vector<uint8_t> Finish() const;
    size_t Offset() const { return m_code.size(); }

private:
    std::vector<uint8_t> m_code;
    std::map<std::string, size_t> m_labels;
    std::vector<std::pair<size_t, std::string>> m_fixups;
};
