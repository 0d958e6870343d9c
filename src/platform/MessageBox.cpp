/*
 * Maps the box kind to an SDL flag, with other kinds shown as information, and shows a parentless
 * box through SDL.
 */
#include "platform/MessageBox.h"

#include <SDL2/SDL.h>

bool Platform_MessageBox(const char* title, const char* text, MessageBoxKind kind)
{
    Uint32 flags = kind == kMessageBoxError     ? SDL_MESSAGEBOX_ERROR
                   : kind == kMessageBoxWarning ? SDL_MESSAGEBOX_WARNING
                                                : SDL_MESSAGEBOX_INFORMATION;
    return SDL_ShowSimpleMessageBox(flags, title, text, nullptr) == 0;
}
