// The independent Python reader (tools/pkgreader) run on a package file: its
// "--lines" output, only the lines that start with prefix, and its exit code.
#pragma once
#include <cstdio>
#include <string>
#include <sys/wait.h>

inline std::string TestSupport_PackageReaderLines(const std::string& path, const std::string& prefix,
                                                  int* exitCode = nullptr)
{
    const std::string command = "/usr/bin/python3 " RUNNER_SOURCE_DIR "/tools/pkgreader/pkgreader.py --lines " +
                                path + " | grep -E '^" + prefix + "'";
    std::string text;
    FILE* p = popen(command.c_str(), "r");
    if (!p) {
        if (exitCode) *exitCode = -1;
        return text;
    }
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    const int status = pclose(p);
    if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return text;
}
