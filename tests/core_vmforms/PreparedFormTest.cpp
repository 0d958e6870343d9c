// The prepared form against the bytecode form: every program runs on the
// bytecode, on the prepared form and on a prepared form without combined
// instructions, and the three runs must leave the same result, error text,
// locals, pumps and branch count. The cases aim at the combined
// instructions' quick paths and at each reason they fall back to the plain
// instructions.
#include <climits>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/ArgConvert.h"
#include "core/Bytecode.h"
#include "core/Error.h"
#include "core/MemoryManager.h"
#include "core/VM.h"
#include "core/VMPrepare.h"
#include "core_interpreter/Bytecode2Support.h"

using namespace bc2;

namespace {

// Writes a value as its kind, a colon and its content, such as "0:2.5" for a real, "1:x" for a
// string and "13:3.5" for a bool. The expected lines of the cases are written in this notation, so
// a change here changes them all. A kind that is none of these three shows its number alone, so
// two arrays compare equal here whatever they hold; a case must read elements back to compare
// them.
std::string Describe(const RValue& v)
{
    char buf[64];
    std::string out = std::to_string(v.Kind()) + ":";
    // Seventeen significant digits tell any two different doubles apart, and the format also shows
    // the sign of a zero and of a NaN. The forms are therefore compared bit for bit in effect,
    // apart from a NaN's payload: 0.4 appears as 0.40000000000000002, and -0 is not the same text
    // as 0.
    if (v.Kind() == VALUE_REAL || v.Kind() == VALUE_BOOL) {
        std::snprintf(buf, sizeof buf, "%.17g", v.val);
        out += buf;
    } else if (v.Kind() == VALUE_STRING) {
        // Appending a null character pointer to a std::string is undefined, so a string value
        // without text gets a marker of its own.
        out += RValue_GetString(v) ? RValue_GetString(v) : "<null>";
    }
    return out;
}

// A loop like the benchmark's: s = sum of i % 7 for i = 1..n, n from the source.
std::string SumLoop(int n)
{
    // Local 1 counts and local 0 holds the sum, with the test at the top. For n = 10 the
    // remainders are 1 to 6, then 0, 1, 2, 3, which make 21 + 6 = 27. For n = 5000 there are 714
    // full rounds of 21 and then 1 + 2, which make 14997. These are the results the cases look
    // for.
    return "push.i.e 0\nconv.i.v\npop.v.v local.100000\npush.i.e 1\nconv.i.v\npop.v.v local.100001\n"
           "top:\npush.l.v local.100001\npush.i " +
           std::to_string(n) +
           "\nset.i.v le\nbf end\npush.l.v local.100000\npush.l.v local.100001\npush.i.e 7\nmod.i.v\n"
           "add.v.v\npop.v.v local.100000\npush.l.v local.100001\npush.i.e 1\nadd.i.v\npop.v.v local.100001\n"
           "b top\nend:\npush.l.v local.100000\nret.v";
}

// An object-mode loop: local 0 from a to b by step (add.v.v or sub.v.v of
// object mode and a real constant), tested against b with the object-mode
// comparison cmp and branch br back to the top.
std::string ObjectLoop(int a, int b, const char* step, const char* cmp, const char* br)
{
    // The test stands at the bottom, so the body runs once before anything is compared: from 0 to
    // 7 under "ole" the loop still goes round at 7 and ends at 8. The 256 after the step is the
    // operand that marks object-mode arithmetic, and both the step of 1 and the bound are pushed
    // as reals, so no integer operand enters the loop.
    return "push.d " + std::to_string(a) + "\nconv.d.v\npop.v.v local.100000\ntop:\npush.v local.100000\npush.d 1\n"
           "conv.d.v\n" + std::string(step) + " 256\npop.v.v local.100000\npush.v local.100000\npush.d " +
           std::to_string(b) + "\nconv.d.v\nset.v.v " + cmp + "\n" + br + " top\npush.v local.100000\nret.v";
}

// Fills an array in local 5 with a[i] = i for i < n through the index a
// local holds, then sums it the same way (n past 32,000 crosses a row).
std::string ArrayFillAndSum(int n)
{
    // The same push of n ends both the filling and the summing loop, so the second loop reads
    // exactly the cells the first one stored.
    const std::string limit = "push.i " + std::to_string(n) + "\n";
    // A store pushes the value first and the index last, so local 0 is pushed twice and only the
    // upper copy is converted by conv.v.i. The result is n * (n - 1) / 2: 3 for n = 3, 780 for n =
    // 40 and 544483500 for n = 33000, where the indices from 32000 on fall in the second row.
    // Local 0 is set back to 0 between the loops and local 1 takes the sum.
    return "push.i.e 0\nconv.i.v\npop.v.v local.100000\nfill:\npush.l.v local.100000\n" + limit +
           "set.i.v lt\nbf sum\npush.l.v local.100000\npush.l.v local.100000\nconv.v.i\npop.v.v local.100005[]\n"
           "push.l.v local.100000\npush.i.e 1\nadd.i.v\npop.v.v local.100000\nb fill\n"
           "sum:\npush.i.e 0\nconv.i.v\npop.v.v local.100000\npush.i.e 0\nconv.i.v\npop.v.v local.100001\n"
           "more:\npush.l.v local.100000\n" + limit +
           "set.i.v lt\nbf end\npush.l.v local.100001\npush.l.v local.100000\nconv.v.i\npush.v local.100005[]\n"
           "add.v.v\npop.v.v local.100001\npush.l.v local.100000\npush.i.e 1\nadd.i.v\npop.v.v local.100000\n"
           "b more\nend:\npush.l.v local.100001\nret.v";
}

// The recursive Fibonacci number of argument0. It calls itself as call.i 100000, so it has to be
// the first script a test adds; in another position it would call whichever script is number 0.
std::string FibScript()
{
    const std::string a0 = PushBuiltin("argument0");
    // Below 2 the argument is returned as it is; otherwise the results for n - 1 and n - 2 are
    // added. The first result waits on the caller's stack while the second call runs, so the sum
    // also depends on the stack beneath a call being left alone. For 15 the answer is 610.
    return a0 + "push.i.e 2\nset.i.v lt\nbf rec\n" + a0 + "ret.v\nrec:\n" + a0 +
           "push.i.e 1\nsub.i.v\ncall.i 100000 1\n" + a0 + "push.i.e 2\nsub.i.v\ncall.i 100000 1\nadd.v.v\nret.v";
}

// Runs one source in three ways and compares the descriptions of what each left. RunIn builds the
// starting state from nothing each time, because the programs change their locals and the global
// counters, and RunAllForms takes the bytecode run as the reference for the other two. The scripts
// a case calls must have been added before, since RunIn adds none.
class PreparedFormTest : public Bytecode2Test {
protected:
    // Runs source in one form with fresh locals (slot 2 holds the string "x",
    // slot 3 the real 2.5) and describes what it left.
    std::string RunIn(const std::string& source, bool prepared, bool combined)
    {
        // The locals are made anew for each run. With the old object a second form would start
        // from the slots the first one had written, and an array or a grown string from that run
        // could hide a difference or cause one.
        NXObjectBase_Free(m_locals);
        m_locals = VM_CreateLocals(8);
        RValue_SetString(*Local(2), "x");
        *Local(3) = RValue_MakeReal(2.5);
        // The exits and pumps go into the outcome as counts of this run, so they must start from
        // zero, as must the last error text, which would otherwise be carried from one form to the
        // next.
        s_exits = 0;
        s_pumps = 0;
        // The message pump goes by the branches taken. Starting the count at 0 in each form puts
        // the pump on the same branch in all three, and the cases named "one branch later" move it
        // by adding a single branch at the front.
        g_VMBranchCount = 0;
        g_VMLastError.clear();
        // Both flags start from the same chosen value. Since the outcome prints them after the
        // run, starting them set shows whether a form clears a flag that another leaves alone.
        g_VariableNotFound = m_lookupFlagsAtStart;
        g_ArrayIndexError.failed = m_lookupFlagsAtStart;
        // This switch is remembered because it may already be on or off when a test runs. The
        // combined switch is not remembered but simply set to true after the run, so a test that
        // wants it off for work of its own has to set it after its last call of RunIn.
        const bool wasPrepared = g_VMUsePrepared;
        g_VMUsePrepared = prepared;
        g_VMPrepareCombined = combined;
        ScopedValue r;
        const bool ran = Run(source, r.v);
        g_VMUsePrepared = wasPrepared;
        g_VMPrepareCombined = true;
        // Every fact gets a label, and the error text follows the exit count on the same line. A
        // case can therefore ask for "exits 1 local variable" and match the count and the start of
        // the message in one search, while "exits 1" alone accepts any message.
        std::string out = "ran " + std::to_string(ran) + "\nresult " + Describe(r.v) + "\nexits " +
                          std::to_string(s_exits) + " " + g_VMLastError + "\npumps " + std::to_string(s_pumps) +
                          " branches " + std::to_string(g_VMBranchCount) + "\nlook-up flags " +
                          std::to_string(g_VariableNotFound) + " " + std::to_string(g_ArrayIndexError.failed) + "\n";
        // All eight slots are listed, not just the ones a program means to write, so a store that
        // lands in a neighbouring slot makes the outcomes differ.
        for (int i = 0; i < 8; ++i) out += "local " + std::to_string(i) + " " + Describe(*Local(i)) + "\n";
        return out;
    }
    // The look-up flags (g_VariableNotFound, g_ArrayIndexError.failed) as a
    // run starts: set, a form that leaves one as it was shows.
    bool m_lookupFlagsAtStart = false;
    // The three forms agree; returns the bytecode form's outcome.
    std::string RunAllForms(const std::string& source)
    {
        // The first run does not use the prepared form, so the combined switch passed here plays
        // no part. Its outcome is returned, which means that a case's expected line is checked
        // against the bytecode form while the two comparisons carry it over to the others.
        const std::string bytecode = RunIn(source, false, true);
        // Expectations, not assertions: if the combined form differs, the plain prepared form is
        // still run, which tells whether the fault lies in the combining or already in the
        // preparation.
        EXPECT_EQ(RunIn(source, true, true), bytecode) << source;
        EXPECT_EQ(RunIn(source, true, false), bytecode) << source;
        return bytecode;
    }
};

// The slots that RunIn fills supply the kinds of operand: local 2 a string, local 3 a real with a
// fraction, and an untouched slot an unset value. Nearly every shape is tried with a real, where
// the quick path can answer, and then with a string, an unset local or an odd index, where it has
// to give way and must leave the same error and the same locals as the plain instructions.
TEST_F(PreparedFormTest, FormsAgreeOnQuickPathsAndFallbacks)
{
    // The order of these calls gives the scripts their numbers, and the cases call them by number:
    // the first is call.i 100000, the next 100001 and so on. A script added in between would shift
    // the ones after it.
    AddScript(FibScript());
    AddScript(PushBuiltin("argument0") + "push.i.e 1\nadd.i.v\nret.v");  // script 1: argument0 + 1
    // Script 2: local 0 = 2.5; local 0 = local 0 + argument0 * 2; return local 0.
    AddScript("push.d 2.5\nconv.d.v\npop.v.v local.100000\npush.l.v local.100000\n" + PushBuiltin("argument0") +
              "push.i.e 2\nmul.i.v\nadd.v.v\npop.v.v local.100000\npush.l.v local.100000\nret.v");
    // Script 3 returns 2 with a string beneath it; script 4 returns its first argument as it is.
    AddScript("push.s \"under\"\nconv.s.v\npush.i.e 2\nconv.i.v\nret.v");
    // It returns the argument untouched, so the cases can see whether a string, or an argument
    // that was not passed, gets through a return without being turned into a number.
    AddScript(PushBuiltin("argument0") + "ret.v");
    // The expected text is a check on the reference itself. Three forms that are wrong in the same
    // way would agree with one another, and only this line would show it.
    struct Case {
        const char* what;
        std::string source;
        const char* expect;  // a line the outcome holds
    };
    // A few results worked out: 15000 taken down by 7 while it is at least 0 needs 2143 turns,
    // since 2142 * 7 = 14994 still leaves 6 to test. The sum of 1 to 5000 is 12502500. The local
    // 17 mod 5 gives 2, which added to -12 makes -10. A product of 2.5 and the remainder of -6 by
    // 3 is -0, because the zero remainder keeps the sign of the dividend.
    const Case cases[] = {
        {"loop across the pump", SumLoop(5000), "result 0:14997"},
        {"a short loop", SumLoop(10), "result 0:27"},
        {"compare a string local", "push.l.v local.100002\npush.i.e 1\nset.i.v lt\nbf x\nx:\npush.i.e 1\nconv.i.v\nret.v",
         "exits 0"},
        {"compare a real local, branch taken",
         "push.l.v local.100003\npush.i.e 3\nset.i.v lt\nbt yes\npush.i.e 0\nconv.i.v\nret.v\nyes:\npush.i.e 9\nconv.i.v\nret.v",
         "result 0:9"},
        {"compare an unset local", "push.l.v local.100005\npush.i.e 1\nset.i.v lt\nbf x\nx:\npush.i.e 1\nconv.i.v\nret.v",
         "exits 1 local variable"},
        {"mod of a real local by zero", "push.l.v local.100003\npush.i.e 0\nmod.i.v\nret.v", "exits 1"},
        {"mod of a real local", "push.l.v local.100003\npush.i.e 2\nmod.i.v\nret.v", "result 0:0.5"},
        {"mul of a real local", "push.l.v local.100003\npush.i 4\nmul.i.v\nret.v", "result 0:10"},
        {"add onto a string local", "push.l.v local.100002\npush.i.e 1\nadd.i.v\nret.v", "exits 1"},
        {"increment into a slot holding a string",
         "push.l.v local.100003\npush.i.e 1\nadd.i.v\npop.v.v local.100002\npush.l.v local.100002\nret.v",
         "local 2 0:3.5"},
        {"decrement in place", "push.l.v local.100003\npush.i.e 2\nsub.i.v\npop.v.v local.100003\npush.i.e 0\nconv.i.v\nret.v",
         "local 3 0:0.5"},
        {"sum of two strings into a local",
         "push.s \"a\"\nconv.s.v\npush.l.v local.100002\nadd.v.v\npop.v.v local.100004\npush.l.v local.100004\nret.v",
         "result 1:ax"},
        {"product of two reals into a local",
         "push.l.v local.100003\npush.l.v local.100003\nmul.v.v\npop.v.v local.100004\npush.l.v local.100004\nret.v",
         "result 0:6.25"},
        {"a local plus a real local's remainder into a string's slot",
         "push.l.v local.100003\npush.l.v local.100003\npush.i.e 2\nmod.i.v\nadd.v.v\npop.v.v local.100002\n"
         "push.l.v local.100002\nret.v",
         "result 0:3"},
        {"a string local plus a remainder",
         "push.l.v local.100002\npush.l.v local.100003\npush.i.e 2\nmod.i.v\nadd.v.v\npop.v.v local.100004\n"
         "push.i.e 0\nconv.i.v\nret.v",
         "exits 1"},
        {"a local times a string's product",
         "push.l.v local.100003\npush.l.v local.100002\npush.i.e 2\nmul.i.v\nmul.v.v\npop.v.v local.100004\n"
         "push.i.e 0\nconv.i.v\nret.v",
         "exits 1"},
        {"a local minus a remainder by zero",
         "push.l.v local.100003\npush.l.v local.100003\npush.i.e 0\nmod.i.v\nsub.v.v\npop.v.v local.100004\n"
         "push.i.e 0\nconv.i.v\nret.v",
         "exits 1"},
        // The longest form with two locals and a remainder by a prepared divisor.
        {"a whole local plus another's remainder, in place",
         "push.i 17\nconv.i.v\npop.v.v local.100000\npush.i -12\nconv.i.v\npop.v.v local.100001\n"
         "push.l.v local.100001\npush.l.v local.100000\npush.i.e 5\nmod.i.v\nadd.v.v\npop.v.v local.100001\n"
         "push.l.v local.100001\nret.v",
         "result 0:-10"},
        {"a zero remainder of a negative local keeps its sign through a product",
         "push.i -6\nconv.i.v\npop.v.v local.100000\npush.l.v local.100003\npush.l.v local.100000\npush.i.e 3\n"
         "mod.i.v\nmul.v.v\npop.v.v local.100004\npush.l.v local.100004\nret.v",
         "result 0:-0"},
        {"a remainder of a local beyond the 32-bit range",
         "push.d -5000000000\nconv.d.v\npop.v.v local.100000\npush.l.v local.100003\npush.l.v local.100000\n"
         "push.i.e 7\nmod.i.v\nsub.v.v\npop.v.v local.100004\npush.l.v local.100004\nret.v",
         "result 0:4.5"},
        // s = (s + z mod 7) * 16 in place, z of every kind of dividend: whole
        // above 0, zero of either sign, negative, with a fraction, the 32-bit
        // edges and past them (each remainder keeps 4 bits of the sum).
        {"in-place remainders of every kind of dividend",
         "push.i.e 0\nconv.i.v\npop.v.v local.100001\n" +
             [] {
                 // The text is built by a lambda called on the spot, so ten nearly equal blocks of
                 // instructions come from one list and sit in the middle of the case's source.
                 std::string out;
                 // The remainders by 7 are 6, 0, -0, -6, 6.25, 1, -2, 2, -3 and 1. Because the sum
                 // is multiplied by 16 after each one, the first ends up as 6 * 16^10 and the last
                 // as 1 * 16, and together they make 6595564936464. One wrong remainder changes
                 // its own place in that number, so the total also points to the dividend that
                 // went wrong.
                 const char* dividends[] = {"push.i 13", "push.i.e 0", "push.d -0.0", "push.i -13", "push.d 13.25",
                                            "push.i 2147483647", "push.i -2147483648", "push.d 2147483648",
                                            "push.d -2147483649", "push.d 1e300"};
                 for (const char* d : dividends) {
                     // The sixth character is the type letter of the push: 'd' in "push.d -0.0",
                     // 'i' in both "push.i 13" and "push.i.e 0". It chooses the conversion to a
                     // value that matches the operand just pushed.
                     out += std::string(d) + (d[5] == 'd' ? "\nconv.d.v\n" : "\nconv.i.v\n") +
                            "pop.v.v local.100000\npush.l.v local.100001\npush.l.v local.100000\npush.i.e 7\n"
                            "mod.i.v\nadd.v.v\npop.v.v local.100001\npush.l.v local.100001\npush.i.e 16\nconv.i.v\n"
                            "mul.v.v\npop.v.v local.100001\n";
                 }
                 return out;
             }() +
             "push.l.v local.100001\nret.v",
         "result 0:6595564936464\n"},
        {"a negative zero remainder added in place to a negative zero",
         "push.d -0.0\nconv.d.v\npop.v.v local.100001\npush.d -0.0\nconv.d.v\npop.v.v local.100000\n"
         "push.l.v local.100001\npush.l.v local.100000\npush.i.e 7\nmod.i.v\nadd.v.v\npop.v.v local.100001\n"
         "push.l.v local.100001\nret.v",
         "result 0:-0"},
        {"a remainder into the local it divides",
         "push.i 40\nconv.i.v\npop.v.v local.100000\npush.l.v local.100003\npush.l.v local.100000\npush.i.e 7\n"
         "mod.i.v\nadd.v.v\npop.v.v local.100000\npush.l.v local.100000\nret.v",
         "result 0:7.5"},
        {"a local plus its own remainder, in place",
         "push.i 40\nconv.i.v\npop.v.v local.100000\npush.l.v local.100000\npush.l.v local.100000\npush.i.e 7\n"
         "mod.i.v\nadd.v.v\npop.v.v local.100000\npush.l.v local.100000\nret.v",
         "result 0:45"},
        {"a remainder by the lowest integer, in place",
         "push.i -12\nconv.i.v\npop.v.v local.100000\npush.l.v local.100003\npush.l.v local.100000\n"
         "push.i -2147483648\nmod.i.v\nadd.v.v\npop.v.v local.100003\npush.l.v local.100003\nret.v",
         "result 0:-9.5"},
        {"a remainder of an unset local",
         "push.l.v local.100003\npush.l.v local.100005\npush.i.e 7\nmod.i.v\nadd.v.v\npop.v.v local.100004\n"
         "push.i.e 0\nconv.i.v\nret.v",
         "exits 1 local variable"},
        {"an argument inside the longest form", "push.d 0.5\nconv.d.v\ncall.i 100002 1\nret.v", "result 0:3.5"},
        {"recursion through arguments", "push.i.e 15\nconv.i.v\ncall.i 100000 1\nret.v", "result 0:610"},
        {"an argument that is a string", "push.s \"s\"\nconv.s.v\ncall.i 100001 1\nret.v", "exits 1"},
        {"an argument that is a real", "push.d 1.25\nconv.d.v\ncall.i 100001 1\nret.v", "result 0:2.25"},
        {"loop across the pump, one branch later", "b next\nnext:\n" + SumLoop(5000), "result 0:14997"},
        {"fill and sum an array across a row", ArrayFillAndSum(33000), "result 0:544483500"},
        {"fill and sum a short array", ArrayFillAndSum(3), "result 0:3"},
        {"an element past the end",
         "push.i.e 0\nconv.i.v\npush.i.e 0\npop.v.v local.100005[]\npush.i.e 3\npush.v local.100005[]\nret.v",
         "exits 1 Push :: Execution Error - Variable Index"},
        {"a negative index", "push.i.e 1\nconv.i.v\npush.i.e -1\npop.v.v local.100005[]\npush.i.e 0\nconv.i.v\nret.v",
         "exits 1 Pop :: Execution Error - Variable Index"},
        {"an element of a string local", "push.i.e 0\npush.v local.100002[]\nret.v", "result 1:x"},
        {"a real over a string element",
         "push.s \"s\"\nconv.s.v\npush.i.e 0\npop.v.v local.100005[]\npush.l.v local.100003\npush.i.e 0\n"
         "pop.v.v local.100005[]\npush.i.e 0\npush.v local.100005[]\nret.v",
         "result 0:2.5"},
        {"a string into an element, read back",
         "push.s \"s\"\nconv.s.v\npush.i.e 1\npop.v.v local.100005[]\npush.i.e 1\npush.v local.100005[]\nret.v",
         "result 1:s"},
        {"a gap within the row's storage",
         "push.i.e 1\nconv.i.v\npush.i.e 0\npop.v.v local.100005[]\npush.l.v local.100003\npush.i.e 2\n"
         "pop.v.v local.100005[]\npush.i.e 1\npush.v local.100005[]\npush.i.e 2\npush.v local.100005[]\nadd.v.v\nret.v",
         "result 0:2.5"},
        {"a write to an array another local shares",
         "push.i.e 1\nconv.i.v\npush.i.e 0\npop.v.v local.100005[]\npush.l.v local.100005\npop.v.v local.100006\n"
         "push.l.v local.100003\npush.i.e 0\npop.v.v local.100006[]\npush.i.e 0\npush.v local.100005[]\n"
         "push.i.e 0\npush.v local.100006[]\nadd.v.v\nret.v",
         "result 0:3.5"},
        {"appends through a local's index to a private copy of a shared array",
         // The copy's row holds exactly its 5 elements: index 5 on must grow it.
         "push.i.e 1\nconv.i.v\npush.i.e 4\npop.v.v local.100005[]\npush.l.v local.100005\npop.v.v local.100006\n"
         "push.i.e 0\nconv.i.v\npop.v.v local.100000\nfill:\npush.l.v local.100000\npush.i 100\nset.i.v lt\nbf done\n"
         "push.l.v local.100000\npush.l.v local.100000\nconv.v.i\npop.v.v local.100006[]\npush.l.v local.100000\n"
         "push.i.e 1\nadd.i.v\npop.v.v local.100000\nb fill\ndone:\npush.i.e 99\npush.v local.100006[]\n"
         "push.i.e 4\npush.v local.100005[]\nadd.v.v\npush.i.e 4\npush.v local.100006[]\nadd.v.v\nret.v",
         "result 0:104"},
        {"an index from a string local",
         "push.l.v local.100003\npush.l.v local.100002\nconv.v.i\npop.v.v local.100005[]\npush.i.e 0\n"
         "push.v local.100005[]\nret.v",
         "result 0:2.5"},
        {"an index from a real with a fraction",
         "push.l.v local.100003\npush.l.v local.100003\nconv.v.i\npop.v.v local.100005[]\npush.i.e 2\n"
         "push.v local.100005[]\npush.l.v local.100003\nconv.v.i\npush.v local.100005[]\nadd.v.v\nret.v",
         "result 0:5"},
        {"a string stored through a local's index",
         "push.i.e 0\nconv.i.v\npop.v.v local.100000\npush.l.v local.100002\npush.l.v local.100000\nconv.v.i\n"
         "pop.v.v local.100005[]\npush.l.v local.100000\nconv.v.i\npush.v local.100005[]\nret.v",
         "result 1:x"},
        {"an index from an unset local",
         "push.l.v local.100003\npush.l.v local.100000\nconv.v.i\npop.v.v local.100005[]\npush.i.e 0\nconv.i.v\nret.v",
         "exits 1 local variable"},
        {"a local minus an element into another local",
         "push.i.e 4\nconv.i.v\npush.i.e 1\npop.v.v local.100005[]\npush.i.e 1\nconv.i.v\npop.v.v local.100000\n"
         "push.l.v local.100003\npush.l.v local.100000\nconv.v.i\npush.v local.100005[]\nsub.v.v\npop.v.v local.100004\n"
         "push.l.v local.100004\nret.v",
         "result 0:-1.5"},
        {"a local times an element holding a string (a repeat)",
         "push.s \"s\"\nconv.s.v\npush.i.e 1\npop.v.v local.100005[]\npush.i.e 1\nconv.i.v\npop.v.v local.100000\n"
         "push.l.v local.100003\npush.l.v local.100000\nconv.v.i\npush.v local.100005[]\nmul.v.v\npop.v.v local.100004\n"
         "push.l.v local.100004\nret.v",
         "result 1:ss"},
        {"an element into the array's own slot",
         "push.i.e 4\nconv.i.v\npush.i.e 0\npop.v.v local.100005[]\npush.i.e 0\nconv.i.v\npop.v.v local.100000\n"
         "push.l.v local.100003\npush.l.v local.100000\nconv.v.i\npush.v local.100005[]\nadd.v.v\npop.v.v local.100005\n"
         "push.l.v local.100005\nret.v",
         "result 0:6.5"},
        {"a string local stored into an element",
         "push.i.e 2\nconv.i.v\npop.v.v local.100000\npush.l.v local.100002\npush.l.v local.100000\nconv.v.i\n"
         "pop.v.v local.100005[]\npush.i.e 2\npush.v local.100005[]\nret.v",
         "result 1:x"},
        {"a real stored at a negative index",
         "push.i.e -1\nconv.i.v\npop.v.v local.100000\npush.l.v local.100003\npush.l.v local.100000\nconv.v.i\n"
         "pop.v.v local.100005[]\npush.i.e 0\nconv.i.v\nret.v",
         "exits 1 Pop :: Execution Error - Variable Index"},
        {"concatenation into a slot whose string has room",
         "push.s \"abcdef\"\nconv.s.v\npop.v.v local.100004\npush.s \"a\"\nconv.s.v\npush.s \"b\"\nconv.s.v\n"
         "add.v.v\npop.v.v local.100004\npush.l.v local.100004\nret.v",
         "result 1:ab"},
        {"concatenation into a slot whose string another local shares",
         "push.s \"abcdef\"\nconv.s.v\npop.v.v local.100004\npush.l.v local.100004\npop.v.v local.100006\n"
         "push.s \"a\"\nconv.s.v\npush.s \"b\"\nconv.s.v\nadd.v.v\npop.v.v local.100004\npush.l.v local.100006\nret.v",
         "result 1:abcdef"},
        {"concatenation of a local with itself into itself",
         "push.l.v local.100002\npush.l.v local.100002\nadd.v.v\npop.v.v local.100002\npush.l.v local.100002\nret.v",
         "result 1:xx"},
        {"concatenation longer than the slot's string",
         "push.l.v local.100002\npush.s \"yz\"\nconv.s.v\nadd.v.v\npop.v.v local.100002\npush.l.v local.100002\n"
         "push.l.v local.100002\nadd.v.v\npop.v.v local.100004\npush.l.v local.100004\nret.v",
         "result 1:xyzxyz"},
        {"concatenation into a slot holding a real",
         "push.l.v local.100002\npush.l.v local.100002\nadd.v.v\npop.v.v local.100003\npush.l.v local.100003\nret.v",
         "result 1:xx"},
        {"a string and a real added into a local",
         "push.l.v local.100002\npush.l.v local.100003\nadd.v.v\npop.v.v local.100004\npush.i.e 0\nconv.i.v\nret.v",
         "exits 1"},
        {"conversions of a bool and a string to an integer",
         "push.b true\nconv.b.v\nconv.v.i\nconv.i.v\npush.s \"7\"\nconv.s.v\nconv.v.i\nconv.i.v\nadd.v.v\nret.v",
         "result 0:8"},
        {"a remainder of a negative whole local by a negative constant",
         "push.i -7\nconv.i.v\npop.v.v local.100000\npush.l.v local.100000\npush.i.e -3\nmod.i.v\nret.v",
         "result 0:-1"},
        {"a zero remainder keeps the dividend's sign",
         "push.i -6\nconv.i.v\npop.v.v local.100000\npush.l.v local.100000\npush.i.e 3\nmod.i.v\nret.v",
         "result 0:-0"},
        {"a remainder of a large whole local",
         "push.d 5000000000\nconv.d.v\npop.v.v local.100000\npush.l.v local.100000\npush.i.e 7\nmod.i.v\nret.v",
         "result 0:2"},
        {"a return with a string beneath the value", "call.i 100003 0\nret.v", "result 0:2"},
        {"a string argument returned", "push.s \"s\"\nconv.s.v\ncall.i 100004 1\nret.v", "result 1:s"},
        {"a returned argument that is missing", "call.i 100004 0\nret.v", "exits 0"},
        {"a call to a missing script", "call.i 100009 0\nret.v", "exits 1 call to non-existent script"},
        // An in-place step of a local, alone and with the branch after it.
        {"a step of an unset local",
         "push.l.v local.100005\npush.i.e 1\nadd.i.v\npop.v.v local.100005\npush.i.e 0\nconv.i.v\nret.v",
         "exits 1 local variable"},
        {"a step of a string local before a branch",
         "push.l.v local.100002\npush.i.e 1\nadd.i.v\npop.v.v local.100002\nb x\nx:\npush.i.e 0\nconv.i.v\nret.v",
         "exits 1"},
        {"a step down before a branch",
         "push.l.v local.100003\npush.i.e 3\nsub.i.v\npop.v.v local.100003\nb x\nx:\npush.l.v local.100003\nret.v",
         "result 0:-0.5"},
        {"a step into another local before a branch",
         "push.l.v local.100003\npush.i.e 3\nsub.i.v\npop.v.v local.100004\nb x\nx:\npush.l.v local.100004\nret.v",
         "result 0:-0.5"},
        {"a step into a string's slot before a branch",
         "push.l.v local.100003\npush.i.e 1\nadd.i.v\npop.v.v local.100002\nb x\nx:\npush.l.v local.100002\nret.v",
         "result 0:3.5"},
        {"a loop counting down across the pump",
         "push.i 5000\nconv.i.v\npop.v.v local.100000\ntop:\npush.l.v local.100000\npush.i.e 0\nset.i.v gt\n"
         "bf end\npush.l.v local.100000\npush.i.e 1\nsub.i.v\npop.v.v local.100000\nb top\nend:\n"
         "push.l.v local.100000\nret.v",
         "result 0:0"},
        // A local's test against a constant in each ordering, both ways.
        {"ge taken", "push.l.v local.100003\npush.i.e 2\nset.i.v ge\nbt yes\npush.i.e 0\nconv.i.v\nret.v\n"
                     "yes:\npush.i.e 9\nconv.i.v\nret.v", "result 0:9"},
        {"ge not taken", "push.l.v local.100003\npush.i.e 3\nset.i.v ge\nbt yes\npush.i.e 0\nconv.i.v\nret.v\n"
                         "yes:\npush.i.e 9\nconv.i.v\nret.v", "result 0:0"},
        {"gt by bf", "push.l.v local.100003\npush.i.e 2\nset.i.v gt\nbf no\npush.i.e 9\nconv.i.v\nret.v\n"
                     "no:\npush.i.e 0\nconv.i.v\nret.v", "result 0:9"},
        {"le by bf", "push.l.v local.100003\npush.i.e 2\nset.i.v le\nbf no\npush.i.e 9\nconv.i.v\nret.v\n"
                     "no:\npush.i.e 0\nconv.i.v\nret.v", "result 0:0"},
        {"gt of a string local", "push.l.v local.100002\npush.i.e 1\nset.i.v gt\nbf x\nx:\npush.i.e 1\nconv.i.v\nret.v",
         "exits 0"},
        {"ge of an unset local", "push.l.v local.100005\npush.i.e 1\nset.i.v ge\nbf x\nx:\npush.i.e 1\nconv.i.v\nret.v",
         "exits 1 local variable"},
        {"eq of a real local", "push.l.v local.100003\npush.i.e 2\nset.i.v eq\nbt yes\npush.i.e 0\nconv.i.v\nret.v\n"
                               "yes:\npush.i.e 9\nconv.i.v\nret.v", "result 0:0"},
        // Element stores and reads through a local index at their edges.
        {"a real stored at an index past the 32-bit range",
         "push.d 3000000000\nconv.d.v\npop.v.v local.100000\npush.l.v local.100003\npush.l.v local.100000\nconv.v.i\n"
         "pop.v.v local.100005[]\npush.i.e 0\nconv.i.v\nret.v",
         "local 5 0:2.5"},  // the lowest index names the whole variable
        {"an element read at an index past the 32-bit range",
         "push.i.e 1\nconv.i.v\npush.i.e 0\npop.v.v local.100005[]\npush.d -3000000000\nconv.d.v\n"
         "pop.v.v local.100000\npush.l.v local.100003\npush.l.v local.100000\nconv.v.i\npush.v local.100005[]\n"
         "add.v.v\npop.v.v local.100004\npush.i.e 0\nconv.i.v\nret.v",
         "exits 1 DoAdd :1: illegal array use"},  // the whole array read
        {"an element read at an index just below a row's end",
         "push.i.e 1\nconv.i.v\npush.i 31999\npop.v.v local.100005[]\npush.d 31999.75\nconv.d.v\npop.v.v local.100000\n"
         "push.l.v local.100003\npush.l.v local.100000\nconv.v.i\npush.v local.100005[]\nadd.v.v\n"
         "pop.v.v local.100004\npush.l.v local.100004\nret.v",
         "result 0:3.5"},
        {"a real local stored into an array another local shares",
         "push.i.e 1\nconv.i.v\npush.i.e 0\npop.v.v local.100005[]\npush.l.v local.100005\npop.v.v local.100006\n"
         "push.i.e 0\nconv.i.v\npop.v.v local.100000\npush.l.v local.100003\npush.l.v local.100000\nconv.v.i\n"
         "pop.v.v local.100006[]\npush.i.e 0\npush.v local.100005[]\npush.i.e 0\npush.v local.100006[]\nadd.v.v\nret.v",
         "result 0:3.5"},
        {"a real local stored into a new row",
         "push.i.e 1\nconv.i.v\npush.i.e 0\npop.v.v local.100005[]\npush.i 64000\nconv.i.v\npop.v.v local.100000\n"
         "push.l.v local.100003\npush.l.v local.100000\nconv.v.i\npop.v.v local.100005[]\npush.i 64000\n"
         "push.v local.100005[]\nret.v",
         "result 0:2.5"},
        // Loops whose step, branch back and test are one instruction, with
        // the pump falling on either branch.
        {"a loop counting up by twos to ge",
         "push.i.e 0\nconv.i.v\npop.v.v local.100000\ntop:\npush.l.v local.100000\npush.i 9000\nset.i.v ge\n"
         "bt end\npush.l.v local.100000\npush.i.e 2\nadd.i.v\npop.v.v local.100000\nb top\nend:\n"
         "push.l.v local.100000\nret.v",
         "result 0:9000"},
        {"a loop counting up by twos to ge, one branch later",
         "b next\nnext:\npush.i.e 0\nconv.i.v\npop.v.v local.100000\ntop:\npush.l.v local.100000\npush.i 9000\n"
         "set.i.v ge\nbt end\npush.l.v local.100000\npush.i.e 2\nadd.i.v\npop.v.v local.100000\nb top\nend:\n"
         "push.l.v local.100000\nret.v",
         "result 0:9000"},
        {"fill and sum across the pump, one branch later", "b next\nnext:\n" + ArrayFillAndSum(5000),
         "result 0:12497500"},
        {"a loop whose test reads another local",
         "push.i.e 0\nconv.i.v\npop.v.v local.100000\npush.i.e 0\nconv.i.v\npop.v.v local.100001\ntop:\n"
         "push.l.v local.100001\npush.i.e 5\nset.i.v lt\nbf end\npush.l.v local.100000\npush.i.e 1\nadd.i.v\n"
         "pop.v.v local.100000\npush.l.v local.100000\npop.v.v local.100001\nb top\nend:\npush.l.v local.100000\nret.v",
         "result 0:5"},
        {"a loop whose step turns its counter into a string",
         "push.i.e 0\nconv.i.v\npop.v.v local.100000\ntop:\npush.l.v local.100000\npush.i.e 3\nset.i.v lt\nbf end\n"
         "push.l.v local.100000\npush.i.e 2\nset.i.v eq\nbf step\npush.l.v local.100002\npop.v.v local.100000\n"
         "step:\npush.l.v local.100000\npush.i.e 1\nadd.i.v\npop.v.v local.100000\nb top\nend:\n"
         "push.l.v local.100000\nret.v",
         "exits 1"},
        // s = s + "text" where s holds no string.
        {"a string appended to a real local",
         "push.l.v local.100003\npush.s \"ab\"\nconv.s.v\nadd.v.v\npop.v.v local.100003\npush.l.v local.100003\nret.v",
         "exits 1"},
        {"a string appended to an unset local",
         "push.l.v local.100005\npush.s \"ab\"\nconv.s.v\nadd.v.v\npop.v.v local.100005\npush.i.e 0\nconv.i.v\nret.v",
         "exits 1"},
        // x = y op (z op k) of locals and a real constant.
        {"a local plus a local times a real",
         "push.l.v local.100003\npush.v local.100003\npush.d 0.5\nconv.d.v\nmul.v.v\nadd.v.v\npop.v.v local.100004\n"
         "push.l.v local.100004\nret.v",
         "result 0:3.75"},
        {"a local minus a local times a real, in place",
         "push.v local.100003\npush.l.v local.100003\npush.d 0.25\nconv.d.v\nmul.v.v\nsub.v.v\npop.v.v local.100003\n"
         "push.l.v local.100003\nret.v",
         "result 0:1.875"},
        {"a product of a local and a real's difference into a string's slot",
         "push.l.v local.100003\npush.l.v local.100003\npush.d 1.5\nconv.d.v\nsub.v.v\nmul.v.v\npop.v.v local.100002\n"
         "push.l.v local.100002\nret.v",
         "result 0:2.5"},
        {"a string local times a real's sum",
         "push.l.v local.100003\npush.l.v local.100002\npush.d 0.5\nconv.d.v\nmul.v.v\nadd.v.v\npop.v.v local.100004\n"
         "push.i.e 0\nconv.i.v\nret.v",
         "exits 1"},
        {"an unset local plus a real product",
         "push.l.v local.100005\npush.l.v local.100003\npush.d 0.5\nconv.d.v\nmul.v.v\nadd.v.v\npop.v.v local.100004\n"
         "push.i.e 0\nconv.i.v\nret.v",
         "exits 1 local variable"},
        // a[i] = k of a local array and index, k a constant.
        {"constants stored through a local index across a row and the pump",
         "push.i.e 0\nconv.i.v\npop.v.v local.100000\nfill:\npush.l.v local.100000\npush.i 33000\nset.i.v lt\nbf sum\n"
         "push.i.e 3\nconv.i.v\npush.l.v local.100000\nconv.v.i\npop.v.v local.100005[]\n"
         "push.d 0.5\nconv.d.v\npush.v local.100000\nconv.v.i\npop.v.v local.100006[]\n"
         "push.l.v local.100000\npush.i.e 1\nadd.i.v\npop.v.v local.100000\nb fill\nsum:\n"
         "push.i 32999\npush.v local.100005[]\npush.i 32999\npush.v local.100006[]\nadd.v.v\nret.v",
         "result 0:3.5"},
        {"a constant over a string element",
         "push.s \"s\"\nconv.s.v\npush.i.e 1\npop.v.v local.100005[]\npush.i.e 1\nconv.i.v\npop.v.v local.100000\n"
         "push.d 1.5\nconv.d.v\npush.l.v local.100000\nconv.v.i\npop.v.v local.100005[]\n"
         "push.i.e 1\npush.v local.100005[]\nret.v",
         "result 0:1.5"},
        {"a constant into an array another local shares",
         "push.i.e 1\nconv.i.v\npush.i.e 0\npop.v.v local.100005[]\npush.l.v local.100005\npop.v.v local.100006\n"
         "push.i.e 0\nconv.i.v\npop.v.v local.100000\npush.i.e 9\nconv.i.v\npush.l.v local.100000\nconv.v.i\n"
         "pop.v.v local.100006[]\npush.i.e 0\npush.v local.100005[]\npush.i.e 0\npush.v local.100006[]\nsub.v.v\nret.v",
         "result 0:-8"},
        {"a constant into a local holding no array",
         "push.i.e 0\nconv.i.v\npop.v.v local.100000\npush.i.e 4\nconv.i.v\npush.l.v local.100000\nconv.v.i\n"
         "pop.v.v local.100003[]\npush.i.e 0\npush.v local.100003[]\nret.v",
         "result 0:4"},
        {"a constant through a string index",
         "push.i.e 4\nconv.i.v\npush.l.v local.100002\nconv.v.i\npop.v.v local.100005[]\npush.i.e 0\n"
         "push.v local.100005[]\nret.v",
         "result 0:4"},
        {"a constant through an unset index",
         "push.i.e 4\nconv.i.v\npush.l.v local.100007\nconv.v.i\npop.v.v local.100005[]\npush.i.e 0\nconv.i.v\nret.v",
         "exits 1 local variable"},
        // x = y op z of locals, and with the branch after it.
        {"a local times a local",
         "push.l.v local.100003\npush.v local.100003\nmul.v.v\npop.v.v local.100004\npush.l.v local.100004\nret.v",
         "result 0:6.25"},
        {"a local minus a local into a string's slot",
         "push.i.e 1\nconv.i.v\npop.v.v local.100000\npush.l.v local.100003\npush.l.v local.100000\nsub.v.v\n"
         "pop.v.v local.100002\npush.l.v local.100002\nret.v",
         "result 0:1.5"},
        {"two string locals joined",
         "push.l.v local.100002\npush.l.v local.100002\nadd.v.v\npop.v.v local.100004\npush.l.v local.100004\nret.v",
         "result 1:xx"},
        {"a string local plus a real local",
         "push.l.v local.100002\npush.l.v local.100003\nadd.v.v\npop.v.v local.100004\npush.i.e 0\nconv.i.v\nret.v",
         "exits 1"},
        {"an unset local plus a local",
         "push.l.v local.100003\npush.l.v local.100007\nadd.v.v\npop.v.v local.100004\npush.i.e 0\nconv.i.v\nret.v",
         "exits 1 local variable"},
        {"a sum of locals stepped by locals across the pump",
         "push.i.e 0\nconv.i.v\npop.v.v local.100000\npush.i.e 0\nconv.i.v\npop.v.v local.100001\n"
         "push.i.e 1\nconv.i.v\npop.v.v local.100004\ntop:\npush.l.v local.100000\npush.i 5000\nset.i.v lt\nbf end\n"
         "push.l.v local.100000\npush.l.v local.100004\nadd.v.v\npop.v.v local.100000\n"
         "push.l.v local.100001\npush.l.v local.100000\nadd.v.v\npop.v.v local.100001\nb top\nend:\n"
         "push.l.v local.100001\nret.v",
         "result 0:12502500"},
        {"a loop stepped by a local up to its test",
         "push.i.e 0\nconv.i.v\npop.v.v local.100000\npush.i.e 0\nconv.i.v\npop.v.v local.100001\n"
         "push.i.e 3\nconv.i.v\npop.v.v local.100004\ntop:\npush.l.v local.100000\npush.i 15000\nset.i.v lt\nbf end\n"
         "push.l.v local.100001\npush.i.e 1\nadd.i.v\npop.v.v local.100001\n"
         "push.l.v local.100000\npush.l.v local.100004\nadd.v.v\npop.v.v local.100000\nb top\nend:\n"
         "push.l.v local.100001\nret.v",
         "result 0:5000"},
        {"a loop stepped down by a local to its test",
         "push.i 15000\nconv.i.v\npop.v.v local.100000\npush.i.e 0\nconv.i.v\npop.v.v local.100001\n"
         "push.i.e 7\nconv.i.v\npop.v.v local.100004\ntop:\npush.l.v local.100000\npush.i.e 0\nset.i.v ge\nbf end\n"
         "push.l.v local.100001\npush.i.e 1\nadd.i.v\npop.v.v local.100001\n"
         "push.v local.100000\npush.l.v local.100004\nsub.v.v\npop.v.v local.100000\nb top\nend:\n"
         "push.l.v local.100001\nret.v",
         "result 0:2143"},
        {"a loop whose step turns its local into a string",
         "push.i.e 0\nconv.i.v\npop.v.v local.100000\ntop:\npush.l.v local.100000\npush.i.e 9\nset.i.v lt\nbf end\n"
         "push.l.v local.100002\npush.l.v local.100003\nadd.v.v\npop.v.v local.100000\nb top\nend:\n"
         "push.l.v local.100000\nret.v",
         "exits 1"},
        {"pushes of every constant kind",
         "push.d 1.5\npopz.d\npush.l 7\npopz.l\npush.f 2.5\npopz.f\npush.b true\npopz.b\npush.i -3\nconv.i.v\nret.v",
         "result 0:-3"},
    };
    // The trace names the case in any failure below it, including those reported inside
    // RunAllForms, which knows only the source text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = RunAllForms(c.source);
        // The outcome is searched as text, so an expected line without a newline at its end also
        // accepts a longer one: "result 0:9" would match 9000 as well. Where that matters the
        // cases write the newline themselves.
        EXPECT_NE(out.find(c.expect), std::string::npos) << out;
    }
}

// A sieve over local 5 as a compiler emits it when every operand is a value:
// constants converted (conv.i.v) before the arithmetic on two values, each
// index a value converted (conv.v.i), the tests of a value against an
// integer. Counts the primes up to n into local 4.
std::string ValueSieve(int n)
{
    // The limit is pushed as an integer and not converted, which gives the tests their shape of a
    // value against an integer, while the steps around them convert their constants first.
    const std::string limit = "push.i " + std::to_string(n) + "\n";
    // Cells 1 to n are set to 1 and the scan starts at 2. For a cell still 1 the count goes up and
    // crossing out starts at i * i, since smaller multiples were crossed out by smaller factors;
    // once i * i is past n the inner loop ends at its first test. There are 46 primes up to 200
    // and 669 up to 5000. Cell 0 is not stored and is not read either.
    return "push.i.e 0\nconv.i.v\npop.v.v local.100004\npush.i.e 1\nconv.i.v\npop.v.v local.100000\n"
           "fill:\npush.l.v local.100000\n" + limit + "set.i.v le\nbf fillEnd\n"
           "push.i.e 1\nconv.i.v\npush.l.v local.100000\nconv.v.i\npop.v.v local.100005[]\n"
           "push.l.v local.100000\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v local.100000\nb fill\nfillEnd:\n"
           "push.i.e 2\nconv.i.v\npop.v.v local.100000\n"
           "scan:\npush.l.v local.100000\n" + limit + "set.i.v le\nbf done\n"
           "push.l.v local.100000\nconv.v.i\npush.v local.100005[]\npush.i.e 1\nset.i.v eq\nbf next\n"
           "push.l.v local.100004\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v local.100004\n"
           "push.l.v local.100000\npush.l.v local.100000\nmul.v.v\npop.v.v local.100001\n"
           "cross:\npush.l.v local.100001\n" + limit + "set.i.v le\nbf next\n"
           "push.i.e 0\nconv.i.v\npush.l.v local.100001\nconv.v.i\npop.v.v local.100005[]\n"
           "push.l.v local.100001\npush.l.v local.100000\nadd.v.v\npop.v.v local.100001\nb cross\n"
           "next:\npush.l.v local.100000\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v local.100000\nb scan\n"
           "done:\npush.l.v local.100004\nret.v";
}

// A loop from a to b by step (a constant converted to a value, added to or
// taken from local 0), tested with cmp against b, its step written to local
// `into` and copied back when that is another local.
std::string ValueStepLoop(int a, int b, const char* op, int step, const char* cmp, int into)
{
    // One digit is put behind "local.10000", so `into` has to be from 0 to 9.
    const std::string to = "local.10000" + std::to_string(into);
    // When the step is written to local 0 itself there is nothing to copy back and the text stays
    // empty, which leaves the step's store directly in front of the branch.
    std::string copy = into == 0 ? "" : "push.l.v " + to + "\npop.v.v local.100000\n";
    // The loop is entered at the test, not at the copy. At that moment the other local has not
    // been written yet, so copying it first would read an unset local. From 9000 down by 3 under
    // "ge" the loop still turns at 0 and returns -3; from 1 up by 2 under "le" 8191 it returns
    // 8193.
    return "push.i " + std::to_string(a) + "\nconv.i.v\npop.v.v local.100000\nb test\nstep:\n" + copy +
           "test:\npush.l.v local.100000\npush.i " + std::to_string(b) + "\nset.i.v " + cmp + "\nbf done\n"
           "push.l.v local.100000\npush.i " + std::to_string(step) + "\nconv.i.v\n" + op + ".v.v\npop.v.v " + to +
           "\nb step\ndone:\npush.l.v local.100000\nret.v";
}

// A 2-D array in local 5 as a compiler indexes it: rows r and columns c of
// the checked index r * 32000 + c, each half converted (conv.v.i) and
// checked (break -1). Fills a[i, j] = i * 10 + j for i < rows, j < cols,
// then sums a[i, j] + a[i - 1, j + 1] over the inner cells into local 4.
std::string Grid2D(int rows, int cols)
{
    // Row 1 and column 2 become 1 * 32000 + 2 = 32002. The break -1 after each conversion is the
    // range check, and it must look at each half before they are joined: a column of 32000 or more
    // would otherwise name a cell of the next row.
    auto index = [](const std::string& r, const std::string& c) {
        return r + "conv.v.i\nbreak -1\npush.i 32000\nmul.i.i\n" + c + "conv.v.i\nbreak -1\nadd.i.i\n";
    };
    // The pieces push values and leave the conversion to the index lambda, so the same text serves
    // as an operand of the arithmetic and as half of an index.
    const std::string i = "push.l.v local.100000\n", j = "push.l.v local.100001\n";
    // The neighbour's row and column are worked out as values with a converted constant, so these
    // halves reach the check from the top of the stack instead of straight from a local.
    const std::string im1 = i + "push.i.e 1\nconv.i.v\nsub.v.v\n", jp1 = j + "push.i.e 1\nconv.i.v\nadd.v.v\n";
    // The name becomes the loop's label and, with "End" after it, the label of its exit. All loops
    // land in one unit, so each needs a name of its own. The counter is set inside the text, in
    // front of the label, so an inner loop starts over on each turn of the outer one.
    auto loop = [](const std::string& name, const std::string& local, int from, int to, const std::string& body) {
        return "push.i.e " + std::to_string(from) + "\nconv.i.v\npop.v.v " + local + "\n" + name + ":\npush.l.v " +
               local + "\npush.i " + std::to_string(to) + "\nset.i.v lt\nbf " + name + "End\n" + body +
               "push.l.v " + local + "\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v " + local + "\nb " + name + "\n" + name +
               "End:\n";
    };
    // The value i * 10 + j is complete on the stack before the index is built above it, which is
    // the order the store takes its two items in.
    const std::string fill = i + "push.i.e 10\nconv.i.v\nmul.v.v\n" + j + "add.v.v\n" + index(i, j) +
                             "pop.v.v local.100005[]\n";
    // The running sum is pushed first and stays beneath both element reads, so each add.v.v meets
    // the sum with one element and no temporary local is needed.
    const std::string sum = "push.l.v local.100004\n" + index(i, j) + "push.v local.100005[]\nadd.v.v\n" +
                            index(im1, jp1) + "push.v local.100005[]\nadd.v.v\npop.v.v local.100004\n";
    // The summing loops start at row 1 and stop one column early, which keeps i - 1 and j + 1
    // inside the filled cells. Each cell adds 20 * i + 2 * j - 9; over rows 1 to 3 and columns 0
    // to 3 that is 480 + 36 - 108 = 408, the result expected for 4 rows and 5 columns.
    return loop("r", "local.100000", 0, rows, loop("c", "local.100001", 0, cols, fill)) +
           "push.i.e 0\nconv.i.v\npop.v.v local.100004\n" +
           loop("s", "local.100000", 1, rows, loop("t", "local.100001", 0, cols - 1, sum)) +
           "push.l.v local.100004\nret.v";
}

// The shapes of plain code whose every operand is a value: steps by a
// constant converted first, an element tested against a constant and its
// branch, a value on top combined with a local or an element, and the
// quotient of two values, with each reason their quick paths give way.
TEST_F(PreparedFormTest, FormsAgreeOnValueOperandShapes)
{
    // This test has a script 0 of its own. Its subtraction converts the constant to a value first,
    // so an argument takes part in the same shape as the locals do below.
    AddScript(PushBuiltin("argument0") + "push.i.e 2\nconv.i.v\nsub.v.v\nret.v");  // script 0: argument0 - 2
    // Local 5 = [1, 2.5, "s"], local 0 = 1 (an index).
    const std::string array = "push.i.e 1\nconv.i.v\npush.i.e 0\npop.v.v local.100005[]\npush.l.v local.100003\n"
                              "push.i.e 1\npop.v.v local.100005[]\npush.s \"s\"\nconv.s.v\npush.i.e 2\n"
                              "pop.v.v local.100005[]\npush.i.e 1\nconv.i.v\npop.v.v local.100000\n";
    // Element local.100000 of local 5 tested with cmp against k: 1 when bt is taken, else 0.
    auto test = [&](const std::string& setup, const char* cmp, int k) {
        // The setup comes after the array has been built, so a case can replace the index, an
        // element or the whole local 5 and still go through the same test. The answer is 1 or 0 by
        // the branch taken: element 1 is 2.5, which is not equal to 2, so "eq" gives 0 and "ne"
        // gives 1.
        return array + setup + "push.l.v local.100000\nconv.v.i\npush.v local.100005[]\npush.i " + std::to_string(k) +
               "\nset.i.v " + cmp + "\nbt yes\npush.i.e 0\nconv.i.v\nret.v\nyes:\npush.i.e 1\nconv.i.v\nret.v";
    };
    // v op element local.100000 of local 5, v pushed by `value`.
    auto withElement = [&](const std::string& setup, const std::string& value, const char* op) {
        // The value is pushed before the element, so it is the left operand: 0.25 with "sub" gives
        // 0.25 - 2.5 = -2.25. A commutative operation alone would not show the two operands being
        // exchanged.
        return array + setup + value + "push.l.v local.100000\nconv.v.i\npush.v local.100005[]\n" + op + ".v.v\nret.v";
    };
    // The same popped into local n, then returned from it.
    auto elementInto = [&](const std::string& setup, const std::string& value, const char* op, int n) {
        // The target may be the slot of the index or of the array itself. The element then has to
        // be read completely before the store, since the store destroys what the read depended on:
        // with n = 5 the array gives way to the real 2.75.
        const std::string local = "local.10000" + std::to_string(n);
        return array + setup + value + "push.l.v local.100000\nconv.v.i\npush.v local.100005[]\n" + op +
               ".v.v\npop.v.v " + local + "\npush.l.v " + local + "\nret.v";
    };
    // Ends a case whose interest lies in the locals: the result is a plain 0 and the expected line
    // names a local instead.
    const std::string ret0 = "push.i.e 0\nconv.i.v\nret.v";
    // The expected line may span a newline, as in "result 0:0\nexits 0", which fixes the result
    // and the absence of an error together.
    struct Case {
        const char* what;
        std::string source;
        const char* expect;  // a line the outcome holds
    };
    // Some results worked out: the row index 2.5 is cut to 2, and 2 * 32000 + 3 = 64003. The last
    // row allowed gives 31999 * 32000 = 1023968000, which still fits a 32-bit integer. A bool
    // operand keeps its kind in the result, so true plus 2.5 is "13:3.5". The three squares of 2.5
    // make 18.75.
    const Case cases[] = {
        {"a sieve of values", ValueSieve(200), "result 0:46"},
        {"a sieve of values across the pump", ValueSieve(5000), "result 0:669"},
        {"a value step in place", "push.l.v local.100003\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v local.100003\n" + ret0,
         "local 3 0:3.5"},
        {"a value step down in place", "push.l.v local.100003\npush.i 3\nconv.i.v\nsub.v.v\npop.v.v local.100003\n" + ret0,
         "local 3 0:-0.5"},
        {"a value step into another local",
         "push.l.v local.100003\npush.i.e 4\nconv.i.v\nsub.v.v\npop.v.v local.100001\n" + ret0, "local 1 0:-1.5"},
        {"a value step into a string's slot",
         "push.l.v local.100003\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v local.100002\n" + ret0, "local 2 0:3.5"},
        {"a value step of a string local",
         "push.l.v local.100002\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v local.100002\n" + ret0, "exits 1"},
        {"a value step of an unset local",
         "push.l.v local.100006\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v local.100006\n" + ret0, "exits 1 local variable"},
        {"a value product into a local (no step)",
         "push.l.v local.100003\npush.i.e 3\nconv.i.v\nmul.v.v\npop.v.v local.100001\n" + ret0, "local 1 0:7.5"},
        {"a value sum left on the stack", "push.l.v local.100003\npush.i -7\nconv.i.v\nadd.v.v\nret.v", "result 0:-4.5"},
        {"a value sum of an argument", "push.d 0.5\nconv.d.v\ncall.i 100000 1\nret.v", "result 0:-1.5"},
        {"a value sum of a string argument", "push.s \"s\"\nconv.s.v\ncall.i 100000 1\nret.v", "exits 1"},
        {"a value step of a negative zero", "push.d -0.0\nconv.d.v\npop.v.v local.100001\npush.l.v local.100001\n"
                                            "push.i.e 0\nconv.i.v\nsub.v.v\npop.v.v local.100001\n" + ret0,
         "local 1 0:-0"},
        {"a value loop up across the pump", ValueStepLoop(0, 5000, "add", 1, "lt", 0), "result 0:5000"},
        {"a value loop up, one branch later", "b next\nnext:\n" + ValueStepLoop(0, 5000, "add", 1, "lt", 0),
         "result 0:5000"},
        {"a value loop down to its bound", ValueStepLoop(9000, 0, "sub", 3, "ge", 0), "result 0:-3"},
        {"a value loop by twos to gt", ValueStepLoop(1, 8191, "add", 2, "le", 0), "result 0:8193"},
        {"a value loop through another local", ValueStepLoop(0, 4500, "add", 1, "lt", 1), "result 0:4500"},
        {"a value loop through another local, one branch later",
         "b next\nnext:\n" + ValueStepLoop(0, 4500, "add", 1, "lt", 1), "result 0:4500"},
        {"an element equal to a constant", test("", "eq", 2), "result 0:0"},
        {"an element unequal to a constant", test("", "ne", 2), "result 0:1"},
        {"an element less than a constant", test("", "lt", 3), "result 0:1"},
        {"an element at most a constant", test("", "le", 2), "result 0:0"},
        {"an element at least a constant", test("", "ge", 2), "result 0:1"},
        {"an element greater than a constant", test("", "gt", 2), "result 0:1"},
        {"an element tested by bf", array + "push.l.v local.100000\nconv.v.i\npush.v local.100005[]\npush.i.e 2\n"
                                    "set.i.v gt\nbf no\npush.i.e 1\nconv.i.v\nret.v\nno:\n" + ret0,
         "result 0:1"},
        {"a string element tested", test("push.i.e 2\nconv.i.v\npop.v.v local.100000\n", "eq", 1), "result 0:0"},
        {"a string element tested unequal", test("push.i.e 2\nconv.i.v\npop.v.v local.100000\n", "ne", 1),
         "result 0:1"},
        {"a bool element tested",
         test("push.b true\nconv.b.v\npush.i.e 0\npop.v.v local.100005[]\npush.i.e 0\nconv.i.v\npop.v.v local.100000\n",
              "eq", 1),
         "result 0:1"},
        {"an element past the end tested", test("push.i.e 3\nconv.i.v\npop.v.v local.100000\n", "eq", 1),
         "exits 1 Push :: Execution Error - Variable Index"},
        {"an element at a negative index tested", test("push.i.e -1\nconv.i.v\npop.v.v local.100000\n", "eq", 1),
         "exits 1 Push :: Execution Error - Variable Index"},
        {"an element at a fractional index tested", test("push.d 1.75\nconv.d.v\npop.v.v local.100000\n", "eq", 2),
         "result 0:0"},
        {"an element at a string index tested", test("push.l.v local.100002\npop.v.v local.100000\n", "eq", 1),
         "result 0:1"},
        {"an element at a numeric string index tested",
         test("push.s \"1\"\nconv.s.v\npop.v.v local.100000\n", "lt", 3), "result 0:1"},
        {"an element at an unset index tested", test("push.l.v local.100006\npop.v.v local.100000\n", "eq", 1),
         "exits 1 local variable"},
        {"an element of a local holding no array tested", test("push.l.v local.100003\npop.v.v local.100005\n", "eq", 1),
         "result 0:0\nexits 0"},
        {"an element of a shared array tested",
         test("push.l.v local.100005\npop.v.v local.100007\n", "eq", 1) , "result 0:0"},
        {"a value plus an element", withElement("", "push.d 0.25\nconv.d.v\n", "add"), "result 0:2.75"},
        {"a value minus an element", withElement("", "push.d 0.25\nconv.d.v\n", "sub"), "result 0:-2.25"},
        {"a value times an element", withElement("", "push.i.e 4\nconv.i.v\n", "mul"), "result 0:10"},
        {"a string plus a string element",
         withElement("push.i.e 2\nconv.i.v\npop.v.v local.100000\n", "push.l.v local.100002\n", "add"), "result 1:xs"},
        {"a real plus a string element",
         withElement("push.i.e 2\nconv.i.v\npop.v.v local.100000\n", "push.d 1\nconv.d.v\n", "add"), "exits 1"},
        {"a string plus a real element", withElement("", "push.l.v local.100002\n", "add"), "exits 1"},
        {"a value plus an element past the end",
         withElement("push.i.e 7\nconv.i.v\npop.v.v local.100000\n", "push.d 1\nconv.d.v\n", "add"),
         "exits 1 Push :: Execution Error - Variable Index"},
        {"a value minus an element into a local",
         elementInto("", "push.d 0.25\nconv.d.v\n", "sub", 4),
         "local 4 0:-2.25"},
        {"a value plus an element into a string's slot",
         elementInto("", "push.d 0.25\nconv.d.v\n", "add", 2),
         "local 2 0:2.75"},
        {"a value plus an element into the index's slot",
         elementInto("", "push.d 0.25\nconv.d.v\n", "add", 0),
         "local 0 0:2.75"},
        {"a value plus an element into the array's slot",
         elementInto("", "push.d 0.25\nconv.d.v\n", "add", 5),
         "local 5 0:2.75"},
        {"a string plus a string element into a local",
         elementInto("push.i.e 2\nconv.i.v\npop.v.v local.100000\n", "push.l.v local.100002\n", "add", 4),
         "local 4 1:xs"},
        {"a value plus an element through the local scope",
         array + "push.d 1\nconv.d.v\npush.v local.100000\nconv.v.i\npush.v local.100005[]\nadd.v.v\nret.v",
         "result 0:3.5"},
        {"a bool plus an element",
         withElement("", "push.b true\nconv.b.v\n", "add"), "result 13:3.5"},
        {"a value times a local", "push.d 4\nconv.d.v\npush.l.v local.100003\nmul.v.v\nret.v", "result 0:10"},
        {"a value minus a local through the local scope", "push.d 4\nconv.d.v\npush.v local.100003\nsub.v.v\nret.v",
         "result 0:1.5"},
        {"a string plus a string local", "push.s \"a\"\nconv.s.v\npush.l.v local.100002\nadd.v.v\nret.v", "result 1:ax"},
        {"a real plus a string local", "push.d 4\nconv.d.v\npush.l.v local.100002\nadd.v.v\nret.v", "exits 1"},
        {"a value plus an unset local", "push.d 4\nconv.d.v\npush.l.v local.100006\nadd.v.v\nret.v",
         "exits 1 local variable"},
        {"a bool times a local", "push.b true\nconv.b.v\npush.l.v local.100003\nmul.v.v\nret.v", "result 13:2.5"},
        {"a quotient of two values", "push.d 1\nconv.d.v\npush.l.v local.100003\ndiv.v.v\nret.v", "result 0:0.40000000000000002"},
        {"a quotient by zero", "push.l.v local.100003\npush.i.e 0\nconv.i.v\ndiv.v.v\nret.v", "result 0:inf"},
        {"a quotient of zero by zero", "push.i.e 0\nconv.i.v\npush.i.e 0\nconv.i.v\ndiv.v.v\nret.v", "result 0:-nan"},
        {"a quotient of a bool", "push.b true\nconv.b.v\npush.l.v local.100003\ndiv.v.v\nret.v", "result 13:0.4"},
        {"a quotient of a string", "push.l.v local.100002\npush.l.v local.100003\ndiv.v.v\nret.v", "exits 1 DoDiv"},
        {"a quotient into a local", "push.l.v local.100003\npush.d 0.5\nconv.d.v\ndiv.v.v\npop.v.v local.100001\n" + ret0,
         "local 1 0:5"},
        // Two locals combined, and a local with an element, left on the stack.
        {"two locals multiplied", "push.l.v local.100003\npush.l.v local.100003\nmul.v.v\nret.v", "result 0:6.25"},
        {"two locals' product added to the value beneath",
         "push.d 1\nconv.d.v\npush.l.v local.100003\npush.l.v local.100003\nmul.v.v\nadd.v.v\nret.v", "result 0:7.25"},
        {"two locals' product taken from the value beneath",
         "push.d 1\nconv.d.v\npush.v local.100003\npush.l.v local.100003\nmul.v.v\nsub.v.v\nret.v", "result 0:-5.25"},
        {"a sum of squares", "push.l.v local.100003\npush.l.v local.100003\nmul.v.v\npush.l.v local.100003\n"
                             "push.v local.100003\nmul.v.v\nadd.v.v\npush.l.v local.100003\npush.l.v local.100003\n"
                             "mul.v.v\nadd.v.v\npop.v.v local.100001\npush.l.v local.100001\nret.v", "result 0:18.75"},
        {"two locals' product beneath a string",
         "push.l.v local.100002\npush.l.v local.100003\npush.l.v local.100003\nmul.v.v\nadd.v.v\nret.v", "exits 1"},
        {"two locals' product beneath a bool",
         "push.b true\nconv.b.v\npush.l.v local.100003\npush.l.v local.100003\nmul.v.v\nadd.v.v\nret.v", "result"},
        {"a string local's product beneath a real",
         "push.d 1\nconv.d.v\npush.l.v local.100002\npush.l.v local.100003\nmul.v.v\nadd.v.v\nret.v", "exits 1"},
        {"a real constant pushed", "push.d 0.25\nconv.d.v\nret.v", "result 0:0.25"},
        {"an integer constant pushed", "push.i.e -3\nconv.i.v\nret.v", "result 0:-3"},
        {"two locals through the local scope", "push.v local.100003\npush.l.v local.100003\nsub.v.v\nret.v",
         "result 0:0"},
        {"a string local and a real local", "push.l.v local.100002\npush.l.v local.100003\nadd.v.v\nret.v", "exits 1"},
        {"two string locals joined and left", "push.l.v local.100002\npush.l.v local.100002\nadd.v.v\nret.v",
         "result 1:xx"},
        {"an unset local and a real local", "push.l.v local.100006\npush.l.v local.100003\nadd.v.v\nret.v",
         "exits 1 local variable"},
        {"a local times an element", array + "push.l.v local.100003\npush.l.v local.100000\nconv.v.i\n"
                                     "push.v local.100005[]\nmul.v.v\nret.v",
         "result 0:6.25"},
        {"a local minus a string element", array + "push.i.e 2\nconv.i.v\npop.v.v local.100000\npush.l.v local.100003\n"
                                           "push.l.v local.100000\nconv.v.i\npush.v local.100005[]\nsub.v.v\nret.v",
         "exits 1"},
        {"a string local plus a string element",
         array + "push.i.e 2\nconv.i.v\npop.v.v local.100000\npush.l.v local.100002\npush.l.v local.100000\n"
                 "conv.v.i\npush.v local.100005[]\nadd.v.v\nret.v",
         "result 1:xs"},
        {"a local plus an element past the end",
         array + "push.i 31999\nconv.i.v\npop.v.v local.100000\npush.l.v local.100003\npush.l.v local.100000\n"
                 "conv.v.i\npush.v local.100005[]\nadd.v.v\nret.v",
         "exits 1 Push :: Execution Error - Variable Index"},
        {"a local plus an element of a row that is not there",
         array + "push.i 32000\nconv.i.v\npop.v.v local.100000\npush.l.v local.100003\npush.l.v local.100000\n"
                 "conv.v.i\npush.v local.100005[]\nadd.v.v\nret.v",
         "exits 1 Push :: Execution Error - Variable Index"},
        {"a local plus an element of the second row",
         array + "push.i.e 7\nconv.i.v\npush.i 32001\npop.v.v local.100005[]\npush.i 32001\nconv.i.v\n"
                 "pop.v.v local.100000\npush.l.v local.100003\npush.l.v local.100000\nconv.v.i\n"
                 "push.v local.100005[]\nadd.v.v\nret.v",
         "result 0:9.5"},
        // A result of two values stored into an element at a local's index.
        {"a sum stored into an element", array + "push.d 0.5\nconv.d.v\npush.l.v local.100003\nadd.v.v\n"
                                         "push.l.v local.100000\nconv.v.i\npop.v.v local.100005[]\npush.i.e 1\n"
                                         "push.v local.100005[]\nret.v",
         "result 0:3"},
        {"a product stored over a string element",
         array + "push.i.e 2\nconv.i.v\npop.v.v local.100000\npush.d 0.5\nconv.d.v\npush.l.v local.100003\nmul.v.v\n"
                 "push.l.v local.100000\nconv.v.i\npop.v.v local.100005[]\npush.i.e 2\npush.v local.100005[]\nret.v",
         "result 0:1.25"},
        {"a difference stored just past the row's end",
         array + "push.i.e 3\nconv.i.v\npop.v.v local.100000\npush.d 0.5\nconv.d.v\npush.l.v local.100003\nsub.v.v\n"
                 "push.l.v local.100000\nconv.v.i\npop.v.v local.100005[]\npush.i.e 3\npush.v local.100005[]\nret.v",
         "result 0:-2"},
        {"a sum stored far past the row's end",
         array + "push.i 900\nconv.i.v\npop.v.v local.100000\npush.d 0.5\nconv.d.v\npush.l.v local.100003\nadd.v.v\n"
                 "push.l.v local.100000\nconv.v.i\npop.v.v local.100005[]\npush.i 899\npush.v local.100005[]\n"
                 "push.i 900\npush.v local.100005[]\nadd.v.v\nret.v",
         "result 0:3"},
        {"a sum stored into a new row",
         array + "push.i 64000\nconv.i.v\npop.v.v local.100000\npush.d 0.5\nconv.d.v\npush.l.v local.100003\nadd.v.v\n"
                 "push.l.v local.100000\nconv.v.i\npop.v.v local.100005[]\npush.i 64000\npush.v local.100005[]\nret.v",
         "result 0:3"},
        {"a sum stored into an array another local shares",
         array + "push.l.v local.100005\npop.v.v local.100007\npush.d 0.5\nconv.d.v\npush.l.v local.100003\nadd.v.v\n"
                 "push.l.v local.100000\nconv.v.i\npop.v.v local.100005[]\npush.i.e 1\npush.v local.100007[]\n"
                 "push.i.e 1\npush.v local.100005[]\nsub.v.v\nret.v",
         "result 0:0\n"},  // the owner writes in place: the other holder sees it
        {"a sum stored at a negative index",
         array + "push.i.e -1\nconv.i.v\npop.v.v local.100000\npush.d 0.5\nconv.d.v\npush.l.v local.100003\nadd.v.v\n"
                 "push.l.v local.100000\nconv.v.i\npop.v.v local.100005[]\n" + ret0,
         "exits 1 Pop :: Execution Error - Variable Index"},
        {"a sum stored at a string index",
         array + "push.l.v local.100002\npop.v.v local.100000\npush.d 0.5\nconv.d.v\npush.l.v local.100003\nadd.v.v\n"
                 "push.l.v local.100000\nconv.v.i\npop.v.v local.100005[]\npush.i.e 0\npush.v local.100005[]\nret.v",
         "result 0:3"},
        {"a joined string stored into an element",
         array + "push.l.v local.100002\npush.l.v local.100002\nadd.v.v\npush.l.v local.100000\nconv.v.i\n"
                 "pop.v.v local.100005[]\npush.i.e 1\npush.v local.100005[]\nret.v",
         "result 1:xx"},
        // Checked 2-D indexes.
        {"a 2-D array filled and summed", Grid2D(4, 5), "result 0:408"},
        {"a 2-D array across the pump", Grid2D(30, 40), "result 0:372099"},
        {"a row index of a real with a fraction",
         "push.d 2.5\nconv.d.v\nconv.v.i\nbreak -1\npush.i 32000\nmul.i.i\npush.i.e 3\nadd.i.i\nconv.i.v\nret.v",
         "result 0:64003"},
        {"a row index past the rows' range",
         "push.i 32000\nconv.i.v\nconv.v.i\nbreak -1\npush.i 32000\nmul.i.i\nconv.i.v\nret.v",
         "exits 1 Array index must be < 32000"},
        {"a negative row index", "push.i.e -1\nconv.i.v\nconv.v.i\nbreak -1\npush.i 32000\nmul.i.i\nconv.i.v\nret.v",
         "exits 1 Array index must be +'ve"},
        {"a row index of a local at the range's end",
         "push.i 31999\nconv.i.v\npop.v.v local.100000\npush.l.v local.100000\nconv.v.i\nbreak -1\npush.i 32000\n"
         "mul.i.i\nconv.i.v\nret.v",
         "result 0:1023968000"},
        {"a row index of a string local",
         "push.l.v local.100002\nconv.v.i\nbreak -1\npush.i.e 7\nmul.i.i\nconv.i.v\nret.v", "result 0:0"},
        {"a row index of a numeric string",
         "push.s \"12\"\nconv.s.v\nconv.v.i\nbreak -1\npush.i.e 7\nmul.i.i\nconv.i.v\nret.v", "result 0:84"},
        {"a row index of a bool", "push.b true\nconv.b.v\nconv.v.i\nbreak -1\npush.i.e 7\nmul.i.i\nconv.i.v\nret.v",
         "result 0:7"},
        {"a row index of an unset local",
         "push.l.v local.100006\nconv.v.i\nbreak -1\npush.i.e 7\nmul.i.i\nconv.i.v\nret.v", "exits 1 local variable"},
        {"a column index past the range",
         "push.i.e 5\npush.i 32000\nconv.i.v\nconv.v.i\nbreak -1\nadd.i.i\nconv.i.v\nret.v",
         "exits 1 Array index must be < 32000"},
        {"a negative column index of a local",
         "push.i.e -3\nconv.i.v\npop.v.v local.100001\npush.i.e 5\npush.l.v local.100001\nconv.v.i\nbreak -1\n"
         "add.i.i\nconv.i.v\nret.v",
         "exits 1 Array index must be +'ve"},
        {"a column index of a local through the local scope",
         "push.i.e 5\npush.v local.100003\nconv.v.i\nbreak -1\nadd.i.i\nconv.i.v\nret.v", "result 0:7"},
        {"a column index of a string",
         "push.i.e 5\npush.l.v local.100002\nconv.v.i\nbreak -1\nadd.i.i\nconv.i.v\nret.v", "result 0:5"},
        {"a 2-D element past its row's end",
         "push.i.e 1\nconv.i.v\npush.i 32002\npop.v.v local.100005[]\npush.i.e 5\npush.i.e 1\nconv.i.v\nconv.v.i\n"
         "break -1\npush.i 32000\nmul.i.i\npush.i.e 3\nconv.i.v\npop.v.v local.100001\npush.l.v local.100001\n"
         "conv.v.i\nbreak -1\nadd.i.i\npush.v local.100005[]\nret.v",
         "exits 1 Push :: Execution Error - Variable Index"},
        {"a 2-D element of a row that is not there",
         "push.i.e 1\nconv.i.v\npush.i.e 2\npop.v.v local.100005[]\npush.i.e 4\nconv.i.v\nconv.v.i\nbreak -1\n"
         "push.i 32000\nmul.i.i\npush.l.v local.100003\nconv.v.i\nbreak -1\nadd.i.i\npush.v local.100005[]\nret.v",
         "exits 1 Push :: Execution Error - Variable Index"},
        {"a 2-D element holding a string",
         "push.s \"s\"\nconv.s.v\npush.i 32002\npop.v.v local.100005[]\npush.i.e 1\nconv.i.v\nconv.v.i\nbreak -1\n"
         "push.i 32000\nmul.i.i\npush.l.v local.100003\nconv.v.i\nbreak -1\nadd.i.i\npush.v local.100005[]\nret.v",
         "result 1:s"},
        {"a 2-D element at a column of a value",
         "push.i.e 9\nconv.i.v\npush.i 32002\npop.v.v local.100005[]\npush.i.e 1\nconv.i.v\nconv.v.i\nbreak -1\n"
         "push.i 32000\nmul.i.i\npush.d 2.75\nconv.d.v\nconv.v.i\nbreak -1\nadd.i.i\npush.v local.100005[]\nret.v",
         "result 0:9"},
        {"a 2-D element at a column past the range",
         "push.i.e 9\nconv.i.v\npush.i 32002\npop.v.v local.100005[]\npush.i.e 1\nconv.i.v\nconv.v.i\nbreak -1\n"
         "push.i 32000\nmul.i.i\npush.i 40000\nconv.i.v\nconv.v.i\nbreak -1\nadd.i.i\npush.v local.100005[]\nret.v",
         "exits 1 Array index must be < 32000"},
        {"a string stored into a 2-D element",
         "push.l.v local.100002\npush.i.e 1\nconv.i.v\nconv.v.i\nbreak -1\npush.i 32000\nmul.i.i\npush.l.v local.100003\n"
         "conv.v.i\nbreak -1\nadd.i.i\npop.v.v local.100005[]\npush.i 32002\npush.v local.100005[]\nret.v",
         "result 1:x"},
        {"a real stored into a 2-D element of a new row, then over it",
         "push.l.v local.100003\npush.i.e 2\nconv.i.v\nconv.v.i\nbreak -1\npush.i 32000\nmul.i.i\npush.l.v local.100003\n"
         "conv.v.i\nbreak -1\nadd.i.i\npop.v.v local.100005[]\npush.d 0.5\nconv.d.v\npush.i.e 2\nconv.i.v\nconv.v.i\n"
         "break -1\npush.i 32000\nmul.i.i\npush.l.v local.100003\nconv.v.i\nbreak -1\nadd.i.i\npop.v.v local.100005[]\n"
         "push.i 64002\npush.v local.100005[]\npush.i 64001\npush.v local.100005[]\nadd.v.v\nret.v",
         "result 0:0.5"},
        {"a real stored through a negative column",
         "push.i.e -2\nconv.i.v\npop.v.v local.100001\npush.l.v local.100003\npush.i.e 0\nconv.i.v\nconv.v.i\nbreak -1\n"
         "push.i 32000\nmul.i.i\npush.l.v local.100001\nconv.v.i\nbreak -1\nadd.i.i\npop.v.v local.100005[]\n" + ret0,
         "exits 1 Array index must be +'ve"},
        {"a real stored into a 2-D element of a shared array",
         "push.i.e 1\nconv.i.v\npush.i 32001\npop.v.v local.100005[]\npush.l.v local.100005\npop.v.v local.100007\n"
         "push.l.v local.100003\npush.i.e 1\nconv.i.v\nconv.v.i\nbreak -1\npush.i 32000\nmul.i.i\npush.i.e 1\n"
         "conv.i.v\npop.v.v local.100001\npush.l.v local.100001\nconv.v.i\nbreak -1\nadd.i.i\npop.v.v local.100007[]\n"
         "push.i 32001\npush.v local.100005[]\npush.i 32001\npush.v local.100007[]\nsub.v.v\nret.v",
         "result 0:-1.5"},
        {"a value plus a constant, and times one",
         "push.l.v local.100003\npush.i.e 3\nconv.i.v\nadd.v.v\npush.d 0.5\nconv.d.v\nmul.v.v\nret.v", "result 0:2.75"},
        {"a string plus a constant", "push.l.v local.100002\npush.i.e 3\nconv.i.v\nadd.v.v\nret.v", "exits 1"},
        {"a joined string plus a constant",
         "push.l.v local.100002\npush.l.v local.100002\nadd.v.v\npush.i.e 3\nconv.i.v\nadd.v.v\nret.v", "exits 1"},
        {"a bool times a constant", "push.b true\nconv.b.v\npush.d 4\nconv.d.v\nmul.v.v\nret.v", "result 13:4"},
        {"a sum stored into a local holding no array",
         "push.d 0.5\nconv.d.v\npush.l.v local.100003\nadd.v.v\npush.l.v local.100003\nconv.v.i\npop.v.v local.100003[]\n"
         "push.i.e 2\npush.v local.100003[]\nret.v",
         "result 0:3"},
    };
    // Two of these cases go past the pump on purpose, so the pump and branch counts in the outcome
    // matter here as much as the values.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = RunAllForms(c.source);
        EXPECT_NE(out.find(c.expect), std::string::npos) << out;
    }
}

TEST_F(PreparedFormTest, FormsAgreeOnObjectModeStepsAndTests)
{
    // Code of an object-mode package (its arithmetic and comparisons); the
    // operations on values other than reals answer through the object
    // runtime's defaults here.
    m_tables.objectMode = true;
    // Where the expected text is only "ran", it matches any outcome, because every outcome starts
    // with that word. Those cases check that the forms agree and say nothing about what the result
    // has to be.
    struct Case {
        const char* what;
        std::string source;
        const char* expect;  // a line the outcome holds
    };
    // The loop "left at once" branches back with bf on "oge": it goes round while local 0 is below
    // 3 and so returns 3. The arithmetic of two reals makes 2.5 * 4 - 2.5 + 0.5 = 8, with each of
    // the three operations carrying the object-mode operand.
    const Case cases[] = {
        {"an object-mode loop across the pump", ObjectLoop(0, 5000, "add.v.v", "olt", "bt"), "result 0:5000"},
        {"an object-mode loop down", ObjectLoop(10, 0, "sub.v.v", "ogt", "bt"), "result 0:0"},
        {"an object-mode loop to its bound", ObjectLoop(0, 7, "add.v.v", "ole", "bt"), "result 0:8"},
        {"an object-mode loop left at once", ObjectLoop(0, 3, "add.v.v", "oge", "bf"), "result 0:3"},
        {"an object-mode step of a string local",
         "push.v local.100002\npush.d 1\nconv.d.v\nadd.v.v 256\npop.v.v local.100002\npush.v local.100002\nret.v",
         "ran"},
        {"an object-mode test of a string local",
         "push.v local.100002\npush.d 1\nconv.d.v\nset.v.v olt\nbt x\nx:\npush.i.e 1\nconv.i.v\nret.v", "ran"},
        {"an object-mode test of an unset local",
         "push.v local.100005\npush.d 1\nconv.d.v\nset.v.v olt\nbt x\nx:\npush.i.e 1\nconv.i.v\nret.v", "ran"},
        {"object-mode arithmetic of two reals", "push.v local.100003\npush.d 4\nconv.d.v\nmul.v.v 256\npush.v local.100003\n"
                                              "sub.v.v 256\npush.d 0.5\nconv.d.v\nadd.v.v 256\nret.v", "result 0:8"},
        {"object-mode arithmetic of a string", "push.v local.100002\npush.d 4\nconv.d.v\nadd.v.v 256\nret.v", "ran"},
        {"object-mode arithmetic of a bool", "push.b true\nconv.b.v\npush.d 4\nconv.d.v\nmul.v.v 256\nret.v", "ran"},
        {"object-mode arithmetic onto an unset local", "push.v local.100005\npush.d 4\nconv.d.v\nsub.v.v 256\nret.v",
         "ran"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The quick paths for reals and the general way for the other kinds are reached from the
        // same source shapes, so a form that takes a string down the path for reals would leave a
        // different outcome here.
        const std::string out = RunAllForms(c.source);
        EXPECT_NE(out.find(c.expect), std::string::npos) << out;
    }
}

TEST_F(PreparedFormTest, FormsAgreeOnSelfVariableArithmetic)
{
    // self's slots: 0 the real 1.5, 1 the string "s", 2 unset; variable ids
    // past the slots go to its list of named variables.
    struct Case {
        const char* what;
        const char* source;
        const char* expect;
    };
    // These sources have no return; the loop below adds one. In "past the slots" 1.5 + 1 is stored
    // under an id beyond the three slots, read back, increased again and put into slot 0 as 3.5,
    // because only the slots are described. In "elements stored and read" 2.5 at index 3 and 4 at
    // index 1 add up to 6.5. A bare "exits" accepts any outcome, so those cases rest on the
    // comparison of the forms.
    const Case cases[] = {
        {"add in place", "push.v self.100000\npush.i.e 2\nadd.i.v\npop.v.v self.100000\n", "slot 0 0:3.5"},
        {"into a slot holding a string", "push.v self.100000\npush.i.e 3\nmul.i.v\npop.v.v self.100001\n",
         "slot 1 0:4.5"},
        {"into an unset slot", "push.v self.100000\npush.i.e 1\nsub.i.v\npop.v.v self.100002\n", "slot 2 0:0.5"},
        {"from a string", "push.v self.100001\npush.i.e 1\nadd.i.v\npop.v.v self.100000\n", "exits 1"},
        {"from an unset slot", "push.v self.100002\npush.i.e 1\nadd.i.v\npop.v.v self.100000\n", "exits 1"},
        {"past the slots", "push.v self.100000\npush.i.e 1\nadd.i.v\npop.v.v self.100003\npush.v self.100003\n"
                           "push.i.e 1\nadd.i.v\npop.v.v self.100000\n", "slot 0 0:3.5"},
        // Elements of an array in slot 2, made by its first store.
        {"elements stored and read", "push.d 2.5\nconv.d.v\npush.i.e 3\npop.v.v self.100002[]\npush.d 4\nconv.d.v\n"
                                     "push.i.e 1\npop.v.v self.100002[]\npush.i.e 1\npush.v self.100002[]\npush.i.e 3\n"
                                     "push.v self.100002[]\nadd.v.v\npop.v.v self.100000\n", "slot 0 0:6.5"},
        {"an element read past the end", "push.d 2.5\nconv.d.v\npush.i.e 3\npop.v.v self.100002[]\npush.i.e 9\n"
                                         "push.v self.100002[]\npop.v.v self.100000\n", "exits 1"},
        {"an element read at a negative index", "push.d 2.5\nconv.d.v\npush.i.e 3\npop.v.v self.100002[]\n"
                                                "push.i.e -1\npush.v self.100002[]\npop.v.v self.100000\n", "exits 1"},
        {"an element of a second row", "push.d 2.5\nconv.d.v\npush.i 32001\npop.v.v self.100002[]\npush.i 32001\n"
                                       "push.v self.100002[]\npop.v.v self.100000\n", "slot 0 0:2.5"},
        {"a real over a string element", "push.s \"t\"\nconv.s.v\npush.i.e 0\npop.v.v self.100002[]\npush.d 3\nconv.d.v\n"
                                         "push.i.e 0\npop.v.v self.100002[]\npush.i.e 0\npush.v self.100002[]\n"
                                         "pop.v.v self.100000\n", "slot 0 0:3"},
        {"a string element read", "push.s \"t\"\nconv.s.v\npush.i.e 0\npop.v.v self.100002[]\npush.i.e 0\n"
                                  "push.v self.100002[]\npop.v.v self.100000\n", "slot 0 1:t"},
        {"an element of a string slot", "push.i.e 0\npush.v self.100001[]\npop.v.v self.100000\n", "exits"},
        // Elements at indices computed as values, then converted.
        {"elements at computed indices", "push.d 2.5\nconv.d.v\npush.d 3\nconv.d.v\nconv.v.i\npop.v.v self.100002[]\n"
                                         "push.d 1\nconv.d.v\npush.i.e 2\nadd.i.v\nconv.v.i\npush.v self.100002[]\n"
                                         "pop.v.v self.100000\n", "slot 0 0:2.5"},
        {"an element at a computed index past the end", "push.d 2.5\nconv.d.v\npush.i.e 3\npop.v.v self.100002[]\n"
                                                        "push.d 8\nconv.d.v\npush.i.e 1\nadd.i.v\nconv.v.i\n"
                                                        "push.v self.100002[]\npop.v.v self.100000\n", "exits 1"},
        {"an element at a computed negative index", "push.d 2.5\nconv.d.v\npush.d -1\nconv.d.v\nconv.v.i\n"
                                                    "pop.v.v self.100002[]\n", "exits 1"},
        {"an element at a string index", "push.d 2.5\nconv.d.v\npush.s \"1\"\nconv.s.v\nconv.v.i\n"
                                         "pop.v.v self.100002[]\n", "exits"},
        // Elements at a local plus or minus a constant (local 0 = 4).
        {"elements at a local minus a constant",
         "push.d 4\npop.v.d local.100000\npush.d 2.5\nconv.d.v\npush.l.v local.100000\npush.i.e 1\nsub.i.v\nconv.v.i\n"
         "pop.v.v self.100002[]\npush.l.v local.100000\npush.i.e 1\nconv.i.v\nsub.v.v\nconv.v.i\n"
         "push.v self.100002[]\npop.v.v self.100000\n", "slot 0 0:2.5"},
        {"elements at a local read by push.v plus a constant",
         "push.d 2\npop.v.d local.100000\npush.d 2.5\nconv.d.v\npush.v local.100000\npush.i.e 1\nadd.i.v\nconv.v.i\n"
         "pop.v.v self.100002[]\npush.v local.100000\npush.i.e 1\nadd.i.v\nconv.v.i\npush.v self.100002[]\n"
         "pop.v.v self.100000\n", "slot 0 0:2.5"},
        {"an element at a local plus a constant past the end",
         "push.d 4\npop.v.d local.100000\npush.d 2.5\nconv.d.v\npush.i.e 3\npop.v.v self.100002[]\n"
         "push.l.v local.100000\npush.i.e 5\nadd.i.v\nconv.v.i\npush.v self.100002[]\npop.v.v self.100000\n", "exits 1"},
        {"an element at a local minus a constant below 0",
         "push.d 4\npop.v.d local.100000\npush.d 2.5\nconv.d.v\npush.l.v local.100000\npush.i.e 9\nsub.i.v\nconv.v.i\n"
         "pop.v.v self.100002[]\n", "exits 1"},
        {"elements at the index a local holds",
         "push.d 3\npop.v.d local.100000\npush.d 2.5\nconv.d.v\npush.l.v local.100000\nconv.v.i\n"
         "pop.v.v self.100002[]\npush.d 3\nconv.d.v\npush.v local.100000\nconv.v.i\npush.v self.100002[]\n"
         "add.v.v\npop.v.v self.100000\n", "slot 0 0:5.5"},
        {"an element at the index a string local holds",
         "push.s \"0\"\nconv.s.v\npop.v.v local.100000\npush.l.v local.100000\nconv.v.i\npush.v self.100002[]\n"
         "pop.v.v self.100000\n", "exits"},
        {"an element at a string local plus a constant",
         "push.s \"4\"\nconv.s.v\npop.v.v local.100000\npush.d 2.5\nconv.d.v\npush.l.v local.100000\npush.i.e 1\n"
         "add.i.v\nconv.v.i\npop.v.v self.100002[]\n", "exits"},
        {"an element at a computed index of a second row",
         "push.d 2.5\nconv.d.v\npush.i 32000\nconv.i.v\npush.i.e 1\nadd.i.v\nconv.v.i\npop.v.v self.100002[]\n"
         "push.i 32001\npush.v self.100002[]\npop.v.v self.100000\n", "slot 0 0:2.5"},
        {"an element of a real slot stored", "push.d 3\nconv.d.v\npush.i.e 1\npop.v.v self.100000[]\n", "exits"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // RunIn is not used here because the programs need an object as self. The three outcomes
        // are kept side by side and compared after the last form has run.
        std::string outcomes[3];
        // Form 0 is the bytecode, form 1 the prepared form with combined instructions and form 2
        // the prepared form without them.
        for (int form = 0; form < 3; ++form) {
            // An object with three slots made the way locals are, used here as self. A new one for
            // each form is needed because the programs write to it, including the array that the
            // first store makes in slot 2.
            NXObjectBase* self = VM_CreateLocals(3);
            self->slots[0] = RValue_MakeReal(1.5);
            RValue_SetString(self->slots[1], "s");
            // The exits and the error text are the only global results described in this test, so
            // only these are reset. The pumps and the branch count are left out of the outcome.
            s_exits = 0;
            g_VMLastError.clear();
            const bool wasPrepared = g_VMUsePrepared;
            g_VMUsePrepared = form > 0;
            g_VMPrepareCombined = form == 1;
            ScopedValue r;
            // The return of 0 is appended to every source so that each one ends properly after its
            // last store. The result value itself is not compared; what the program did is read
            // from the slots of self.
            ASSERT_TRUE(RunAs(std::string(c.source) + "push.i.e 0\nconv.i.v\nret.v", self, nullptr, r.v));
            g_VMUsePrepared = wasPrepared;
            g_VMPrepareCombined = true;
            std::string& out = outcomes[form];
            out = "exits " + std::to_string(s_exits) + " " + g_VMLastError + "\n";
            // The named variables beyond the slots do not appear in the text. A program that
            // writes one has to bring it back into a slot for the comparison to notice it.
            for (int i = 0; i < 3; ++i) out += "slot " + std::to_string(i) + " " + Describe(self->slots[i]) + "\n";
            // Freed only after the slots have been described, since Describe reads the strings
            // that they hold.
            NXObjectBase_Free(self);
        }
        // Both prepared forms are compared with form 0 and not with each other, so a failure says
        // at once which of them left the bytecode's behaviour.
        EXPECT_EQ(outcomes[1], outcomes[0]);
        EXPECT_EQ(outcomes[2], outcomes[0]);
        EXPECT_NE(outcomes[0].find(c.expect), std::string::npos) << outcomes[0];
    }
}

TEST_F(PreparedFormTest, FormsAgreeOnPlainVariablesOfEveryScope)
{
    // push.v and pop.v.v without an index through self, other, global, the
    // local scope and builtin variables. self's slots: 0 the real 1.5, 1 the
    // string "s", 2 unset; other's: 0 the real -4, 1 unset, 2 the string "o";
    // the globals: 0 the real 10, 1 the string "g", 2 unset (3 past them); locals as
    // RunIn gives them (2 the string "x", 3 the real 2.5). Ids past the slots
    // go to the objects' lists of named variables. Flags are compared too.
    const std::string argument0 = std::to_string(Variable_BuiltIn_Find("argument0"));
    // The ids are looked up by name when the test runs, so the sources stay right if the table of
    // builtin variables is put in another order.
    const std::string argumentCount = std::to_string(Variable_BuiltIn_Find("argument_count"));
    const std::string score = std::to_string(Variable_BuiltIn_Find("score"));
    const std::string xVar = std::to_string(Variable_BuiltIn_Find("x"));
    const std::string displayName = std::to_string(Variable_BuiltIn_Find("game_display_name"));
    // A failed look-up gives -1, which would still make a source that assembles but names
    // something else altogether. Stopping here keeps the cases from comparing three equally
    // pointless runs.
    ASSERT_NE(displayName, "-1");
    ASSERT_NE(argument0, "-1");
    ASSERT_NE(score, "-1");
    ASSERT_NE(xVar, "-1");
    // Script 0: argument0 + self's slot 0, stored back into argument0, read again.
    AddScript("push.v self." + argument0 + "\npush.v self.100000\nadd.v.v\npop.v.v self." + argument0 +
              "\npush.v self." + argument0 + "\nret.v");
    // Script 1: the sum of other's slot 0 and self's slot 0 into local 0, 4,000 times.
    AddScript("push.i.e 0\nconv.i.v\npop.v.v local.100001\ntop:\npush.v local.100001\npush.i 4000\nset.i.v lt\n"
              "bf end\npush.v other.100000\npush.v self.100000\nadd.v.v\npop.v.v local.100000\npush.v local.100001\n"
              "push.i.e 1\nadd.i.v\npop.v.v local.100001\nb top\nend:\npush.v local.100000\nret.v");
    // Script 2 reads local 3 through the local scope; its locals object has one slot.
    AddScript("push.v local.100003\nret.v", 1);
    // The expected text may be a slot of self, other, global or local, the result, or a piece of
    // an error message, whichever shows the store or the refusal most directly.
    struct Case {
        const char* what;
        std::string source;
        const char* expect;  // a line the outcome holds
    };
    const std::string ret0 = "push.i.e 0\nconv.i.v\nret.v";
    // Results worked out: 1.5 from self and -4 from other make -2.5, both directly and in the 4000
    // turns of script 1. The strings join to "so", which shows that self's operand stays on the
    // left. The argument 0.25 plus 1.5 is written back and read again as 1.75. The new global
    // takes 1.5 and is then doubled to 3.
    const Case cases[] = {
        {"reals of self and other into self", "push.v self.100000\npush.v other.100000\nadd.v.v\npop.v.v self.100002\n" + ret0,
         "self 2 0:-2.5"},
        {"strings of self and other into a global",
         "push.v self.100001\npush.v other.100002\nadd.v.v\npop.v.v global.100003\npush.v global.100003\nret.v",
         "result 1:so"},
        {"a real over a string of self", "push.v other.100000\npop.v.v self.100001\n" + ret0, "self 1 0:-4"},
        {"a string over a real of other", "push.v self.100001\npop.v.v other.100000\n" + ret0, "other 0 1:s"},
        {"an unset slot of self read", "push.v self.100002\nret.v", "not set before reading it"},
        {"an unset slot of other read", "push.v other.100001\nret.v", "not set before reading it"},
        {"past self's slots", "push.v self.100000\npop.v.v self.100005\npush.v self.100005\nret.v", "result 0:1.5"},
        {"past self's slots, never written", "push.v self.100006\nret.v", "exits 0"},
        {"a global read and written", "push.v global.100000\npush.i.e 1\nadd.i.v\npop.v.v global.100000\n"
                                      "push.v global.100000\nret.v", "result 0:11"},
        {"a new global, then written again", "push.v self.100000\npop.v.v global.100002\npush.v global.100002\n"
                                             "push.i.e 2\nmul.i.v\npop.v.v global.100002\npush.v global.100002\nret.v",
         "result 0:3"},
        {"an unset global read", "push.v global.100002\nret.v", "not set before reading it"},
        {"a global past the slots", "push.v global.100000\npop.v.v global.100003\npush.v global.100003\nret.v",
         "result 0:10"},
        {"a string global", "push.v global.100001\nret.v", "result 1:g"},
        {"locals read through the local scope", "push.v local.100003\npush.v local.100002\nadd.v.v\nret.v", "exits 1"},
        {"a real local through the local scope", "push.v local.100003\npush.v local.100003\nmul.v.v\nret.v",
         "result 0:6.25"},
        {"a string local through the local scope", "push.v local.100002\npush.v local.100002\nadd.v.v\nret.v",
         "result 1:xx"},
        {"an unset local through the local scope", "push.v local.100005\nret.v", "not set before reading it"},
        {"a local past the slots through the local scope", "call.i 100002 0\nret.v", "exits 0"},
        {"the local scope in place", "push.v local.100003\npush.i.e 1\nadd.i.v\npop.v.v local.100003\n" + ret0,
         "local 3 0:3.5"},
        {"the local scope compared", "push.v local.100003\npush.i.e 3\nset.i.v lt\nbf no\npush.i.e 1\nconv.i.v\nret.v\n"
                                     "no:\n" + ret0, "result 0:1"},
        {"the local scope, a string compared", "push.v local.100002\npush.i.e 3\nset.i.v lt\nbf no\nno:\n" + ret0,
         "exits 0"},
        {"the local scope, a string added in place",
         "push.v local.100002\npush.i.e 1\nadd.i.v\npop.v.v local.100002\n" + ret0, "exits 1"},
        {"mixed local forms", "push.l.v local.100003\npush.v local.100003\npush.i.e 3\nmod.i.v\nadd.v.v\n"
                              "pop.v.v local.100004\npush.v local.100004\nret.v", "result 0:5"},
        {"a loop through plain variables across the pump", "call.i 100001 0\nret.v", "result 0:-2.5"},
        {"an argument through push.v and pop.v", "push.d 0.25\nconv.d.v\ncall.i 100000 1\nret.v", "result 0:1.75"},
        {"an argument that is a string", "push.s \"a\"\nconv.s.v\ncall.i 100000 1\nret.v", "exits 1"},
        {"a builtin global read and written", "push.i 42\nconv.i.v\npop.v.v self." + score + "\npush.v self." +
                                              score + "\nret.v", "result 0:42"},
        {"a builtin of other", "push.v other." + score + "\nret.v", "exits 0"},
        {"a read-only builtin written", "push.i.e 3\nconv.i.v\npop.v.v self." + argumentCount + "\n" + ret0,
         "read only variable?"},
        {"a builtin that gives a string", "push.v self." + displayName + "\npush.v self." + displayName +
                                              "\nadd.v.v\nret.v", "result 1:"},
        {"a string written to a read-only builtin",
         "push.s \"a\"\nconv.s.v\npop.v.v self." + displayName + "\n" + ret0, "read only variable?"},
        {"a real written to a read-only builtin through other",
         "push.i.e 3\nconv.i.v\npop.v.v other." + argumentCount + "\n" + ret0, "read only variable?"},
        {"an instance builtin of an object that is no instance", "push.v self." + xVar + "\nret.v",
         "not set before reading it"},
        {"an instance builtin written on an object that is no instance",
         "push.i.e 3\nconv.i.v\npop.v.v self." + xVar + "\n" + ret0, "Variable set failed"},
    };
    // Prints the raw flags of each slot beside its value. A store that copies the number but drops
    // or invents a flag would look right through Describe alone.
    auto describe = [](const char* name, NXObjectBase* o) {
        std::string out;
        // The count comes from the object, so the same lambda serves the three-slot objects and
        // the eight locals.
        for (int i = 0; i < o->slotCount; ++i)
            out += std::string(name) + " " + std::to_string(i) + " " + Describe(o->slots[i]) + " flags " +
                   std::to_string(o->slots[i].flags) + "\n";
        return out;
    };
    NXObjectBase* savedGlobal = g_GlobalObject;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string outcomes[3];
        // All four scopes are built again for each form: any of them may be the target of a case's
        // store, and the next form has to find the starting values.
        for (int form = 0; form < 3; ++form) {
            NXObjectBase* self = VM_CreateLocals(3);
            self->slots[0] = RValue_MakeReal(1.5);
            RValue_SetString(self->slots[1], "s");
            // Slot 1 of other stays unset, where self has its unset slot at 2. A form that mixed
            // up the two objects would therefore find a value in one place and an unset variable
            // in the other.
            NXObjectBase* other = VM_CreateLocals(3);
            other->slots[0] = RValue_MakeReal(-4);
            RValue_SetString(other->slots[2], "o");
            // The programs reach the globals through this pointer, so it has to be set before the
            // run. Three slots make global.100003 the first id past them, which two of the cases
            // use.
            g_GlobalObject = VM_CreateLocals(3);
            g_GlobalObject->slots[0] = RValue_MakeReal(10);
            RValue_SetString(g_GlobalObject->slots[1], "g");
            // The locals are set up as RunIn does it, because this test passes objects of its own
            // for self and other and therefore does not go through RunIn.
            NXObjectBase_Free(m_locals);
            m_locals = VM_CreateLocals(8);
            RValue_SetString(*Local(2), "x");
            *Local(3) = RValue_MakeReal(2.5);
            s_exits = 0;
            s_pumps = 0;
            g_VMBranchCount = 0;
            // The error cases can leave this flag set. It is cleared for each form, so an error in
            // the bytecode run does not change how the prepared runs start.
            g_CodeError = false;
            g_VMLastError.clear();
            const bool wasPrepared = g_VMUsePrepared;
            g_VMUsePrepared = form > 0;
            g_VMPrepareCombined = form == 1;
            ScopedValue r;
            ASSERT_TRUE(RunAs(c.source, self, other, r.v));
            g_VMUsePrepared = wasPrepared;
            g_VMPrepareCombined = true;
            std::string& out = outcomes[form];
            // The pumps and branches are part of this outcome because one case runs a called loop
            // of 4000 turns over the variables of self and other.
            out = "result " + Describe(r.v) + "\nexits " + std::to_string(s_exits) + " " + g_VMLastError +
                  "\npumps " + std::to_string(s_pumps) + " branches " + std::to_string(g_VMBranchCount) + "\n";
            out += describe("self", self) + describe("other", other) + describe("global", g_GlobalObject) +
                   describe("local", m_locals);
            // The descriptions are complete at this point, so the objects can go. The saved global
            // object is put back in the same turn, which leaves no moment between two forms where
            // the pointer names freed memory.
            NXObjectBase_Free(self);
            NXObjectBase_Free(other);
            NXObjectBase_Free(g_GlobalObject);
            g_GlobalObject = savedGlobal;
        }
        EXPECT_EQ(outcomes[1], outcomes[0]);
        EXPECT_EQ(outcomes[2], outcomes[0]);
        // The check against the expected line uses the bytecode outcome only; the two comparisons
        // above already tie the other forms to it.
        EXPECT_NE(outcomes[0].find(c.expect), std::string::npos) << outcomes[0];
    }
    // The last case may have left the error flag set, and the tests after this one should not
    // start with it.
    g_CodeError = false;
}

TEST_F(PreparedFormTest, ACalledUnitWithoutLocalSlotsStoresNamedLocals)
{
    // Script 0 has no local slots: its locals object is made by the store
    // that needs it, and freed with the call.
    AddScript("push.i.e 4\nconv.i.v\npop.v.v local.100001\npush.i.e 5\nconv.i.v\nret.v", 0);
    // The call is made in all three forms against the same script. The store to local 1 goes to an
    // object that did not exist when the call began, and the result 5 shows that the code after
    // the store went on as usual.
    const std::string out = RunAllForms("call.i 100000 0\nret.v");
    // The result line and the exit count are looked for separately, because the outcome prints
    // other lines of its own between the fixed parts.
    EXPECT_NE(out.find("result 0:5"), std::string::npos) << out;
    EXPECT_NE(out.find("exits 0"), std::string::npos) << out;
}

TEST_F(PreparedFormTest, ReturnsGoOnAtTheCallersNextInstruction)
{
    // The prepared loop finds the instruction after a plain one beside it;
    // after a return it must look the caller's up, even where the callee's
    // returning instruction ends at the very offset the caller goes on at.
    struct Case {
        // The callee and the caller are written as a pair, since what matters is the byte offset
        // at which each one's decisive instruction ends.
        const char* what;
        const char* callee;  // a script of its own, which the caller calls
        const char* caller;
        const char* result;
    };
    // The offsets are meant to coincide. In the first pair push.i.e and ret.i take 4 bytes each
    // and end at 8, and the call alone takes 8 as well. In the second the callee ends at 12 and
    // the caller has 4 + 8. In the third it is 8 + 4 + 4 against 4 + 4 + 8, and in the fourth 24
    // on both sides. Adding an instruction to one side of a pair spoils what it tests.
    static const Case kCases[] = {
        {"ret.i ending where the call ends", "push.i.e 5\nret.i",
         "call.i 100000 0\npush.i.e 1\nconv.i.v\nadd.v.v\nret.v", "result 0:6"},
        {"ret.v ending where the call ends", "push.i.e 5\nconv.i.v\nret.v",
         "push.i.e 3\ncall.i 100000 0\nadd.v.i\nret.v", "result 0:8"},
        {"exit ending where the call ends", "push.i 5\npopz.i\nexit.i",
         "push.i.e 3\nconv.i.v\ncall.i 100000 0\nadd.v.v\nret.v", "result 0:3"},
        {"the code's end where the call ends", "push.i 5\npopz.i\npush.i 5\npopz.i",
         "push.d 3\nconv.d.v\ncall.i 100000 0\nadd.v.v\nret.v", "result 0:3"},
        // Calls inside a called script: each return goes on in the script
        // that made its call, mid-expression, and then in the first caller.
        {"ret.v of a call inside a call", "push.i.e 2\nconv.i.v\ncall.i 100001 0\nmul.v.v\nret.v",
         "push.i.e 3\nconv.i.v\ncall.i 100000 0\nadd.v.v\nret.v", "result 0:13"},
        {"exit and the code's end inside a call",
         "call.i 100002 0\npush.i.e 7\nconv.i.v\nadd.v.v\ncall.i 100003 0\nadd.v.v\npopz.v",
         "push.i.e 4\nconv.i.v\ncall.i 100000 0\nadd.v.v\ncall.i 100004 0\nadd.v.v\nret.v", "result 0:14"},
    };
    // All callees are added before any caller runs. The table order gives them the numbers 0 to 5,
    // and the later callees call the earlier ones by those numbers: the fifth multiplies 2 by the
    // 5 that script 1 returns.
    for (const Case& c : kCases) AddScript(c.callee, 0);
    int script = 100000;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        std::string caller = c.caller;
        // Only the first "100000" is replaced, by the number of the case's own callee. The last
        // caller also names 100004, which must stay as written: 4 + 0 + 10 = 14 comes from its own
        // script giving 0 and script 4 giving 10.
        caller.replace(caller.find("100000"), 6, std::to_string(script++));
        const std::string out = RunAllForms(caller);
        // A return that went on in the wrong unit would usually give another number. The exit
        // count is checked as well, since a wrong continuation could also end in an error after
        // the right value was made.
        EXPECT_NE(out.find(c.result), std::string::npos) << out;
        EXPECT_NE(out.find("exits 0"), std::string::npos) << out;
    }
}

TEST_F(PreparedFormTest, CallersArgumentsAndLocalsOutlastTheStacksGrowth)
{
    // f(n, m) = n == 0 ? 0 : f(n - 1, m - 2) + m + n, with n kept in a local
    // and both read again after the inner call returns: at the deeper
    // depths the value stack is enlarged under the open calls, and every
    // caller must still find its own arguments and locals (f(n, 2n) is
    // 3n(n + 1) / 2).
    const std::string a0 = PushBuiltin("argument0");
    // The second argument is pushed first by the callers, because argument0 is the one pushed
    // last.
    const std::string a1 = PushBuiltin("argument1");
    AddScript(a0 + "push.i.e 0\nset.i.v eq\nbf rec\npush.i.e 0\nconv.i.v\nret.v\nrec:\n" + a0 +
                  "pop.v.v local.100000\n" + a1 + "push.i.e 2\nsub.i.v\n" + a0 +
                  "push.i.e 1\nsub.i.v\ncall.i 100000 2\n" + a1 + "add.v.v\npush.l.v local.100000\nadd.v.v\nret.v",
              1);
    // From a single inner call up to depths at which the stack has to grow. For n = 1 the result
    // is 2 + 1 = 3; for 9000 it is 121513500, and the product before the halving, 243027000, still
    // fits an int.
    const int depths[] = {1, 40, 3000, 9000};
    for (const int n : depths) {
        SCOPED_TRACE(n);
        // The counter runs on through the whole program, so the value before this depth is kept
        // and only an increase over it counts.
        const uint32_t growths = g_VMStackGrowths;
        // 2 * n is pushed first and n last, so n arrives as argument0 and 2 * n as argument1. The
        // inner calls keep the relation by passing n - 1 and m - 2.
        const std::string out = RunAllForms("push.i " + std::to_string(2 * n) + "\nconv.i.v\npush.i " +
                                            std::to_string(n) + "\nconv.i.v\ncall.i 100000 2\nret.v");
        // The newline after the number is part of the search. Without it the 3 expected for n = 1
        // would also be found at the start of a longer wrong result.
        EXPECT_NE(out.find("result 0:" + std::to_string(3 * n * (n + 1) / 2) + "\n"), std::string::npos) << out;
        EXPECT_NE(out.find("exits 0"), std::string::npos) << out;
        // Growth is required only at the greatest depth. If the stack's first size were raised
        // beyond what 9000 calls need, this line would fail and show that the test no longer
        // reaches the case it is for.
        if (n == 9000) EXPECT_GT(g_VMStackGrowths, growths);
    }
}

TEST_F(PreparedFormTest, CalledUnitsWithFewerSlotsThanTheirLocalsRunThePlainWay)
{
    // The combined instructions of a loop over locals 0, 1 and 5 in units
    // whose locals objects lack some or all of those slots: each runs the
    // plain way when a slot it names is missing (and the plain way finds a
    // local past the slots unset when it is read).
    const int slotCounts[] = {0, 1, 2, 5, 6};
    // Each turn adds a script of its own with the same code and another number of slots, so script
    // k has slotCounts[k] slots and is called as 100000 + k.
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(slotCounts[k]);
        AddScript(ArrayFillAndSum(40), slotCounts[k]);
        const std::string out = RunAllForms("call.i " + std::to_string(100000 + k) + " 0\nret.v");
        // Two slots are enough for the right sum, 0 + 1 + ... + 39 = 780, although the array's
        // local 5 then lies past the slots. With fewer than two slots the loop's own variables are
        // affected and the outcome is the error about a local variable.
        EXPECT_NE(out.find(slotCounts[k] >= 2 ? "result 0:780" : "exits 1 local variable"), std::string::npos)
            << out;
    }
    // The same for the loop of s = s + i % 7 over locals 0 and 1.
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        // These scripts follow the five added above, so their numbers start at 100005. Here k is
        // the number of slots itself, and both slots are needed before the sum 27 comes out.
        AddScript(SumLoop(10), k);
        const std::string out = RunAllForms("call.i " + std::to_string(100005 + k) + " 0\nret.v");
        EXPECT_NE(out.find(k >= 2 ? "result 0:27" : "exits 1 local variable"), std::string::npos) << out;
    }
}

TEST_F(PreparedFormTest, FormsAgreeOnArgumentReadsAndWrites)
{
    // Both pushes are built from the names, so the scripts below do not depend on the ids of the
    // builtin variables.
    const std::string a0 = PushBuiltin("argument0"), a1 = PushBuiltin("argument1");
    // Script 0 tests argument0 in the four orderings, both branch senses:
    // 1 when below 2, 2 when at most 2, 3 when below 3, 4 when at most 3, else 5.
    AddScript(a0 + "push.i.e 2\nset.i.v lt\nbt r1\n" + a0 + "push.i.e 2\nset.i.v le\nbt r2\n" + a0 +
              "push.i.e 3\nset.i.v ge\nbf r3\n" + a0 + "push.i.e 3\nset.i.v gt\nbf r4\npush.i.e 5\nconv.i.v\nret.v\n"
              "r1:\npush.i.e 1\nconv.i.v\nret.v\nr2:\npush.i.e 2\nconv.i.v\nret.v\n"
              "r3:\npush.i.e 3\nconv.i.v\nret.v\nr4:\npush.i.e 4\nconv.i.v\nret.v");
    // Script 1: (argument0 - 1) * (argument1 + 3) (argument0 is the last pushed).
    AddScript(a0 + "push.i.e 1\nsub.i.v\n" + a1 + "push.i.e 3\nadd.i.v\nmul.v.v\nret.v");
    // Script 2: argument0 - 0 (the sign of a zero kept).
    AddScript(a0 + "push.i.e 0\nsub.i.v\nret.v");
    // Script 3: argument0 = 7, then argument0 + 1.
    AddScript("push.i.e 7\nconv.i.v\npop.v.v self." + std::to_string(Variable_BuiltIn_Find("argument0")) + "\n" + a0 +
              "push.i.e 1\nadd.i.v\nret.v");
    // Script 4 calls itself with argument0 + 1 until argument0 reaches 0
    // (never, from a positive start: the stack's limit ends it).
    AddScript(a0 + "push.i.e 0\nset.i.v eq\nbt done\n" + a0 + "push.i.e 1\nadd.i.v\ncall.i 100004 1\nret.v\n"
              "done:\npush.i.e 0\nconv.i.v\nret.v");
    // As in the object-mode test, "ran 1" is a weak expectation: it requires the run to complete
    // and leaves the rest to the comparison of the three forms.
    struct Case {
        const char* what;
        std::string source;
        const char* expect;  // a line the outcome holds
    };
    // Pushes one argument, calls the script with it and returns what it gives. The script number
    // is added to 100000, so the cases can use the small numbers of the comments above.
    auto call1 = [](const char* push, int script) {
        return std::string(push) + "call.i " + std::to_string(100000 + script) + " 1\nret.v";
    };
    // For "two arguments" 1 is pushed first and 2.5 last, so argument0 is 2.5 and the result is
    // (2.5 - 1) * (1 + 3) = 6; with the arguments exchanged it would be 0. At 3 the test "ge"
    // holds and "gt" does not, which leads to r4 and the answer 4. Starting from -300 the
    // recursion reaches 0 after 300 steps and returns.
    const Case cases[] = {
        {"below 2", call1("push.d 1.5\nconv.d.v\n", 0), "result 0:1"},
        {"at 2", call1("push.i.e 2\nconv.i.v\n", 0), "result 0:2"},
        {"between 2 and 3", call1("push.d 2.5\nconv.d.v\n", 0), "result 0:3"},
        {"at 3", call1("push.i.e 3\nconv.i.v\n", 0), "result 0:4"},
        {"above 3", call1("push.i.e 4\nconv.i.v\n", 0), "result 0:5"},
        {"a string tested", call1("push.s \"s\"\nconv.s.v\n", 0), "ran 1"},
        {"a missing argument tested", "call.i 100000 0\nret.v", "ran 1"},
        {"an argument tested at top level", a0 + "push.i.e 2\nset.i.v lt\nbt x\nx:\npush.i.e 1\nconv.i.v\nret.v",
         "ran 1"},
        {"two arguments", "push.i.e 1\nconv.i.v\npush.d 2.5\nconv.d.v\ncall.i 100001 2\nret.v", "result 0:6"},
        {"a missing second argument", call1("push.d 2.5\nconv.d.v\n", 1), "ran 1"},
        {"a string second argument", "push.d 2.5\nconv.d.v\npush.s \"s\"\nconv.s.v\ncall.i 100001 2\nret.v", "ran 1"},
        {"a string first argument", "push.s \"s\"\nconv.s.v\npush.i.e 1\nconv.i.v\ncall.i 100001 2\nret.v", "ran 1"},
        {"an argument added at top level", a0 + "push.i.e 1\nsub.i.v\nret.v", "ran 1"},
        {"a negative zero less zero", call1("push.d -0.0\nconv.d.v\n", 2), "result 0:-0"},
        {"a positive zero less zero", call1("push.d 0.0\nconv.d.v\n", 2), "result 0:0"},
        {"an argument written, then read", call1("push.s \"s\"\nconv.s.v\n", 3), "ran 1"},
        {"an argument written when none was passed", "call.i 100003 0\nret.v", "ran 1"},
        {"recursion to the stack's limit", call1("push.i.e 1\nconv.i.v\n", 4), " Stack overflow..."},
        {"recursion that ends", call1("push.i.e -300\nconv.i.v\n", 4), "result 0:0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An error in the case before, the stack overflow for one, must not be carried into this
        // case, so the flag is cleared first.
        g_CodeError = false;
        const std::string out = RunAllForms(c.source);
        EXPECT_NE(out.find(c.expect), std::string::npos) << out;
    }
    // Cleared once more after the table, for the tests that follow in the same program.
    g_CodeError = false;
}

TEST_F(PreparedFormTest, PreparedInstructionsMapBackToTheirBytecode)
{
    // The loop is built but not run. The test reads the prepared instructions directly, so it can
    // check links that a correct result alone would not prove.
    VMCode c = Build(SumLoop(100), "loop");
    std::string err;
    ASSERT_TRUE(VM_PrepareCode(c, Tables(), err)) << err;
    const VMPrepared& p = c.prepared;
    ASSERT_TRUE(p.Ready());
    // One prepared instruction per bytecode instruction, then the end.
    uint32_t off = 0;
    // The index n into the prepared list and the offset in the bytecode advance together, which is
    // the relation the loop below checks at every step.
    size_t n = 0;
    for (; off < c.size; ++n) {
        // The word is copied out of the byte buffer instead of being read through a cast pointer,
        // which would require the buffer to be aligned and typed as words.
        uint32_t word;
        std::memcpy(&word, c.bytes + off, 4);
        // Checked before the access, so a list that is too short stops the test instead of being
        // read past its end.
        ASSERT_LT(n, p.insns.size());
        EXPECT_EQ(p.insns[n].at, off);
        EXPECT_EQ(p.insns[n].word, word);
        // The look-up from an offset must find exactly this entry. Branch targets and returns are
        // given as bytecode offsets, so a wrong entry here would send control to another
        // instruction.
        EXPECT_EQ(p.At(off), &p.insns[n]);
        // The bytecode's own size function moves the offset on, so `at` and `next` are checked
        // against a walk that does not use the prepared list.
        off += VM_InstructionSize(word);
        EXPECT_EQ(p.insns[n].next, off);
    }
    // One more than the walk counted: the extra entry is the end marker. Code that runs off its
    // end, or branches to it, needs an instruction to arrive at.
    ASSERT_EQ(p.insns.size(), n + 1);
    EXPECT_EQ(p.insns[n].op, VMP_End);
    EXPECT_EQ(p.At(c.size), &p.insns[n]);
    // The turn of the loop: compare and branch, s = s + i % 7, i = i + 1
    // with the branch back. The instructions inside the second are combined
    // too (a branch into them, or its fallback, runs them): i % 7, and the
    // add into s; so are the first's comparison and its branch. The branch
    // stays in its place for the third's fallback. The set-up's two
    // constants are each pushed as a value at once.
    EXPECT_EQ(p.combined, 8u);
    // The comparison at 8 keeps a prepared form of its own although the combined instruction at 6
    // already covers it. That is what runs when the combined one gives way and the parts are taken
    // one after the other.
    EXPECT_EQ(p.insns[8].op, VMP_SetBranchIV);
    EXPECT_EQ(p.insns[0].op, VMP_PushReal);
    EXPECT_EQ(p.insns[3].op, VMP_PushReal);
    // The three combined instructions that make one turn, in order. They cover 4, 6 and 5 bytecode
    // instructions: from 6 to 10, to 16 and to 21, where the label "end" stands.
    const VMPrepOp turn[] = {VMP_LocalLessEqualBranch, VMP_LocalModInPlace, VMP_StepLessEqualBranch};
    EXPECT_EQ(p.insns[11].op, VMP_SourceArith);
    EXPECT_EQ(p.insns[14].op, VMP_ArithVVToLocal);
    size_t i = 6;  // past the set-up
    // Keeps the index of the last combined instruction, since i itself moves past it and the
    // checks below need both.
    size_t last = i;
    // Follows the turn as the interpreter would on its quick paths, going on by each instruction's
    // span. A span that is one too small would land on a part of the sequence and fail on the next
    // comparison.
    for (VMPrepOp op : turn) {
        ASSERT_LT(i, p.insns.size());
        EXPECT_EQ(p.insns[i].op, op) << i;
        last = i;
        i += p.insns[i].span;
    }
    // i is now 21, so this looks at instruction 20, the branch back to the top, which the combined
    // step at 16 covers but does not replace.
    EXPECT_EQ(p.insns[i - 1].op, VMP_B);
    // The target is an index into the prepared list, so it is translated back through `at` to
    // compare places in the bytecode.
    EXPECT_EQ(p.insns[p.insns[last].target].at, p.insns[6].at);  // the branch goes back to the test
    // The plain branch and the combined step must go back to the same place; otherwise the loop
    // would go on differently depending on whether the quick path was taken.
    EXPECT_EQ(p.insns[i - 1].target, p.insns[last].target);
    // Each branch's distance in bytes lands on its target, back and forward.
    for (size_t k : {last, i - 1, size_t(6)}) {
        // The distance is counted in bytes from the prepared instruction itself, so the pointer is
        // moved as a char pointer before it is compared with the address of the target entry.
        const char* from = reinterpret_cast<const char*>(&p.insns[k]);
        EXPECT_EQ(from + p.insns[k].jump, reinterpret_cast<const char*>(&p.insns[size_t(p.insns[k].target)])) << k;
    }
    EXPECT_GT(p.insns[6].target, 6);  // the loop's exit is forward

    // The switch is read while the code is being prepared, so it only has to be off around this
    // one preparation and is set back at once.
    g_VMPrepareCombined = false;
    VMCode plain = Build(SumLoop(100), "plain");
    ASSERT_TRUE(VM_PrepareCode(plain, Tables(), err)) << err;
    g_VMPrepareCombined = true;
    EXPECT_EQ(plain.prepared.combined, 0u);
    // Without combining, each instruction stands for exactly one of the bytecode, the end marker
    // included. This is the form that RunAllForms uses for its third run.
    for (const VMInsn& insn : plain.prepared.insns) EXPECT_EQ(insn.span, 1u);
}

TEST_F(PreparedFormTest, SequencesBecomeTheirPreparedInstructions)
{
    // The prepared instruction each sequence starts with.
    struct Case {
        // The source is only translated, not run. That is why a branch may go to itself, as in
        // "x:\nbf x", and why items can be taken from a stack that nothing was pushed on.
        std::string source;
        uint16_t op;  // a VMPrepOp, or the bytecode operation run as it stands
        uint8_t span;
    };
    // The entries that do not combine matter as much as those that do. The same sequence appears
    // with one part changed, such as a pop into self instead of a local, a 256 that marks object
    // mode, or a comparison without its branch, and then a shorter form or the plain first
    // instruction is expected with the span to match. For example a[i] with sub.v.v spans 4 and
    // with a pop into a local spans 5; with a pop into self it is 4 again.
    const Case cases[] = {
        {"push.l.v local.100000\nconv.v.i\npush.v local.100005[]\n", VMP_IndexedPushElement, 3},
        {"push.l.v local.100000\nconv.v.i\npop.v.v local.100005[]\n", VMP_IndexedPopElement, 3},
        {"push.i.e 1\npush.v local.100005[]\n", VMP_PushCell, 1},
        {"conv.v.i\n", VMP_ConvVI, 1},
        {"push.v local.100005[]\n", VMP_PushLocalElement, 1},
        {"pop.v.v local.100005[]\n", VMP_PopLocalElement, 1},
        {"push.v self.100005[]\n", VMP_PushSelfElement, 1},
        {"pop.v.v self.100005[]\n", VMP_PopSelfElement, 1},
        {"push.v other.100005[]\n", VMO_Push, 1},
        {"conv.v.i\npush.v local.100005[]\n", VMP_PushLocalElementAt, 2},
        {"conv.v.i\npop.v.v local.100005[]\n", VMP_PopLocalElementAt, 2},
        {"conv.v.i\npush.v self.100005[]\n", VMP_PushSelfElementAt, 2},
        {"conv.v.i\npop.v.v self.100005[]\n", VMP_PopSelfElementAt, 2},
        {"conv.v.i\npush.v other.100005[]\n", VMP_ConvVI, 1},
        {"push.l.v local.100000\npush.i.e 1\nadd.i.v\nconv.v.i\npush.v local.100005[]\n", VMP_PushLocalElementOffset, 5},
        {"push.l.v local.100000\npush.i.e 1\nsub.i.v\nconv.v.i\npop.v.v local.100005[]\n", VMP_PopLocalElementOffset, 5},
        {"push.l.v local.100000\npush.i 70000\nconv.i.v\nadd.v.v\nconv.v.i\npush.v self.100005[]\n",
         VMP_PushSelfElementOffset, 6},
        {"push.v local.100000\npush.i.e 1\nsub.i.v\nconv.v.i\npop.v.v self.100005[]\n", VMP_PopSelfElementOffset, 5},
        {"push.l.v local.100000\npush.i.e 2\nmul.i.v\nconv.v.i\npush.v local.100005[]\n", VMP_SourceArith, 3},
        {"push.l.v local.100000\npush.i.e 1\nadd.i.v\nconv.v.i\npush.v other.100005[]\n", VMP_SourceArith, 3},
        {"conv.v.i\npop.v.i local.100005[]\n", VMP_ConvVI, 1},
        {"push.l.v local.100001\npush.l.v local.100002\nset.v.v lt\nx:\nbf x\n", VMP_LocalsSetBranch, 4},
        {"push.v local.100001\npush.l.v local.100002\nset.v.v ge\nx:\nbt x\n", VMP_LocalsSetBranch, 4},
        {"push.l.v local.100001\npush.l.v local.100002\nset.v.v eq\npopz.i\n", VMP_PushLocal, 1},
        {"push.l.v local.100001\npush.l.v local.100002\nset.v.v olt\nx:\nbf x\n", VMP_PushLocal, 1},
        {"push.l.v local.100001\npush.i.e 2\nset.i.v lt\nx:\nbf x\n", VMP_LocalLessBranch, 4},
        {"pop.v.i self.100005[]\n", VMO_Pop, 1},
        {"pop.v.i local.100005\n", VMP_PopLocalInt, 1},
        {"push.i.e 0\npop.v.i local.100005\n", VMP_ConstantToLocal, 2},
        {"push.l.v local.100001\npop.v.v local.100005\n", VMP_CopyLocal, 2},
        {"push.v local.100001\npop.v.v local.100001\n", VMP_CopyLocal, 2},
        {"push.l.v local.100001\npop.v.v self.100005\n", VMP_PushLocal, 1},
        {"push.i 70000\npop.v.i local.100005\n", VMP_ConstantToLocal, 2},
        {"push.d 0.5\npop.v.d local.100005\n", VMP_ConstantToLocal, 2},
        {"push.i.e 0\npop.v.d local.100005\n", VMP_PushCell, 1},
        {"push.i.e 0\npop.v.i self.100005\n", VMP_PushCell, 1},
        {"pop.v.d local.100005\n", VMP_PopLocalReal, 1},
        {"pop.v.s local.100005\n", VMO_Pop, 1},
        {"mul.d.v\n", VMP_ArithDV, 1},
        {"div.v.d\n", VMP_ArithVD, 1},
        {"sub.v.i\n", VMP_ArithVI, 1},
        {"div.i.v\n", VMP_DivIV, 1},
        {"mod.i.v\n", VMP_ModIV, 1},
        {"mod.d.v\n", VMO_Mod, 1},
        {"add.d.d\n", VMO_Add, 1},
        {"set.v.v lt\nx:\nbf x\n", VMP_SetBranchVV, 2},
        {"set.d.v ge\nx:\nbt x\n", VMP_SetBranchDV, 2},
        {"set.v.i ne\nx:\nbf x\n", VMP_SetBranchVI, 2},
        {"set.v.v lt\npopz.i\n", VMO_Set, 1},
        {"set.v.v olt\nx:\nbf x\n", VMO_Set, 1},
        {"set.s.v eq\nx:\nbf x\n", VMO_Set, 1},
        {"push.l.v local.100000\nconv.v.i\npush.v self.100005[]\n", VMP_PushSelfElementOffset, 3},
        {"push.v local.100000\nconv.v.i\npop.v.v self.100005[]\n", VMP_PopSelfElementOffset, 3},
        {"push.l.v local.100000\nconv.v.i\npush.v other.100005[]\n", VMP_PushLocal, 1},
        {"add.v.v\npop.v.v local.100001\n", VMP_ArithVVToLocal, 2},
        {"push.l.v local.100001\npush.l.v local.100000\nconv.v.i\npop.v.v local.100005[]\n", VMP_LocalToElement, 4},
        {"push.l.v local.100001\npush.l.v local.100000\nconv.v.i\npush.v local.100005[]\nsub.v.v\npop.v.v local.100002\n",
         VMP_ElementArithToLocal, 6},
        {"push.l.v local.100001\npush.l.v local.100000\nconv.v.i\npush.v local.100005[]\nadd.v.v\npop.v.v self.100002\n",
         VMP_PushLocal, 1},
        {"push.l.v local.100001\npush.i.e 1\nadd.i.v\npop.v.v local.100001\n", VMP_AddToLocal, 4},
        {"push.l.v local.100001\npush.i.e 1\nsub.i.v\npop.v.v local.100001\nx:\nb x\n", VMP_AddToLocalBranch, 5},
        {"push.l.v local.100001\npush.i.e 1\nadd.i.v\npop.v.v local.100002\nx:\nb x\n",
         VMP_SourceArithToLocalBranch, 5},
        {"push.l.v local.100001\npush.i.e 1\nadd.i.v\npop.v.v local.100002\n", VMP_SourceArithToLocal, 4},
        {"push.l.v local.100001\npush.i.e 1\nset.i.v lt\nx:\nbf x\n", VMP_LocalLessBranch, 4},
        {"push.l.v local.100001\npush.i.e 1\nset.i.v le\nx:\nbt x\n", VMP_LocalLessEqualBranch, 4},
        {"push.l.v local.100001\npush.i.e 1\nset.i.v ge\nx:\nbf x\n", VMP_LocalGreaterEqualBranch, 4},
        {"push.l.v local.100001\npush.i.e 1\nset.i.v gt\nx:\nbf x\n", VMP_LocalGreaterBranch, 4},
        {"push.l.v local.100001\npush.i.e 1\nset.i.v ne\nx:\nbf x\n", VMP_CompareBranch, 4},
        {PushBuiltin("argument0") + "push.i.e 1\nset.i.v lt\nx:\nbf x\n", VMP_ArgumentLessBranch, 4},
        {PushBuiltin("argument0") + "push.i.e 1\nset.i.v le\nx:\nbt x\n", VMP_ArgumentLessEqualBranch, 4},
        {PushBuiltin("argument0") + "push.i.e 1\nset.i.v ge\nx:\nbf x\n", VMP_ArgumentGreaterEqualBranch, 4},
        {PushBuiltin("argument0") + "push.i.e 1\nset.i.v gt\nx:\nbt x\n", VMP_ArgumentGreaterBranch, 4},
        {PushBuiltin("argument0") + "push.i.e 1\nset.i.v eq\nx:\nbt x\n", VMP_CompareBranch, 4},
        {PushBuiltin("argument0") + "push.i.e 1\nsub.i.v\n", VMP_ArgumentAdd, 3},
        {PushBuiltin("argument0") + "push.i.e 1\nadd.i.v\n", VMP_ArgumentAdd, 3},
        {PushBuiltin("argument0") + "push.i.e 3\nmul.i.v\n", VMP_SourceArith, 3},
        {PushBuiltin("argument0") + "push.i.e 3\nmod.i.v\n", VMP_SourceArith, 3},
        {"push.l.v local.100001\npush.l.v local.100000\npush.i.e 7\nmod.i.v\nadd.v.v\npop.v.v local.100001\n",
         VMP_LocalModInPlace, 6},
        {"push.l.v local.100001\npush.l.v local.100000\npush.i.e 7\nmod.i.v\nadd.v.v\npop.v.v local.100002\n",
         VMP_LocalModToLocal, 6},
        {"push.l.v local.100001\npush.l.v local.100000\npush.i -2147483648\nmod.i.v\nadd.v.v\npop.v.v local.100001\n",
         VMP_LocalModInPlace, 6},
        {"push.l.v local.100001\npush.l.v local.100000\npush.i.e 0\nmod.i.v\nadd.v.v\npop.v.v local.100001\n",
         VMP_LocalSourceArithToLocal, 6},
        {"push.l.v local.100001\npush.l.v local.100000\npush.i.e 7\nmod.i.v\nsub.v.v\npop.v.v local.100001\n",
         VMP_LocalSourceArithToLocal, 6},
        {"push.l.v local.100001\npush.l.v local.100000\npush.i.e 7\nmul.i.v\nadd.v.v\npop.v.v local.100002\n",
         VMP_LocalSourceArithToLocal, 6},
        {"push.l.v local.100001\n" + PushBuiltin("argument0") + "push.i.e 7\nmod.i.v\nadd.v.v\npop.v.v local.100001\n",
         VMP_LocalSourceArithToLocal, 6},
        {"push.l.v local.100001\npush.v local.100000\npush.d 0.5\nconv.d.v\nmul.v.v\nsub.v.v\npop.v.v local.100001\n",
         VMP_LocalRealArithToLocal, 7},
        {"push.v local.100001\npush.l.v local.100000\npush.d 0.5\nconv.d.v\nadd.v.v\nmul.v.v\npop.v.v local.100002\n",
         VMP_LocalRealArithToLocal, 7},
        {"push.l.v local.100001\npush.l.v local.100000\npush.d 0.5\nconv.d.v\nmul.v.v\nsub.v.v\npop.v.v self.100001\n",
         VMP_PushLocal, 1},
        {"push.l.v local.100001\npush.l.v local.100000\npush.f 0.5\nconv.f.v\nmul.v.v\nsub.v.v\npop.v.v local.100001\n",
         VMP_PushLocal, 1},
        {"push.l.v local.100002\npush.s \"ab\"\nconv.s.v\nadd.v.v\npop.v.v local.100002\n", VMP_AppendToLocal, 5},
        {"push.v local.100002\npush.s \"ab\"\nconv.s.v\nadd.v.v\npop.v.v local.100002\n", VMP_AppendToLocal, 5},
        {"push.l.v local.100002\npush.s \"ab\"\nconv.s.v\nadd.v.v\npop.v.v local.100003\n", VMP_PushLocal, 1},
        {"push.s \"ab\"\nconv.s.v\npush.l.v local.100002\nadd.v.v\npop.v.v local.100002\n", VMP_PushString, 2},
        {PushBuiltin("argument0"), VMP_PushArgument, 1},
        {"push.v local.100001\n", VMP_PushLocalVar, 1},
        {"push.v self.100001\n", VMP_PushSelfVar, 1},
        {"push.v other.100001\n", VMP_PushOtherVar, 1},
        {"push.v global.100001\n", VMP_PushGlobalVar, 1},
        {"push.v self.5\n", VMP_PushBuiltinVar, 1},
        {"push.v other.5\n", VMP_PushBuiltinVar, 1},
        {"push.v global.5\n", VMO_Push, 1},
        {"push.v self.20000\n", VMO_Push, 1},
        {"push.v -6.100001\n", VMO_Push, 1},
        {"pop.v.v self.100001\n", VMP_PopSelfVar, 1},
        {"pop.v.v other.100001\n", VMP_PopOtherVar, 1},
        {"pop.v.v global.100001\n", VMP_PopGlobalVar, 1},
        {"pop.v.v self.5\n", VMP_PopBuiltinVar, 1},
        {"pop.v.v global.100001[]\n", VMO_Pop, 1},
        {"pop.v.i self.100001\n", VMO_Pop, 1},
        {"push.v local.100001\npush.i.e 1\nadd.i.v\npop.v.v local.100001\n", VMP_AddToLocal, 4},
        {"push.v local.100001\npush.v local.100000\npush.i.e 7\nmod.i.v\nadd.v.v\npop.v.v local.100001\n",
         VMP_LocalModInPlace, 6},
        {"push.v local.100001\npush.i.e 1\nset.i.v lt\nx:\nbf x\n", VMP_LocalLessBranch, 4},
        {"push.i.e 0\nconv.i.v\npush.l.v local.100000\nconv.v.i\npop.v.v local.100005[]\n", VMP_ConstantToElement, 5},
        {"push.i 70000\nconv.i.v\npush.l.v local.100000\nconv.v.i\npop.v.v local.100005[]\n", VMP_ConstantToElement, 5},
        {"push.d 0.5\nconv.d.v\npush.v local.100000\nconv.v.i\npop.v.v local.100005[]\n", VMP_ConstantToElement, 5},
        {"push.i.e 0\nconv.i.v\npush.l.v local.100000\nconv.v.i\npop.v.v self.100005[]\n", VMP_PushReal, 2},
        {"push.f 0.5\nconv.f.v\npush.l.v local.100000\nconv.v.i\npop.v.v local.100005[]\n", VMP_PushCell, 1},
        {"push.i.e 0\nconv.i.v\npush.l.v local.100000\nconv.v.i\npush.v local.100005[]\n", VMP_PushReal, 2},
        {"push.l.v local.100001\npush.l.v local.100000\nadd.v.v\npop.v.v local.100001\n", VMP_LocalsArithToLocal, 4},
        {"push.v local.100001\npush.l.v local.100000\nmul.v.v\npop.v.v local.100002\n", VMP_LocalsArithToLocal, 4},
        {"push.l.v local.100001\npush.l.v local.100000\nsub.v.v\npop.v.v local.100001\nx:\nb x\n",
         VMP_LocalsArithToLocalBranch, 5},
        {"push.l.v local.100001\npush.l.v local.100000\nadd.v.v\npop.v.v self.100001\n", VMP_PushLocal, 1},
        {"s:\npush.l.v local.100001\npush.l.v local.100000\nadd.v.v\npop.v.v local.100001\nb t\nt:\n"
         "push.l.v local.100001\npush.i.e 9\nset.i.v lt\nbt s\n",
         VMP_LocalsStepLessBranch, 5},
        {"s:\npush.l.v local.100001\npush.l.v local.100000\nsub.v.v\npop.v.v local.100001\nb t\nt:\n"
         "push.l.v local.100001\npush.i.e 9\nset.i.v gt\nbt s\n",
         VMP_LocalsStepGreaterBranch, 5},
        {"s:\npush.l.v local.100001\npush.l.v local.100000\nadd.v.v\npop.v.v local.100002\nb t\nt:\n"
         "push.l.v local.100001\npush.i.e 9\nset.i.v lt\nbt s\n",
         VMP_LocalsArithToLocalBranch, 5},
        {"push.l.v local.100001\npush.l.v local.100000\ndiv.v.v\npop.v.v local.100001\n", VMP_PushLocal, 1},
        // Constants converted to values before the arithmetic.
        {"push.l.v local.100001\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v local.100001\n", VMP_AddToLocal, 5},
        {"push.v local.100001\npush.i 70000\nconv.i.v\nsub.v.v\npop.v.v local.100001\n", VMP_AddToLocal, 5},
        {"push.l.v local.100001\npush.i.e 1\nconv.i.v\nsub.v.v\npop.v.v local.100001\nx:\nb x\n",
         VMP_AddToLocalBranch, 6},
        {"push.l.v local.100001\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v local.100002\n", VMP_SourceArithToLocal, 5},
        {"push.l.v local.100001\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v local.100002\nx:\nb x\n",
         VMP_SourceArithToLocalBranch, 6},
        {"s:\npush.l.v local.100001\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v local.100001\nb t\nt:\n"
         "push.l.v local.100001\npush.i.e 9\nset.i.v lt\nbt s\n",
         VMP_StepLessBranch, 6},
        {"push.l.v local.100001\npush.i.e 3\nconv.i.v\nmul.v.v\npop.v.v local.100001\n", VMP_SourceArith, 4},
        {"push.l.v local.100001\npush.i.e 3\nconv.i.v\nadd.v.v\npop.v.v self.100001\n", VMP_LocalPlus, 4},
        {"push.l.v local.100001\npush.i.e 3\nconv.i.v\nsub.v.v\n", VMP_LocalPlus, 4},
        {PushBuiltin("argument0") + "push.i.e 1\nconv.i.v\nsub.v.v\n", VMP_ArgumentAdd, 4},
        {PushBuiltin("argument0") + "push.i.e 3\nconv.i.v\nmul.v.v\n", VMP_SourceArith, 4},
        {"push.l.v local.100001\npush.i.e 3\nconv.i.v\nmod.v.v\n", VMP_PushLocal, 1},
        {"push.l.v local.100001\npush.i.e 3\nconv.i.v\nadd.v.v 256\n", VMP_PushLocal, 1},
        {"push.l.v local.100001\npush.i.e 3\nconv.i.d\nadd.d.v\n", VMP_PushLocal, 1},
        {"push.l.v local.100001\npush.d 3\nconv.d.v\nadd.v.v\npop.v.v local.100001\n", VMP_PushLocal, 1},
        // An element against a constant with its branch, and the value on
        // top with a local or an element.
        {"push.l.v local.100000\nconv.v.i\npush.v local.100005[]\npush.i.e 1\nset.i.v eq\nx:\nbf x\n",
         VMP_ElementCompareBranch, 6},
        {"push.v local.100000\nconv.v.i\npush.v local.100005[]\npush.i 9\nset.i.v gt\nx:\nbt x\n",
         VMP_ElementCompareBranch, 6},
        {"push.l.v local.100000\nconv.v.i\npush.v local.100005[]\npush.i.e 1\nset.i.v eq\npopz.b\n",
         VMP_IndexedPushElement, 3},
        {"push.l.v local.100000\nconv.v.i\npush.v local.100005[]\npush.i.e 1\nset.i.v olt\nx:\nbf x\n",
         VMP_IndexedPushElement, 3},
        {"push.l.v local.100000\nconv.v.i\npush.v local.100005[]\npush.d 1\nset.d.v eq\nx:\nbf x\n",
         VMP_IndexedPushElement, 3},
        {"push.l.v local.100000\nconv.v.i\npush.v self.100005[]\npush.i.e 1\nset.i.v eq\nx:\nbf x\n",
         VMP_PushSelfElementOffset, 3},
        {"push.l.v local.100000\nconv.v.i\npush.v local.100005[]\nmul.v.v\n", VMP_ArithElement, 4},
        {"push.l.v local.100000\nconv.v.i\npush.v local.100005[]\nsub.v.v\npop.v.v local.100001\n",
         VMP_ArithElementToLocal, 5},
        {"push.l.v local.100000\nconv.v.i\npush.v local.100005[]\nsub.v.v\npop.v.v self.100001\n",
         VMP_ArithElement, 4},
        {"push.l.v local.100000\nconv.v.i\npush.v local.100005[]\ndiv.v.v\n", VMP_IndexedPushElement, 3},
        {"push.l.v local.100000\nconv.v.i\npush.v local.100005[]\nadd.i.v\n", VMP_IndexedPushElement, 3},
        {"push.l.v local.100000\nmul.v.v\n", VMP_ArithLocal, 2},
        {"push.v local.100000\nsub.v.v\n", VMP_ArithLocal, 2},
        {"push.l.v local.100000\ndiv.v.v\n", VMP_PushLocal, 1},
        {"push.l.v local.100000\nadd.v.v 256\n", VMP_PushLocal, 1},
        {"push.v self.100000\nadd.v.v\n", VMP_PushSelfVar, 1},
        {"push.l.v local.100001\npush.l.v local.100000\nmul.v.v\n", VMP_LocalsArith, 3},
        {"push.l.v local.100001\npush.l.v local.100000\nmul.v.v\nadd.v.v\n", VMP_LocalsArithThen, 4},
        {"push.v local.100001\npush.l.v local.100000\nmul.v.v\nsub.v.v\npop.v.v local.100002\n", VMP_LocalsArithThen, 4},
        {"push.l.v local.100001\npush.l.v local.100000\nmul.v.v\ndiv.v.v\n", VMP_LocalsArith, 3},
        {"push.d 0.01\nconv.d.v\npush.l.v local.100001\n", VMP_PushReal, 2},
        {"push.i.e 7\nconv.i.v\nret.v\n", VMP_PushReal, 2},
        {"push.l.v local.100001\npush.v local.100000\nsub.v.v\npush.l.v local.100002\n", VMP_LocalsArith, 3},
        {"push.l.v local.100001\npush.l.v local.100000\nadd.v.v\npop.v.v self.100001\n", VMP_PushLocal, 1},
        {"push.l.v local.100001\npush.l.v local.100000\ndiv.v.v\n", VMP_PushLocal, 1},
        {"push.l.v local.100001\npush.l.v local.100000\nconv.v.i\npush.v local.100005[]\nmul.v.v\n",
         VMP_LocalElementArith, 5},
        {"push.l.v local.100001\npush.l.v local.100000\nconv.v.i\npush.v local.100005[]\nmul.v.v\npop.v.v global.100000\n",
         VMP_PushLocal, 1},
        {"push.l.v local.100001\npush.l.v local.100000\nconv.v.i\npush.v local.100005[]\ndiv.v.v\n", VMP_PushLocal, 1},
        {"add.v.v\npush.l.v local.100000\nconv.v.i\npop.v.v local.100005[]\n", VMP_ArithToElement, 4},
        {"mul.v.v\npush.v local.100000\nconv.v.i\npop.v.v local.100005[]\n", VMP_ArithToElement, 4},
        {"push.l.v local.100004\nmul.v.v\nsub.v.v\npush.l.v local.100000\nconv.v.i\npop.v.v local.100005[]\n",
         VMP_ArithLocalToElement, 6},
        {"push.v local.100004\nmul.v.v\nadd.v.v\npush.v local.100000\nconv.v.i\npop.v.v local.100005[]\n",
         VMP_ArithLocalToElement, 6},
        {"push.l.v local.100004\nmul.v.v\nsub.v.v\npush.l.v local.100000\nconv.v.i\npop.v.v self.100005[]\n",
         VMP_ArithLocal, 2},
        {"push.l.v local.100004\nmul.v.v\ndiv.v.v\npush.l.v local.100000\nconv.v.i\npop.v.v local.100005[]\n",
         VMP_ArithLocal, 2},
        {"push.l.v local.100001\nconv.v.i\npush.v local.100006[]\nmul.v.v\nadd.v.v\npush.l.v local.100000\n"
         "conv.v.i\npop.v.v local.100005[]\n",
         VMP_ArithElementToElement, 8},
        {"push.l.v local.100001\nconv.v.i\npush.v local.100006[]\nmul.v.v\nadd.v.v\npush.l.v local.100000\n"
         "conv.v.i\npop.v.v local.100005\n",
         VMP_ArithElement, 4},
        {"push.l.v local.100001\nconv.v.i\npush.v local.100006[]\nmul.v.v\nadd.v.v\npush.l.v local.100000\n"
         "conv.v.i\npush.v local.100005[]\n",
         VMP_ArithElement, 4},
        {"add.v.v\npush.l.v local.100000\nconv.v.i\npop.v.v self.100005[]\n", VMP_AddVV, 1},
        {"add.v.v\npush.l.v local.100000\nconv.v.i\npush.v local.100005[]\n", VMP_AddVV, 1},
        {"div.v.v\npush.l.v local.100000\nconv.v.i\npop.v.v local.100005[]\n", VMP_DivVV, 1},
        {"push.l.v local.100000\nconv.v.i\npush.v local.100005[]\npush.l.v local.100001\nconv.v.i\n"
         "push.v local.100006[]\nsub.v.v\npop.v.v local.100004\n",
         VMP_ElementsArithToLocal, 8},
        {"push.l.v local.100000\nconv.v.i\npush.v local.100005[]\npush.l.v local.100001\nconv.v.i\n"
         "push.v local.100006[]\nsub.v.v\npop.v.v self.100004\n",
         VMP_IndexedPushElement, 3},
        // a[i] = a[i] - x * b[j] * z, and the store elsewhere (only the read then).
        {"push.l.v local.100000\nconv.v.i\npush.v local.100005[]\npush.l.v local.100004\npush.l.v local.100001\nconv.v.i\n"
         "push.v local.100006[]\nmul.v.v\npush.l.v local.100003\nmul.v.v\nsub.v.v\npush.l.v local.100000\nconv.v.i\n"
         "pop.v.v local.100005[]\n",
         VMP_ElementProductUpdate, 14},
        {"push.v local.100000\nconv.v.i\npush.v local.100005[]\npush.v local.100004\npush.l.v local.100001\nconv.v.i\n"
         "push.v local.100006[]\nadd.v.v\npush.l.v local.100003\nsub.v.v\nmul.v.v\npush.v local.100000\nconv.v.i\n"
         "pop.v.v local.100005[]\n",
         VMP_ElementProductUpdate, 14},
        {"push.l.v local.100000\nconv.v.i\npush.v local.100005[]\npush.l.v local.100004\npush.l.v local.100001\nconv.v.i\n"
         "push.v local.100006[]\nmul.v.v\npush.l.v local.100003\nmul.v.v\nsub.v.v\npush.l.v local.100000\nconv.v.i\n"
         "pop.v.v local.100006[]\n",
         VMP_IndexedPushElement, 3},
        {"push.l.v local.100000\nconv.v.i\npush.v local.100005[]\npush.l.v local.100004\npush.l.v local.100001\nconv.v.i\n"
         "push.v local.100006[]\nmul.v.v\npush.l.v local.100003\nmul.v.v\nsub.v.v\npush.l.v local.100001\nconv.v.i\n"
         "pop.v.v local.100005[]\n",
         VMP_IndexedPushElement, 3},
        {"add.i.v\npush.l.v local.100000\nconv.v.i\npop.v.v local.100005[]\n", VMP_AddIV, 1},
        // The halves of a checked 2-D index.
        {"conv.v.i\nbreak -1\npush.i 32000\nmul.i.i\n", VMP_RowIndex, 4},
        {"push.l.v local.100000\nconv.v.i\nbreak -1\npush.i 32000\nmul.i.i\n", VMP_LocalRowIndex, 5},
        {"push.v local.100000\nconv.v.i\nbreak -1\npush.i.e 9\nmul.i.i\n", VMP_LocalRowIndex, 5},
        {"conv.v.i\nbreak -1\nadd.i.i\n", VMP_ColumnIndex, 3},
        {"push.l.v local.100001\nconv.v.i\nbreak -1\nadd.i.i\n", VMP_LocalColumnIndex, 4},
        {"conv.v.i\nbreak 0\nadd.i.i\n", VMP_ConvVI, 1},
        {"conv.v.i\nbreak -1\nsub.i.i\n", VMP_ConvVI, 1},
        {"conv.v.i\nbreak -1\npush.i 32000\nmul.i.v\n", VMP_ConvVI, 1},
        {"conv.v.i\nbreak -1\npush.d 2\nmul.d.i\n", VMP_ConvVI, 1},
        {"conv.v.i\nbreak -1\nadd.i.i 256\n", VMP_ConvVI, 1},
        {"push.v self.100000\nconv.v.i\nbreak -1\nadd.i.i\n", VMP_PushSelfVar, 1},
        {"push.l.v local.100001\nconv.v.i\npopz.i\n", VMP_PushLocal, 1},
        {"conv.v.i\nbreak -1\nadd.i.i\npush.v local.100005[]\n", VMP_ColumnElement, 4},
        {"push.l.v local.100001\nconv.v.i\nbreak -1\nadd.i.i\npush.v local.100005[]\n", VMP_LocalColumnElement, 5},
        {"push.l.v local.100001\nconv.v.i\nbreak -1\nadd.i.i\npop.v.v local.100005[]\n", VMP_LocalColumnStore, 5},
        {"conv.v.i\nbreak -1\nadd.i.i\npop.v.v local.100005[]\n", VMP_ColumnIndex, 3},
        {"push.l.v local.100001\nconv.v.i\nbreak -1\nadd.i.i\npush.v self.100005[]\n", VMP_LocalColumnIndex, 4},
        {"push.l.v local.100001\nconv.v.i\nbreak -1\nadd.i.i\npop.v.i local.100005[]\n", VMP_LocalColumnIndex, 4},
        {"push.l.v local.100001\npush.i.e 1\nconv.i.v\nsub.v.v\nconv.v.i\n", VMP_LocalPlus, 4},
        {"push.v local.100001\npush.i 40000\nconv.i.v\nadd.v.v\n", VMP_LocalPlus, 4},
        {"push.i.e 3\nconv.i.v\nmul.v.v\n", VMP_ArithConstant, 3},
        {"push.d 0.25\nconv.d.v\nsub.v.v\n", VMP_ArithConstant, 3},
        {"push.d 0.25\nconv.d.v\ndiv.v.v\n", VMP_PushReal, 2},
        {"push.f 0.25\nconv.f.v\nadd.v.v\n", VMP_PushCell, 1},
        {"push.i.e 3\nconv.i.v\nadd.v.v 256\n", VMP_PushReal, 2},
        {"add.v.v 256\n", VMP_ObjectArithVV, 1},
        {"mul.v.v 256\npop.v.v local.100000\n", VMP_ObjectArithVV, 1},
        {"div.v.v 256\n", VMO_Div, 1},
        // Object mode's step and test of a local by a real constant.
        {"push.v local.100001\npush.d 1\nconv.d.v\nadd.v.v 256\npop.v.v local.100001\n", VMP_ObjectAddToLocal, 5},
        {"push.l.v local.100001\npush.d 2\nconv.d.v\nsub.v.v 256\npop.v.v local.100001\n", VMP_ObjectAddToLocal, 5},
        {"push.v local.100001\npush.d 9\nconv.d.v\nset.v.v olt\nx:\nbt x\n", VMP_ObjectLocalCompareBranch, 5},
        {"push.v local.100001\npush.d 9\nconv.d.v\nset.v.v oge\nx:\nbf x\n", VMP_ObjectLocalCompareBranch, 5},
        {"push.v local.100001\npush.d 1\nconv.d.v\nadd.v.v 256\npop.v.v local.100002\n", VMP_PushLocalVar, 1},
        {"push.v local.100001\npush.d 1\nconv.d.v\nmul.v.v 256\npop.v.v local.100001\n", VMP_PushLocalVar, 1},
        {"push.v local.100001\npush.d 1\nconv.d.v\nadd.v.v\npop.v.v local.100001\n", VMP_PushLocalVar, 1},
        {"push.v local.100001\npush.d 9\nconv.d.v\nset.v.v olt\npopz.i\n", VMP_PushLocalVar, 1},
        // A method call: the copy of the value on top, its member, callv.
        {"dup.v 0\npush.v member.100003\ncall.v 1\n", VMP_CallMethod, 3},
        {"dup.v 0\npush.v member.100003\ncall.v 0\n", VMP_CallMethod, 3},
        {"dup.v 1\npush.v member.100003\ncall.v 1\n", VMO_Dup, 1},
        {"dup.v 0\npush.v member.100003[]\ncall.v 1\n", VMO_Dup, 1},
        {"dup.v 0\npush.v member.100003\npopz.v\n", VMO_Dup, 1},
        {"dup.v 0\npop.v.v member.100003\ncall.v 1\n", VMO_Dup, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        // A new unit for each source, so that strings and code from the case before cannot get
        // into this one.
        VMAsmUnit unit;
        std::string err;
        ASSERT_TRUE(VM_Assemble(c.source, unit, err)) << err;
        // The translation wants a handler address for each prepared operation. The instructions
        // are not run here, so a table of null pointers of the right length is enough.
        const std::vector<const void*> handlers(VMP_OpCount, nullptr);
        VMPrepared p;
        // Translates the words directly, starting at offset 0 and with combining on, without the
        // verification that most of these fragments would not pass on their own.
        VM_TranslateUnit(unit.code.data(), uint32_t(unit.code.size()), 0, handlers.data(), true, p);
        ASSERT_TRUE(p.Ready());
        // Only the first instruction is compared. The ones after it have prepared forms of their
        // own, which other entries cover by starting with them.
        EXPECT_EQ(p.insns[0].op, c.op);
        // The span is the number of bytecode instructions to go over after the quick path. A wrong
        // one would repeat a part of the sequence or leave one out, even with the right operation.
        EXPECT_EQ(p.insns[0].span, c.span);
    }
}

TEST_F(PreparedFormTest, CombinedFormsReadTheVariablesTheirSequencesName)
{
    // The first instruction's variable (a local slot or a builtin variable's
    // id) whatever form the sequence takes, the argument forms included.
    const int32_t argument0 = Variable_BuiltIn_Find("argument0");
    struct Case {
        // The operation is compared together with the variable, so an entry also fails if the
        // sequence turns into another form that happens to name the same slot.
        std::string source;
        uint16_t op;
        int32_t a;
    };
    // For the forms that read an element and combine it with the stack, the variable recorded is
    // the array's local: "push.l.v local.100004, conv.v.i, push.v local.100006[], mul.v.v" expects
    // 6, although the index in local 4 is pushed first. Where a local is itself the left operand,
    // as with two locals multiplied, the expected slot is that of the first push.
    const Case cases[] = {
        {PushBuiltin("argument0") + "push.i.e 1\nadd.i.v\n", VMP_ArgumentAdd, argument0},
        {PushBuiltin("argument0") + "push.i.e 1\nconv.i.v\nsub.v.v\n", VMP_ArgumentAdd, argument0},
        {PushBuiltin("argument0") + "push.i.e 2\nset.i.v lt\nx:\nbf x\n", VMP_ArgumentLessBranch, argument0},
        {PushBuiltin("argument0") + "push.i.e 3\nmul.i.v\n", VMP_SourceArith, argument0},
        {PushBuiltin("argument0") + "push.i.e 1\nadd.i.v\npop.v.v local.100002\n", VMP_SourceArithToLocal, argument0},
        {"push.l.v local.100004\npush.i.e 1\nadd.i.v\n", VMP_SourceArith, 4},
        {"push.l.v local.100004\npush.i.e 1\nconv.i.v\nadd.v.v\n", VMP_LocalPlus, 4},
        {"push.l.v local.100004\nadd.v.v\n", VMP_ArithLocal, 4},
        {"push.l.v local.100004\npush.l.v local.100001\nmul.v.v\n", VMP_LocalsArith, 4},
        {"push.l.v local.100004\npush.l.v local.100001\nconv.v.i\npush.v local.100006[]\nmul.v.v\n",
         VMP_LocalElementArith, 4},
        {"push.l.v local.100004\nconv.v.i\npush.v local.100006[]\nmul.v.v\n", VMP_ArithElement, 6},
        {"push.l.v local.100004\nconv.v.i\nbreak -1\nadd.i.i\n", VMP_LocalColumnIndex, 4},
        {"push.l.v local.100004\nconv.v.i\nbreak -1\nadd.i.i\npush.v local.100006[]\n", VMP_LocalColumnElement, 6},
    };
    // The same translation as in the test before, with null handlers, since again only the fields
    // of the first instruction are read.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        VMAsmUnit unit;
        std::string err;
        ASSERT_TRUE(VM_Assemble(c.source, unit, err)) << err;
        const std::vector<const void*> handlers(VMP_OpCount, nullptr);
        VMPrepared p;
        VM_TranslateUnit(unit.code.data(), uint32_t(unit.code.size()), 0, handlers.data(), true, p);
        ASSERT_TRUE(p.Ready());
        EXPECT_EQ(p.insns[0].op, c.op);
        // A wrong slot here would make the quick path work on another variable, and a run would
        // show it only if the two variables happened to differ.
        EXPECT_EQ(p.insns[0].a, c.a);
    }
}

TEST(PreparedRemainder, ADivisorMadeOnceGivesTheRemaindersOfDivision)
{
    // Every divisor kind (1, powers of two, odd, large, negative, the lowest
    // integer) against dividends at the edges and spread over the range.
    const int32_t divisors[] = {1, 2, 3, 7, 10, 64, 641, 1000, 32000, 65537, 1 << 30, 2147483647,
                                -1, -2, -7, -1000, -2147483647, INT32_MIN};
    // The fixed part holds both zeros, the neighbours of a small divisor, the two ends of the
    // 32-bit range, values beyond it and fractions, which a remainder by integer multiplication
    // cannot take directly.
    std::vector<double> dividends = {0.0, -0.0, 1, -1, 6, -6, 7, -7, 2147483647.0, -2147483647.0, -2147483648.0,
                                     2147483648.0, 1e12, -1e12, 2.5, -7.5};
    // A fixed seed gives the same dividends on each run, so a failure can be repeated. The
    // arithmetic is unsigned, where running over the top is defined.
    uint32_t seed = 12345;
    for (int i = 0; i < 4000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        dividends.push_back(double(int32_t(seed)));
        // Values spread over the whole range are seldom small. The second push brings in dividends
        // below 100000 in magnitude, which lie closer to the smaller divisors.
        dividends.push_back(double(int32_t(seed) % 100000));
    }
    for (int32_t y : divisors) {
        // Made once for each divisor and used for all dividends, as a prepared instruction does
        // with its constant.
        const VMDivisor div = VM_MakeDivisor(y);
        for (double x : dividends) {
            // The plain function and the one that works with the prepared divisor are both called,
            // so a failure tells whether the two disagree or whether they agree and differ from
            // fmod.
            const double expect = RealModInt(x, y), got = RealModDivisor(x, y, div);
            ASSERT_EQ(got, expect) << x << " mod " << y;
            // Zero and minus zero compare equal, so the sign needs a check of its own: -6 mod 3
            // has to be -0, not 0.
            ASSERT_EQ(std::signbit(got), std::signbit(expect)) << x << " mod " << y;
            // fmod is the independent measure. Its result takes the sign of the dividend whatever
            // the sign of the divisor, so -7 mod -2 is -1 and 7 mod -2 is 1.
            const double oracle = std::fmod(x, double(y));
            ASSERT_EQ(got, oracle) << x << " mod " << y;
            ASSERT_EQ(std::signbit(got), std::signbit(oracle)) << x << " mod " << y;
        }
    }
}

TEST(PreparedRemainder, TheTwoMultiplicationsGiveTheRemainderOfEveryDivisor)
{
    // Every divisor magnitude's edges (1, 2, powers of two and their
    // neighbours, the largest) and a spread of others, against dividends at
    // their edges (0, 1, d - 1, d, d + 1, multiples, the top of the range).
    std::vector<uint32_t> divisors = {1, 2, 3, 5, 6, 7, 10, 11, 100, 641, 6700417, 0x7FFFFFFFu, 0x80000000u};
    // Powers of two and their neighbours are where a multiplier made by rounding changes its
    // behaviour. The loop starts at 2 because the smallest values are listed above, and ends at 30
    // because 2^31 is listed as well.
    for (int k = 2; k < 31; ++k) {
        divisors.push_back((1u << k) - 1);
        divisors.push_back(1u << k);
        divisors.push_back((1u << k) + 1);
    }
    uint32_t seed = 777;
    for (int i = 0; i < 200; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // The low five bits of the seed decide how far it is shifted down, which spreads the
        // divisors over all sizes instead of crowding them near the top. The mask keeps them
        // within a positive int32_t, and the last bit set to 1 rules out zero.
        divisors.push_back(((seed >> (seed & 31)) & 0x7FFFFFFFu) | 1);
    }
    for (uint32_t d : divisors) {
        // 0x80000000 does not fit an int32_t as a positive number. It is the magnitude of the
        // lowest integer, so that one is passed instead.
        const VMDivisor div = VM_MakeDivisor(d == 0x80000000u ? INT32_MIN : int32_t(d));
        // The divisor is used by its magnitude, so the check comes first: the comparisons below
        // would mean nothing for another d.
        ASSERT_EQ(div.magnitude, d);
        // The edges lie around the multiples of d, where a quotient that is off by one gives a
        // remainder of d or a wrapped number. All of it is unsigned, so for the largest d the
        // value 2 * d wraps to 0 and is still a valid dividend.
        std::vector<uint32_t> dividends = {0, 1, d - 1, d, d + 1, 2 * d - 1, 2 * d, 0x7FFFFFFFu, 0x7FFFFFFEu,
                                           0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu / d * d, 0x7FFFFFFFu / d * d - 1};
        for (int i = 0; i < 2000; ++i) {
            seed = seed * 1664525u + 1013904223u;
            dividends.push_back(seed);
            // For small divisors the range is 0 to 4 * d, so for d = 3 the values 0 to 12 cover
            // several full rounds. For large ones it is the numbers below 65536, which are mostly
            // smaller than d and must come back unchanged.
            dividends.push_back(seed % (d > 0x10000u ? 0x10000u : 4 * d + 1));
        }
        // Compared with the language's own unsigned remainder, which is exact for every pair with
        // d above 0.
        for (uint32_t n : dividends) ASSERT_EQ(RemainderBy(n, div), n % d) << n << " mod " << d;
    }
    // A divisor of 0 has no remainder. Its magnitude of 0 is how such a divisor can be told apart,
    // and the translation does not use the remainder forms for it: "push.i.e 0, mod.i.v" stays
    // with the general form in the table of sequences.
    EXPECT_EQ(VM_MakeDivisor(0).magnitude, 0u);
}

TEST(PreparedRemainder, TheQuickestRemainderTakesOnlyWholeDividendsAboveZero)
{
    // Taken: whole reals from 1 to the 32-bit top. Refused, for the signed
    // remainder to work out: zero of either sign (fmod keeps -0), negatives,
    // fractions, the range's edges and past them, infinities, not a number.
    const VMDivisor div = VM_MakeDivisor(-7);
    struct Case {
        double x;
        bool taken;
    };
    // The values just beside the range show that it is really tested: 2147483647 is taken and
    // 2147483648 is not, and 4294967297 would look like 1 if it were merely cut to 32 bits. The
    // fraction 1e-300 would be cut to 0.
    const Case cases[] = {{1, true}, {6, true}, {7, true}, {2147483647.0, true}, {0.0, false}, {-0.0, false},
                          {-1, false}, {-7, false}, {2.5, false}, {1e-300, false}, {2147483648.0, false},
                          {-2147483648.0, false}, {4294967297.0, false}, {INFINITY, false}, {-INFINITY, false},
                          {std::nan(""), false}};
    for (const Case& c : cases) {
        // Starts at -1, which is not a possible remainder of a positive dividend, so a call that
        // returns true without writing its result is noticed.
        double r = -1;
        EXPECT_EQ(RealModDivisorPositive(c.x, div, r), c.taken) << c.x;
        // The result is looked at only after the function has said that it took the dividend.
        if (c.taken) {
            EXPECT_EQ(r, std::fmod(c.x, -7.0)) << c.x;
            // For 7 the remainder is zero, and it must be the positive zero because the dividend
            // is positive, although the divisor here is -7.
            EXPECT_FALSE(std::signbit(r)) << c.x;
        }
    }
}

TEST(Comparison, EveryCodeDecidesByTheDifferenceAgainstTheEpsilon)
{
    // Differences at and around the epsilon's edges, with epsilon 0 and
    // 0.25; a difference that is not a number satisfies no comparison.
    const double savedEpsilon = g_CompareEpsilon;
    // The epsilon and the difference come first, then the six answers in one string, so one row
    // shows how the comparisons fit together.
    struct Case {
        double epsilon, d;
        const char* outcomes;  // Less, LessEqual, Equal, NotEqual, GreaterEqual, Greater as 0/1
    };
    // A difference of exactly the epsilon still counts as equal: -0.25 with 0.25 gives "011010",
    // which is less or equal, equal, and greater or equal. Just beyond it, -0.2500001 gives
    // "110100". For a NaN even NotEqual is 0, unlike the != of the language.
    const Case cases[] = {
        {0.25, -1.0, "110100"}, {0.25, -0.25, "011010"}, {0.25, -0.2500001, "110100"}, {0.25, 0.0, "011010"},
        {0.25, 0.25, "011010"}, {0.25, 0.2500001, "000111"}, {0.25, 3.0, "000111"},
        {0.0, -1e-300, "110100"}, {0.0, 0.0, "011010"}, {0.0, -0.0, "011010"}, {0.0, 1e-300, "000111"},
        {0.25, std::nan(""), "000000"}, {0.25, -INFINITY, "110100"}, {0.25, INFINITY, "000111"},
    };
    // In the order of the characters of `outcomes`; the two have to be changed together.
    const int codes[] = {VMC_Less, VMC_LessEqual, VMC_Equal, VMC_NotEqual, VMC_GreaterEqual, VMC_Greater};
    for (const Case& c : cases) {
        // The epsilon is a global that the comparison reads when it is called, so it is set for
        // each row before the six calls.
        g_CompareEpsilon = c.epsilon;
        std::string got;
        for (int code : codes) got += VM_CompareByDifference(code, c.d) ? '1' : '0';
        EXPECT_EQ(got, c.outcomes) << "d " << c.d << " epsilon " << c.epsilon;
    }
    // Zero is not the code of any of the comparisons, and an unknown code answers false even for a
    // difference of 0.
    EXPECT_FALSE(VM_CompareByDifference(0, 0.0));
    // Put back to what it was, since the comparisons in the other tests use the same global.
    g_CompareEpsilon = savedEpsilon;
}

}  // namespace

namespace {

// n turns of: local 2 = local 2 + piece (piece an instruction sequence
// pushing a string); before turn `aliasAt` local 4 takes a copy of local 2
// (-1: never).
std::string AppendLoop(int n, const std::string& piece, int aliasAt)
{
    // Local 0 counts the turns. Local 2 starts as the "x" that RunIn puts there, so after n turns
    // with "ab" it is "x" followed by n times "ab".
    std::string s = "push.i.e 0\nconv.i.v\npop.v.v local.100000\nmore:\npush.l.v local.100000\npush.i " +
                    std::to_string(n) + "\nset.i.v lt\nbf done\n";
    // The copy is taken before the append of the same turn. With aliasAt 17 local 4 therefore
    // holds 17 pieces, and from that turn on the string in local 2 has a second holder, so growing
    // it in place would show in local 4.
    if (aliasAt >= 0)
        s += "push.l.v local.100000\npush.i " + std::to_string(aliasAt) +
             "\nset.i.v eq\nbf skip\npush.l.v local.100002\npop.v.v local.100004\nskip:\n";
    // The local is pushed, the piece is put on top, and the sum goes back into the same local, the
    // shape that can be run as a single append. The closing push returns the final string, so it
    // is seen once as the result and once as local 2.
    s += "push.l.v local.100002\n" + piece + "add.v.v\npop.v.v local.100002\n" +
         "push.l.v local.100000\npush.i.e 1\nadd.i.v\npop.v.v local.100000\nb more\ndone:\npush.l.v local.100002\nret.v";
    return s;
}

// Builds the expected texts from the same piece and count as the source, so the long strings do
// not have to be written out.
std::string Repeat(const std::string& text, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i) out += text;
    return out;
}

}  // namespace

// A string built by appends into the local that holds it (which the
// interpreter may grow where it lies) reads the same in every form, and a
// copy taken of it at any point, the value returned and the string appended
// keep their own texts.
TEST_F(PreparedFormTest, FormsAgreeOnStringsBuiltByAppends)
{
    // One piece with its conversion to a value, as AppendLoop expects it: pushing exactly one
    // string and leaving nothing else on the stack.
    const std::string ab = "push.s \"ab\"\nconv.s.v\n";
    struct Case {
        const char* what;
        std::string source;
        // Several lines are needed here because both holders of a string have to be right at once:
        // the local that grew and the copy that must not have changed.
        std::vector<std::string> expect;   // lines the outcome holds
    };
    // Appending the local to itself doubles it, so six turns make 64 letters from one. With the
    // copy taken at turn 0, five appends of "x" give six letters. In the last case "a" goes in
    // front of "x" and "b" in front of that, which makes "bax". The newline behind a short text
    // keeps a longer one from matching.
    const Case cases[] = {
        {"a hundred appends", AppendLoop(100, ab, -1), {"result 1:x" + Repeat("ab", 100), "local 2 1:x" + Repeat("ab", 100)}},
        {"a copy taken before the first append", AppendLoop(40, ab, 0),
         {"local 4 1:x\n", "local 2 1:x" + Repeat("ab", 40)}},
        {"a copy taken among the appends", AppendLoop(40, ab, 17),
         {"local 4 1:x" + Repeat("ab", 17) + "\n", "local 2 1:x" + Repeat("ab", 40)}},
        {"a copy taken at the last append", AppendLoop(40, ab, 39),
         {"local 4 1:x" + Repeat("ab", 39) + "\n", "result 1:x" + Repeat("ab", 40)}},
        {"the local appended to itself", AppendLoop(6, "push.l.v local.100002\n", -1), {"result 1:" + Repeat("x", 64)}},
        {"a copy appended onto the local it came from", AppendLoop(5, "push.l.v local.100004\n", 0),
         {"local 4 1:x\n", "result 1:xxxxxx\n"}},
        {"another local's string appended", "push.s \"pq\"\nconv.s.v\npop.v.v local.100004\n" +
                                                AppendLoop(30, "push.l.v local.100004\n", -1),
         {"local 4 1:pq\n", "result 1:x" + Repeat("pq", 30)}},
        {"appends read through the local scope",
         [&] {
             // Takes the normal loop and changes one read in it, so that nothing but the way the
             // local is pushed differs from the other cases.
             std::string t = AppendLoop(50, ab, 20);
             const std::string plain = "push.l.v local.100002\npush.s";
             // The search text includes the push.s that follows. The copy into local 4 also starts
             // with the same read of local 2, but a pop follows there, so the replacement finds
             // the append and leaves the copy alone.
             t.replace(t.find(plain), plain.size(), "push.v local.100002\npush.s");
             return t;
         }(),
         {"local 4 1:x" + Repeat("ab", 20) + "\n", "result 1:x" + Repeat("ab", 50)}},
        {"a string put before the local's", "push.s \"a\"\nconv.s.v\npush.l.v local.100002\nadd.v.v\n"
                                            "pop.v.v local.100002\npush.s \"b\"\nconv.s.v\npush.l.v local.100002\n"
                                            "add.v.v\npop.v.v local.100002\npush.l.v local.100002\nret.v",
         {"result 1:bax\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = RunAllForms(c.source);
        // A string program that failed to run in all three forms would agree as well, so a
        // completed run is demanded before the lines are looked for.
        EXPECT_NE(out.find("ran 1\n"), std::string::npos) << out;
        for (const std::string& line : c.expect) EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    }
}

// The combined forms whose operation (add, sub or mul of two reals) is fixed
// in their handler when the code is prepared: each form with each operation
// over the edge values of reals (NaN of either sign, zeros of either sign,
// infinities, a sum past the largest real), against the bytecode form.
TEST_F(PreparedFormTest, FormsAgreeOnTypedConstantsBesideValues)
{
    // Local 1 = x, stored by pop.v.d; local 2 holds the string "x", local 3
    // the real 2.5, the others nothing. Each form a typed constant K beside
    // the value of local L: x.d.v, x.v.d, x.v.i and x.i.v.
    auto setup = [](const char* x) { return std::string("push.d ") + x + "\npop.v.d local.100001\n"; };
    // The source holds three placeholders in capitals: OP for the operation, K for the constant
    // and L for the slot of the local.
    struct Form {
        const char* name;
        const char* source;
        bool integer;  // K must be an integer
    };
    // In "d.v" and "i.v" the constant is on top of the value, in "v.d" and "v.i" it lies beneath.
    // The order decides which one is subtracted, divided by or taken as the divisor of a
    // remainder.
    const Form forms[] = {
        {"d.v", "push.l.v local.10000L\npush.d K\nOP.d.v\nret.v", false},
        {"v.d", "push.d K\npush.l.v local.10000L\nOP.v.d\nret.v", false},
        {"v.i", "push.i.e K\npush.l.v local.10000L\nOP.v.i\nret.v", true},
        {"i.v", "push.l.v local.10000L\npush.i.e K\nOP.i.v\nret.v", true},
    };
    // Fills the placeholders one after the other, each by its first occurrence. That works because
    // each stands once in the source and the texts put in are all in small letters, so none of
    // them can be taken for a placeholder.
    auto fill = [](std::string source, const char* op, const char* k, char local) {
        source.replace(source.find("OP"), 2, op);
        source.replace(source.find('K'), 1, k);
        source[source.find('L')] = local;
        return source;
    };
    // Every form meets every operation with six values of x and three kinds of local: 1 holds x, 2
    // a string and 5 nothing. The constants differ by form, as an integer push cannot hold 0.5 or
    // inf. That makes 900 runs for the two real forms and 540 for the integer ones, each in three
    // ways.
    for (const Form& f : forms)
        for (const char* op : {"add", "sub", "mul", "div", "mod"})
            for (const char* x : {"2.5", "-0.0", "nan", "-inf", "1e308", "-7"})
                for (const char* k : f.integer ? std::vector<const char*>{"0", "3", "-2"}
                                               : std::vector<const char*>{"0.5", "-0.0", "0", "1e-11", "inf"})
                    for (char local : {'1', '2', '5'}) {
                        SCOPED_TRACE(std::string(f.name) + " " + op + " " + x + " " + k + " local " + local);
                        // No expected result here: the products of the loops are too many to write
                        // down, and the bytecode form is the measure. The outcome includes the
                        // sign of zeros and NaNs.
                        RunAllForms(setup(x) + fill(f.source, op, k, local));
                    }
    // A few outcomes spelled out.
    EXPECT_NE(RunAllForms(setup("7") + "push.l.v local.100001\npush.i.e 2\ndiv.i.v\nret.v").find("result 0:3.5\n"),
              std::string::npos);
    // The constant 2 is pushed first and the local 7 lies on top, so sub.v.d gives 2 - 7 = -5. An
    // exchange of the operands would give 5.
    EXPECT_NE(RunAllForms(setup("7") + "push.d 2\npush.l.v local.100001\nsub.v.d\nret.v").find("result 0:-5\n"),
              std::string::npos);
    // A remainder by a zero integer is an execution error, not a NaN, and must be one in the quick
    // path as well.
    EXPECT_NE(RunAllForms(setup("7") + "push.l.v local.100001\npush.i.e 0\nmod.i.v\nret.v").find("exits 1"),
              std::string::npos);
    EXPECT_NE(RunAllForms(setup("7") + "push.i.e 1\npush.l.v local.100002\ndiv.v.i\nret.v").find("exits 1"),
              std::string::npos);
    // Typed stores into locals: into a real's slot, an unset one, a string's.
    for (const char* local : {"100003", "100004", "100002"})
        for (const char* item : {"push.i.e -3\npop.v.i", "push.d -0.0\npop.v.d", "push.d nan\npop.v.d"}) {
            // Each of the three typed items goes into a slot holding a real, an unset one and one
            // holding a string. The string is the case where the old content has to be released
            // and not just overwritten.
            SCOPED_TRACE(std::string(item) + " local " + local);
            RunAllForms(std::string(item) + " local." + local + "\npush.l.v local." + local + "\nret.v");
        }
}

TEST_F(PreparedFormTest, FormsAgreeOnComparisonsAndTheirBranches)
{
    // set.T.U CODE then bt or bf, for a value (local A) beside a value, an
    // integer or a real: the branch taken gives 1, else 0.
    auto setup = [](const char* x) { return std::string("push.d ") + x + "\npop.v.d local.100001\n"; };
    // Begins with a newline because it is put directly behind "bt yes" or "bf yes". Not branching
    // gives 0 and branching gives 1, so the result shows which way the comparison went.
    const char* tail = "\npush.i.e 0\nconv.i.v\nret.v\nyes:\npush.i.e 1\nconv.i.v\nret.v";
    // The capital A stands for the slot of the local, and the set instruction is kept apart
    // because its comparison code is added to it in the loop.
    struct Form {
        const char* name;
        const char* operands;  // A a local, K a constant
        const char* set;
    };
    // The swapped form places the varying local above the fixed one. A comparison that had its
    // operands the wrong way round would still pass with equal values, but not with "lt" or "gt"
    // on different ones.
    const Form forms[] = {
        {"v.v", "push.l.v local.10000A\npush.l.v local.100003\n", "set.v.v"},
        {"v.v swapped", "push.l.v local.100003\npush.l.v local.10000A\n", "set.v.v"},
        {"i.v", "push.l.v local.10000A\npush.i.e 2\n", "set.i.v"},
        {"d.v", "push.l.v local.10000A\npush.d 2.5\n", "set.d.v"},
        {"v.i", "push.i.e 2\npush.l.v local.10000A\n", "set.v.i"},
        {"v.d", "push.d 2.5\npush.l.v local.10000A\n", "set.v.d"},
    };
    // The values of x lie on the edges of the comparison with 2.5 or 2: equal, different only in
    // the last digits, smaller, a negative zero, NaN and infinity. Both branch senses are needed
    // for NaN, since a comparison that is false has to let bt pass and make bf branch; turning "bf
    // lt" into "bt ge" would go wrong there.
    for (const Form& f : forms)
        for (const char* code : {"lt", "le", "eq", "ne", "ge", "gt"})
            for (const char* branch : {"bt", "bf"})
                for (const char* x : {"2.5", "2.500000000000001", "2", "-0.0", "nan", "inf"})
                    for (char local : {'1', '2', '5'}) {
                        // The form's text is constant, so a copy is changed, and its single
                        // capital A gives way to the slot's digit.
                        std::string operands = f.operands;
                        operands[operands.find('A')] = local;
                        SCOPED_TRACE(std::string(f.name) + " " + code + " " + branch + " " + x + " local " + local);
                        // Only agreement is asked for. For the string and the unset local this
                        // includes the error and the point where the run ended.
                        RunAllForms(setup(x) + operands + f.set + " " + code + "\n" + branch + " yes" + tail);
                    }
    // Equal within the comparison's epsilon; and a loop of two locals across
    // the message pump.
    EXPECT_NE(RunAllForms(setup("2.500000000000001") + "push.l.v local.100001\npush.d 2.5\nset.d.v eq\nbt yes" + tail)
                  .find("result 0:1\n"),
              std::string::npos);
    // The bound of 5000 is in local 4 as a real and the counter is stored as an integer first, so
    // the two compared locals come from different typed stores. The step adds a real constant to
    // the value.
    const std::string loop = "push.d 5000\npop.v.d local.100004\npush.i.e 0\npop.v.i local.100001\ntop:\n"
                             "push.l.v local.100001\npush.l.v local.100004\nset.v.v lt\nbf end\npush.l.v local.100001\n"
                             "push.d 1\nadd.d.v\npop.v.v local.100001\nb top\nend:\npush.l.v local.100001\nret.v";
    const std::string out = RunAllForms(loop);
    EXPECT_NE(out.find("result 0:5000\n"), std::string::npos) << out;
    // Requires at least one pump. The space behind the zero belongs to the search, so the label is
    // matched as a whole, and the comparison with the other forms then also shows that the pump
    // fell equally often.
    EXPECT_EQ(out.find("pumps 0 "), std::string::npos) << out;
}

TEST_F(PreparedFormTest, FormsAgreeOnArithmeticFixedWhenPrepared)
{
    // Local 1 = x, local 4 = y, local 0 = 1 (an index) and local 5 = [0, y].
    auto setup = [](const char* x, const char* y) {
        // x and y are put in as converted reals. The element at index 1 gets its value from local
        // 4, so the forms that read the element compute with the same y as the ones that read the
        // local.
        return std::string("push.d ") + x + "\nconv.d.v\npop.v.v local.100001\npush.d " + y +
               "\nconv.d.v\npop.v.v local.100004\npush.i.e 1\nconv.i.v\npop.v.v local.100000\n"
               "push.i.e 0\nconv.i.v\npush.i.e 0\npop.v.v local.100005[]\npush.l.v local.100004\npush.i.e 1\n"
               "pop.v.v local.100005[]\n";
    };
    // Reads y from the array at the index in local 0; placed after another push it makes y the
    // right operand.
    const std::string element = "push.l.v local.100000\nconv.v.i\npush.v local.100005[]\n";
    // Stores the result into a slot that held nothing and returns it from there, so the value
    // passes through a store into a local on its way out.
    const std::string into6 = "pop.v.v local.100006\npush.l.v local.100006\nret.v";
    // Each form: the bytecode, with x and y read from locals 1 and 4 (or the
    // element), and OP the operation. dup.v makes x op x where the value on
    // top must come from a form of its own.
    struct Form {
        const char* name;
        std::string source;
    };
    // The pair "dup.v 0, popz.v" leaves the stack as it was. It is there to separate the push of
    // the local from what follows, so that the operand is already on the stack when the next
    // combined instruction starts. The forms that store into their own first operand need both
    // values read before the store.
    const Form forms[] = {
        {"two locals", "push.l.v local.100001\npush.l.v local.100004\nOP.v.v\nret.v"},
        {"two locals into a local", "push.l.v local.100001\npush.l.v local.100004\nOP.v.v\n" + into6},
        {"two locals into the first", "push.l.v local.100001\npush.l.v local.100004\nOP.v.v\npop.v.v local.100001\n"
                                      "push.l.v local.100001\nret.v"},
        {"the top and a local", "push.l.v local.100001\ndup.v 0\npopz.v\npush.l.v local.100004\nOP.v.v\nret.v"},
        {"the top and a constant", "push.l.v local.100001\npush.d 0.5\nconv.d.v\nOP.v.v\nret.v"},
        {"the top and an element", "push.l.v local.100001\ndup.v 0\npopz.v\n" + element + "OP.v.v\nret.v"},
        {"the top and an element into a local", "push.l.v local.100001\ndup.v 0\npopz.v\n" + element + "OP.v.v\n" + into6},
        {"a local and an element", "push.l.v local.100001\n" + element + "OP.v.v\nret.v"},
        {"a local and an element into a local", "push.l.v local.100001\n" + element + "OP.v.v\n" + into6},
        {"a local and an element into itself", "push.l.v local.100001\n" + element + "OP.v.v\npop.v.v local.100001\n"
                                               "push.l.v local.100001\nret.v"},
        {"the top twice into a local", "push.l.v local.100001\ndup.v 0\nOP.v.v\n" + into6},
        {"the top twice into an element", "push.l.v local.100001\ndup.v 0\nOP.v.v\npush.l.v local.100000\nconv.v.i\n"
                                          "pop.v.v local.100005[]\n" + element + "ret.v"},
    };
    // The pairs are chosen for results where the bits matter: the sum of two negative zeros is -0
    // but -0 + 0 is 0, infinity minus infinity and infinity times 0 have no number, and 1e308 +
    // 1e308 runs over the largest double.
    const char* pairs[][2] = {{"2.5", "0.1"},  {"-0.0", "-0.0"}, {"-0.0", "0"},     {"nan", "-0.0"},  {"-0.0", "-nan"},
                              {"-nan", "inf"}, {"inf", "-inf"},  {"inf", "0"},      {"1e308", "1e308"}, {"-inf", "2.5"}};
    // Twelve forms, three operations and ten pairs, so 360 programs in three ways each. Division
    // is not among them because these forms are for add, sub and mul.
    for (const Form& f : forms)
        for (const char* op : {"add", "sub", "mul"})
            for (const auto& p : pairs) {
                std::string source = f.source;
                source.replace(source.find("OP"), 2, op);
                SCOPED_TRACE(std::string(f.name) + " " + op + " " + p[0] + " " + p[1]);
                // The setup is put in front here, after the operation has been filled in, so the
                // search for "OP" runs only over the form's own text.
                RunAllForms(setup(p[0], p[1]) + source);
            }
    // A few outcomes spelled out: the sign of a zero sum, a NaN's sign, the
    // infinities' difference.
    EXPECT_NE(RunAllForms(setup("-0.0", "-0.0") + "push.l.v local.100001\npush.l.v local.100004\nadd.v.v\nret.v")
                  .find("result 0:-0\n"),
              std::string::npos);
    // Minus zero less zero is minus zero, while the same operands added would give zero, so this
    // tells a subtraction from an addition of exchanged signs.
    EXPECT_NE(RunAllForms(setup("-0.0", "0") + "push.l.v local.100001\npush.l.v local.100004\nsub.v.v\nret.v")
                  .find("result 0:-0\n"),
              std::string::npos);
    // A NaN operand comes through the product with its sign, even though the other operand is an
    // infinity that would decide the result for ordinary numbers.
    EXPECT_NE(RunAllForms(setup("-nan", "inf") + "push.l.v local.100001\n" + element + "mul.v.v\n" + into6)
                  .find("result 0:-nan\n"),
              std::string::npos);
    // Subtracting the negative infinity adds two infinities of the same sign, which is infinity
    // and not a NaN.
    EXPECT_NE(RunAllForms(setup("inf", "-inf") + "push.l.v local.100001\npush.l.v local.100004\nsub.v.v\nret.v")
                  .find("result 0:inf\n"),
              std::string::npos);
    // A loop stepped by another local (j = j + i): the step is the addition's.
    for (const char* from : {"-0.0", "0.1", "nan", "-nan", "1e308", "-5"}) {
        // From 0.1 the counter goes 2.6, 5.1, 7.6 and 10.1 and stops there; from -5 it reaches 10,
        // still turns, and ends at 12.5. From a NaN or 1e308 the test fails at once and the start
        // value is returned untouched, sign included.
        SCOPED_TRACE(from);
        RunAllForms("push.d " + std::string(from) + "\nconv.d.v\npop.v.v local.100001\npush.d 2.5\nconv.d.v\n"
                    "pop.v.v local.100004\ntop:\npush.l.v local.100001\npush.i.e 10\nset.i.v le\nbf end\n"
                    "push.l.v local.100001\npush.l.v local.100004\nadd.v.v\npop.v.v local.100001\nb top\nend:\n"
                    "push.l.v local.100001\nret.v");
    }
}

// Stores into an element of a local array at the index a local holds, in
// each combined form that stores, over the cases the quick store must leave
// to the plain one: an array another holder owns (copied on write), a row
// whose cells are looked at (a string in it), cells just past a row's end
// and past its storage, a new row, another row, a negative index.
TEST_F(PreparedFormTest, FormsAgreeOnElementStores)
{
    // Local 5 = [1, 2.5, 3] (owned by local 5, read once), local 0 = the index.
    const std::string array = "push.i.e 1\nconv.i.v\npush.i.e 0\npop.v.v local.100005[]\npush.l.v local.100003\n"
                              "push.i.e 1\npop.v.v local.100005[]\npush.i.e 3\nconv.i.v\npush.i.e 2\n"
                              "pop.v.v local.100005[]\npush.i.e 0\npush.v local.100005[]\npopz.v\n";
    // Sets local 0, the index that every store below goes through.
    auto index = [](const std::string& i) { return "push.i " + i + "\nconv.i.v\npop.v.v local.100000\n"; };
    // The stores: the real 7 (or a sum making 7) into element local.100000 of `target`.
    auto stores = [](const char* target) {
        // Each entry ends with 7 stored at the same index of the target, so the same tail and the
        // same expected result fit all of them. They differ only in where the value comes from and
        // how the index is formed.
        const std::string t = std::string(target);
        // The common end of the store: push the index, convert it, pop into the element. What is
        // put directly in front of it decides which combined instruction it becomes part of.
        const std::string at = "push.l.v local.100000\nconv.v.i\npop.v.v " + t + "[]\n";
        // The second entry keeps its value in local 6, so a case must not use that slot for
        // anything else. The fourth makes 7 as 3.5 + 3.5 by a dup, and the last adds 0 to the
        // index, so the address is worked out in the instruction and not taken from the local as
        // it stands.
        return std::vector<std::string>{
            "push.i.e 7\nconv.i.v\n" + at,                                              // a constant
            "push.d 7\nconv.d.v\npop.v.v local.100006\npush.l.v local.100006\n" + at,   // a local
            "push.d 7\nconv.d.v\n" + at,                                                // the top
            "push.d 3.5\nconv.d.v\ndup.v 0\nadd.v.v\n" + at,                            // a sum
            "push.d 7\nconv.d.v\npush.l.v local.100000\nconv.v.i\npop.v.v " + t + "[]\n",  // the plain store
            // the index computed, then converted on the way
            "push.d 7\nconv.d.v\npush.l.v local.100000\npush.i.e 0\nadd.i.v\nconv.v.i\npop.v.v " + t + "[]\n",
        };
    };
    // Local 5's element at the index plus its element 1.
    const std::string readBack = "push.l.v local.100000\nconv.v.i\npush.v local.100005[]\n"
                                 "push.i.e 1\npush.v local.100005[]\nadd.v.v\nret.v";
    // The target is separate from the setup because a store through local 7 and one through local
    // 5 act differently when both hold the same array.
    struct Case {
        const char* what;
        std::string setup;
        const char* target;
        std::string tail;
        const char* expect;  // a line the outcome holds ("" for none)
    };
    // Most results are 7 plus element 1, which is 2.5, so 9.5. When the store goes to index 1
    // itself both reads give 7 and the sum is 14. Through the holder the arrays part, and 2.5 - 7
    // = -4.5; through the owner they stay one, and the difference is 0. The cell 899 filled in by
    // the far store reads as 0, which leaves 7.
    const Case cases[] = {
        {"a cell of the first row", index("0"), "local.100005", readBack, "result 0:9.5"},
        {"the last cell", index("2"), "local.100005", readBack, "result 0:9.5"},
        {"just past the row's end", index("3"), "local.100005", readBack, "result 0:9.5"},
        {"far past the row's end", index("900"), "local.100005",
         "push.i 899\npush.v local.100005[]\npush.i 900\npush.v local.100005[]\nadd.v.v\nret.v", "result 0:7"},
        {"a new row", index("64001"), "local.100005", readBack, "result 0:9.5"},
        {"another row's cell",
         index("64001") + "push.i.e 0\nconv.i.v\npush.i 64001\npop.v.v local.100005[]\n", "local.100005", readBack,
         "result 0:9.5"},
        {"over a string, its row's cells looked at",
         index("1") + "push.s \"s\"\nconv.s.v\npush.i.e 2\npop.v.v local.100005[]\n", "local.100005", readBack,
         "result 0:14"},
        {"over the string itself",
         index("2") + "push.s \"s\"\nconv.s.v\npush.i.e 2\npop.v.v local.100005[]\n", "local.100005", readBack,
         "result 0:9.5"},
        {"at a negative index", index("-1"), "local.100005", readBack, "exits 1 Pop :: Execution Error - Variable Index"},
        // Local 7 holds the same array, which local 5 owns: a store through
        // local 7 copies it first, and local 5's array keeps its cell.
        {"through a holder that does not own the array",
         index("1") + "push.l.v local.100005\npop.v.v local.100007\n", "local.100007",
         "push.i.e 1\npush.v local.100005[]\npush.i.e 1\npush.v local.100007[]\nsub.v.v\nret.v", "result 0:-4.5"},
        {"through the owner of a shared array",
         index("1") + "push.l.v local.100005\npop.v.v local.100007\n", "local.100005",
         "push.i.e 1\npush.v local.100005[]\npush.i.e 1\npush.v local.100007[]\nsub.v.v\nret.v", "result 0:0"},
        {"into a local holding no array", index("1") + "push.l.v local.100003\npop.v.v local.100007\n", "local.100007",
         "push.i.e 1\npush.v local.100007[]\nret.v", "result 0:7"},
    };
    // Each of the twelve situations is met by each of the six stores, since a quick path may test
    // its conditions in its own way for every combined form.
    for (const Case& c : cases)
        for (const std::string& store : stores(c.target)) {
            // The store is printed with the name of the case, because the name alone would not
            // tell which of the six went wrong.
            SCOPED_TRACE(std::string(c.what) + "\n" + store);
            // The array comes first, then the case's own changes to it, then the store and the
            // reads. The setup of local 7 depends on this order, since it has to copy an array
            // that is already there.
            const std::string outcome = RunAllForms(array + c.setup + store + c.tail);
            EXPECT_NE(outcome.find(c.expect), std::string::npos) << outcome;
        }
}

// Elements read at indices computed as values (a[i + k], the index converted
// on the way), beside the same reads the plain way: every kind of index
// value, reads past the row and of another row, an array read through a
// holder that shares it, and the look-up flags the reads leave.
TEST_F(PreparedFormTest, FormsAgreeOnElementsReadAtComputedIndices)
{
    // Local 5 = [1, 2.5, 3] and a cell of a second row (64001) holding 4.
    const std::string array = "push.i.e 1\nconv.i.v\npush.i.e 0\npop.v.v local.100005[]\npush.l.v local.100003\n"
                              "push.i.e 1\npop.v.v local.100005[]\npush.i.e 3\nconv.i.v\npush.i.e 2\n"
                              "pop.v.v local.100005[]\npush.i.e 4\nconv.i.v\npush.i 64001\npop.v.v local.100005[]\n";
    // The text leaves one value on the stack and does not convert it. The conversion is the first
    // instruction of the read, so that the two can combine.
    struct Index {
        const char* what;
        std::string value;  // the index as a value on top
    };
    // With the constants added, the indices are 2, 1.6, 7, -2 and 64001. The string and the unset
    // local reach the conversion without any addition, where the quick path finds no real to work
    // with.
    const Index indices[] = {
        {"a real", "push.d 1\npop.v.d local.100000\npush.l.v local.100000\npush.i.e 1\nadd.i.v\n"},
        {"a fraction", "push.d 0.6\npop.v.d local.100000\npush.l.v local.100000\npush.i.e 1\nadd.i.v\n"},
        {"past the row", "push.d 2\npop.v.d local.100000\npush.l.v local.100000\npush.i.e 5\nadd.i.v\n"},
        {"negative", "push.d -3\npop.v.d local.100000\npush.l.v local.100000\npush.i.e 1\nadd.i.v\n"},
        {"of a second row", "push.i 64000\npop.v.i local.100000\npush.l.v local.100000\npush.i.e 1\nadd.i.v\n"},
        {"a string", "push.s \"1\"\nconv.s.v\n"},
        {"an unset local", "push.v local.100004\n"},
    };
    // Each tail begins with the conversion, except for the one that first makes local 7 a second
    // holder of the array; there the index waits on the stack while the copy is made.
    struct Read {
        const char* what;
        std::string tail;
    };
    // The third read goes through local 7 and the fourth through local 3, which holds a plain
    // real. Neither has an expected value here, as the comparison with the bytecode form decides.
    const Read reads[] = {
        {"returned", "conv.v.i\npush.v local.100005[]\nret.v"},
        {"added to a local", "conv.v.i\npush.v local.100005[]\npush.l.v local.100003\nadd.v.v\nret.v"},
        // Local 7 holds the array local 5 owns: the read gives the shared cell.
        {"through a holder", "push.l.v local.100005\npop.v.v local.100007\nconv.v.i\npush.v local.100007[]\nret.v"},
        {"of a local holding no array", "conv.v.i\npush.v local.100003[]\nret.v"},
    };
    // Everything is run with the look-up flags clear and again with them set. A form that forgets
    // to clear a flag passes the first round, because the flag was clear anyway, and fails the
    // second.
    for (const bool flagsSet : {false, true}) {
        m_lookupFlagsAtStart = flagsSet;
        for (const Index& index : indices)
            for (const Read& read : reads) {
                SCOPED_TRACE(std::string(index.what) + ", " + read.what + (flagsSet ? ", flags set" : ""));
                // The index goes in front of the read in one text, so the addition, the conversion
                // and the push of the element stand next to each other as they must for the
                // combined form.
                RunAllForms(array + index.value + read.tail);
            }
    }
    // Stores at a local plus a constant leave the look-up flags as the steps
    // one by one leave them: push.v of the local clears both, push.l.v
    // leaves the one the store does not clear.
    m_lookupFlagsAtStart = true;
    // Local 0 holds 2, so the three constants lead to the indices 3, 1 and 70002: just past the
    // first row's cells, inside the row, and in another row.
    for (const char* push : {"push.v", "push.l.v"})
        for (const char* at : {"1", "-1", "70000"}) {
            SCOPED_TRACE(std::string("a store at ") + push + " plus " + at);
            const std::string out = RunAllForms(array + "push.d 2\npop.v.d local.100000\npush.d 7\nconv.d.v\n" + push +
                                                " local.100000\npush.i " + at + "\nadd.i.v\nconv.v.i\n"
                                                "pop.v.v local.100005[]\npush.i.e 0\nconv.i.v\nret.v");
            // The seventh character tells the pushes apart: it is a dot in "push.l.v" and the
            // terminating zero in "push.v". The first flag stays 1 after push.l.v and is 0 after
            // push.v. Only the constant 1 has its flags spelled out; for the others the forms are
            // just compared.
            if (std::string(at) == "1")
                EXPECT_NE(out.find(std::string("look-up flags ") + (push[6] == '.' ? "1 0" : "0 0")), std::string::npos)
                    << out;
        }
    // The spelled-out results below do not depend on the flags, and they are run from the usual
    // state again.
    m_lookupFlagsAtStart = false;
    // Three of the indices with known answers: 1 + 1 reads element 2, which is 3; 64000 + 1 reads
    // the cell of the other row, which is 4; 2 + 5 lies past the row and is an error.
    EXPECT_NE(RunAllForms(array + indices[0].value + reads[0].tail).find("result 0:3\n"), std::string::npos);
    EXPECT_NE(RunAllForms(array + indices[4].value + reads[0].tail).find("result 0:4\n"), std::string::npos);
    EXPECT_NE(RunAllForms(array + indices[2].value + reads[0].tail).find("exits 1"), std::string::npos);
}

// A local stored into another (slot 2 holds the string "x", slot 3 the real
// 2.5): reals copied with their flags, strings and unset values the plain
// way, into slots that hold a string or nothing, by push.l.v and by push.v.
TEST_F(PreparedFormTest, FormsAgreeOnLocalsCopiedIntoLocals)
{
    // The sources end after the store, and the expected line names the target local, so the copy
    // is seen in its slot and not through another read.
    struct Case {
        const char* what;
        std::string source;
        const char* expect;
    };
    // The cases cover a real going into each kind of slot, a string going into an empty slot and
    // over a real, and an unset source, which is an error. In the one with an addition the value
    // copied is itself a result, 2.5 + 1 = 3.5, and passes through local 5.
    const Case cases[] = {
        {"a real into an unset slot", "push.l.v local.100003\npop.v.v local.100001\n", "local 1 0:2.5"},
        {"a real over a string", "push.l.v local.100003\npop.v.v local.100002\n", "local 2 0:2.5"},
        {"a real into itself", "push.l.v local.100003\npop.v.v local.100003\n", "local 3 0:2.5"},
        {"a string", "push.l.v local.100002\npop.v.v local.100001\n", "local 1 1:x"},
        {"a string over a real", "push.l.v local.100002\npop.v.v local.100003\n", "local 3 1:x"},
        {"an unset local", "push.l.v local.100004\npop.v.v local.100001\n", "exits 1"},
        {"a real read by push.v", "push.v local.100003\npop.v.v local.100001\n", "local 1 0:2.5"},
        {"a real with its flags", "push.l.v local.100003\npush.i.e 1\nadd.i.v\npop.v.v local.100005\n"
                                  "push.l.v local.100005\npop.v.v local.100001\n", "local 1 0:3.5"},
    };
    // Both rounds are needed because one case reads with push.v, which clears the look-up flags,
    // and the others with push.l.v; with the flags clear at the start this difference could not be
    // seen.
    for (const bool flagsSet : {false, true}) {
        m_lookupFlagsAtStart = flagsSet;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (flagsSet ? ", flags set" : ""));
            const std::string out = RunAllForms(c.source + "push.i.e 0\nconv.i.v\nret.v");
            EXPECT_NE(out.find(c.expect), std::string::npos) << out;
        }
    }
    // Back to the start value before the scripts with few slots are called.
    m_lookupFlagsAtStart = false;
    // The same in units whose locals objects lack the slots.
    for (const int slots : {0, 2, 4, 6}) {
        // The script uses locals 1 and 5. With 2 or 4 slots the source exists and the target does
        // not, with 0 neither does, and only 6 slots hold both.
        SCOPED_TRACE(slots);
        AddScript("push.d 1.5\npop.v.d local.100001\npush.l.v local.100001\npop.v.v local.100005\n"
                  "push.l.v local.100005\nret.v",
                  slots);
        // The number of the script just added is the count of scripts less one, so this keeps
        // working whatever was added before it.
        const std::string out = RunAllForms("call.i " + std::to_string(100000 + int(m_scripts.size()) - 1) +
                                            " 0\nret.v");
        // A definite result is demanded only when both slots exist. For the smaller objects the
        // test asks no more than that the three forms do the same.
        if (slots == 6) EXPECT_NE(out.find("result 0:1.5\n"), std::string::npos) << out;
    }
}

// Two locals compared and the branch taken at once, where the locals object
// the quick path reads changes: units called inside a loop, whose locals
// objects have fewer slots than the comparison names, and the look-up flags a
// push.v of a local clears.
TEST_F(PreparedFormTest, FormsAgreeOnComparedLocalsWhereTheLocalsChange)
{
    // i = 0; n = 5 (local 5); while (i < n) i += 1; return i.
    const std::string loop = "push.i.e 0\npop.v.i local.100001\npush.i.e 5\npop.v.i local.100005\ntop:\n"
                             "push.l.v local.100001\npush.l.v local.100005\nset.v.v lt\nbf end\n"
                             "push.l.v local.100001\npush.i.e 1\nadd.i.v\npop.v.v local.100001\nb top\nend:\n"
                             "push.l.v local.100001\nret.v";
    // The loop compares locals 1 and 5, so these sizes have neither, only the first (twice, with 5
    // as the largest size that still lacks local 5), and both.
    const int slotCounts[] = {0, 2, 5, 6};
    // All four scripts are added before the first call, so the numbers 100000 to 100003 belong to
    // them and the one added later is 100004.
    for (int k = 0; k < 4; ++k) AddScript(loop, slotCounts[k]);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(slotCounts[k]);
        const std::string out = RunAllForms("call.i " + std::to_string(100000 + k) + " 0\nret.v");
        // With six slots the counter goes from 0 to the bound of 5 kept in local 5. The other
        // sizes are checked for agreement alone.
        if (slotCounts[k] == 6) EXPECT_NE(out.find("result 0:5\n"), std::string::npos) << out;
    }
    // The caller's own loop, calling units of other sizes in its body (the
    // loop above with 6 slots, a sum over locals 0 and 1 with 2): its
    // comparison reads the caller's locals again after each return.
    AddScript(SumLoop(3), 2);
    // Script 3 is the loop with six slots and script 4 the sum with two. Both results are dropped,
    // since the calls are there to put other locals objects in place for a while, one of them
    // smaller than the slots that the caller compares.
    const std::string calls = "call.i 100003 0\npopz.v\ncall.i 100004 0\npopz.v\n";
    // The caller keeps its counter in local 1, which both scripts write in their own objects, and
    // its bound in local 6, which neither has. If the comparison still looked at a callee's object
    // after the return, the count would not end at 3.
    const std::string caller = "push.i.e 0\npop.v.i local.100001\npush.i.e 3\npop.v.i local.100006\ntop:\n"
                               "push.l.v local.100001\npush.l.v local.100006\nset.v.v lt\nbf end\n" + calls +
                               "push.l.v local.100001\npush.i.e 1\nadd.i.v\npop.v.v local.100001\nb top\nend:\n"
                               "push.l.v local.100001\nret.v";
    const std::string out = RunAllForms(caller);
    EXPECT_NE(out.find("result 0:3\n"), std::string::npos) << out;
    // push.v of a local clears the look-up flags, push.l.v leaves them.
    m_lookupFlagsAtStart = true;
    // Both operands are the same local, so the answer is known for each comparison and only the
    // first push differs. It is the flags printed in the outcome that this loop is about.
    for (const char* first : {"push.v", "push.l.v"})
        for (const char* code : {"lt", "le", "ge", "gt"}) {
            SCOPED_TRACE(std::string(first) + " " + code);
            RunAllForms(std::string(first) + " local.100003\npush.l.v local.100003\nset.v.v " + code +
                        "\nbt yes\npush.i.e 0\nconv.i.v\nret.v\nyes:\npush.i.e 1\nconv.i.v\nret.v");
        }
    // Only the pushes above needed the flags set; the member is put back as soon as they are done.
    m_lookupFlagsAtStart = false;
}

// The tail of a[i] = a[i] - x * z and of a[i] = a[i] + k * v[j] run in one
// instruction each (the top op a local or an element, the value beneath op
// that, stored into an element), against the forms that run it one by one:
// every operation, each operand that is not a real, an index read through
// push.v, a read that finds no element, a store the quick store leaves to
// the plain one, a read and a store of the same cell, a shared array.
TEST_F(PreparedFormTest, FormsAgreeOnArithmeticStoredIntoElements)
{
    // Local 5 = [1, 2.5, 3] (owned by local 5), local 6 = [4, 0.5] (owned by
    // local 6), local 0 = 1 (the store's index), local 1 = 0 (the read's
    // index), local 4 = 2 (the local operand).
    const std::string setup =
        "push.i.e 1\nconv.i.v\npush.i.e 0\npop.v.v local.100005[]\npush.l.v local.100003\n"
        "push.i.e 1\npop.v.v local.100005[]\npush.i.e 3\nconv.i.v\npush.i.e 2\npop.v.v local.100005[]\n"
        "push.i.e 4\nconv.i.v\npush.i.e 0\npop.v.v local.100006[]\npush.d 0.5\nconv.d.v\npush.i.e 1\n"
        "pop.v.v local.100006[]\n"
        "push.i.e 1\nconv.i.v\npop.v.v local.100000\npush.i.e 0\nconv.i.v\npop.v.v local.100001\n"
        "push.i.e 2\nconv.i.v\npop.v.v local.100004\n";
    // Leaves two values for the operations to use up: the first operation takes the 2 and the new
    // operand, the second takes the 3 and that result.
    const std::string two = "push.d 3\nconv.d.v\npush.d 2\nconv.d.v\n";  // beneath 3, on top 2
    // Stores the top into the target at the index in local 0. The push is passed in because push.v
    // and push.l.v should both lead to the same result.
    auto store = [](const char* push, const char* target) {
        return std::string(push) + " local.100000\nconv.v.i\npop.v.v " + target + "[]\n";
    };
    // y = a[i] op b[j], then y returned.
    auto elements = [](const char* i, const char* a, const char* j, const char* b, const char* op, const char* y) {
        // The first element is pushed before the second, so it is the left operand. With the
        // arrays above, a[1] - b[0] is 2.5 - 4 = -1.5.
        return std::string("push.l.v ") + i + "\nconv.v.i\npush.v " + a + "[]\npush.l.v " + j + "\nconv.v.i\npush.v " + b +
               "[]\n" + op + ".v.v\npop.v.v " + y + "\npush.l.v " + y + "\nret.v";
    };
    // a[i] = a[i] last ((x op b[j]) then z), i local 0, a the array local.
    auto update = [](const char* x, const char* j, const char* b, const char* op, const char* z, const char* then,
                     const char* last, const char* a) {
        // The old element is pushed first and waits beneath while the product is made, and the
        // store uses the same index again. x is pushed before the second element and z after it,
        // which gives the order (x op b[j]) then z.
        return std::string("push.l.v local.100000\nconv.v.i\npush.v ") + a + "[]\npush.l.v " + x + "\npush.l.v " + j +
               "\nconv.v.i\npush.v " + b + "[]\n" + op + ".v.v\npush.l.v " + z + "\n" + then + ".v.v\n" + last +
               ".v.v\npush.l.v local.100000\nconv.v.i\npop.v.v " + a + "[]\n";
    };
    // The update as the kicks of an n-body step make it: a[i] = a[i] - x * b[j] * z.
    const std::string kick =
        update("local.100004", "local.100001", "local.100006", "mul", "local.100003", "mul", "sub", "local.100005");
    // The element stored and the sum of the arrays' other cells.
    const std::string readBack = "push.i.e 1\npush.v local.100005[]\npush.i.e 0\npush.v local.100005[]\nadd.v.v\n"
                                 "push.i.e 1\npush.v local.100006[]\nadd.v.v\nret.v";
    // Most expected results are sums over three cells, so they show the stored value and also that
    // two neighbouring cells were left as they were.
    struct Case {
        const char* what;
        std::string source;
        const char* expect;  // a line the outcome holds
    };
    // With the local: 3 + 2 * 2 = 7 is stored, and readBack adds 1 and 0.5 to make 8.5. With the
    // element 4: 3 + 2 * 4 = 11, so 12.5. The full update gives 2.5 - 2 * 4 * 2.5 = -17.5, and
    // with the same 1.5 added, -16. Where a string serves as the index, it is read as 0, so the
    // store goes to cell 0 and the first two reads change accordingly.
    const Case cases[] = {
        // The top op a local (local 4).
        {"mul then add", two + "push.l.v local.100004\nmul.v.v\nadd.v.v\n" + store("push.l.v", "local.100005") + readBack,
         "result 0:8.5"},
        {"add then sub", two + "push.l.v local.100004\nadd.v.v\nsub.v.v\n" + store("push.l.v", "local.100005") + readBack,
         "result 0:0.5"},
        {"sub then mul", two + "push.l.v local.100004\nsub.v.v\nmul.v.v\n" + store("push.l.v", "local.100005") + readBack,
         "result 0:1.5"},
        {"the local read through push.v",
         two + "push.v local.100004\nmul.v.v\nadd.v.v\n" + store("push.l.v", "local.100005") + readBack, "result 0:8.5"},
        {"the index read through push.v",
         two + "push.l.v local.100004\nmul.v.v\nadd.v.v\n" + store("push.v", "local.100005") + readBack, "result 0:8.5"},
        {"the local a string", two + "push.l.v local.100002\nmul.v.v\nadd.v.v\n" + store("push.l.v", "local.100005") +
                                   readBack, "exits 1"},
        {"the top a string", "push.d 3\nconv.d.v\npush.s \"s\"\nconv.s.v\npush.l.v local.100004\nmul.v.v\nadd.v.v\n" +
                                 store("push.l.v", "local.100005") + readBack, "exits 1"},
        {"beneath a string, joined", "push.s \"s\"\nconv.s.v\npush.s \"t\"\nconv.s.v\npush.l.v local.100002\nadd.v.v\n"
                                     "add.v.v\n" + store("push.l.v", "local.100005") +
                                     "push.i.e 1\npush.v local.100005[]\nret.v", "result 1:stx"},
        {"beneath a string", "push.s \"s\"\nconv.s.v\npush.d 2\nconv.d.v\npush.l.v local.100004\nmul.v.v\nsub.v.v\n" +
                                 store("push.l.v", "local.100005") + readBack, "exits 1"},
        {"the index a string", two + "push.l.v local.100004\nmul.v.v\nadd.v.v\npush.l.v local.100002\nconv.v.i\n"
                                     "pop.v.v local.100005[]\n" + readBack, "result 0:10"},  // read as index 0
        {"the index negative", two + "push.i.e -1\nconv.i.v\npop.v.v local.100000\npush.l.v local.100004\nmul.v.v\n"
                                     "add.v.v\n" + store("push.l.v", "local.100005") + readBack,
         "exits 1 Pop :: Execution Error - Variable Index"},
        {"past the row's end", two + "push.i.e 5\nconv.i.v\npop.v.v local.100000\npush.l.v local.100004\nmul.v.v\n"
                                     "add.v.v\n" + store("push.l.v", "local.100005") +
                                     "push.i.e 5\npush.v local.100005[]\npush.i.e 4\npush.v local.100005[]\nadd.v.v\nret.v",
         "result 0:7"},
        {"into a local holding no array",
         two + "push.l.v local.100004\nmul.v.v\nadd.v.v\n" + store("push.l.v", "local.100007") +
             "push.i.e 1\npush.v local.100007[]\nret.v", "result 0:7"},
        {"into a shared array, copied",
         "push.l.v local.100005\npop.v.v local.100007\n" + two + "push.l.v local.100004\nmul.v.v\nadd.v.v\n" +
             store("push.l.v", "local.100007") +
             "push.i.e 1\npush.v local.100007[]\npush.i.e 1\npush.v local.100005[]\nsub.v.v\nret.v", "result 0:4.5"},
        // The top op an element (local 6 at local 1).
        {"the element: mul then add",
         two + "push.l.v local.100001\nconv.v.i\npush.v local.100006[]\nmul.v.v\nadd.v.v\n" +
             store("push.l.v", "local.100005") + readBack, "result 0:12.5"},
        {"the element: sub then sub",
         two + "push.l.v local.100001\nconv.v.i\npush.v local.100006[]\nsub.v.v\nsub.v.v\n" +
             store("push.l.v", "local.100005") + readBack, "result 0:6.5"},
        {"the element: add then mul, its index through push.v",
         two + "push.v local.100001\nconv.v.i\npush.v local.100006[]\nadd.v.v\nmul.v.v\n" +
             store("push.v", "local.100005") + readBack, "result 0:19.5"},
        {"the element read from the cell stored",
         two + "push.l.v local.100000\nconv.v.i\npush.v local.100005[]\nmul.v.v\nadd.v.v\n" +
             store("push.l.v", "local.100005") + readBack, "result 0:9.5"},
        {"the element read through a holder of the array stored",
         "push.l.v local.100005\npop.v.v local.100007\n" + two +
             "push.l.v local.100000\nconv.v.i\npush.v local.100007[]\nmul.v.v\nadd.v.v\n" +
             store("push.l.v", "local.100005") +
             "push.i.e 1\npush.v local.100005[]\npush.i.e 1\npush.v local.100007[]\nsub.v.v\nret.v",
         "result 0:0"},  // the owner writes in place, the holder sees it
        {"the element past its row's end",
         two + "push.i.e 7\nconv.i.v\npop.v.v local.100001\npush.l.v local.100001\nconv.v.i\npush.v local.100006[]\n"
               "mul.v.v\nadd.v.v\n" + store("push.l.v", "local.100005") + readBack, "exits 1"},
        {"the element a string",
         "push.s \"s\"\nconv.s.v\npush.i.e 0\npop.v.v local.100006[]\n" + two +
             "push.l.v local.100001\nconv.v.i\npush.v local.100006[]\nmul.v.v\nadd.v.v\n" +
             store("push.l.v", "local.100005") + readBack, "exits 1"},
        {"the element of a local holding no array",
         two + "push.l.v local.100001\nconv.v.i\npush.v local.100003[]\nmul.v.v\nadd.v.v\n" +
             store("push.l.v", "local.100005") + readBack, "result 0:9.5"},  // the value itself
        {"the element's index a string",
         two + "push.l.v local.100002\nconv.v.i\npush.v local.100006[]\nmul.v.v\nadd.v.v\n" +
             store("push.l.v", "local.100005") + readBack, "result 0:12.5"},  // read as index 0
        {"the element on a string",
         "push.d 3\nconv.d.v\npush.s \"s\"\nconv.s.v\npush.l.v local.100001\nconv.v.i\npush.v local.100006[]\n"
         "mul.v.v\nadd.v.v\n" + store("push.l.v", "local.100005") + readBack, "exits 1"},
        {"the element beneath a string",
         "push.s \"s\"\nconv.s.v\npush.d 2\nconv.d.v\npush.l.v local.100001\nconv.v.i\npush.v local.100006[]\n"
         "mul.v.v\nsub.v.v\n" + store("push.l.v", "local.100005") + readBack, "exits 1"},
        {"the element, stored at a negative index",
         two + "push.i.e -1\nconv.i.v\npop.v.v local.100000\npush.l.v local.100001\nconv.v.i\npush.v local.100006[]\n"
               "mul.v.v\nadd.v.v\n" + store("push.l.v", "local.100005") + readBack,
         "exits 1 Pop :: Execution Error - Variable Index"},
        // y = a[i] op b[j].
        {"two elements into a local", elements("local.100000", "local.100005", "local.100001", "local.100006", "sub",
                                               "local.100004"), "result 0:-1.5"},
        {"two elements multiplied", elements("local.100000", "local.100005", "local.100001", "local.100006", "mul",
                                             "local.100004"), "result 0:10"},
        {"two elements of one array", elements("local.100000", "local.100005", "local.100001", "local.100005", "sub",
                                               "local.100004"), "result 0:1.5"},
        {"two elements into a local holding a string",
         elements("local.100000", "local.100005", "local.100001", "local.100006", "sub", "local.100002"),
         "result 0:-1.5"},
        {"two elements into their first index",
         elements("local.100000", "local.100005", "local.100001", "local.100006", "add", "local.100000"),
         "result 0:6.5"},
        {"two elements, the first of a local holding no array",
         elements("local.100000", "local.100003", "local.100001", "local.100006", "sub", "local.100004"),
         "result 0:-1.5"},
        {"two elements, the first index a string",
         elements("local.100002", "local.100005", "local.100001", "local.100006", "sub", "local.100004"),
         "result 0:-3"},
        {"two elements, the second past its row's end",
         "push.i.e 7\nconv.i.v\npop.v.v local.100001\n" +
             elements("local.100000", "local.100005", "local.100001", "local.100006", "sub", "local.100004"),
         "exits 1"},
        {"two elements, the first a string",
         "push.s \"s\"\nconv.s.v\npush.i.e 1\npop.v.v local.100005[]\n" +
             elements("local.100000", "local.100005", "local.100001", "local.100006", "sub", "local.100004"),
         "exits 1"},
        // The whole update a[i] = a[i] op ((x op b[j]) op z).
        {"the update", kick + readBack, "result 0:-16"},
        {"the update, other operations", update("local.100004", "local.100001", "local.100006", "add", "local.100003",
                                                "sub", "mul", "local.100005") + readBack, "result 0:10.25"},
        {"the update, x less the element", update("local.100004", "local.100001", "local.100006", "sub", "local.100003",
                                                  "mul", "sub", "local.100005") + readBack, "result 0:9"},
        {"the update, both reads of one array", update("local.100004", "local.100001", "local.100005", "mul",
                                                       "local.100003", "mul", "sub", "local.100005") + readBack,
         "result 0:-1"},
        {"the update, the second read of a local holding no array",
         update("local.100004", "local.100001", "local.100003", "mul", "local.100003", "mul", "sub", "local.100005") +
             readBack, "result 0:-8.5"},
        {"the update, the second read past its row's end",
         "push.i.e 7\nconv.i.v\npop.v.v local.100001\n" +
             kick +
             readBack, "exits 1"},
        {"the update, x a string", update("local.100002", "local.100001", "local.100006", "mul", "local.100003", "mul",
                                          "sub", "local.100005") + readBack, "exits 1"},
        {"the update, z a string", update("local.100004", "local.100001", "local.100006", "mul", "local.100002", "mul",
                                          "sub", "local.100005") + readBack, "exits 1"},
        {"the update, the index a string",
         "push.l.v local.100002\npop.v.v local.100000\n" +
             kick +
             readBack, "result 0:-16"},
        {"the update, the element updated a string",
         "push.s \"s\"\nconv.s.v\npush.i.e 1\npop.v.v local.100005[]\n" +
             kick +
             "push.i.e 1\npush.v local.100005[]\nret.v", "exits 1"},
        {"the update, at a negative index",
         "push.i.e -1\nconv.i.v\npop.v.v local.100000\n" +
             kick +
             readBack, "exits 1"},
        {"the update, past its row's end",
         "push.i.e 5\nconv.i.v\npop.v.v local.100000\n" +
             kick +
             readBack, "exits 1"},
        {"the update of a shared array, copied",
         "push.l.v local.100005\npop.v.v local.100007\n" +
             update("local.100004", "local.100001", "local.100006", "mul", "local.100003", "mul", "sub", "local.100007") +
             "push.i.e 1\npush.v local.100007[]\npush.i.e 1\npush.v local.100005[]\nsub.v.v\nret.v", "result 0:-20"},
        {"the update of the owner, its holder reading it",
         "push.l.v local.100005\npop.v.v local.100007\n" +
             update("local.100004", "local.100001", "local.100007", "mul", "local.100003", "mul", "sub", "local.100005") +
             "push.i.e 1\npush.v local.100005[]\npush.i.e 1\npush.v local.100007[]\nsub.v.v\nret.v", "result 0:0"},
        {"the element, stored into a shared array",
         "push.l.v local.100006\npop.v.v local.100007\n" + two +
             "push.l.v local.100001\nconv.v.i\npush.v local.100007[]\nmul.v.v\nadd.v.v\n" +
             store("push.l.v", "local.100007") +
             "push.i.e 1\npush.v local.100007[]\npush.i.e 1\npush.v local.100006[]\nsub.v.v\nret.v", "result 0:10.5"},
    };
    // The whole table runs twice, the second time with the look-up flags set, because these forms
    // contain several reads and one store and each could leave a flag in a different state from
    // the steps one by one.
    for (bool flagsSet : {false, true}) {
        m_lookupFlagsAtStart = flagsSet;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            // The setup is the same for all cases and comes first; a case that needs another
            // index, a string element or a second holder changes it at the start of its own
            // source.
            const std::string outcome = RunAllForms(setup + c.source);
            EXPECT_NE(outcome.find(c.expect), std::string::npos) << outcome;
        }
    }
    // Set back after the two rounds, so the member has its usual value when the test ends.
    m_lookupFlagsAtStart = false;
}

// A square root builtin as the library's sqrt: its argument read as a real,
// a negative one refused with an error.
static void F_TestSqrt(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The argument goes through the library's own reading, so a string or a bool is converted the
    // way it is for any builtin; the function itself sees only a double.
    const double x = Arg_GetReal(args, 0);
    // A negative zero is not below zero, so it goes on to the square root, which returns -0. The
    // smallest negative number, -5e-324, is refused.
    if (x < 0) {
        Error_Show_Action("Cannot apply sqrt to negative number.", false);
        // A result is set after the error too. The error does not end the run, so the caller goes
        // on with this value, and the cases expect 0 for negative arguments.
        result = RValue_MakeReal(0);
        return;
    }
    result = RValue_MakeReal(std::sqrt(x));
}

// The square root builtin answered in place (VMFunctionHooks::squareRoot)
// against the bytecode form's call of it: finite reals not below 0 take the
// quick path, everything else (infinities, NaN, negatives, other kinds) the
// call.
TEST_F(PreparedFormTest, FormsAgreeOnTheSquareRootAnsweredInPlace)
{
    // Gives back the id under which the test's function can be called; all the calls below are
    // built from it.
    const int id = AddBuiltin("test_sqrt", F_TestSqrt, 1);
    // The verifier refuses function ids at or above this count. The builtin was just added at the
    // end, so the tables have to learn the new count before a unit that calls it can be accepted.
    m_tables.builtinFuncCount = g_BuiltinFunctionCount;
    // The hook is a global, kept here to be put back at the end of the test.
    const BuiltinHandler saved = g_VMFunctionHooks.squareRoot;
    // The same function is registered as the builtin and named as the square root, which is what
    // lets a call of that id be recognised and answered in place.
    g_VMFunctionHooks.squareRoot = F_TestSqrt;
    const std::string call = "call.i " + std::to_string(id) + " 1\n";
    struct Case {
        std::string argument;
        const char* expect;  // a line the outcome holds
    };
    // The infinities and the NaNs are expected to give 0 through the call, whereas a bare square
    // root of infinity would be infinity; a quick path that took them would be noticed at once.
    // The negative zero keeps its sign, and the root of 2.5 is 1.5811388300841898.
    const Case cases[] = {
        {"push.d 2.25\nconv.d.v\n", "result 0:1.5"},
        {"push.d -0.0\nconv.d.v\n", "result 0:-0"},
        {"push.i.e 0\nconv.i.v\n", "result 0:0"},
        {"push.d 1e308\nconv.d.v\n", "result 0:1e+154"},
        {"push.d 5e-324\nconv.d.v\n", "ran 1"},
        {"push.d inf\nconv.d.v\n", "result 0:0"},
        {"push.d nan\nconv.d.v\n", "result 0:0"},
        {"push.d -nan\nconv.d.v\n", "result 0:0"},
        {"push.d -inf\nconv.d.v\n", "result 0:0"},
        {"push.d -2\nconv.d.v\n", "result 0:0"},  // after the error (not an abort)
        {"push.d -5e-324\nconv.d.v\n", "result 0:0"},
        {"push.s \"9\"\nconv.s.v\n", "exits"},
        {"push.b true\nconv.b.v\n", "result 0:1"},
        // A local, the call's result into a local, and the call in a loop.
        {"push.l.v local.100003\n", "result 0:1.5811388300841898"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        const std::string outcome = RunAllForms(c.argument + call + "ret.v");
        EXPECT_NE(outcome.find(c.expect), std::string::npos) << outcome;
        // The same call with its result popped into a local and read back, so that it is also
        // tried in front of a store. The outcome is compared between the forms and has no expected
        // line of its own.
        RunAllForms(c.argument + call + "pop.v.v local.100006\npush.l.v local.100006\nret.v");
    }
    // Another builtin of one argument is called.
    EXPECT_NE(RunAllForms("push.d 2.25\nconv.d.v\ncall.i " + std::to_string(m_real) + " 1\nret.v").find("ran 1"),
              std::string::npos);
    // With no such builtin the call is made.
    g_VMFunctionHooks.squareRoot = nullptr;
    // With the hook empty the id is still a valid builtin, so the answer 1.5 now has to come from
    // the ordinary call in every form.
    EXPECT_NE(RunAllForms("push.d 2.25\nconv.d.v\n" + call + "ret.v").find("result 0:1.5"), std::string::npos);
    // Later tests would otherwise run without the hook, since it was cleared just above.
    g_VMFunctionHooks.squareRoot = saved;
}

// ---- loops that their head runs round --------------------------------------------

namespace {

// A loop of local 0: `init`, then while (local 0 `cmp` limit) under `br`
// (bf: round while the test holds; bt: while it does not) the body and the
// step, which branches back to the test.
// Its labels end in tag.
std::string LocalLoop(const std::string& init, const char* cmp, int limit, const char* br, const std::string& body,
                      const std::string& step, const std::string& tag = "") {
    // The test stands at the top and the step ends with the branch back to it. The tag is added to
    // both labels, which allows two such loops in one unit. With "bt" the comparison states when
    // to leave: "le" 0 under bt goes round while local 0 is above 0.
    return init + "top" + tag + ":\npush.l.v local.100000\npush.i " + std::to_string(limit) + "\nset.i.v " + cmp +
           "\n" + br + " end" + tag + "\n" + body + step + "b top" + tag + "\nend" + tag + ":\n";
}

// Pops the value that the text pushes into a local. The slot is put behind "10000" as one digit,
// so it must be below 10.
std::string SetLocal(int slot, const std::string& value) {
    return value + "pop.v.v local.10000" + std::to_string(slot) + "\n";
}
std::string Int(int k) { return "push.i " + std::to_string(k) + "\nconv.i.v\n"; }

// Steps of local 0 (without the branch back): by a constant, by local 1
// (i = i op local 1, or i = local 1 + i).
std::string StepBy(int k) { return "push.l.v local.100000\n" + Int(k) + "add.v.v\npop.v.v local.100000\n"; }
// Pushes local 0 first, so "sub" takes local 1 from it and the loop counts down.
std::string StepByLocal(const char* op) {
    return std::string("push.l.v local.100000\npush.l.v local.100001\n") + op + ".v.v\npop.v.v local.100000\n";
}
// The same sum with the operands exchanged, the loop's local being the second one. For numbers
// nothing changes, but the instruction has to find its counter in the other position.
const std::string kStepAfterLocal = "push.l.v local.100001\npush.l.v local.100000\nadd.v.v\npop.v.v local.100000\n";

// Bodies: a[i] = 7 (or the real 0.5), a[i] = local 4, a[i] = i, into the
// array in local `array`.
std::string StoreConstant(int array = 5) {
    // Stores at the index in local 0, the loop's own counter, into the array of the given slot.
    // Passing 0 would make the counter itself the target, which one of the cases does on purpose.
    return "push.i.e 7\nconv.i.v\npush.l.v local.100000\nconv.v.i\npop.v.v local.10000" + std::to_string(array) +
           "[]\n";
}
// The same store with a real that is not whole, so its constant starts with push.d and conv.d.v.
const std::string kStoreReal = "push.d 0.5\nconv.d.v\npush.l.v local.100000\nconv.v.i\npop.v.v local.100005[]\n";
std::string StoreLocal(int from) {
    // With `from` equal to 0 the stored value is the index itself, so each cell tells where it was
    // written and a store at a wrong place can be seen.
    return "push.l.v local.10000" + std::to_string(from) +
           "\npush.l.v local.100000\nconv.v.i\npop.v.v local.100005[]\n";
}
// if (a[i] cmp k) under br the count in local 6 goes up; the branch skips
// to the step.
std::string CountIf(const char* cmp, int k, const char* br = "bf") {
    // With "bf" the count goes up when the comparison holds, with "bt" when it does not: "gt 0"
    // under bt counts the zeros. The label is the fixed word "skip", so this body can be used only
    // once in a unit.
    return "push.l.v local.100000\nconv.v.i\npush.v local.100005[]\npush.i " + std::to_string(k) + "\nset.i.v " + cmp +
           "\n" + br + " skip\npush.l.v local.100006\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v local.100006\nskip:\n";
}

// Local 5 = n zeros with a 1 at every third index from 1, and local 6 = 0,
// made by loops of local 7 of plain instructions (a stored value that is
// worked out).
std::string Pattern(int n) {
    // The zero is worked out as 7 - 7 instead of being pushed. A constant pushed directly would
    // make this loop one of the very heads under test, and the array they start from should come
    // from other instructions.
    const std::string fill =
        "push.i.e 7\nconv.i.v\npush.i.e 7\nconv.i.v\nsub.v.v\npush.l.v local.100007\nconv.v.i\n"
        "pop.v.v local.100005[]\n";
    // For the same reason the 1 is made as 1 + 0.
    const std::string ones =
        "push.i.e 1\nconv.i.v\npush.i.e 0\nconv.i.v\nadd.v.v\npush.l.v local.100007\nconv.v.i\n"
        "pop.v.v local.100005[]\n";
    // Both preparing loops use local 7, which leaves local 0 and its starting value to the loop
    // under test.
    auto loop = [](const std::string& label, int from, int n, int by, const std::string& body) {
        return SetLocal(7, Int(from)) + label + ":\npush.l.v local.100007\npush.i " + std::to_string(n) +
               "\nset.i.v lt\nbf " + label + "_end\n" + body + "push.l.v local.100007\n" + Int(by) +
               "add.v.v\npop.v.v local.100007\nb " + label + "\n" + label + "_end:\n";
    };
    // The zeros are laid down first and then every third cell, from index 1, is overwritten. For n
    // = 300 that is 1, 4, ... 298, so 100 ones; for 5000 it is 1667. The count in local 6 is set
    // to 0 here, so CountIf needs a Pattern in front of it.
    return loop("pz", 0, n, 1, fill) + loop("po", 1, n, 3, ones) + SetLocal(6, Int(0));
}

// Returns s = s * 3 + a[k] over the first n elements of local 5 (local 3
// the sum, local 7 the index), by plain instructions.
std::string HashTail(int n) {
    // The factor makes the result depend on the order of the elements as well as on their values:
    // 0, 1, 0 gives 3, while 0, 0, 1 gives 1. Locals 3 and 7 are overwritten on the way, so a case
    // cannot look for their old contents after this tail.
    return SetLocal(3, Int(0)) + SetLocal(7, Int(0)) + "hash:\npush.l.v local.100007\npush.i " + std::to_string(n) +
           "\nset.i.v lt\nbf hash_end\npush.l.v local.100003\npush.i.e 3\nconv.i.v\nmul.v.v\npush.l.v local.100007\n"
           "conv.v.i\npush.v local.100005[]\nadd.v.v\npop.v.v local.100003\npush.l.v local.100007\npush.i.e 1\n"
           "conv.i.v\nadd.v.v\npop.v.v local.100007\nb hash\nhash_end:\npush.l.v local.100003\nret.v";
}

}  // namespace

// The three loop heads run in a translation of each loop shape, and not
// where the loop's parts do not fit together.
TEST_F(PreparedFormTest, LoopsOfOneLocalBecomeLoopHeads) {
    struct Case {
        const char* what;
        std::string source;
        uint16_t
            op;  // the op expected at the body's first instruction (VMP_ConstantToElement and so on when not a head)
    };
    // Three instructions that set local 0 to 0. The place where the loop's body is looked for
    // below counts on exactly this length.
    const std::string init = SetLocal(0, Int(0));
    // A head needs the pieces to belong together: the test, the index and the step all on local 0,
    // a body of one store or one element test, and the step's branch leading straight to the test.
    // Each refused case breaks one of these conditions and then expects the ordinary combined
    // instruction for the body.
    const Case cases[] = {
        {"a constant, a constant step", LocalLoop(init, "lt", 9, "bf", StoreConstant(), StepBy(1)),
         VMP_ConstantToElementLoop},
        {"a real constant, a locals step", LocalLoop(init, "le", 9, "bf", kStoreReal, StepByLocal("add")),
         VMP_ConstantToElementLoop},
        {"a local, a step by multiplication", LocalLoop(init, "gt", 9, "bt", StoreLocal(4), StepByLocal("mul")),
         VMP_LocalToElementLoop},
        {"the index itself, i the step's second operand",
         LocalLoop(init, "ge", 9, "bt", StoreLocal(0), kStepAfterLocal), VMP_LocalToElementLoop},
        {"an element test", LocalLoop(init, "lt", 9, "bf", CountIf("eq", 1), StepBy(1)), VMP_ElementCompareLoop},
        {"an element test by bt, a locals step",
         LocalLoop(init, "lt", 9, "bf", CountIf("gt", 0, "bt"), StepByLocal("sub")), VMP_ElementCompareLoop},
        // Not a loop of the index's local, or not a loop at all.
        {"another local's index",
         LocalLoop(init, "lt", 9, "bf",
                   "push.i.e 7\nconv.i.v\npush.l.v local.100001\nconv.v.i\npop.v.v local.100005[]\n", StepBy(1)),
         VMP_ConstantToElement},
        {"a step of another local",
         LocalLoop(init, "lt", 9, "bf", StoreConstant(),
                   "push.l.v local.100001\n" + Int(1) + "add.v.v\npop.v.v local.100001\n"),
         VMP_ConstantToElement},
        {"the array in the loop's local", LocalLoop(init, "lt", 9, "bf", StoreConstant(0), StepBy(1)),
         VMP_ConstantToElement},
        {"another instruction before the body",
         LocalLoop(init, "lt", 9, "bf", "push.i.e 1\npopz.i\n" + StoreConstant(), StepBy(1)), VMP_ConstantToElement},
        {"a body of two stores", LocalLoop(init, "lt", 9, "bf", StoreConstant() + StoreConstant(), StepBy(1)),
         VMP_ConstantToElement},
        {"an element test that skips past the step",
         LocalLoop(init, "lt", 9, "bf",
                   "push.l.v local.100000\nconv.v.i\npush.v local.100005[]\npush.i.e 1\nset.i.v eq\nbf end\n",
                   StepBy(1)),
         VMP_ElementCompareBranch},
        {"a test the step does not reach",
         init + "top:\npush.l.v local.100000\npush.i 9\nset.i.v lt\nbf end\n" + StoreConstant() + StepBy(1) +
             "b other\nother:\nb top\nend:\n",
         VMP_ConstantToElement},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + "\n" + c.source);
        VMAsmUnit unit;
        std::string err;
        // The loops are assembled and translated but not run, so it does not matter that some of
        // them would not end.
        ASSERT_TRUE(VM_Assemble(c.source, unit, err)) << err;
        const std::vector<const void*> handlers(VMP_OpCount, nullptr);
        VMPrepared p;
        VM_TranslateUnit(unit.code.data(), uint32_t(unit.code.size()), 0, handlers.data(), true, p);
        ASSERT_TRUE(p.Ready());
        // The body starts after the set-up (3 instructions), the test (4) and
        // in "another instruction before the body" its extra two.
        const size_t body = c.source.find("popz.i") != std::string::npos ? 9 : 7;
        // Checked before the access below, so a source that assembled to fewer instructions than
        // counted ends the test here.
        ASSERT_LT(body, p.insns.size());
        // The body starts at 7: three instructions set the counter and four test it. Looking at
        // that position, and not searching the list, also proves that the head sits where a branch
        // into the body would arrive.
        EXPECT_EQ(p.insns[body].op, c.op);
    }
}

// Loops run round by their head against the bytecode form: every result,
// error, local, pump and the branch count as the plain instructions leave
// them, over the quick turns and each reason a turn leaves to the plain
// way (no array, one another holder owns, a row of looked-at cells, a cell
// past a row, an element missing or not a real, an index out of range, a
// step operand that is no real, the locals' reach, the message pump).
TEST_F(PreparedFormTest, FormsAgreeOnLoopsRunByTheirHead) {
    // All the runs start with the look-up flags set. The fixture is made new for each test, so
    // this does not reach the next one.
    m_lookupFlagsAtStart = true;
    // The usual start: the counter 0 in local 0, a step of 3 in local 1 and the real 1.25 in local
    // 4 for the bodies that store a local.
    const std::string from0 = SetLocal(0, Int(0)) + SetLocal(1, Int(3)) + SetLocal(4, "push.d 1.25\nconv.d.v\n");
    struct Case {
        const char* what;
        std::string source;
        const char* expect;  // a line the outcome holds
    };
    // The last value of the counter is often what is asked for. From 4 by 3 up to 299 it ends at
    // 301, by doubling from 1 it goes 4096 and then 8192, and from 99 down by 2 it passes 1 and
    // ends at -1. The store across the row's end puts 7 at both 31999 and 32005, which makes 14.
    // When the array has another owner, cell 1 stays 1 there and is 7 in the copy, so -6.
    const Case cases[] = {
        // Stores.
        {"a new array filled", LocalLoop(from0, "lt", 100, "bf", StoreConstant(), StepBy(1)) + HashTail(100),
         "exits 0"},
        {"a real constant up to a limit", LocalLoop(from0, "le", 99, "bf", kStoreReal, StepBy(1)) + HashTail(100),
         "local 0 0:100"},
        {"a stride by a local over an array",
         Pattern(300) +
             LocalLoop(SetLocal(0, Int(4)) + SetLocal(1, Int(3)), "le", 299, "bf", StoreConstant(),
                       StepByLocal("add")) +
             HashTail(300),
         "local 0 0:301"},
        {"across the message pump",
         Pattern(5000) + LocalLoop(from0, "lt", 5000, "bf", StoreLocal(4), StepBy(1)) + HashTail(5000), "exits 0"},
        {"i the step's second operand",
         Pattern(300) + LocalLoop(from0, "lt", 300, "bf", StoreLocal(0), kStepAfterLocal) + HashTail(300),
         "local 0 0:300"},
        {"a step by multiplication past the row's storage",
         LocalLoop(SetLocal(0, Int(1)) + SetLocal(1, Int(2)), "lt", 5000, "bf", StoreConstant(), StepByLocal("mul")) +
             HashTail(4097),
         "local 0 0:8192"},
        {"down by a constant",
         Pattern(100) + LocalLoop(SetLocal(0, Int(99)), "ge", 0, "bf", StoreLocal(0), StepBy(-1)) + HashTail(100),
         "local 0 0:-1"},
        {"down by a local under bt",
         Pattern(100) +
             LocalLoop(SetLocal(0, Int(99)) + SetLocal(1, Int(2)), "le", 0, "bt", kStoreReal, StepByLocal("sub")) +
             HashTail(100),
         "local 0 0:-1"},
        {"an index that is not whole",
         Pattern(100) + LocalLoop(SetLocal(0, "push.d 0.5\nconv.d.v\n"), "lt", 99, "bf", StoreLocal(0), StepBy(1)) +
             HashTail(100),
         "local 0 0:99.5"},
        {"into the next row",
         Pattern(31995) + LocalLoop(SetLocal(0, Int(31990)), "lt", 32010, "bf", StoreConstant(), StepBy(1)) +
             "push.i 32005\npush.v local.100005[]\npush.i 31999\npush.v local.100005[]\nadd.v.v\nret.v",
         "result 0:14"},
        {"a negative index",
         Pattern(10) + LocalLoop(SetLocal(0, Int(3)), "ge", -3, "bf", StoreConstant(), StepBy(-1)) + HashTail(10),
         "exits 1"},
        {"an array another local owns",
         Pattern(30) + SetLocal(7, "push.l.v local.100005\n") +
             LocalLoop(from0, "lt", 30, "bf", StoreConstant(7), StepBy(1)) +
             "push.i.e 1\npush.v local.100005[]\npush.i.e 1\npush.v local.100007[]\nsub.v.v\nret.v",
         "result 0:-6"},
        {"a row whose cells are looked at",
         Pattern(30) + "push.s \"s\"\nconv.s.v\npush.i.e 2\npop.v.v local.100005[]\n" +
             LocalLoop(from0, "lt", 30, "bf", StoreConstant(), StepBy(1)) + HashTail(30),
         "exits 0"},
        {"a step by a string",
         Pattern(30) +
             LocalLoop(from0 + SetLocal(1, "push.l.v local.100002\n"), "lt", 30, "bf", StoreConstant(),
                       StepByLocal("add")) +
             HashTail(30),
         "exits 1"},
        {"a step by an unset local",
         Pattern(30) + LocalLoop(SetLocal(0, Int(0)), "lt", 30, "bf", StoreConstant(), StepByLocal("add")) +
             HashTail(30),
         "exits 1"},
        {"a string stored",
         Pattern(30) + LocalLoop(from0, "lt", 30, "bf", StoreLocal(2), StepBy(1)) + "push.l.v local.100000\nret.v",
         "result 0:30"},
        {"a store into a real local",
         SetLocal(5, Int(4)) + LocalLoop(from0, "lt", 30, "bf", StoreConstant(), StepBy(1)) + HashTail(30), "exits"},
        {"the loop last",
         Pattern(30) + LocalLoop(from0, "lt", 30, "bf", StoreConstant(), StepBy(1)) + "push.l.v local.100000\nret.v",
         "result 0:30"},
        {"the local loop last",
         Pattern(30) + LocalLoop(from0, "lt", 30, "bf", StoreLocal(4), StepByLocal("add")) +
             "push.l.v local.100000\nret.v",
         "result 0:30"},
        {"a loop that does not go round",
         Pattern(30) + LocalLoop(from0, "lt", 0, "bf", StoreConstant(), StepBy(1)) + HashTail(30), "local 0 0:0"},
        {"a loop of one turn", Pattern(30) + LocalLoop(from0, "lt", 1, "bf", StoreConstant(), StepBy(1)) + HashTail(30),
         "local 0 0:1"},
        // Element tests.
        {"count the ones",
         Pattern(300) + LocalLoop(from0, "lt", 300, "bf", CountIf("eq", 1), StepBy(1)) + HashTail(300),
         "local 6 0:100"},
        {"count across the message pump",
         Pattern(5000) + LocalLoop(from0, "lt", 5000, "bf", CountIf("eq", 1), StepBy(1)) + HashTail(5000),
         "local 6 0:1667"},
        {"count the zeros under bt",
         Pattern(300) + LocalLoop(from0, "lt", 300, "bf", CountIf("gt", 0, "bt"), StepBy(1)) + HashTail(300),
         "local 6 0:200"},
        {"count by a locals stride",
         Pattern(300) +
             LocalLoop(SetLocal(0, Int(1)) + SetLocal(1, Int(3)), "lt", 300, "bf", CountIf("eq", 1),
                       StepByLocal("add")) +
             HashTail(300),
         "local 6 0:100"},
        {"every element taken",
         Pattern(30) + LocalLoop(from0, "lt", 30, "bf", CountIf("ge", 0), StepBy(1)) + HashTail(30), "local 6 0:30"},
        {"an element past the end",
         Pattern(30) + LocalLoop(from0, "lt", 40, "bf", CountIf("eq", 1), StepBy(1)) + HashTail(30), "exits 1"},
        {"an element holding a string",
         Pattern(30) + "push.s \"s\"\nconv.s.v\npush.i.e 12\npop.v.v local.100005[]\n" +
             LocalLoop(from0, "lt", 30, "bf", CountIf("eq", 1), StepBy(1)) + "push.l.v local.100006\nret.v",
         "exits"},
        {"an element holding a string, tested lt",
         Pattern(30) + "push.s \"s\"\nconv.s.v\npush.i.e 12\npop.v.v local.100005[]\n" +
             LocalLoop(from0, "lt", 30, "bf", CountIf("lt", 1), StepBy(1)) + "push.l.v local.100006\nret.v",
         "exits"},
        {"the count last",
         Pattern(30) + LocalLoop(from0, "lt", 30, "bf", CountIf("eq", 1), StepBy(1)) + "push.l.v local.100006\nret.v",
         "result 0:10"},
        {"a test of no array",
         SetLocal(5, Int(4)) + LocalLoop(from0, "lt", 30, "bf", CountIf("eq", 1), StepBy(1)) +
             "push.l.v local.100006\nret.v",
         "exits"},
        {"a count stepped by a string",
         Pattern(30) +
             LocalLoop(from0 + SetLocal(1, "push.l.v local.100002\n"), "lt", 30, "bf", CountIf("eq", 1),
                       StepByLocal("add")) +
             HashTail(30),
         "exits 1"},
    };
    // The whole source is printed with the name, since most of it was put together by the helpers
    // and does not appear in this form in the table.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + "\n" + c.source);
        const std::string outcome = RunAllForms(c.source);
        EXPECT_NE(outcome.find(c.expect), std::string::npos) << outcome;
    }
    // Called units whose locals objects lack the slots of the head (array
    // local 1, index local 0) or of the step (local 4): the plain way runs,
    // which finds a local past the slots unset when it is read.
    const std::string store = "push.i.e 7\nconv.i.v\npush.l.v local.100000\nconv.v.i\npop.v.v local.100001[]\n";
    // The count is written out here because CountIf uses array local 5 and count local 6. These
    // units keep everything in locals 0, 1, 2 and 4, so that few slots are enough.
    const std::string count =
        "push.l.v local.100000\nconv.v.i\npush.v local.100001[]\npush.i.e 7\nset.i.v eq\nbf skip\n"
        "push.l.v local.100002\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v local.100002\nskip:\n";
    // The step reads local 4, which makes it the highest slot that the unit needs.
    const std::string step = "push.l.v local.100000\npush.l.v local.100004\nadd.v.v\npop.v.v local.100000\n";
    // Two loops in one unit, one storing and one testing, with the tag "2" keeping their labels
    // apart. The first writes 7 into twenty cells and the second counts the cells equal to 7, so
    // the result is 20.
    const std::string unit =
        SetLocal(4, Int(1)) + SetLocal(2, Int(0)) + LocalLoop(SetLocal(0, Int(0)), "lt", 20, "bf", store, step) +
        LocalLoop(SetLocal(0, Int(0)), "lt", 20, "bf", count, step, "2") + "push.l.v local.100002\nret.v";
    // Five slots are the first size that holds local 4. The smaller ones lack the step's local,
    // and some of them the array or the counter too; six is more than needed.
    const int slotCounts[] = {0, 1, 2, 4, 5, 6};
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(slotCounts[k]);
        AddScript(unit, slotCounts[k]);
        const std::string out = RunAllForms("call.i " + std::to_string(100000 + k) + " 0\nret.v");
        // The smaller sizes must all end in the error about the unset local. A head that read past
        // the end of a short locals object would instead go on with whatever lies there.
        EXPECT_NE(out.find(slotCounts[k] >= 5 ? "result 0:20" : "exits 1 local variable"), std::string::npos) << out;
    }
}

// The loops' stores over cells that hold strings release them, as the plain
// stores do: after a first run, each form's run leaves as many blocks in use
// as there were before it.
TEST_F(PreparedFormTest, LoopStoresReleaseTheStringsTheyOverwrite) {
    // Thirty cells are prepared, and three of them then get strings. The loop under test writes
    // over all thirty.
    std::string source = Pattern(30);
    for (int at : {2, 5, 9})
        source += "push.s \"s\"\nconv.s.v\npush.i.e " + std::to_string(at) + "\npop.v.v local.100005[]\n";
    // The hash reads the array after the loop, so the run also fails if a string is still in one
    // of the cells.
    source += LocalLoop(SetLocal(0, Int(0)), "lt", 30, "bf", StoreConstant(), StepBy(1)) + HashTail(30);
    // The first run makes whatever is made only once, and it leaves behind a set of locals of the
    // kind that each later run leaves.
    RunIn(source, false, true);
    // Form 0 is the bytecode, form 1 the prepared form with combined instructions and form 2
    // without them, expressed by the two conditions in the call below.
    for (int form = 0; form < 3; ++form) {
        SCOPED_TRACE(form);
        // Taken while the locals of the run before still exist. RunIn frees those and leaves its
        // own, built by the same source, so the two amounts cancel out.
        const int64_t before = MemoryManager_BlocksInUse();
        const std::string outcome = RunIn(source, form != 0, form != 2);
        EXPECT_NE(outcome.find("exits 0"), std::string::npos) << outcome;
        // A string that was overwritten without being released would leave its block in use and
        // raise the number; one released twice would lower it or fail earlier.
        EXPECT_EQ(MemoryManager_BlocksInUse(), before);
    }
}
