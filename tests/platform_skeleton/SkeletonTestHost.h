// The host side of the skeleton layer for these tests: page textures are
// numbered in the order asked for and every call is recorded; files are read
// from disk. Also the fixture every test here uses and the loaded test rig.
#pragma once

#include "platform/skeleton/SkeletonAtlas.h"
#include "platform/skeleton/SkeletonData.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

struct SkeletonHostLog {
    std::vector<std::string> createdPaths;   // as handed to the page-texture function
    std::vector<std::string> disposedPages;  // page names
    int nextTexture = 100;
    bool giveSize = false;                   // the host reports a 128 x 64 image for pages without a size
};
extern SkeletonHostLog g_SkeletonHost;

std::string SkeletonTestData(const std::string& name);   // path under tests/data/skeleton
std::string ReadSkeletonTestFile(const std::string& name);

// Starts and ends with the run state reset, the host log empty and y-up.
class SkeletonTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// The hand-written rig (rig.atlas, rig.json), loaded once per test.
struct SkeletonRig {
    std::unique_ptr<SkelAtlas> atlas;
    std::unique_ptr<SkelSkeletonData> data;
};
SkeletonRig LoadSkeletonRig();
