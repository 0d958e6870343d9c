/*
 * Shows an error text in an SDL message box and turns the pressed button into a result for the
 * caller. Run first checks for a display, then gives the pump two turns, then shows the box again
 * and again until Abort or Ignore is pressed or SDL fails. The record is shared with the caller,
 * so Clear empties the caller's text too.
 */
#include "platform/ErrorDialog.h"
#include "core/Console.h"

#include <SDL2/SDL.h>

#include <chrono>
#include <cstdlib>
#include <thread>

// Starts as a function that does nothing, so Run can call it without a null test; a replacement
// must not be null.
void (*g_pfnErrorDialogPump)() = ErrorDialog_NoPump;

namespace {

enum ButtonId { kButtonIgnore = 0, kButtonAbort = 1, kButtonCopy = 2, kButtonClear = 3 };

bool HaveDisplay()
{
    // Once SDL's video is running its driver decides; before that, a non-empty DISPLAY or
    // WAYLAND_DISPLAY is taken as a display.
    if (SDL_WasInit(SDL_INIT_VIDEO)) {
        const char* driver = SDL_GetCurrentVideoDriver();
        return driver && SDL_strcmp(driver, "offscreen") != 0 && SDL_strcmp(driver, "dummy") != 0;
    }
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

// The message box draws plain lines: drop the carriage returns of the layout.
std::string ForDisplay(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\r') out += c;
    return out;
}

class SdlErrorDialog : public IErrorDialog {
public:
    int Run(ErrorDialogRecord& record) override
    {
        if (!HaveDisplay()) {
            g_DebugConsole->Output("Code Error dialog not shown: no display\n");
            return kErrorDialogFailed;
        }
        // Give the window time to leave full screen and settle before the box.
        for (int i = 0; i < 2; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            g_pfnErrorDialogPump();
        }
        for (;;) {
            // SDL closes the box on a press, so Copy and Clear come round to here and build it
            // anew from the current record.
            SDL_MessageBoxButtonData buttons[4];
            int n = 0;
            buttons[n++] = {0, kButtonAbort, "Abort"};
            if (record.ignoreAllowed) buttons[n++] = {0, kButtonIgnore, "Ignore"};
            buttons[n++] = {0, kButtonCopy, "Copy"};
            buttons[n++] = {0, kButtonClear, "Clear"};
            std::string shown = record.hasText ? ForDisplay(record.text) : std::string(" ");
            SDL_MessageBoxData data{};
            data.flags = SDL_MESSAGEBOX_ERROR;
            data.title = "Code Error";
            data.message = shown.c_str();
            data.numbuttons = n;
            data.buttons = buttons;
            // Stays at -1, which matches no button, when the box is closed without a press.
            int id = -1;
            if (SDL_ShowMessageBox(&data, &id) != 0) {
                g_DebugConsole->Output("Code Error dialog could not be shown: %s\n", SDL_GetError());
                return kErrorDialogFailed;
            }
            switch (id) {
            case kButtonAbort:
                return kErrorDialogAbort;
            case kButtonIgnore:
                return kErrorDialogIgnore;
            case kButtonCopy:
                // Copies the record's own text, carriage returns included, not the display form.
                if (record.hasText) SDL_SetClipboardText(record.text.c_str());
                break;
            case kButtonClear:
                record.hasText = false;
                record.text.clear();
                break;
            default: // Escape or the close box: the dialog stays
                break;
            }
        }
    }
};

SdlErrorDialog g_SdlDialog;

} // namespace

IErrorDialog* Platform_ErrorDialog()
{
    return &g_SdlDialog;
}
