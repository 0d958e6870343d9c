// The text a memory console has collected, as a string.
#pragma once
#include "core/Console.h"

#include <string>

inline std::string TestSupport_ConsoleText(const TErrStreamConsole& console)
{
    return console.Text() ? std::string(console.Text(), console.Length()) : std::string();
}
