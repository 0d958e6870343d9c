/*
 * Plays a pairs game of twelve cards from outside, by comparing the presented screen with
 * reference pictures and pushing SDL mouse events, and prints what it sees as "player:" lines on
 * standard output. FennickPlayer_Start must succeed first, as it fills the one global Player with
 * the plan and the pictures; until then FennickPlayer_OnFrame does nothing. After that, one Step
 * per presented frame reads the screen, classifies the twelve places and moves a phase machine on.
 * A click pushed in one frame shows its effect in a later one, so the phases that click are
 * followed by phases that wait and look.
 */
#include "FennickPlayer.h"

#include "core/Code_Function.h"
#include "core/RValue.h"
#include "graphics/GR_Frame.h"
#include "graphics/Image_PNG.h"
#include "runtime/Room.h"

#include <SDL2/SDL.h>

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace {

struct Picture {
    std::vector<uint32_t> px;   // 0xAARRGGBB rows
    int w = 0, h = 0;
};

// Gives false for a missing, empty or undecodable file and leaves out untouched. The pixels are
// copied because the decoded image is freed before returning.
bool LoadPicture(const std::string& path, Picture& out)
{
    std::ifstream f(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    PngImage image;
    if (bytes.empty() || !ReadPNG_Load(bytes.data(), bytes.size(), image)) return false;
    out.w = image.width;
    out.h = image.height;
    out.px.assign(image.pixels, image.pixels + size_t(image.width) * size_t(image.height));
    ReadPNG_Free(image);
    return true;
}

// The values "A" to "F" in the game's order, with their face and icon pictures
// and the icons' places in the side panel.
const char* const kFaceFiles[6] = {"card_elefant", "card_giraffe", "card_pinguin",
                                   "card_schwein", "card_affe",    "card_hase"};
const char* const kIconFiles[6] = {"icon_elefant", "icon_giraffe", "icon_pinguin",
                                   "icon_schwein", "icon_affe",    "icon_hase"};
const int kIconPlace[6][2] = {{736, 64}, {832, 64}, {736, 160}, {832, 160}, {736, 256}, {832, 256}};
const char* const kMedalFiles[3] = {"medal_gold", "medal_silver", "medal_bronze"};
const char* const kMedalNames[3] = {"gold", "silver", "bronze"};

// Both are negative, so "seen[k] >= 0" is the test for a face-up card throughout Step.
constexpr int kBack = -2, kNeither = -1;   // what a card place shows besides a face 0..5
constexpr int kCard = 142;
constexpr double kMatchLimit = 12.0;       // mean channel difference of a recognised picture

// Places are numbered 0 to 11 in rows of four, 160 pixels apart. Place 10 is in column 2, row 2,
// so its corner is (352, 352).
int SlotX(int k) { return 32 + 160 * (k % 4); }
int SlotY(int k) { return 32 + 160 * (k / 4); }

// A deal runs from Backs to Leave. SoundOff is entered only in quiet deals and Reclick only once,
// in the first deal; First to Judging repeat for each pair tried. Leave goes back to Backs while
// the plan has deals left, and Done is final, after a failure as well.
enum class Phase {
    Menu, Holding, Backs, SoundOff, First, WaitFirst, Reclick, WaitSecond, Judging, GameOver, Fireworks, Leave, Done
};

struct Player {
    std::vector<int> plan;
    std::vector<bool> quiet;   // deals played with the sound switched off
    std::string screens;
    Picture back, faces[6], icons[6], medals[3], soundOn, soundOff;

    std::vector<uint32_t> screen;
    int sw = 0, sh = 0;
    int frame = 0;

    Phase phase = Phase::Menu;
    int deal = 0;   // index into plan
    int misses = 0;
    // StartDeal must fill this with -1 before a turn is chosen, since the initial 0 would mean
    // that the first value had been seen everywhere.
    std::array<int, 12> known{};   // value seen, or -1
    std::array<bool, 12> gone{};
    std::array<int, 12> seen{};
    int a = -1, b = -1, third = -1;
    // waitUntil is the earliest frame to act in Holding, SoundOff, Reclick, Judging and Leave, but
    // a deadline for failing in Backs and GameOver. clickFrame is the frame after which the latest
    // awaited card click was pushed.
    int waitUntil = 0, clickFrame = 0, overFrame = 0;
    int lastFacesFrame = 0;   // the last frame that showed both cards of the pair face up
    bool reclickDone = false, thirdDone = false;
    std::vector<uint32_t> beforeFireworks;

    void Log(const char* fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list ap;
        va_start(ap, fmt);
        std::printf("player: ");
        std::vprintf(fmt, ap);
        std::printf("\n");
        // Flushed line by line, so the lines already printed are kept if the watchdog ends the
        // process.
        std::fflush(stdout);
        va_end(ap);
    }

    // Mean difference per channel between the screen at (x, y) and the
    // picture's opaque pixels, every step-th pixel in both directions.
    double Difference(const Picture& p, int x, int y, int step = 2) const
    {
        long sum = 0, n = 0;
        for (int j = 0; j < p.h; j += step)
            for (int i = 0; i < p.w; i += step) {
                const uint32_t t = p.px[size_t(j) * p.w + i];
                // Transparent pixels are left out because the background shows through them, and
                // pixels beyond the screen's right or bottom edge because there is nothing to
                // compare.
                if ((t >> 24) != 255 || x + i >= sw || y + j >= sh) continue;
                const uint32_t s = screen[size_t(y + j) * sw + x + i];
                for (int c = 0; c < 24; c += 8) sum += std::abs(int(t >> c & 255) - int(s >> c & 255));
                n += 3;
            }
        // With no pixel compared the result is the largest possible difference, so an empty
        // comparison never counts as a match. Channel differences of 10, 20 and 6 give 36 / 3 =
        // 12, which is just not below kMatchLimit.
        return n ? double(sum) / double(n) : 255.0;
    }

    // What place k shows: a value 0 to 5, kBack or kNeither. The best difference starts at the
    // limit and a candidate must be strictly below it, so the closest picture wins and a place
    // like none of them stays kNeither.
    int Classify(int k) const
    {
        int best = kNeither;
        double bestDiff = kMatchLimit;
        if (double d = Difference(back, SlotX(k), SlotY(k), 4); d < bestDiff) best = kBack, bestDiff = d;
        for (int v = 0; v < 6; ++v)
            if (double d = Difference(faces[v], SlotX(k), SlotY(k), 4); d < bestDiff) best = v, bestDiff = d;
        return best;
    }

    void SaveScreen(const std::string& name)
    {
        std::vector<uint8_t> rgba(screen.size() * 4);
        for (size_t i = 0; i < screen.size(); ++i) {
            const uint32_t p = screen[i];
            rgba[i * 4 + 0] = uint8_t(p >> 16);
            rgba[i * 4 + 1] = uint8_t(p >> 8);
            rgba[i * 4 + 2] = uint8_t(p);
            rgba[i * 4 + 3] = 255;
        }
        // The path is the test's own, not a name in the save area.
        g_pfnSavePathResolve = [](const char* path) { return std::string(path); };
        write_png_file((screens + "/" + name + ".png").c_str(), rgba.data(), sw, sh);
    }

    // Pushes the motion, the press and the release together, in that order, so the pointer is at
    // the place before the button goes down.
    void Click(int x, int y)
    {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.x = x;
        e.motion.y = y;
        SDL_PushEvent(&e);
        for (bool down : {true, false}) {
            SDL_Event c{};
            c.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
            c.button.button = SDL_BUTTON_LEFT;
            c.button.state = down ? SDL_PRESSED : SDL_RELEASED;
            c.button.x = x;
            c.button.y = y;
            SDL_PushEvent(&c);
        }
    }
    void ClickCard(int k) { Click(SlotX(k) + kCard / 2, SlotY(k) + kCard / 2); }

    std::string Name(const char* what) const { return "deal" + std::to_string(deal + 1) + "_" + what; }

    // The game's global "tries", read by name as a script would.
    double GlobalTries() const
    {
        int id = -1;
        if (!Code_Function_Find("variable_global_get", &id)) return -1;
        RValue name, result;
        RValue_SetString(name, "tries");
        RValue_SetUndefined(result);
        RValue* args[1] = {&name};
        Builtin_Call(nullptr, nullptr, &result, 1, id, args);
        const double v = result.Kind() == VALUE_REAL ? result.val : -1;
        RValue_Release(name);
        RValue_Release(result);
        return v;
    }

    int CountLeft() const
    {
        int n = 0;
        for (int k = 0; k < 12; ++k) n += !gone[k];
        return n;
    }
    int Unknown(int except) const
    {
        for (int k = 0; k < 12; ++k)
            if (!gone[k] && known[k] < 0 && k != except) return k;
        return -1;
    }
    // With same set, finds a seen card of this value, otherwise a seen card of another value. The
    // card "except" is passed over, so that a card is not offered as its own partner; -1 means
    // none.
    int KnownWith(int value, int except, bool same) const
    {
        for (int k = 0; k < 12; ++k)
            if (!gone[k] && known[k] >= 0 && k != except && (known[k] == value) == same) return k;
        return -1;
    }

    // The first card of a turn. While failed tries are still wanted the
    // player looks at new cards first; once they are done it takes known
    // pairs first.
    int ChooseFirst() const
    {
        if (misses >= plan[deal])
            for (int k = 0; k < 12; ++k)
                if (!gone[k] && known[k] >= 0 && KnownWith(known[k], k, true) >= 0) return k;
        if (int u = Unknown(-1); u >= 0) return u;
        // Reached when the remaining cards have all been seen: either a miss is still wanted, or
        // no pair was found above.
        for (int k = 0; k < 12; ++k)
            if (!gone[k]) return k;
        return -1;
    }
    // The second card, once the first one's value v is seen. A failed try is
    // made sure of with a known card of another value when few pairs are left,
    // so that pairs stay for the tries still wanted.
    int ChooseSecond(int first, int v) const
    {
        const int mate = KnownWith(v, first, true);
        // No more misses are wanted: the known partner comes first, then an unseen card that may
        // be the partner.
        if (misses >= plan[deal]) {
            if (mate >= 0) return mate;
            if (int u = Unknown(first); u >= 0) return u;
            return KnownWith(v, first, false);
        }
        const int other = KnownWith(v, first, false);
        const int unknown = Unknown(first);
        // With six cards or fewer left, an unseen card could match by chance and use up a pair.
        // Two seen cards of different values are a certain miss.
        if (other >= 0 && (CountLeft() <= 6 || unknown < 0)) return other;
        if (unknown >= 0) return unknown;
        // Only the partner can be left here. With one pair remaining no miss is possible, so the
        // deal then ends with fewer misses than planned.
        return other >= 0 ? other : mate;
    }

    void StartDeal()
    {
        misses = 0;
        known.fill(-1);
        gone.fill(false);
        // The two extra clicks, on a face-up card and on a third card, are tried in the first deal
        // only. The deal index must therefore be raised before this is called.
        thirdDone = reclickDone = deal > 0;
        phase = Phase::Backs;
        waitUntil = frame + 30;
    }

    // Pixels around the fireworks' centre that differ from the screen before
    // them and have the colour asked for.
    int CountColoured(bool purple) const
    {
        int n = 0;
        for (int y = 376 - 120; y < 376 + 120; ++y)
            for (int x = 320 - 120; x < 320 + 120; ++x) {
                const size_t i = size_t(y) * sw + x;
                const uint32_t p = screen[i];
                if (p == beforeFireworks[i]) continue;
                const int r = p >> 16 & 255, g = p >> 8 & 255, bl = p & 255;
                // Purple needs red and blue both more than 40 above green, as in (200, 60, 180).
                // Green needs to be more than 80 above red and 40 above blue, as in (60, 200, 90).
                n += purple ? (r > g + 40 && bl > g + 40) : (g > r + 80 && g > bl + 40);
            }
        return n;
    }

    const char* SoundButton() const
    {
        if (Difference(soundOff, 792, 456) < kMatchLimit) return "off";
        return Difference(soundOn, 792, 456) < kMatchLimit ? "on" : "neither";
    }

    // Ends the play but not the process: the picture and the line are left for the test, and the
    // runner goes on to its last frame.
    void Fail(const char* what)
    {
        Log("failed: %s at frame %d (deal %d)", what, frame, deal + 1);
        SaveScreen("failed");
        phase = Phase::Done;
    }

    void Step();
};

// The early return for idle frames saves reading and classifying the screen, but it also decides
// which frames the phases below ever see. A new check at another frame needs the idle condition
// changed with it.
void Player::Step()
{
    if (phase == Phase::Done) return;
    // Frames in which nothing is to be seen are let pass unread: a pair long
    // before its judgement, the fireworks between their captures.
    const bool idle = (phase == Phase::Judging && frame > waitUntil && frame < clickFrame + 85) ||
                      (phase == Phase::Fireworks && frame != overFrame + 55 && frame != overFrame + 70 &&
                       frame != overFrame + 130) ||
                      ((phase == Phase::Leave || phase == Phase::Holding) && frame < waitUntil);
    if (idle) return;
    if (!GR_Screen_ReadRect(0, 0, 1 << 16, 1 << 16, screen, sw, sh)) return;
    for (int k = 0; k < 12; ++k) seen[k] = Classify(k);
    int up = 0;
    for (int k = 0; k < 12; ++k) up += seen[k] >= 0;

    switch (phase) {
    case Phase::Menu:
        if (g_RoomIndex != 1) break;
        SaveScreen("menu");
        // A button held over a card's place: the menu goes on at once, and the
        // card under the pointer must not turn.
        {
            SDL_Event m{};
            m.type = SDL_MOUSEMOTION;
            // (448, 448) lies in place 10, which covers 352 to 493 in both directions.
            m.motion.x = m.motion.y = 448;
            SDL_PushEvent(&m);
            SDL_Event e{};
            e.type = SDL_MOUSEBUTTONDOWN;
            e.button.button = SDL_BUTTON_LEFT;
            e.button.state = SDL_PRESSED;
            e.button.x = e.button.y = 448;
            SDL_PushEvent(&e);
        }
        waitUntil = frame + 8;
        phase = Phase::Holding;
        break;
    case Phase::Holding:
        if (frame < waitUntil) break;
        {
            SDL_Event e{};
            e.type = SDL_MOUSEBUTTONUP;
            e.button.button = SDL_BUTTON_LEFT;
            e.button.state = SDL_RELEASED;
            e.button.x = e.button.y = 448;
            SDL_PushEvent(&e);
        }
        StartDeal();
        break;
    case Phase::Backs: {
        int backs = 0;
        for (int k = 0; k < 12; ++k) backs += seen[k] == kBack;
        if (backs == 12) {
            Log("deal %d: 12 backs at frame %d", deal + 1, frame);
            SaveScreen(Name("backs"));
            phase = Phase::First;
            // A quiet deal switches the sound off before its first card. The three frames let the
            // button change before its picture is read.
            if (quiet[deal]) {
                Click(817, 481);
                waitUntil = frame + 3;
                phase = Phase::SoundOff;
            }
        } else if (frame > waitUntil) {
            Fail("the twelve backs never showed");
        }
        break;
    }
    case Phase::SoundOff:
        if (frame < waitUntil) break;
        Log("deal %d: sound switched off, the button shows: %s", deal + 1, SoundButton());
        phase = Phase::First;
        break;
    case Phase::First:
        // No turn starts while a face is still showing, so the faces of one turn are not taken for
        // those of the next.
        if (up) break;
        a = ChooseFirst();
        if (a < 0) return Fail("no card left to turn");
        ClickCard(a);
        clickFrame = frame;
        phase = Phase::WaitFirst;
        break;
    case Phase::WaitFirst:
    case Phase::Reclick:
        if (phase == Phase::Reclick && frame < waitUntil) break;
        if (seen[a] < 0) {
            if (frame > clickFrame + 10) Fail("the first card did not turn");
            break;
        }
        known[a] = seen[a];
        if (phase == Phase::Reclick) {
            Log("face-up card clicked again: %d card(s) up", up);
        } else if (!reclickDone) {
            // The flag is set before the click, so this branch is taken once. Reclick then comes
            // back through the same case three frames later, logs how many cards are up and goes
            // on to the second card.
            reclickDone = true;
            ClickCard(a);
            waitUntil = frame + 3;
            phase = Phase::Reclick;
            break;
        }
        b = ChooseSecond(a, known[a]);
        if (b < 0) return Fail("no second card");
        ClickCard(b);
        clickFrame = frame;
        phase = Phase::WaitSecond;
        break;
    case Phase::WaitSecond:
        if (seen[b] < 0) {
            if (frame > clickFrame + 10) Fail("the second card did not turn");
            break;
        }
        known[b] = seen[b];
        third = -1;
        if (!thirdDone) {
            thirdDone = true;
            // The lowest place still in play besides the pair. With places 0 and 1 turned in a
            // fresh deal this is place 2, and its state is read three frames later, in Judging.
            for (int k = 0; k < 12 && third < 0; ++k)
                if (!gone[k] && k != a && k != b) third = k;
            if (third >= 0) ClickCard(third);
        }
        waitUntil = frame + 3;
        lastFacesFrame = frame;
        phase = Phase::Judging;
        break;
    case Phase::Judging: {
        if (third >= 0 && frame >= waitUntil) {
            Log("third card during judging: %s", seen[third] == kBack ? "stays face down" : "turned");
            third = -1;
        }
        const bool faces = seen[a] >= 0 && seen[b] >= 0;
        if (faces) {
            lastFacesFrame = frame;
            if (frame > clickFrame + 200) Fail("the pair was never judged");
            break;
        }
        // Events pushed after frame F are taken by step F + 1: the click step.
        const int after = frame - (clickFrame + 1);
        // The values tell a match from a miss: a removed card's place shows
        // the shrinking back for a while.
        if (known[a] != known[b]) {
            // Both backs must be there in the first frame that no longer shows both faces; one
            // card turning back ahead of the other is a failure.
            if (seen[a] != kBack || seen[b] != kBack) return Fail("a failed pair did not turn back");
            ++misses;
            Log("deal %d: miss %d (%c %c), backs in step %d after the click, faces in the step before: %s", deal + 1,
                misses, 'A' + known[a], 'A' + known[b], after, lastFacesFrame == frame - 1 ? "yes" : "no");
            if (misses == 1) SaveScreen(Name("miss_backs"));
        } else {
            // Marked gone by the values alone, which takes the two cards out of later choices
            // whatever their places still show.
            gone[a] = gone[b] = true;
            const int v = known[a];
            const Picture& icon = icons[v];
            Log("deal %d: match %c, removed in step %d after the click, icon lit: %s", deal + 1, 'A' + v, after,
                Difference(icon, kIconPlace[v][0], kIconPlace[v][1]) < kMatchLimit ? "yes" : "no");
        }
        if (CountLeft() == 0) {
            phase = Phase::GameOver;
            waitUntil = frame + 30;
        } else {
            phase = Phase::First;
        }
        break;
    }
    case Phase::GameOver: {
        int medal = -1;
        for (int m = 0; m < 3; ++m)
            if (Difference(medals[m], 300, 336) < kMatchLimit) medal = m;
        if (medal < 0) {
            if (frame > waitUntil) Fail("no medal");
            break;
        }
        overFrame = frame;
        Log("deal %d: game over at frame %d, misses %d, tries %g, medal %s", deal + 1, frame, misses, GlobalTries(),
            kMedalNames[medal]);
        SaveScreen(Name("over"));
        // Kept so that CountColoured can leave out what was already on the screen, such as the
        // medal, when it counts particles.
        beforeFireworks = screen;
        phase = Phase::Fireworks;
        break;
    }
    case Phase::Fireworks:
        // The texts and the medal alone: the shrinking cards are gone, the
        // first firework is still to come.
        if (frame == overFrame + 55) SaveScreen(Name("texts"));
        if (frame == overFrame + 70 || frame == overFrame + 130) {
            const bool first = frame == overFrame + 70;
            SaveScreen(Name(first ? "fireworks0" : "fireworks1"));
            Log("deal %d: %s particles %d near (320, 376) in step %d after game over", deal + 1,
                first ? "purple" : "green", CountColoured(first), frame - overFrame);
            if (first) break;
            int placesClear = 0;
            for (int k = 0; k < 12; ++k) placesClear += seen[k] == kNeither;
            Log("deal %d: card places without a card: %d", deal + 1, placesClear);
            waitUntil = frame;
            // The button is a toggle, so the sound is switched back on here; otherwise the click
            // of the next quiet deal would turn it on instead of off. The extra 60 frames run
            // before the button is read again.
            if (quiet[deal]) {
                Log("deal %d: sound switched on at frame %d", deal + 1, frame);
                Click(817, 481);
                waitUntil = frame + 60;
            }
            phase = Phase::Leave;
        }
        break;
    case Phase::Leave:
        if (frame < waitUntil) break;
        if (quiet[deal]) Log("deal %d: the sound button shows: %s", deal + 1, SoundButton());
        // Raised first, because StartDeal and Name both work from the new index. After the last
        // deal the exit button is clicked instead of the one for a new deal.
        if (++deal < int(plan.size())) {
            Click(745, 481);
            StartDeal();
        } else {
            Log("leaving by the exit button at frame %d", frame);
            Click(889, 481);
            phase = Phase::Done;
        }
        break;
    case Phase::Done:
        break;
    }
}

Player g_Player;
bool g_Active = false;

}  // namespace

// The plan is a comma-separated list with the misses wanted in each deal, and a trailing "q" makes
// a deal quiet. "2,0q" gives two deals: two misses with sound, then none without, as atoi stops at
// the "q". An empty plan or an unreadable picture gives false and leaves the player inactive.
bool FennickPlayer_Start(const std::string& plan, const std::string& screens, const std::string& pictures)
{
    Player& p = g_Player;
    std::stringstream s(plan);
    for (std::string item; std::getline(s, item, ',');) {
        p.plan.push_back(std::atoi(item.c_str()));
        p.quiet.push_back(!item.empty() && item.back() == 'q');
    }
    p.screens = screens;
    auto load = [&](const char* name, Picture& out) {
        if (LoadPicture(pictures + "/" + name + ".png", out)) return true;
        std::fprintf(stderr, "player: picture %s could not be read\n", name);
        return false;
    };
    bool ok = !p.plan.empty() && load("card_back", p.back);
    // Loading stops at the first picture that fails, so one message names it.
    for (int v = 0; v < 6 && ok; ++v) ok = load(kFaceFiles[v], p.faces[v]) && load(kIconFiles[v], p.icons[v]);
    for (int m = 0; m < 3 && ok; ++m) ok = load(kMedalFiles[m], p.medals[m]);
    ok = ok && load("ui_sound_on", p.soundOn) && load("ui_sound_off", p.soundOff);
    g_Active = ok;
    return ok;
}

void FennickPlayer_OnFrame(int frame)
{
    if (!g_Active) return;
    // Set before Step, which measures its waits and deadlines against this number.
    g_Player.frame = frame;
    g_Player.Step();
}
