// Fuzz target for the TMLN and PATH loaders: a package walked and both chunks
// loaded, then what the timeline phase asks of each timeline and what
// following and drawing ask of each path.
#include "core/Console.h"
#include "core/Package.h"
#include "runtime/Path_Main.h"
#include "runtime/Timeline.h"

#include <cstdint>
#include <string>

namespace {

// Swallows console output, so a refused chunk costs no time in printing.
class QuietConsole : public tagIConsole {
public:
    void Output(const char*, ...) override {}
};

// Results are added here because writes to a volatile must be kept, so the calls and reads feeding
// it cannot be optimised away.
volatile double g_Sink = 0;

void LineStrip(const float* xy, int count)
{
    // The first coordinate is read only when count is not zero, so an empty strip never touches
    // xy.
    g_Sink = g_Sink + count + (count ? xy[0] : 0.0f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QuietConsole quiet;
    g_DebugConsole = &quiet;
    g_PathDrawHost.lineStrip = LineStrip;
    std::string error;
    if (Package_Adopt(data, size) && Package_Walk(g_Package.data, g_Package.size, g_Package.chunks, error)) {
        if (const PackageChunk* tmln = g_Package.Find(Package_Tag("TMLN"))) {
            if (TimeLine_Load(*tmln, g_Package.data, g_Package.size)) {
                // Ids run from -1 to the count itself, one outside each end. The name's first
                // character is read before the null check, so even an id without a timeline must
                // yield a readable string.
                for (int i = -1; i <= TimeLine_Count(); ++i) {
                    g_Sink = g_Sink + TimeLine_Exists(i) + TimeLine_Name(i)[0] + TimeLine_HasMoments(i);
                    float last = 0;
                    if (TimeLine_LastMomentTime(i, &last)) g_Sink = g_Sink + last;
                    const CTimeLine* t = TimeLine_Data(i);
                    if (!t) continue;
                    // Times far before, around and far beyond any usual moment try both ends of
                    // the search.
                    for (double p : {-1e9, -1.0, 0.0, 2.5, 1e9}) g_Sink = g_Sink + t->FirstMomentAtOrAfter(p) + t->LastMomentAtOrBefore(p);
                    g_Sink = g_Sink + t->FindMoment(t->GetMomentTime(0)) + TimeLine_Find(TimeLine_Name(i));
                }
            }
        }
        if (const PackageChunk* path = g_Package.Find(Package_Tag("PATH"))) {
            if (Path_Load(*path, g_Package.data, g_Package.size)) {
                // Duplicates go after the loaded paths: only those are walked.
                const int count = Path_Count();
                for (int i = -1; i <= count; ++i) {
                    g_Sink = g_Sink + Path_Exists(i) + Path_Name(i)[0];
                    const CPath* p = Path_Data(i);
                    if (!p) continue;
                    g_Sink = g_Sink + p->GetLength() + p->GetTime() + double(p->Computed().size());
                    // Positions below 0 and above 1 are asked as well as both ends.
                    for (double t : {-0.5, 0.0, 0.3, 0.999, 1.0, 2.0}) g_Sink = g_Sink + p->GetX(t) + p->GetSpeed(t);
                    Path_Draw(p, 10, 10, i % 2 == 0);
                    g_Sink = g_Sink + Path_Duplicate(i) + Path_Find(Path_Name(i));
                }
            }
        }
    }
    // Reached by refused packages too, so no timeline, path or chunk is left for the next input.
    TimeLine_Shutdown();
    Path_FreeAll();
    g_Package.chunks.clear();
    return 0;
}
