/*
 * Draws the high-score table through a replaceable text host and gives scripts their calls for
 * showing, styling, changing and reading it. The handlers turn script arguments into calls on the
 * score table or store them in the shared g_HighscoreSettings, where they stay for later calls.
 * The handlers are private to this unit, so Score_BringInteractionRows has to run before scripts
 * can reach them.
 */
#include "files/Function_Score.h"

#include "core/ArgConvert.h"
#include "core/RValue.h"
#include "core/RealConvert.h"
#include "files/Run_Score.h"
#include "runtime/Function_Interaction.h"
#include "runtime/IO.h"
#include "runtime/Run.h"

#include <cstdint>
#include <cstdio>

// Holds the defaults from the header until it is wired, so draw and width can be called without a
// null check.
ScoreTextHost g_ScoreTextHost;

void Score_DrawTable(float x1, float y1, float x2, float y2)
{
    // In 64 bits: the rows of a table from one int32 limit to the other lie
    // beyond 32 bits (the pen's float position takes them as they are).
    const int64_t top = Real_ToInt32(y1);
    // Integer division drops the remainder: y1 = 10 and y2 = 125 give 115 / 10 = 11, so the rows
    // lie at 10, 21 and so on down to 109. A y2 smaller than y1 gives a negative step.
    const int64_t step = (int64_t(Real_ToInt32(y2)) - top) / kScorePlaces;
    int64_t y = top;
    for (int place = 1; place <= kScorePlaces; ++place, y += step) {
        const char* name = Score_GetName(place);
        g_ScoreTextHost.draw(x1, float(y), name ? name : "");
        // Sixteen bytes hold the longest 32-bit value, -2147483648, with its 11 characters and the
        // terminator.
        char value[16];
        std::snprintf(value, sizeof value, "%d", Score_GetValue(place));
        // The width is measured on the finished digits: a value 40 wide with x2 = 300 is drawn
        // from 260.
        g_ScoreTextHost.draw(x2 - float(g_ScoreTextHost.width(value)), float(y), value);
    }
}

namespace {

void F_HighscoreShow(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    (void)Arg_GetInt32(args, 0);
    Score_ShowTable();
    IO_Clear();
}

// The look is stored before Score_ShowTable runs, because that call takes no arguments. The back
// colour and the three texts are not set here and keep their earlier values.
void F_HighscoreShowExt(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    (void)Arg_GetInt32(args, 0);
    HighscoreSettings& s = g_HighscoreSettings;
    s.background = Arg_GetInt32(args, 1);
    s.border = Arg_GetBool(args, 2);
    s.colourNew = Arg_GetInt32(args, 3);
    s.colourOther = Arg_GetInt32(args, 4);
    const char* font = Arg_GetString(args, 5);
    s.fontName = font ? font : "";
    s.fontSize = Arg_GetInt32(args, 6);
    Score_ShowTable();
    IO_Clear();
}

void F_HighscoreSetBackground(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    g_HighscoreSettings.background = Arg_GetInt32(args, 0);
}

void F_HighscoreSetBorder(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    g_HighscoreSettings.border = Arg_GetBool(args, 0);
}

void F_HighscoreSetColors(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Three colours here against two in highscore_show_ext, which has no argument for colourBack.
    g_HighscoreSettings.colourBack = Arg_GetInt32(args, 0);
    g_HighscoreSettings.colourNew = Arg_GetInt32(args, 1);
    g_HighscoreSettings.colourOther = Arg_GetInt32(args, 2);
}

void F_HighscoreSetFont(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const char* font = Arg_GetString(args, 0);
    g_HighscoreSettings.fontName = font ? font : "";
    g_HighscoreSettings.fontSize = Arg_GetInt32(args, 1);
}

void F_HighscoreSetStrings(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The argument order is the index order of texts; a null string is stored as an empty one.
    for (int i = 0; i < 3; ++i) {
        const char* text = Arg_GetString(args, i);
        g_HighscoreSettings.texts[i] = text ? text : "";
    }
}

void F_HighscoreClear(RValue&, CInstance*, CInstance*, int, RValue*) { Score_Clear(); }

void F_HighscoreAdd(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = Arg_GetString(args, 0);
    Score_Add(name, Arg_GetInt32(args, 1));
}

void F_HighscoreAddCurrent(RValue&, CInstance*, CInstance*, int, RValue*)
{
    // The running score is entered under a fixed name, since this call takes no name from the
    // script.
    Score_Add("DEFAULT", g_Score);
    IO_Clear();
}

void F_HighscoreValue(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue_MakeReal(Score_GetValue(Arg_GetInt32(args, 0)));
}

void F_HighscoreName(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // A place without a name gives the script an empty string, so the result is a string either
    // way.
    const char* name = Score_GetName(Arg_GetInt32(args, 0));
    RValue_SetString(result, name ? name : "");
}

void F_DrawHighscore(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    Score_DrawTable(float(Arg_GetReal(args, 0)), float(Arg_GetReal(args, 1)), float(Arg_GetReal(args, 2)),
                    float(Arg_GetReal(args, 3)));
}

} // namespace

void Score_BringInteractionRows()
{
    InteractionFamilyHandlers& h = g_InteractionFamilyHandlers;
    h.highscore_show = F_HighscoreShow;
    h.highscore_show_ext = F_HighscoreShowExt;
    h.highscore_set_background = F_HighscoreSetBackground;
    h.highscore_set_border = F_HighscoreSetBorder;
    h.highscore_set_colors = F_HighscoreSetColors;
    h.highscore_set_font = F_HighscoreSetFont;
    h.highscore_set_strings = F_HighscoreSetStrings;
    h.highscore_clear = F_HighscoreClear;
    h.highscore_add = F_HighscoreAdd;
    h.highscore_add_current = F_HighscoreAddCurrent;
    h.highscore_value = F_HighscoreValue;
    h.highscore_name = F_HighscoreName;
    h.draw_highscore = F_DrawHighscore;
}
