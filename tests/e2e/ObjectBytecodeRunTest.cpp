// Whole runs of object-mode bytecode (GEN8's info flag 0x8000) through the
// runner: a package's Create event makes objects and reads and writes their
// members and elements, throws and catches (a thrown string, a TypeError of
// a member read of undefined, a finally without a throw) and calls a
// builtin inside a with over a plain object; another package's scripts are
// a counter factory whose closure counts on from step to step across the
// collections between them, and a constructor whose objects are instances
// of it. Every result is printed through show_debug_message.
#include "BytecodeCalls.h"
#include "BytecodePackage.h"
#include "harness/CaptureRunFixture.h"

#include <map>
#include <string>
#include <vector>

namespace {

class ObjectBytecodeRun : public CaptureRunTest<> {
protected:
    std::string FolderName() const override { return "e2e_objcode_" + std::to_string(getpid()); }

    // Code of one unit: builtin calls by name (BytecodeCalls) and members by
    // placeholder, chained.
    struct Unit {
        BytecodeCalls calls;
        std::map<std::string, uint32_t>& members;
        std::string& text = calls.text;
        Unit(BytecodePackage& p, std::map<std::string, uint32_t>& ids, std::map<std::string, uint32_t>& m)
            : calls{p, ids, ""}, members(m)
        {
        }
        Unit& Str(const char* s) { return calls.Str(s), *this; }
        Unit& Num(int v) { return calls.Num(v), *this; }
        Unit& Call(const char* f, int n) { return calls.Call(f, n), *this; }
        Unit& Drop() { return calls.Drop(), *this; }
        Unit& Show() { return calls.Show(), *this; }
        Unit& Label(const char* label) { return calls.Label(label), *this; }
        Unit& Global(const char* name) { return calls.Global(name), *this; }
        // The member's placeholder: instance-variable names from slot 2 up.
        std::string Member(const char* name)
        {
            auto it = members.find(name);
            if (it == members.end())
                it = members.emplace(name, calls.p.Add(name, false, -1, int32_t(members.size()) + 2)).first;
            return "member." + std::to_string(it->second);
        }
        Unit& Raw(const std::string& code)
        {
            text += code;
            return *this;
        }
        // Pushes object.member (the object in a local).
        Unit& Read(int local, const char* member)
        {
            return Raw("push.v local." + std::to_string(local) + "\npush.v " + Member(member) + "\n");
        }
        // Pops the value on top into object.member.
        Unit& Write(int local, const char* member)
        {
            return Raw("push.v local." + std::to_string(local) + "\npop.v.v " + Member(member) + "\n");
        }
        // A call of a named function whose argument count the caller writes.
        Unit& Fn(const char* name) { return Raw("call.i " + std::to_string(calls.Id(name)) + " "); }
    };

    std::string Write(const char* file, BytecodePackage& p, BytecodePackage::OneObjectRoom& spec,
                      const std::vector<std::string>& strings)
    {
        spec.infoFlags = 0x8000;
        spec.instanceSlots = 8;
        const std::string path = Path(file);
        p.WriteOneObjectGame(path, spec, strings);
        return path;
    }

    std::string RunGame(const std::string& game)
    {
        const int code = RunProcess({E2E_CAPTURE_RUNNER, "3", Path("frame.png"), "-game", game});
        const std::string log = Log();
        EXPECT_EQ(code, 0) << log;
        return log;
    }
};

TEST_F(ObjectBytecodeRun, ObjectsMembersAndTryCatchRunInAWholeGame)
{
    BytecodePackage p;
    std::map<std::string, uint32_t> ids, members;
    std::vector<std::string> strings;
    Unit c(p, ids, members);
    // o = {}; o.count = 5; o.count = o.count + 1
    c.Call("@@NewObject@@", 0).Raw("pop.v.v local.100001\n");
    c.Num(5).Write(100001, "count");
    c.Read(100001, "count").Num(1).Raw("add.v.v 256\n").Write(100001, "count");
    c.Label("member").Read(100001, "count").Show();
    // o["label"] = "fox"; the member reads it back.
    c.Str("fox").Str("label").Raw("push.v local.100001\npop.v.v element.0\n");
    c.Label("element").Read(100001, "label").Show();
    c.Label("typeof").Raw("push.v local.100001\n").Call("@@typeof@@", 1).Show();
    // try { throw "boom" } catch (e) { show(e) }
    c.Label("catch string");
    c.Raw("push.i -1\nconv.i.v\npush.i @caught1\nconv.i.v\n").Fn("@@try_hook@@").Raw("2\npopz.v\n");
    c.Str("boom").Call("@@throw@@", 1).Drop();
    c.Call("@@try_unhook@@", 0).Drop().Str("not thrown").Show().Raw("b after1\ncaught1:\npop.v.v local.100002\n");
    c.Call("@@try_unhook@@", 0).Drop().Call("@@finish_catch@@", 0).Drop();
    c.Raw("push.v local.100002\n").Show().Raw("after1:\n");
    // try { o.missing.count } catch (e) { show(e) }: a TypeError.
    c.Label("catch member");
    c.Raw("push.i -1\nconv.i.v\npush.i @caught2\nconv.i.v\n").Fn("@@try_hook@@").Raw("2\npopz.v\n");
    c.Read(100001, "missing").Raw("push.v " + c.Member("count") + "\npopz.v\n");
    c.Call("@@try_unhook@@", 0).Drop().Str("not thrown").Show().Raw("b after2\ncaught2:\npop.v.v local.100002\n");
    c.Call("@@try_unhook@@", 0).Drop().Call("@@finish_catch@@", 0).Drop();
    c.Raw("push.v local.100002\n").Show().Raw("after2:\n");
    // try { show("body") } finally { show("finally") }
    c.Raw("push.i @fin\nconv.i.v\npush.i -1\nconv.i.v\n").Fn("@@try_hook@@").Raw("2\npopz.v\n");
    c.Label("body").Str("normal").Raw("fin:\npopz.v\n");
    c.Call("@@try_unhook@@", 0).Drop().Label("finally").Call("@@finish_finally@@", 0).Drop();
    // with (o) { motion_set(90, 2); show(@@This@@().count) }: the builtin
    // that sets its self's motion gets an instance, not the plain object.
    c.Raw("push.v local.100001\npushenv obj withEnd\nwithBody:\n");
    c.Num(2).Num(90).Call("motion_set", 2).Drop();
    c.Label("in with").Call("@@This@@", 0).Raw("push.v " + c.Member("count") + "\n").Show();
    c.Raw("withEnd:\npopenv withBody\n");
    c.Label("end");
    p.Unit("tql_Object_obj_Create_0", c.text, 4, strings);

    BytecodePackage::OneObjectRoom spec;
    spec.gameName = "ObjectBytecode";
    spec.events = {{0, 0}};
    const std::string log = RunGame(Write("objects.win", p, spec, strings));
    const char* expected[] = {
        "member\n6\n",
        "element\nfox\n",
        "typeof\nobject\n",
        "catch string\nboom\n",
        "body\nfinally\n",
        "in with\n6\n",
        "end\n",
    };
    for (const char* e : expected) EXPECT_NE(log.find(e), std::string::npos) << e << "\n" << log;
    const size_t member = log.find("catch member\n");
    ASSERT_NE(member, std::string::npos) << log;
    const std::string thrown = log.substr(member + 13, log.find('\n', member + 13) - member - 13);
    EXPECT_EQ(thrown.rfind("TypeError: Variable ", 0), 0u) << log;
    EXPECT_NE(thrown.find("count"), std::string::npos) << log;
    EXPECT_NE(thrown.find("cannot be resolved."), std::string::npos) << log;
    EXPECT_EQ(log.find("not thrown"), std::string::npos) << log;
    EXPECT_EQ(log.find("Unable to find a handler"), std::string::npos) << log;
}

TEST_F(ObjectBytecodeRun, ClosuresAndConstructorsRunInAWholeGame)
{
    BytecodePackage p;
    std::map<std::string, uint32_t> ids, members;
    std::vector<std::string> strings;
    // Unit 0, Create: counter = scr_factory(); p = new scr_Point(7).
    Unit create(p, ids, members);
    create.Fn("scr_factory").Raw("0\n").Str("counter").Call("variable_global_set", 2).Drop();
    create.Num(7).Global("scr_Point").Call("@@new@@", 2).Raw("pop.v.v local.100001\n");
    create.Label("px").Read(100001, "px").Show();
    create.Label("instanceof").Raw("push.v local.100001\n").Global("scr_Point").Call("@@instanceof@@", 2).Show();
    create.Label("typeof").Global("scr_Point").Call("@@typeof@@", 1).Show();
    // "length": the argument count of the code. The global made when SCPT
    // loads comes before the code (CODE follows SCPT in a package): 0; a
    // function made while the game runs has its code: 1.
    create.Label("length at load").Global("scr_Point").Raw("pop.v.v local.100002\n").Read(100002, "length").Show();
    create.Label("length").Raw("push.i 100002\nconv.i.v\n").Call("@@script_ref@@", 1);
    create.Raw("pop.v.v local.100002\n").Read(100002, "length").Show();
    p.Unit("tql_Object_obj_Create_0", create.text, 4, strings);
    // Unit 1, Step: show("count " + counter()), this the instance.
    Unit step(p, ids, members);
    step.Label("count").Call("@@This@@", 0).Global("counter").Raw("call.v 0\n").Show();
    p.Unit("tql_Object_obj_Step_0", step.text, 4, strings);
    // Unit 2, scr_factory: n = 0; return the counter (a closure over n).
    Unit factory(p, ids, members);
    factory.Num(0).Raw("pop.v.v local.100001\npush.i 100001\nconv.i.v\n").Call("@@script_ref@@", 1);
    factory.Raw("ret.v\n");
    p.Unit("tql_Script_scr_factory", factory.text, 4, strings);
    // Unit 3, scr_counter: return ++n in the factory's scope.
    Unit counter(p, ids, members);
    counter.Raw("push.v chain.100001\n").Num(1).Raw("add.v.v 256\npop.v.v chain.100001\npush.v chain.100001\nret.v\n");
    p.Unit("tql_Script_scr_counter", counter.text, 4, strings);
    // Unit 4, scr_Point(x): this.px = x (one argument in its CODE entry).
    Unit point(p, ids, members);
    point.Raw("push.v arg.0\n").Call("@@This@@", 0).Raw("pop.v.v " + point.Member("px") + "\n").Num(0).Raw("ret.v\n");
    p.Unit("tql_Script_scr_Point", point.text, 4, strings);
    p.units.back().arguments = 1;

    BytecodePackage::OneObjectRoom spec;
    spec.gameName = "ObjectClosures";
    spec.events = {{0, 0}, {3, 1}};
    spec.scripts = {{"scr_factory", 2}, {"scr_counter", 3}, {"scr_Point", 4}};
    const std::string log = RunGame(Write("closures.win", p, spec, strings));
    const char* expected[] = {
        "px\n7\n",
        "typeof\nfunction\n",
        "length at load\n0\n",
        "length\n1\n",
        "count\n1\n",
        "count\n2\n",
        "count\n3\n",
    };
    for (const char* e : expected) EXPECT_NE(log.find(e), std::string::npos) << e << "\n" << log;
    const size_t a = log.find("instanceof\n");
    ASSERT_NE(a, std::string::npos) << log;
    const std::string yes = log.substr(a + 11, log.find('\n', a + 11) - a - 11);
    EXPECT_TRUE(yes == "1" || yes == "true") << log;
    EXPECT_EQ(log.find("Unable to find a handler"), std::string::npos) << log;
}

} // namespace
