// The classic programs of the interpreter's benchmark suite
// (bench_bytecode_suite), at small sizes, run whole through the runner: each
// must print the answer its Lua twin gives, so that the programs the speed
// is measured on stay correct as the interpreter changes.
#include "HeadlessPackageRun.h"

#include "ClassicPrograms.h"

#include <string>

namespace {

class ClassicProgramsRun : public HeadlessPackageRun {};

TEST_F(ClassicProgramsRun, EachProgramPrintsTheAnswerOfItsLuaTwin)
{
    // The answers of lua5.4 and luajit -joff running the twins at these sizes.
    struct Case {
        const char* name;
        const char* answer;
    };
    const Case cases[classic::kProgramCount] = {
        {"fib", "144"},          {"fannkuch", "11007"}, {"spectralnorm", "1271844019"},
        {"mandelbrot", "9325"},  {"nbody", "9494818751"}, {"binarytrees", "4016"},
        {"text", "12234002"},    {"life", "28"},        {"heapsort", "1547482280"},
        {"sieve", "168"},        {"matmul", "2102"},    {"gridsearch", "1649"},
    };
    for (int i = 0; i < classic::kProgramCount; ++i) {
        const std::string game = Path("suite" + std::to_string(i) + ".win");
        const classic::Program prog = classic::WritePackage(i, classic::Small, game);
        ASSERT_EQ(prog.name, cases[i].name);
        const std::string out = Path("suite" + std::to_string(i) + ".log");
        EXPECT_EQ(RunWinMain({"runner", "-game", game, "-headless", "-output", out}), 0) << prog.name;
        const std::string text = ReadFile(out);
        EXPECT_NE(text.find("mark start\nmark end\nresult " + std::string(cases[i].answer) + "\n"), std::string::npos)
            << prog.name << ":\n" << text;
        EXPECT_EQ(text.find("ERROR"), std::string::npos) << prog.name << ":\n" << text;
    }
}

}  // namespace
