// The "Code Error" dialog: a modal box showing a runtime error with the
// buttons Abort, Ignore (only when ignoring is allowed), Copy (the text to the
// clipboard) and Clear (forget the text). Escape and the close box do nothing.
// The dialog itself is a backend: the platform layer's (SDL2) is installed as
// the default at start-up; before that, or without it, no dialog is shown.
// Tests install a double that answers as told.
#pragma once
#include <deque>
#include <string>
#include <vector>

enum ErrorDialogResult {
    kErrorDialogIgnore = 0,
    kErrorDialogAbort = 1,
    kErrorDialogFailed = -1, // no dialog could be shown (no display): counts as no abort
};

struct ErrorDialogRecord {
    std::string text;   // the laid-out text (UTF-8)
    bool hasText = true;
    bool ignoreAllowed = true;
};

class IErrorDialog {
public:
    virtual ~IErrorDialog() = default;
    // Runs the dialog modally and returns one of ErrorDialogResult.
    virtual int Run(ErrorDialogRecord& record) = 0;
};

// Installs a backend (null: the default one). Returns the previous one.
IErrorDialog* ErrorDialog_SetBackend(IErrorDialog* backend);
// The backend used when none is installed (null: none, every dialog fails).
void ErrorDialog_SetDefaultBackend(IErrorDialog* backend);
// Runs the installed backend on the record.
int ErrorDialog_Show(ErrorDialogRecord& record);

// A dialog that answers from a queue (then with a fixed answer) and keeps what
// it was shown, for tests.
class TestErrorDialog : public IErrorDialog {
public:
    int Run(ErrorDialogRecord& record) override
    {
        texts.push_back(record.text);
        ignoreAllowed.push_back(record.ignoreAllowed);
        if (answers.empty()) return defaultAnswer;
        int a = answers.front();
        answers.pop_front();
        return a;
    }
    std::deque<int> answers;
    int defaultAnswer = kErrorDialogIgnore;
    std::vector<std::string> texts;
    std::vector<bool> ignoreAllowed;
};
