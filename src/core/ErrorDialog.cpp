/*
 * Chooses which dialog shows an error: the backend that was set, else the default one. With
 * neither, the result is kErrorDialogFailed, which ErrorDialog_Open treats as no abort.
 */
#include "core/ErrorDialog.h"
#include "core/MessageBox.h"

bool (*g_pfnMessageBox)(const char* title, const char* text, MessageBoxKind kind) = MessageBox_NotShown;

namespace {

IErrorDialog* g_Backend = nullptr;
IErrorDialog* g_DefaultBackend = nullptr;

} // namespace

IErrorDialog* ErrorDialog_SetBackend(IErrorDialog* backend)
{
    // The previous backend is returned so that a caller can put it back; null returns to the
    // default.
    IErrorDialog* old = g_Backend;
    g_Backend = backend;
    return old;
}

void ErrorDialog_SetDefaultBackend(IErrorDialog* backend)
{
    g_DefaultBackend = backend;
}

int ErrorDialog_Show(ErrorDialogRecord& record)
{
    IErrorDialog* backend = g_Backend ? g_Backend : g_DefaultBackend;
    return backend ? backend->Run(record) : kErrorDialogFailed;
}
