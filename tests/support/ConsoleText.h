// The text a memory console has collected, as a string.
#pragma once
#include "core/Console.h"

#include <string>

inline std::string TestSupport_ConsoleText(const TErrStreamConsole& console)
{
    return console.Text() ? std::string(console.Text(), console.Length()) : std::string();
}

// A log without the lines the game pads' slots write when they are made under
// "Gamepad.." (their addresses differ from run to run).
inline std::string TestSupport_WithoutPadSlotLines(std::string log)
{
    for (size_t at; (at = log.find("GAMEPAD: ")) != std::string::npos;) {
        const size_t end = log.find('\n', at);
        log.erase(at, end == std::string::npos ? std::string::npos : end - at + 1);
    }
    return log;
}
