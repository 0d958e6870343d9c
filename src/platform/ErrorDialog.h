// The "Code Error" dialog: a modal box showing a runtime error with the
// buttons Abort, Ignore (only when ignoring is allowed), Copy (the text to the
// clipboard) and Clear (forget the text). Escape and the close box do nothing.
// The SDL2 backend is the default; tests install a double that answers as told.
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

// Installs a backend (null: the SDL one). Returns the previous one.
IErrorDialog* ErrorDialog_SetBackend(IErrorDialog* backend);
// Runs the installed backend on the record.
int ErrorDialog_Show(ErrorDialogRecord& record);

// Pumps the window messages while the dialog is being prepared (the runner
// installs its message loop step here).
extern void (*g_pfnErrorDialogPump)();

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
