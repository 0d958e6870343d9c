// The high-score builtins (highscore_* and draw_highscore) over the table of
// Run_Score.h, and the table drawn in a box for them and for the high-score
// action. Their rows are the interaction module's (runtime/Function_Interaction.h):
// Score_BringInteractionRows fills the handlers.
#pragma once

// What the table drawing needs of the text layer: a text drawn with the
// current font, colour and alignment, and its width. Until the wiring points
// them at the text layer nothing is drawn and texts measure 0.
inline void Score_NoDrawText(float, float, const char*) {}
inline int Score_NoTextWidth(const char*) { return 0; }
struct ScoreTextHost {
    void (*draw)(float x, float y, const char* text) = Score_NoDrawText;
    int (*width)(const char* text) = Score_NoTextWidth;
};
extern ScoreTextHost g_ScoreTextHost;

// Places 1..10 from y = y1 down: the name at x1, the value ("%d") ending at
// x2; rows (y2 - y1) / 10 apart in integer steps.
void Score_DrawTable(float x1, float y1, float x2, float y2);

// Sets the high-score members of g_InteractionFamilyHandlers.
void Score_BringInteractionRows();
