/*
 * Stands in for the program around the skeleton layer: it supplies the texture and file functions
 * that layer calls and notes the texture calls in one global log, which tests read and configure.
 * The fixture puts that log and the y direction back to their defaults before and after a test.
 * The rig loader reads the atlas first, because the JSON reader is constructed with it.
 */
#include "SkeletonTestHost.h"

#include "RunnerReset.h"
#include "platform/skeleton/SkeletonHost.h"
#include "platform/skeleton/SkeletonJson.h"
#include "platform/skeleton/SkeletonPose.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

SkeletonHostLog g_SkeletonHost;

void Skeleton_CreatePageTexture(SkelAtlasPage* page, const char* path)
{
    g_SkeletonHost.createdPaths.push_back(path);
    page->texture = g_SkeletonHost.nextTexture++;
    // A width already set, for instance by the atlas, wins over the reported 128 x 64.
    if (g_SkeletonHost.giveSize && page->width == 0) {
        page->width = 128;
        page->height = 64;
    }
}

void Skeleton_DisposePageTexture(SkelAtlasPage* page)
{
    g_SkeletonHost.disposedPages.push_back(page->name);
}

char* Skeleton_ReadFile(const char* path, int* length)
{
    FILE* f = fopen(path, "rb");
    if (!f) return nullptr;
    fseek(f, 0, SEEK_END);
    const long size = ftell(f);
    fseek(f, 0, SEEK_SET);
    // An empty file still gets a block, so it differs from one that could not be opened.
    char* block = static_cast<char*>(malloc(size > 0 ? size : 1));
    const size_t got = fread(block, 1, size, f);
    fclose(f);
    *length = static_cast<int>(got);
    return block;
}

std::string SkeletonTestData(const std::string& name) { return std::string(RUNNER_TEST_DATA) + "/skeleton/" + name; }

std::string ReadSkeletonTestFile(const std::string& name)
{
    std::ifstream in(SkeletonTestData(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void SkeletonTest::SetUp()
{
    TestSupport_ResetRunState();
    g_SkeletonHost = SkeletonHostLog();
    Skeleton_SetYDown(false);
}

void SkeletonTest::TearDown()
{
    Skeleton_SetYDown(false);
    g_SkeletonHost = SkeletonHostLog();
    TestSupport_ResetRunState();
}

SkeletonRig LoadSkeletonRig()
{
    SkeletonRig rig;
    std::string error;
    rig.atlas = SkelAtlas_ReadFile(SkeletonTestData("rig.atlas").c_str(), nullptr, error);
    EXPECT_TRUE(rig.atlas) << error;
    // The caller gets a rig with null data here.
    if (!rig.atlas) return rig;
    SkelJsonReader reader(rig.atlas.get());
    rig.data = reader.ReadSkeletonDataFile(SkeletonTestData("rig.json").c_str());
    EXPECT_TRUE(rig.data) << reader.Error();
    return rig;
}
