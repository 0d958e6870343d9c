// The verifier refuses bytecode that could make the interpreter leave its
// unit, its tables or its stack, and accepts ordinary compiled shapes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/Bytecode.h"
#include "BytecodeAsm.h"
#include "core/BytecodeVerify.h"

namespace {

// The limits are small so that the cases can sit on either side of each one. With globalCount 4,
// global.100003 is accepted and global.100004 refused; with scriptCount 3, call.i 100002 passes
// and call.i 100003 does not; with localCount 2, local.100001 is the last slot. Changing a number
// here moves the edge that the case strings were written for.
VMVerifyTables Tables()
{
    VMVerifyTables t;
    t.stringCount = 2;
    t.builtinVarCount = 20;
    t.builtinFuncCount = 50;
    t.scriptCount = 3;
    t.extensionFuncCount = 2;
    t.globalCount = 4;
    t.instanceCount = 6;
    t.localCount = 2;
    return t;
}

// The error is a piece of the expected message, not the whole of it, so a case names the reason
// for the refusal without fixing the offset or the wording around it.
struct VerifyCase {
    const char* source;
    const char* error;  // null: accepted
};

// Assembles the source and verifies it from offset 0 against Tables(). A source that does not
// assemble fails the test by itself and prints its text, so a typing error in a case is not
// mistaken for a refusal by the verifier.
bool Verify(const std::string& source, std::string& err, VMVerifyInfo* infoOut = nullptr)
{
    VMAsmUnit unit;
    // Two strings to match stringCount in Tables(): ids 0 and 1 exist, which makes the #2 of the
    // refused case the first id outside.
    unit.strings = {"a", "b"};
    std::string asmErr;
    EXPECT_TRUE(VM_Assemble(source, unit, asmErr)) << asmErr << "\n" << source;
    VMVerifyInfo info;
    bool ok = VM_Verify(unit.code.data(), unit.code.size(), 0, Tables(), info, err);
    // Copied on refusal as well, before the caller has looked at the result, so the info means
    // something only when true was returned.
    if (infoOut) *infoOut = info;
    return ok;
}

TEST(Verifier, Cases)
{
    // For the joins, follow the stack along both ways in: in "push.i.e 1, bt x, push.i.e 2, x:"
    // the branch arrives at x with nothing left, since bt took the 1, while the fall-through
    // arrives with the 2. The accepted case with yes and join pushes one integer on each way, so
    // the two agree.
    const VerifyCase cases[] = {
        // Accepted shapes.
        {"push.i.e 1\nconv.i.v\npop.v.v local.100001", nullptr},
        {"push.d 1\npush.i.e 2\nadd.i.d\npopz.d", nullptr},
        {"push.s \"a\"\npush.s \"b\"\nadd.s.s\npopz.s", nullptr},
        {"top:\npush.l.v local.100000\npush.i.e 10\nconv.i.v\nset.v.v lt\nbf end\nb top\nend:", nullptr},
        {"push.i.e 1\nbt yes\npush.i.e 2\nb join\nyes:\npush.i.e 3\njoin:\npopz.i", nullptr},
        {"push.v self.3\npush.v global.100003\ncall.i 12 2\npopz.v", nullptr},
        {"push.v self.5\ncall.i 100002 1\ncall.i 500001 0\ncall.i 499999 0\npopz.v\npopz.v", nullptr},
        {"call.i 500000 0\npopz.v", nullptr},  // extension function 0
        {"push.i.e 3\npush.i.e -1\npush.i.e 0\npop.v.i stack.100001[]", nullptr},
        {"push.i.e 7\nbreak -1\npopz.i", nullptr},
        {"push.v self.100000\ndup.v 0\npopz.v\npopz.v", nullptr},
        {"push.v self.100000\npush.v self.100001\ndup.v 1\ndup.v 0x8001\npopz.v\npopz.v\npopz.v\npopz.v\npopz.v",
         nullptr},
        {"push.i.e -1\npushenv end\nbody:\npush.v self.100000\npopz.v\nend:\npopenv body", nullptr},
        {"push.i.e -1\npushenv end\nbody:\npopenv break\nb out\nend:\npopenv body\nout:", nullptr},
        {"push.v self.100000\nret.v", nullptr},
        {"exit.i", nullptr},
        {"push.s \"a\"\npush.i.e 3\nmul.i.s\npopz.v", nullptr},  // always an execution error: nothing after it counts
        {"", nullptr},
        // Branches and operands outside the unit.
        {"b 2", "branch target"},
        {"b -1", "branch target"},
        {"push.d 1\nb -2", "branch target"},          // into the middle of an operand
        {".word 0xc0000000 0", "operand runs past"},
        {".word 0xc0020000", "operand runs past"},
        // Ids outside their tables.
        {"push.s #2\npopz.s", "string id"},
        {"push.ds #0\npopz.s", "debugger string"},
        {"push.v self.20", "builtin variable id"},
        {"push.v self.5000\npopz.v", "builtin variable id"},
        {"push.v self.50000", "neither builtin"},
        {"push.v self.100006", "slot outside"},
        {"push.v global.100004", "slot outside"},
        {"push.v local.100002", "slot outside"},
        {"push.l.v local.100002", "slot outside"},
        {"push.g.v global.100004", "slot outside"},
        {"push.b.v global.20", "builtin variable id"},
        {"call.i 50 0", "function id"},
        {"call.i 100003 0", "function id"},
        {"call.i 600000 0", "function id"},
        {"call.i 500002 0", "function id"},
        {"call.i 499998 0", "function id"},  // a script number past the scripts
        {"call.i -1 0", "function id"},
        // Stack discipline.
        {"popz.v", "pops more"},
        {"add.i.i", "pops more"},
        {"push.i.e 1\npopz.v", "not of the kind"},
        {"push.i.e 1\npopz.s", "not of the kind"},
        {"push.s \"a\"\npopz.i", "not of the kind"},
        {"push.v self.100000\npopz.d", "not of the kind"},
        {"push.i.e 1\nbt x\npush.i.e 2\nx:\npopz.i", "differs"},
        {"l:\npush.i.e 1\nb l", "differs"},
        {"push.v self.100000\ncall.i 12 2", "pops more"},
        {"push.i.e 1\ndup.v 0", "whole items"},
        {"push.s \"a\"\ndup.i 1", "whole items"},
        {"push.s \"a\"\ndup.i 0", "another kind"},
        {"push.v self.100000\ndup.v 0x0111", "pops more"},
        {"push.i.e 1\nret.v", "returned item"},
        {"popenv break", "popenv without"},
        {"push.i.e -1\npushenv end\nend:", "ends inside"},
        {"push.i.e -1\npushenv e\ne:\npopz.i\npopenv e", "not of the kind"},
        // Forms this interpreter does not run.
        {".word 0x80050000", "lacks its operand"},            // pushv
        {".word 0x45850000 0xa0000001", "object-runtime delete"},  // the delete form, outside object mode
        {"break 0", "breakpoint"},
        {"call.v 0", "function value"},
        {"add.v.v 0x100", "object-runtime"},
        {"push.v -9.100000", "object-runtime"},
        {"pop.e.v 0x0102", "move form with a stack adjustment"},
        // The size of the block.
        {".word 0x840f0001\n", nullptr},
    };
    // Each case gets its own error string, so a message left by an earlier refusal cannot satisfy
    // the search below.
    for (const VerifyCase& c : cases) {
        std::string err;
        bool ok = Verify(c.source, err);
        if (!c.error) {
            EXPECT_TRUE(ok) << c.source << " -> " << err;
        } else {
            EXPECT_FALSE(ok) << c.source;
            EXPECT_NE(err.find(c.error), std::string::npos) << c.source << " -> " << err;
            // A reverse search that starts at position 0 can match only there, so this demands the
            // offset at the very front of the message, not somewhere within it.
            EXPECT_EQ(err.rfind("offset 0x", 0), 0u) << err;
        }
    }
}

TEST(Verifier, RaggedSizeAndStartOffset)
{
    // The first four bytes make one whole word, read from the low byte up as 0x840f0001. The two
    // after them give the size of 6 that is no multiple of 4.
    const uint8_t code[6] = {1, 0, 0x0f, 0x84, 0, 0};
    VMVerifyInfo info;
    std::string err;
    EXPECT_FALSE(VM_Verify(code, 6, 0, Tables(), info, err));
    EXPECT_NE(err.find("whole number of words"), std::string::npos);
    // With 4 bytes of code, 8 lies beyond the end and 2 lies inside the only word. Neither can
    // start a unit.
    EXPECT_FALSE(VM_Verify(code, 4, 8, Tables(), info, err));
    EXPECT_FALSE(VM_Verify(code, 4, 2, Tables(), info, err));
    EXPECT_TRUE(VM_Verify(code, 4, 4, Tables(), info, err)) << err;  // a unit may start at its end
}

TEST(Verifier, ReportsStackUseAndEndItem)
{
    std::string err;
    VMVerifyInfo info;
    ASSERT_TRUE(Verify("push.d 1\npush.v self.100000\npopz.v\nconv.d.v", err, &info)) << err;
    // The peak comes while both items lie on the stack: 8 bytes for the real and 16 for the value
    // above it. After popz.v the conversion needs only the value's 16, so the maximum must be kept
    // from earlier and not read off at the end.
    EXPECT_EQ(info.maxStackBytes, 24u);
    EXPECT_EQ(info.endTopClass, VMI_Value);
    ASSERT_TRUE(Verify("push.i.e 4", err, &info)) << err;
    EXPECT_EQ(info.endTopClass, VMI_Raw4);
    EXPECT_EQ(info.endTopType, VMT_Int32);
    // The bt consumes the 1, then one way pushes a bool and the other an integer. Both are raw
    // four-byte items, so the join is accepted although the types differ.
    ASSERT_TRUE(Verify("push.i.e 1\nbt a\npush.b true\nb e\na:\npush.i 3\ne:", err, &info)) << err;
    EXPECT_EQ(info.endTopType, VMT_Int32);  // paths disagree on the type: read as an integer
    ASSERT_TRUE(Verify("push.i.e 4\npopz.i", err, &info)) << err;
    EXPECT_EQ(info.endTopClass, VMI_None);
}

// A result of -1 stands for a pair of types the operation does not combine. The order of the two
// types matters: Mul of Int32 and String gives a string, while String and Int32 gives -1.
TEST(Verifier, BinaryResultTypes)
{
    EXPECT_EQ(VM_BinaryResultType(VMO_Add, VMT_Int32, VMT_Double), VMT_Double);
    EXPECT_EQ(VM_BinaryResultType(VMO_Add, VMT_Int32, VMT_Int64), VMT_Int64);
    EXPECT_EQ(VM_BinaryResultType(VMO_Rem, VMT_Int32, VMT_Int32), VMT_Int32);
    EXPECT_EQ(VM_BinaryResultType(VMO_Add, VMT_String, VMT_String), VMT_String);
    EXPECT_EQ(VM_BinaryResultType(VMO_Sub, VMT_String, VMT_String), -1);
    EXPECT_EQ(VM_BinaryResultType(VMO_Mul, VMT_Int32, VMT_String), VMT_String);
    EXPECT_EQ(VM_BinaryResultType(VMO_Mul, VMT_String, VMT_Int32), -1);
    EXPECT_EQ(VM_BinaryResultType(VMO_And, VMT_Bool, VMT_Bool), VMT_Bool);
    EXPECT_EQ(VM_BinaryResultType(VMO_Xor, VMT_Double, VMT_Bool), -1);
    EXPECT_EQ(VM_BinaryResultType(VMO_Or, VMT_Bool, VMT_Double), VMT_Double);
    EXPECT_EQ(VM_BinaryResultType(VMO_Shl, VMT_Bool, VMT_Bool), -1);
    EXPECT_EQ(VM_BinaryResultType(VMO_Add, VMT_Float, VMT_Float), -1);
}

}  // namespace
