// One line on standard error for an error that ends a headless run.
#pragma once

// In a headless run (which prints nothing on standard output and shows no
// dialog), writes text to standard error as one line: its lines joined by
// blanks, without the rules that frame a report. Fatal start-up and runtime
// errors go there (Error_Show calls it for every error that ends the run),
// so a server or CI sees why a run ended. Nothing otherwise.
void Error_HeadlessLine(const char* text);
