// The particle store's bookkeeping against a model of its rules
// (tests/data/physics_fluid/store_tables.txt, made by make_store_tables.py):
// scripts of creations, deletions, group deletions, joins and steps with the
// particles' order, flags and the slot table after each check; the bytes of
// the three data writers; and the vertex words of both draws on the
// recording device. Every result agrees exactly.
#include "SpriteDrawFixture.h"

#include "files/Buffer_Pool.h"

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace {

// Each case: its lines in order, operations followed by what they give.
std::map<std::string, std::vector<std::string>> ReadStoreCases()
{
    std::map<std::string, std::vector<std::string>> cases;
    std::ifstream f(std::string(RUNNER_TEST_DATA) + "/physics_fluid/store_tables.txt");
    std::string line, name;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line.rfind("case ", 0) == 0) name = line.substr(5);
        else if (line != "end") cases[name].push_back(line);
    }
    return cases;
}

std::string Hex(const uint8_t* p, size_t n)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) s += {digits[p[i] >> 4], digits[p[i] & 15]};
    return s.empty() ? "-" : s;
}

class StoreModelTest : public ParticleSpriteDrawTest {
protected:
    // Runs a case's script through the builtins; every line that states a
    // result is checked against what the runner gives.
    void RunCase(const std::vector<std::string>& lines)
    {
        GraphicsFlush();
        ForgetSprite();
        Restart();
        EnterEmpty();
        MakeSprite();
        Call("physics_particle_set_radius", {16});
        const int buf = int(Num("buffer_create", {16, 1, 1}));
        std::vector<std::string> got;   // what the runner gives, line by line
        for (size_t k = 0; k < lines.size(); ++k) {
            std::istringstream in(lines[k]);
            std::string op;
            in >> op;
            std::vector<double> a;
            for (double v; in >> v;) a.push_back(v);
            auto expect = [&](const std::string& line) {
                ASSERT_LT(k + 1, lines.size()) << lines[k];
                EXPECT_EQ(line, lines[++k]) << "after " << lines[k - 1];
            };
            if (op == "create") {
                const double r = Num("physics_particle_create", {a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]});
                expect("made " + std::to_string(int(r)));
            } else if (op == "group") {
                Call("physics_particle_group_begin", {a[0], a[1], a[2], a[3], 0, 0, 0, 0, a[4], a[5], 1.0, a[6]});
                Call("physics_particle_group_box", {a[7], a[8]});
                expect("made " + std::to_string(int(Num("physics_particle_group_end"))));
            } else if (op == "delete") {
                Call("physics_particle_delete", {a[0]});
            } else if (op == "delete_group") {
                Call("physics_particle_group_delete", {a[0]});
            } else if (op == "join") {
                Call("physics_particle_group_join", {a[0], a[1]});
            } else if (op == "step") {
                Steps(1);
            } else if (op == "check") {
                expect("particles " + std::to_string(PS().Count()));
                std::string cats = "categories", flags = "flags";
                for (int32_t i = 0; i < PS().Count(); ++i) {
                    cats += " " + std::to_string(PS().category[size_t(i)]);
                    flags += " " + std::to_string(PS().flags[size_t(i)]);
                }
                expect(cats);
                expect(flags);
                expect("slots " + std::to_string(PS().SlotCount()));
                for (int32_t s = 0; s < PS().SlotCount(); ++s) {
                    const CPhysicsParticleGroup* g = PS().Group(s);
                    std::string line = "slot " + std::to_string(s);
                    if (!g) line += " -";
                    else
                        line += " " + std::to_string(g->first) + " " + std::to_string(g->count) + " " +
                                std::to_string(g->groupFlags);
                    expect(line);
                }
            } else if (op == "data" || op == "data_particle" || op == "data_group") {
                IBuffer* b = Buffer_Lookup(buf);
                ASSERT_NE(b, nullptr);
                b->Seek(0, 0);
                std::memset(b->GetData(), 0, size_t(b->Size()));
                if (op == "data") Call("physics_particle_get_data", {buf, a[0]});
                else if (op == "data_particle") Call("physics_particle_get_data_particle", {a[0], buf, a[1]});
                else Call("physics_particle_group_get_data", {a[0], buf, a[1]});
                // The writers leave the position where it was.
                EXPECT_EQ(b->Position(), 0) << lines[k];
                // What was written: up to the last byte that is not 0 of
                // the expected length (the buffer grew to at least that).
                const std::string& want = lines[k + 1];
                const size_t n = want == "bytes -" ? 0 : (want.size() - 6) / 2;
                ASSERT_GE(size_t(b->Size()), n) << lines[k];
                bool rest = true;
                for (size_t i = n; i < size_t(b->Size()); ++i) rest &= b->GetData()[i] == 0;
                EXPECT_TRUE(rest) << lines[k] << ": written past the expected bytes";
                expect("bytes " + Hex(b->GetData(), n));
            } else if (op == "draw" || op == "draw_ext") {
                if (op == "draw") Call("physics_particle_draw", {a[0], a[1], 0, a[2]});
                else
                    Call("physics_particle_draw_ext", {a[0], a[1], 0, a[2], a[3], a[4], a[5], a[6], a[7]});
                const std::vector<gfxtest::V24> v = Vertices();
                expect("vertices " + std::to_string(v.size()));
                for (const gfxtest::V24& x : v) {
                    uint32_t w[6];
                    std::memcpy(w, &x, sizeof w);
                    char text[80];
                    std::snprintf(text, sizeof text, "%08x %08x %08x %08x %08x %08x", w[0], w[1], w[2], w[3], w[4],
                                  w[5]);
                    expect(text);
                }
            } else {
                ADD_FAILURE() << "unknown line " << lines[k];
            }
            if (HasFatalFailure()) return;
        }
    }
};

TEST_F(StoreModelTest, ScriptsOfTheStoreGiveTheModelsOrderSlotsBytesAndVertices)
{
    const auto cases = ReadStoreCases();
    ASSERT_EQ(cases.size(), 5u);
    for (const char* name : {"zombies", "joins", "slots", "writers", "draws"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(cases.count(name), 1u);
        RunCase(cases.at(name));
    }
}

}  // namespace
