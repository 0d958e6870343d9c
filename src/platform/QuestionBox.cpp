/*
 * Shows an SDL message box with a No and a Yes button, waits for it, and turns the chosen button's
 * id into the answer.
 */
#include "platform/QuestionBox.h"

#include <SDL2/SDL.h>

int Platform_QuestionBox(const char* title, const char* text)
{
    constexpr int kYes = 1;
    constexpr int kNo = 0;
    const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kNo, "No"},
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, kYes, "Yes"},
    };
    SDL_MessageBoxData data{};
    data.flags = SDL_MESSAGEBOX_INFORMATION;
    data.title = title;
    data.message = text;
    data.numbuttons = 2;
    data.buttons = buttons;
    // SDL sets an id of -1 when the box closes without a button, so just kYes counts as Yes.
    int chosen = kNo;
    if (SDL_ShowMessageBox(&data, &chosen) != 0) return -1;
    return chosen == kYes ? 1 : 0;
}
