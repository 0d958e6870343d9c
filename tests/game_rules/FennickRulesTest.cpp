// Fennick's rules played through its compiled functions: the start and the
// menu, the deal and the grid, the timing of a judged pair, misses and
// matches with their sounds and icons, the game-over screen with its texts,
// medals and fireworks, the buttons and Backspace.
#include "FennickRunFixture.h"

#include <algorithm>
#include <map>

using namespace fennicktest;

// The fixture draws nothing and feeds the mouse from g_Rec, so this test moves only by counted
// frames. Every Frames call is part of the expected timing, and an extra one would shift the
// checks after it.
TEST_F(FennickRun, StartGoesThroughTheMenuIntoADeal)
{
    ASSERT_TRUE(Start()) << Log();
    Frames(2);
    EXPECT_EQ(g_RoomIndex, 1);  // rmMenu within two frames
    EXPECT_DOUBLE_EQ(G(gSoundIsActive).val, 1.0);
    // The first six globals hold the state numbers, and gGamestate holds the current one, here
    // gNoUpcards. The later tests compare gGamestate with these literals: 1 after one card is
    // turned, 4 while a pair is shown, 3 for a match.
    const struct {
        int slot;
        double value;
    } states[] = {{gNoUpcards, 0},      {gFirstUpcard, 1},  {gSecondUpcard, 2}, {gThereWasAMatch, 3},
                  {gCountingDown, 4},   {gNoCardsLeftToFlip, 5}, {gGamestate, 0}};
    for (const auto& st : states) EXPECT_DOUBLE_EQ(G(st.slot).val, st.value) << st.slot;

    // The "tap me" pulse: the scale climbs by 0.01 a step from 1.
    std::vector<CInstance*> tap = InstancesOf(oTapToStart);
    ASSERT_EQ(tap.size(), 1u);
    // The zoom has already grown during the earlier frames, so the check takes the difference over
    // one frame and not an absolute scale.
    const double zoom = L(tap[0], iMyZoom).val;
    Frames(1);
    EXPECT_NEAR(L(tap[0], iMyZoom).val - zoom, 0.01, 1e-9);

    g_Rec.leftHeld = true;  // the held button anywhere
    Frames(1);
    // Frames clears leftPressed and backspace after each frame but leaves leftHeld alone, so a
    // held button has to be let go by hand.
    g_Rec.leftHeld = false;
    Frames(1);
    EXPECT_EQ(g_RoomIndex, 2);
}

TEST_F(FennickRun, TheDealHoldsSixPairsInTheGridAndIsShuffled)
{
    ASSERT_TRUE(Start()) << Log();
    Frames(2);
    g_Rec.leftHeld = true;
    Frames(2);
    g_Rec.leftHeld = false;
    ASSERT_EQ(g_RoomIndex, 2);
    std::vector<CInstance*> cards = InstancesOf(oKarte);
    ASSERT_EQ(cards.size(), 12u);
    std::map<std::string, int> counts;
    for (CInstance* c : cards) {
        ++counts[CardValue(c)];
        EXPECT_EQ(c->sprite_index, sprCardBg);
        EXPECT_DOUBLE_EQ(L(c, iPressed).val, 0.0);
    }
    // Twelve cards with two of each of these six values leave no room for any other value. A value
    // that was not dealt reads as 0 from the map and fails the check.
    for (const char* v : {"A", "B", "C", "D", "E", "F"}) EXPECT_EQ(counts[v], 2) << v;
    // The instance variable i counted the shuffles: 1 to 20.
    std::vector<CInstance*> flow = InstancesOf(oGameUIAndFlow);
    ASSERT_EQ(flow.size(), 1u);
    EXPECT_GE(L(flow[0], iI).val, 1.0);
    EXPECT_LE(L(flow[0], iI).val, 20.0);
    EXPECT_DOUBLE_EQ(G(gTries).val, 0.0);
    EXPECT_DOUBLE_EQ(G(gUpcard1).val, -1.0);
    ASSERT_NE(RValue_GetString(G(gUpcardValue1)), nullptr);
    EXPECT_STREQ(RValue_GetString(G(gUpcardValue1)), "");
}


TEST_F(FennickDeal, AMissShowsBothFacesForNinetySteps)
{
    std::vector<CInstance*> cards = InstancesOf(oKarte);
    CInstance* a = cards[0];
    CInstance* b = nullptr;
    // The loop has no break, so b ends as the last card whose value differs from a's. The shuffle
    // decides which one that is, and the assertion below guards against finding none.
    for (CInstance* c : cards)
        if (CardValue(c) != CardValue(a)) b = c;
    ASSERT_NE(b, nullptr);
    const std::map<std::string, int> faces = {{"A", sprElefant}, {"B", sprGiraffe}, {"C", sprPinguin},
                                              {"D", sprSchwein}, {"E", sprAffe},    {"F", sprHase}};
    Click(a);
    EXPECT_EQ(a->sprite_index, faces.at(CardValue(a)));
    EXPECT_DOUBLE_EQ(G(gGamestate).val, 1.0);
    Click(a);  // a face-up card ignores the click
    EXPECT_DOUBLE_EQ(G(gGamestate).val, 1.0);
    // Click runs one frame itself, so the state and the full count of 90 are read at the end of
    // the very step that took the click.
    Click(b);  // the second click: counting down from the same step
    EXPECT_EQ(b->sprite_index, faces.at(CardValue(b)));
    EXPECT_DOUBLE_EQ(G(gGamestate).val, 4.0);
    EXPECT_DOUBLE_EQ(G(gCountDown).val, 90.0);

    CInstance* third = nullptr;
    // The third card may share its value with a or b. That does not matter, because it must stay
    // face down whatever it holds.
    for (CInstance* c : cards)
        if (c != a && c != b) third = c;
    Click(third);  // ignored while the pair is judged
    EXPECT_EQ(third->sprite_index, sprCardBg);
    EXPECT_DOUBLE_EQ(L(third, iPressed).val, 0.0);

    // The ignored click on the third card already used one frame of the countdown, so 1 + 89 makes
    // 90. Without that click this would have to be Frames(90), as in the match test.
    Frames(89);  // step 90 after the second click: both faces still
    EXPECT_NE(a->sprite_index, sprCardBg);
    EXPECT_NE(b->sprite_index, sprCardBg);
    Frames(1);  // step 91: judged, both backs
    EXPECT_EQ(a->sprite_index, sprCardBg);
    EXPECT_EQ(b->sprite_index, sprCardBg);
    EXPECT_DOUBLE_EQ(L(a, iPressed).val, 0.0);
    EXPECT_DOUBLE_EQ(G(gTries).val, 1.0);
    EXPECT_DOUBLE_EQ(G(gGamestate).val, 0.0);
    // The recorder starts empty for each test, so a size of 1 also shows that turning the cards
    // and the ignored clicks played nothing.
    ASSERT_EQ(g_Rec.sounds.size(), 1u);
    EXPECT_EQ(g_Rec.sounds[0].sound, 1);  // sndFalse
    EXPECT_DOUBLE_EQ(g_Rec.sounds[0].priority, 10.0);
}

TEST_F(FennickDeal, AMatchLightsItsIconAndShrinksAway)
{
    std::vector<CInstance*> pair = CardsWith("C");
    ASSERT_EQ(pair.size(), 2u);
    // The position is copied while the card is still live. The match removes both cards from the
    // room, so the pointers in pair are not read after that.
    const float x0 = pair[0]->x, y0 = pair[0]->y;
    Click(pair[0]);
    Click(pair[1]);
    Frames(90);
    EXPECT_DOUBLE_EQ(G(gGamestate).val, 4.0);  // step 90: still counting
    Frames(1);
    EXPECT_DOUBLE_EQ(G(gGamestate).val, 3.0);  // step 91: judged a match
    Frames(1);                                 // removed one step later
    EXPECT_DOUBLE_EQ(G(gGamestate).val, 0.0);
    EXPECT_EQ(CardsWith("C").size(), 0u);
    EXPECT_EQ(InstancesOf(oKarte).size(), 10u);
    std::vector<CInstance*> icon = InstancesOf(oUiPinguin);
    ASSERT_EQ(icon.size(), 1u);
    EXPECT_FLOAT_EQ(icon[0]->image_index, 1.0f);
    // An icon that was not matched stays at frame 0, which shows that the match lit its own icon
    // and not the whole row.
    EXPECT_FLOAT_EQ(InstancesOf(oUiElefant)[0]->image_index, 0.0f);
    std::vector<CInstance*> shrink = InstancesOf(oKarteShrink);
    ASSERT_EQ(shrink.size(), 2u);
    // The order in which the two shrinking instances were created is left open: either may stand
    // where the first card was. The second card's place is not compared.
    const bool atFirst = (shrink[0]->x == x0 && shrink[0]->y == y0) || (shrink[1]->x == x0 && shrink[1]->y == y0);
    EXPECT_TRUE(atFirst);
    ASSERT_EQ(g_Rec.sounds.size(), 1u);
    EXPECT_EQ(g_Rec.sounds[0].sound, 0);  // sndRight
    EXPECT_DOUBLE_EQ(G(gTries).val, 0.0);
    // 20 / 0.4 is 50 steps, so 55 leaves a few to spare.
    Frames(55);  // 20 frames at 0.4 a step: gone at the end of the animation
    EXPECT_EQ(InstancesOf(oKarteShrink).size(), 0u);
}

TEST_F(FennickDeal, GameOverCountsTheMissesAndSetsOffFireworks)
{
    // Seven is the lowest count that gives silver. Each Miss plays two clicks and 92 more frames,
    // so the pair is judged and turned back before the next one begins.
    for (int i = 0; i < 7; ++i) Miss();
    EXPECT_DOUBLE_EQ(G(gTries).val, 7.0);
    FinishDeal();
    std::vector<CInstance*> over = InstancesOf(oGameOver);
    ASSERT_EQ(over.size(), 1u) << Log();
    EXPECT_FLOAT_EQ(over[0]->x, 320.0f);
    EXPECT_FLOAT_EQ(over[0]->y, 256.0f);
    // By name the slot the code uses: variable_global_get's table entry.
    const int slot = Code_Variable_FindGlobal("tries");
    // This has to be an assertion, since the slot found by name is used as an index on the next
    // line.
    ASSERT_EQ(slot, gTries);
    EXPECT_DOUBLE_EQ(g_GlobalObject->slots[slot].val, 7.0);

    // The matches that finished the deal left their sounds in the recorder. Clearing them lets the
    // counts below speak of the game-over screen alone.
    g_Rec.sounds.clear();
    Frames(61);
    ASSERT_EQ(g_Rec.effects.size(), 1u);
    EXPECT_TRUE(g_Rec.effects[0].below);
    EXPECT_EQ(g_Rec.effects[0].kind, 3);
    EXPECT_FLOAT_EQ(g_Rec.effects[0].x, 320.0f);
    EXPECT_FLOAT_EQ(g_Rec.effects[0].y, 376.0f);
    EXPECT_EQ(g_Rec.effects[0].size, 2);
    EXPECT_EQ(g_Rec.effects[0].colour, 0x800080);
    ASSERT_EQ(g_Rec.sounds.size(), 1u);
    EXPECT_EQ(g_Rec.sounds[0].sound, 2);  // sndWon through the action, priority 1
    EXPECT_TRUE(g_Rec.sounds[0].fromAction);
    EXPECT_DOUBLE_EQ(g_Rec.sounds[0].priority, 1.0);
    EXPECT_FALSE(g_ActionRelative);
    // These are the colours of bursts two to six, one every 60 frames. The sixth has the second
    // one's colour again, not the 0x800080 of the first.
    const int colours[] = {0x40FF00, 0x8080FF, 0xC080FF, 0x808040, 0x40FF00};
    for (int i = 0; i < 5; ++i) {
        Frames(60);
        // One burst is already recorded before the loop, so the first turn expects 2 and the last
        // expects 6.
        ASSERT_EQ(g_Rec.effects.size(), size_t(i + 2));
        EXPECT_EQ(g_Rec.effects.back().colour, colours[i]) << i;
    }
    // The winning sound belongs to the first burst only: five more bursts have added none.
    EXPECT_EQ(g_Rec.sounds.size(), 1u);

    // The texts, centred on the instance, and the silver medal for 7.
    PerformEvent(over[0], over[0], oGameOver, kEventDraw, 0);
    ASSERT_EQ(g_Rec.texts.size(), 2u);
    EXPECT_EQ(g_Rec.texts[0].text, "Toll gemacht!");
    // The recorder for string_width counts ten pixels a byte. "Toll gemacht!" has 13 bytes, so
    // half its width is 65; "Fehlversuche: 7" has 15, which gives the 75 below.
    EXPECT_FLOAT_EQ(g_Rec.texts[0].x, 320.0f - 65.0f);
    EXPECT_FLOAT_EQ(g_Rec.texts[0].y, 232.0f);
    EXPECT_EQ(g_Rec.texts[1].text, "Fehlversuche: 7");
    EXPECT_FLOAT_EQ(g_Rec.texts[1].x, 320.0f - 75.0f);
    EXPECT_FLOAT_EQ(g_Rec.texts[1].y, 270.0f);
    ASSERT_EQ(g_Rec.sprites.size(), 1u);
    EXPECT_EQ(g_Rec.sprites[0].sprite, sprSilverMedal);
    EXPECT_EQ(g_Rec.sprites[0].frame, 0);
    EXPECT_FLOAT_EQ(g_Rec.sprites[0].x, 300.0f);
    EXPECT_FLOAT_EQ(g_Rec.sprites[0].y, 336.0f);
}

TEST_F(FennickDeal, MedalsByTries)
{
    FinishDeal();
    std::vector<CInstance*> over = InstancesOf(oGameOver);
    ASSERT_EQ(over.size(), 1u);
    // Both edges of each medal are covered: gold up to 6, silver from 7 to 12, bronze from 13. The
    // entry just above 6 must still count as 6, so the comparison has to tolerate a tiny
    // difference.
    const struct {
        double tries;
        int medal;
    } cases[] = {{0, sprGoldMedal},         {6, sprGoldMedal},      {6 + 1e-11, sprGoldMedal},
                 {7, sprSilverMedal},       {12, sprSilverMedal},   {13, sprBronzeMedal},
                 {40, sprBronzeMedal}};
    for (const auto& c : cases) {
        g_Rec.sprites.clear();
        g_Rec.texts.clear();
        // The old value is released before the slot is overwritten. One finished deal serves all
        // the cases, because the draw event reads the global afresh each time.
        RValue_Release(g_GlobalObject->slots[gTries]);
        g_GlobalObject->slots[gTries] = RValue_MakeReal(c.tries);
        PerformEvent(over[0], over[0], oGameOver, kEventDraw, 0);
        ASSERT_EQ(g_Rec.sprites.size(), 1u) << c.tries;
        EXPECT_EQ(g_Rec.sprites[0].sprite, c.medal) << c.tries;
    }
    EXPECT_EQ(g_Rec.texts.back().text, "Fehlversuche: 40");
}

TEST_F(FennickDeal, SoundButtonSwitchesOffAndOnWithAConfirmation)
{
    std::vector<CInstance*> button = InstancesOf(oUiSound);
    ASSERT_EQ(button.size(), 1u);
    EXPECT_EQ(button[0]->sprite_index, sprUiSoundOn);
    // The 16 added to each coordinate puts the click inside the button and not on its corner.
    ClickAt(792 + 16, 456 + 16);
    EXPECT_EQ(button[0]->sprite_index, sprUiSoundOff);
    EXPECT_DOUBLE_EQ(G(gSoundIsActive).val, 0.0);
    EXPECT_EQ(g_Rec.stopAll, 1);
    EXPECT_TRUE(g_Rec.sounds.empty());
    Miss();  // no sound while it is off
    EXPECT_TRUE(g_Rec.sounds.empty());
    ClickAt(792 + 16, 456 + 16);
    EXPECT_EQ(button[0]->sprite_index, sprUiSoundOn);
    EXPECT_DOUBLE_EQ(G(gSoundIsActive).val, 1.0);
    // The miss played in between left no entry, so the single sound here is the confirmation of
    // switching on.
    ASSERT_EQ(g_Rec.sounds.size(), 1u);
    EXPECT_EQ(g_Rec.sounds[0].sound, 0);
}

TEST_F(FennickDeal, RestartDuringAJudgementDealsAfresh)
{
    // This first miss raises gTries to 1, so that the 0 expected after the restart shows a real
    // reset.
    Miss();
    std::vector<CInstance*> cards = InstancesOf(oKarte);
    Click(cards[0]);
    // The two cards may or may not match; either way the second click starts the countdown that
    // the restart interrupts.
    Click(cards[1]);
    EXPECT_DOUBLE_EQ(G(gGamestate).val, 4.0);
    ClickAt(720 + 16, 456 + 16);  // restart
    Frames(1);
    EXPECT_EQ(g_RoomIndex, 2);
    EXPECT_DOUBLE_EQ(G(gTries).val, 0.0);
    EXPECT_DOUBLE_EQ(G(gGamestate).val, 0.0);
    EXPECT_DOUBLE_EQ(G(gSoundIsActive).val, 1.0);
    // The room index is 2 before and after, so the fresh deal shows in the cards. They are fetched
    // again because the earlier list belongs to the old deal.
    for (CInstance* c : InstancesOf(oKarte)) EXPECT_EQ(c->sprite_index, sprCardBg);
    EXPECT_EQ(InstancesOf(oKarte).size(), 12u);
}

TEST_F(FennickDeal, BackspaceLeavesForTheMenuAndThenEndsTheGame)
{
    std::vector<CInstance*> cards = InstancesOf(oKarte);
    Click(cards[0]);
    g_Rec.backspace = true;
    Frames(1);
    EXPECT_EQ(g_RoomIndex, 1);
    EXPECT_DOUBLE_EQ(G(gGamestate).val, 0.0);
    // Frames cleared the key after the last frame, so the second press has to be set again. The
    // same key now ends the game because the menu is running.
    g_Rec.backspace = true;
    Frames(1);
    EXPECT_EQ(g_Running, 0);
    EXPECT_EQ(g_NewRoom, kRoomEndGame);
}

TEST_F(FennickDeal, ExitButtonEndsTheGame)
{
    ClickAt(864 + 16, 456 + 16);
    EXPECT_EQ(g_Running, 0);
    // This room value tells an ordinary end from an aborting error, for which the fixture sets
    // kRoomSwitchGame instead.
    EXPECT_EQ(g_NewRoom, kRoomEndGame);
}

TEST_F(FennickDeal, AddingToATextReportsWhereItHappened)
{
    // The number of tries becomes a text, so the addition made when the miss is judged has to
    // fail.
    RValue_Release(g_GlobalObject->slots[gTries]);
    RValue_InitString(g_GlobalObject->slots[gTries], "many");
    Miss();
    // Miss asks for 92 frames after its second click, yet the error must be reported only once.
    EXPECT_EQ(Count("unable to add a number to string"), 1) << Log();
    const std::string log = Log();
    const size_t script = log.find("tql_Script_script_gameLoop (line 23)");
    const size_t step = log.find("tql_Object_oGameUIAndFlow_Step_0 (line 1)");
    EXPECT_NE(script, std::string::npos) << log;
    EXPECT_NE(step, std::string::npos) << log;
    // The call stack is printed from the inside out: the script that failed comes before the step
    // event that called it.
    EXPECT_LT(script, step);
    // The fixture's exit handler only stores the code, starting from -1, so 1 shows that the error
    // asked to end the process.
    EXPECT_EQ(s_exitCode, 1);
}

TEST_F(FennickDeal, FourDealsJoinedByRestartGiveTheirMedals)
{
    const struct {
        int misses;
        int medal;
    } deals[] = {{6, sprGoldMedal}, {7, sprSilverMedal}, {12, sprSilverMedal}, {13, sprBronzeMedal}};
    for (const auto& deal : deals) {
        SCOPED_TRACE(deal.misses);
        for (int i = 0; i < deal.misses; ++i) Miss();
        FinishDeal();
        std::vector<CInstance*> over = InstancesOf(oGameOver);
        ASSERT_EQ(over.size(), 1u);
        // Each deal's draw event is judged alone, so what the previous deal drew is dropped first.
        g_Rec.texts.clear();
        g_Rec.sprites.clear();
        PerformEvent(over[0], over[0], oGameOver, kEventDraw, 0);
        ASSERT_EQ(g_Rec.texts.size(), 2u);
        EXPECT_EQ(g_Rec.texts[1].text, "Fehlversuche: " + std::to_string(deal.misses));
        ASSERT_EQ(g_Rec.sprites.size(), 1u);
        EXPECT_EQ(g_Rec.sprites[0].sprite, deal.medal);
        ClickAt(720 + 16, 456 + 16);  // restart: a fresh deal
        Frames(1);
        ASSERT_EQ(g_RoomIndex, 2);
        ASSERT_EQ(InstancesOf(oKarte).size(), 12u);
        EXPECT_EQ(InstancesOf(oGameOver).size(), 0u);
    }
}
