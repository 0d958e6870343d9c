// Text layout and drawing: a text split into lines by "#", by CR and LF and
// by a wrap width, the measures of the split text in a font, and the drawing
// of its lines placed by the current alignments. The built-in default font
// (built-in image 15) is made on first need.
#pragma once
#include <string>
#include <vector>

class CFontTQ;

// The current text settings: font id (-1 = the built-in default font) and
// the alignments (0 left / top, 1 centre / middle, 2 right / bottom).
extern int g_TextFont;
extern int g_TextHAlign;
extern int g_TextVAlign;

// An id that holds a font becomes current; any other gives -1.
void GR_Text_SetFont(int id);
// 1 and 2 stay as given; every other value gives 0.
void GR_Text_SetHAlign(int align);
void GR_Text_SetVAlign(int align);
// After a game: font -1, both alignments 0, draw colour black with alpha 1.
void GR_Text_Reset();
// Deletes the default font, forgets its built-in texture, and resets as
// GR_Text_Reset.
void GR_Text_Shutdown();

// The font text is drawn and measured in: the current font when it exists,
// else the built-in default font (made when missing). Never null.
CFontTQ* GR_Text_CurrentFont();
// The built-in default font, made when missing over built-in image 15.
CFontTQ* GR_Text_CreateDefaultFont();

// Drawing in the current font at the current alignments. A negative
// separation means the font's line height, a negative wrap width no
// wrapping. The plain forms use the draw colour and alpha; the colour forms
// take four 0x00BBGGRR colours (top left, top right, bottom right, bottom
// left) and an alpha 0..1. Angles are in degrees.
void GR_Text_Draw(float x, float y, const char* text, int separation, int wrapWidth);
void GR_Text_DrawTransformed(float x, float y, const char* text, int separation, int wrapWidth, float xscale,
                             float yscale, float angle);
void GR_Text_DrawColour(float x, float y, const char* text, int separation, int wrapWidth, int c1, int c2, int c3,
                        int c4, float alpha);
void GR_Text_DrawTransformedColour(float x, float y, const char* text, int separation, int wrapWidth, float xscale,
                                   float yscale, float angle, int c1, int c2, int c3, int c4, float alpha);

// Splits a UTF-8 text into UTF-16 lines. The text is rewritten in place first
// ("#" to a line break, "\#" to "#"). A wrap width below 0 means no wrapping.
// With wrapping, spaces at a line's start stay in the line but are not
// measured; a line breaks at its last space or, without one, inside the word;
// spaces before a break are trimmed. Every line takes at least one character,
// so a character wider than the wrap width gets a line of its own and the
// rest of the text still follows. A null text or font gives no lines.
void GR_Text_SplitLines(char* text, int wrapWidth, const CFontTQ* font, std::vector<std::u16string>& lines);

// The widest line's width (0 for no lines).
int GR_Text_StringWidth(const CFontTQ* font, const char* text, int wrapWidth);
// 0 for no lines, else line height + separation x (lines - 1); a negative
// separation means the font's line height. In 64 bits: a large separation
// times many lines does not fit 32.
int64_t GR_Text_StringHeight(const CFontTQ* font, const char* text, int separation, int wrapWidth);
