// A modal yes/no box over SDL2, for the question dialogs when a display is
// there. Answers 1 for Yes, 0 for No (and for closing the box), -1 when no
// box could be shown (no display, no video driver).
#pragma once

int Platform_QuestionBox(const char* title, const char* text);
