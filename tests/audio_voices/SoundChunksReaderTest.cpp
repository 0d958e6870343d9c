// The independent Python reader agrees with what the package writer puts in
// SOND, AUDO and AGRP.
#include "PackageWriter.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// Packs three sound slots, two groups and two data blobs, saves the package, has the Python script
// print it as lines and compares the whole text, so a changed value, order or number format fails.
TEST(SoundChunksReader, PythonReadsWhatTheWriterWrote)
{
    pkgw::PackageWriter w;
    pkgw::SoundRecord a;
    a.name = "sndA";
    a.kind = 102;
    a.extension = ".ogg";
    a.file = "a.ogg";
    a.volume = 0.7f;
    a.pan = -0.25f;
    a.group = 1;
    a.audoIndex = 1;
    // An absent record still takes its slot: sndB is listed as sond 2 and there are no lines for
    // sond 1.
    pkgw::SoundRecord gap;
    gap.present = false;
    pkgw::SoundRecord b;
    // Fields left unset here pin the writer's defaults: kind 0, ".wav", volume 1.0, audo -1.
    b.name = "sndB";
    b.file = "b.wav";
    b.effects = 3;
    pkgw::WriteSOND(w, {a, gap, b});
    pkgw::WriteAGRP(w, {"audiogroup_default", "music"});
    pkgw::WriteAUDO(w, {pkgw::Bytes{'R', 'I', 'F', 'F', 1, 2, 3}, pkgw::Bytes{'O', 'g', 'g', 'S', 9}});
    const std::string path =
        (std::filesystem::temp_directory_path() / ("sound_chunks_" + std::to_string(getpid()) + ".win")).string();
    pkgw::WriteFileBytes(path, w.Build());

    const std::string command =
        "python3 " RUNNER_SOURCE_DIR "/tools/pkgreader/pkgreader.py --lines " + path + " | grep -E '^(sond|audo|agrp) '";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    // The status is that of grep, the last command in the pipe: 0 means at least one line matched.
    EXPECT_EQ(pclose(p), 0);
    std::filesystem::remove(path);
    // 0.7f widened to a double prints as 0.699999988079071. An audo line gives index, byte count
    // and the first four bytes: "RIFF" and three more make 7.
    EXPECT_EQ(text,
              "sond 0 name sndA\nsond 0 kind 102\nsond 0 extension .ogg\nsond 0 file a.ogg\nsond 0 effects 0\n"
              "sond 0 volume 0.699999988079071\nsond 0 pan -0.25\nsond 0 group 1\nsond 0 audo 1\n"
              "sond 2 name sndB\nsond 2 kind 0\nsond 2 extension .wav\nsond 2 file b.wav\nsond 2 effects 3\n"
              "sond 2 volume 1.0\nsond 2 pan 0.0\nsond 2 group 0\nsond 2 audo -1\n"
              "audo 0 7 RIFF\naudo 1 5 OggS\n"
              "agrp 0 audiogroup_default\nagrp 1 music\n");
}

} // namespace
