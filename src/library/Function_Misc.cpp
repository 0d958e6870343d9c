#include "library/Function_Misc.h"

#include <string>

#include "core/Code_Function.h"
#include "core/Console.h"
#include "core/RValue.h"

namespace {

// show_debug_message(value): one line on the output console, a plain string
// as it is and any other value in its text form.
void F_ShowDebugMessage(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    (void)result;
    if (argc < 1) return;
    const RValue& v = args[0];
    if (v.kind == VALUE_STRING && RValue_GetString(v)) {
        g_OutputConsole->Output("%s\n", RValue_GetString(v));
        return;
    }
    std::string text;
    text.reserve(256);
    RValue_AppendText(text, v);
    g_OutputConsole->Output("%s\n", text.c_str());
}

} // namespace

void InitMiscFunctions()
{
    Code_Function_Add("show_debug_message", F_ShowDebugMessage, 1, false);
}
