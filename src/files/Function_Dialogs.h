// The dialog, message, splash and show builtins, registered under
// "Interaction.." after the keyboard and mouse rows.
#pragma once
#include <string>

void InitDialogFunctions();

// Every dialog is captioned with the game's display name (the window's
// caption, also before the window exists).
std::string Dialog_Caption();

// The question action's core: the modal question with the caption.
bool Dialog_ActionQuestion(const char* text);
// The message action's core: the modal message with the caption.
void Dialog_ActionMessage(const char* text);
