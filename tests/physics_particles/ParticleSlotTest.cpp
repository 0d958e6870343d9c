// The tables of types, systems and a system's emitters give a new entry the
// lowest empty slot, else a new one at the end: a long random run of makes
// and destroys (destroying empty slots and ids outside the table too) gives
// the ids that a walk from slot 0 to the first empty one gives, for each of
// the three tables; a cleared table starts again from 0.
#include "ParticleFixture.h"

#include <functional>
#include <random>

namespace {

// The lowest empty slot of a model table, else its length.
int FirstEmpty(const std::vector<bool>& used)
{
    size_t i = 0;
    while (i < used.size() && used[i]) ++i;
    return int(i);
}

struct SlotTable {
    const char* what;
    std::function<void()> reset;
    std::function<int()> make;
    std::function<void(int)> destroy;
    std::function<bool(int)> exists;
};

TEST_F(ParticleTest, NewEntriesTakeTheLowestEmptySlot)
{
    int sys = -1;
    const SlotTable tables[] = {
        {"types", [] { ParticleType_FreeAll(); }, [] { return ParticleType_Create(); },
         [](int id) { ParticleType_Destroy(id); }, [](int id) { return ParticleType_Exists(id); }},
        {"systems", [] { ParticleSystem_FreeSystems(); }, [] { return ParticleSystem_Create(); },
         [](int id) { ParticleSystem_Destroy(id); }, [](int id) { return ParticleSystem_Exists(id); }},
        {"emitters",
         [&sys] {
             ParticleSystem_FreeSystems();
             sys = ParticleSystem_Create();
         },
         [&sys] { return ParticleEmitter_Create(sys); }, [&sys](int e) { ParticleEmitter_Destroy(sys, e); },
         [&sys](int e) { return ParticleEmitter_Exists(sys, e); }},
    };
    for (const SlotTable& t : tables) {
        SCOPED_TRACE(t.what);
        for (int round = 0; round < 2; ++round) {   // the second after the table is freed
            t.reset();
            std::mt19937 rng(7u + unsigned(round));
            std::vector<bool> used;
            for (int op = 0; op < 3000; ++op) {
                if (rng() % 100 < 55 || used.empty()) {
                    const int want = FirstEmpty(used);
                    ASSERT_EQ(t.make(), want) << "operation " << op;
                    if (size_t(want) == used.size()) used.push_back(true);
                    else used[size_t(want)] = true;
                } else {
                    // Any id up to two past the end, used or not (a second
                    // destroy of an emptied slot changes nothing).
                    const int id = int(rng() % (used.size() + 3)) - 1;
                    t.destroy(id);
                    if (id >= 0 && size_t(id) < used.size()) used[size_t(id)] = false;
                }
            }
            for (size_t i = 0; i < used.size(); ++i) EXPECT_EQ(t.exists(int(i)), bool(used[i])) << i;
        }
    }
    // Destroying every emitter at once empties the list: the next is 0.
    ParticleEmitter_Create(sys);
    ParticleEmitter_DestroyAll(sys);
    EXPECT_EQ(ParticleEmitter_Create(sys), 0);
    EXPECT_EQ(ParticleEmitter_Create(sys), 1);
    // So does clearing the system.
    ParticleSystem_Clear(sys);
    EXPECT_EQ(ParticleEmitter_Create(sys), 0);
}

}  // namespace
