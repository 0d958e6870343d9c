// The package writer's SHDR against the independent Python reader: plain and
// extended entries, a gap, attribute names and blobs read back field by field.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "PackageWriter.h"

namespace {

TEST(ShaderChunkReader, ThePythonReaderWalksWhatTheWriterWrites)
{
    pkgw::PackageWriter w;
    // Only slots 4 and 5 are filled. The reader prints a source by its length, so "vs text" gives
    // 7 and "ps" gives 2, while the six other slots print "none".
    pkgw::ShaderRecord plain;
    plain.name = "sh_plain";
    plain.kind = 2;
    plain.sources[4] = "vs text";
    plain.sources[5] = "ps";
    plain.attributes = {"in_Position", "in_Colour"};
    // An absent entry between two real ones. It prints no lines and takes no number in the
    // reader's output: sh_ext, third in the list, is expected as shdr 1.
    pkgw::ShaderRecord gap;
    gap.present = false;
    pkgw::ShaderRecord ext;
    ext.name = "sh_ext";
    ext.kind = 1;
    ext.sources[0] = "gl";
    // Only an extended entry gets version and blob lines. Blob 0 is printed by its size, 3, but
    // blob 4 just as "present".
    ext.extended = true;
    ext.version = 2;
    ext.blobs[0] = {1, 2, 3};
    ext.blobs[4] = {9};
    pkgw::WriteSHDR(w, {plain, gap, ext});
    w.AddStrings();
    // The process id keeps test runs going on at the same time from writing to one another's file.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("shader_chunk_" + std::to_string(getpid()) + ".win")).string();
    pkgw::WriteFileBytes(path, w.Build());

    // The pipeline's exit status is that of grep, so the zero expected from pclose means that at
    // least one shdr line was found.
    const std::string command =
        "python3 " RUNNER_SOURCE_DIR "/tools/pkgreader/pkgreader.py --lines " + path + " | grep -E '^shdr '";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    EXPECT_EQ(pclose(p), 0);
    std::filesystem::remove(path);
    EXPECT_EQ(text,
              "shdr 0 name sh_plain\nshdr 0 kind 2\n"
              "shdr 0 source 0 none\nshdr 0 source 1 none\nshdr 0 source 2 none\nshdr 0 source 3 none\n"
              "shdr 0 source 4 7\nshdr 0 source 5 2\nshdr 0 source 6 none\nshdr 0 source 7 none\n"
              "shdr 0 attributes in_Position in_Colour\n"
              "shdr 1 name sh_ext\nshdr 1 kind 1\n"
              "shdr 1 source 0 2\nshdr 1 source 1 none\nshdr 1 source 2 none\nshdr 1 source 3 none\n"
              "shdr 1 source 4 none\nshdr 1 source 5 none\nshdr 1 source 6 none\nshdr 1 source 7 none\n"
              "shdr 1 attributes \nshdr 1 version 2\n"
              "shdr 1 blob 0 3\nshdr 1 blob 1 none\nshdr 1 blob 2 none\nshdr 1 blob 3 none\n"
              "shdr 1 blob 4 present\nshdr 1 blob 5 none\n");
}

} // namespace
