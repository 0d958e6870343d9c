// Our own dialog windows over SDL2, for the forms SDL's message boxes cannot
// show (text input, logins, file names): static texts, edit fields and
// buttons placed in dialog units, drawn by SDL's software renderer with
// DejaVu Sans through FreeType. A dialog unit is a quarter of the font's
// average character width across and an eighth of its height down.
//
// Edit fields take UTF-8 through SDL text input; a password field shows one
// '*' per character. Enter presses the default button, Escape the cancel
// button, Tab moves the focus between the edit fields.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct DialogItem {
    enum Kind { kText, kCentredText, kEdit, kPassword, kButton };
    Kind kind = kText;
    int id = 0;
    int x = 0, y = 0, w = 0, h = 0;   // dialog units
    std::string text;
    bool isDefault = false;
};

struct DialogLayout {
    std::string title;
    int width = 0, height = 0;        // dialog units
    std::vector<DialogItem> items;
    DialogItem* Find(int id);
    const DialogItem* Find(int id) const;
};

// The font: false when DejaVu Sans cannot be loaded (then nothing is drawn
// and measures are estimates).
bool DialogFont_Ready();
// The width of a line of text and the line height, in dialog units.
int DialogFont_WidthUnits(const std::string& utf8);
int DialogFont_LineUnits();
// Pixels of one dialog unit, across and down, times 4 and 8 (the font's
// average character width and height).
int DialogFont_BaseX();
int DialogFont_BaseY();

// Draws the layout into 0xAARRGGBB pixels (width and height in pixels);
// focus is the id of the edit field with the caret (0: none).
bool DialogWindow_Render(const DialogLayout& layout, int focus, std::vector<uint32_t>& pixels, int& width,
                         int& height);

// Opens the layout as a modal window and runs its own event loop until a
// button is pressed: the id of that button (Escape and closing the window
// give cancelId), with the edit fields' texts in the layout. -1 when no
// window could be opened (no display).
int DialogWindow_RunModal(DialogLayout& layout, int defaultId, int cancelId, size_t fieldUnitLimit);

// A modeless dialog: the window stays open while the game goes on. The
// runner's message pump offers it every event (DialogWindow_ModelessEvent);
// when a button is pressed (or Enter, Escape, closing the window) the window
// closes and done is called once with the button's id and the layout with
// the edit fields' texts. One modeless dialog is open at a time: false when
// one already is, or when no window could be opened (no display).
using DialogModelessDone = void (*)(void* context, int button, DialogLayout& layout);
bool DialogWindow_OpenModeless(const DialogLayout& layout, int defaultId, int cancelId, size_t fieldUnitLimit,
                               DialogModelessDone done, void* context);
bool DialogWindow_ModelessIsOpen();
// sdlEvent is an SDL_Event: true when it belonged to the modeless dialog's
// window (and is used up).
bool DialogWindow_ModelessEvent(const void* sdlEvent);
// Closes the modeless dialog without an answer.
void DialogWindow_CloseModeless();
