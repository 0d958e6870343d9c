// The verifier's object-mode switch: each object-runtime form is accepted
// with its stack effect in object mode and refused without it, and the
// targets of try statements must be constant instruction starts entered
// with the exception as the only item.
#include "JSBytecodeFixture.h"

namespace {

struct FormCase {
    const char* name;
    const char* source;  // ends with the one value it leaves on top
};

const FormCase kForms[] = {
    {"member read", "    push.v local.100000\n    push.v member.100002\n"},
    {"element read", "    push.v local.100001\n    push.v local.100000\n    push.v element.0\n"},
    {"member store",
     "    push.v local.100001\n    push.v local.100000\n    pop.v.v member.100002\n    push.v local.100000\n"},
    {"element store (value on top)",
     "    push.v local.100001\n    push.v local.100000\n    push.d 1\n    pop.i.d element.0\n    push.v local.100000\n"},
    {"scope chain", "    push.v scope.100002\n"},
    {"local chain", "    push.v chain.100002\n"},
    {"argument", "    push.v arg.0\n"},
    {"unset", "    push.v unset.100002\n"},
    {"delete", "    push.v local.100000\n    pop.v.del member.100002\n"},
    {"declare", "    pop.v.dcl chain.100002\n    push.v local.100000\n"},
    {"object add", "    push.v local.100000\n    push.v local.100001\n    add.v.v 256\n"},
    {"number add", "    push.v local.100000\n    push.v local.100001\n    add.v.v 512\n"},
    {"object and", "    push.v local.100000\n    push.v local.100001\n    and.v.v 256\n"},
    {"unsigned shift", "    push.v local.100000\n    push.v local.100001\n    shr.v.v 33024\n"},
    {"unary minus", "    push.v local.100000\n    neg.v.v 256\n"},
    {"bitwise not", "    push.v local.100000\n    not.v.v 512\n"},
    {"logical not", "    push.v local.100000\n    not.v.v 256\n    conv.b.v\n"},
    {"to bool", "    push.v local.100000\n    conv.v.b 256\n    conv.b.v\n"},
    {"to number", "    push.v local.100000\n    conv.v.v 512\n"},
    {"strict equality", "    push.v local.100000\n    push.v local.100001\n    set.v.v seq\n    conv.b.v\n"},
    {"in", "    push.v local.100000\n    push.v local.100001\n    set.v.v in\n    conv.b.v\n"},
    {"with over an object", "    push.v local.100000\n    pushenv obj end\nbody:\nend:\n    popenv body\n    push.v local.100000\n"},
};

}  // namespace

TEST_F(JSBytecodeTest, ObjectFormsNeedTheObjectModeSwitch)
{
    for (const FormCase& c : kForms) {
        VMCode code = Build(m_preamble + c.source + "    ret.v\n", c.name);
        VMVerifyTables on = Tables();
        VMVerifyTables off = on;
        off.objectMode = false;
        std::string err;
        EXPECT_TRUE(VM_PrepareCode(code, on, err)) << c.name << ": " << err;
        EXPECT_FALSE(VM_PrepareCode(code, off, err)) << c.name;
        EXPECT_NE(err.find("object"), std::string::npos) << c.name << ": " << err;
    }
}

namespace {

struct TryCase {
    const char* name;
    const char* setup;  // pushes finally, then catch, before the call
    bool accepted;
    const char* error;
};

// The unit after the set-up: a handler at "catch" entered with the value.
const char* kAfter =
    "    call.i __try_hook__ 2\n"
    "    popz.v\n"
    "    exit.i\n"
    "catch:\n"
    "    popz.v\n"
    "    exit.i\n"
    "other:\n"
    "    push.d 1\n"
    "    exit.i\n";

const TryCase kTryCases[] = {
    {"both -1", "    push.i -1\n    conv.i.v\n    push.i -1\n    conv.i.v\n", true, ""},
    {"catch label", "    push.i -1\n    conv.i.v\n    push.i @catch\n    conv.i.v\n", true, ""},
    {"short pushes", "    push.i.e -1\n    conv.i.v\n    push.i @catch\n    conv.i.v\n", true, ""},
    {"inside an operand", "    push.i -1\n    conv.i.v\n    push.i 12\n    conv.i.v\n", false, "not an instruction"},
    {"past the end", "    push.i -1\n    conv.i.v\n    push.i 100000\n    conv.i.v\n", false, "not an instruction"},
    {"at another stack", "    push.i -1\n    conv.i.v\n    push.i @other\n    conv.i.v\n", false, "handler target"},
    {"not constant", "    push.i -1\n    conv.i.v\n    push.v local.100000\n", false, "not constants"},
};

}  // namespace

TEST_F(JSBytecodeTest, TryTargetsAreCheckedAsHandlerEntries)
{
    for (const TryCase& c : kTryCases) {
        // "other" is also reached with a real on the stack.
        const std::string source = m_preamble + "    push.i.e 1\n    bt other\n" + c.setup + kAfter;
        VMCode code = Build(source, c.name);
        std::string err;
        const bool ok = VM_PrepareCode(code, Tables(), err);
        EXPECT_EQ(ok, c.accepted) << c.name << ": " << err;
        if (!c.accepted) {
            EXPECT_NE(err.find(c.error), std::string::npos) << c.name << ": " << err;
        }
    }
}

TEST_F(JSBytecodeTest, AHookedTargetTheVerifierNeverSawCountsAsNone)
{
    // A try record made some other way than by the checked set-up can only
    // resume at a checked entry of the running unit: an unchecked target is
    // no handler, and the throw goes unhandled instead of resuming at an
    // arbitrary word.
    Code_Function_Add("hook_raw", [](RValue&, CInstance*, CInstance*, int, RValue* args) {
        VM_TryHook(int32_t(args[0].val), -1);
    }, 1, true);
    int id = -1;
    ASSERT_TRUE(Code_Function_Find("hook_raw", &id));
    ScopedValue r;
    ASSERT_TRUE(RunJS(".func hook_raw " + std::to_string(id) + "\n"
        "    push.d 8\n"
        "    conv.d.v\n"
        "    call.i hook_raw 1\n"
        "    popz.v\n"
        "    push.d 6\n"
        "    conv.d.v\n"
        "    call.i __throw__ 1\n"
        "    popz.v\n"
        "    push.d 1\n"
        "    conv.d.v\n"
        "    ret.v\n",
        r.v));
    EXPECT_NE(LastError().find("Unable to find a handler for exception 6"), std::string::npos) << LastError();
}
