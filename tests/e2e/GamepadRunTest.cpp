// Whole runs of the pad runner: a flight stick and a game pad (SDL virtual
// devices) are plugged in after the first frame, moved for three frames and
// the pad pulled out. The package's object prints, every step, what the
// gamepad and joystick builtins read; its asynchronous system event prints
// the event map; its joystick events print their names. The same run of a
// package without the game-pad capability sees no pad.
#include "BytecodePackage.h"
#include "PackageWriter.h"

#include "harness/CaptureRunFixture.h"

#include <SDL2/SDL.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kFace1 = 32769, kShoulderLB = 32775, kAxisLV = 32786;
constexpr uint64_t kCapabilityGamepadsBit = 4;

// What one step printed: the values below, in this order.
struct StepRecord {
    double connected, face1, triggerMilli, triggerPressed, stickDownMilli;
    double joystickExists, direction, xposMicro, pov, button1, button33;
};
constexpr int kRecordValues = 11;

class GamepadRun : public CaptureRunTest<> {
protected:
    std::string FolderName() const override { return "e2e_gamepads_" + std::to_string(getpid()); }

    struct Code : BytecodeText {
        std::string Times(const std::string& value, double factor) { return value + Num(factor) + "mul.v.v\n"; }
    };

    std::string WritePackage(uint64_t capabilities)
    {
        Code c;
        std::string step = c.Print(c.Str("step"));
        step += c.Print(c.Call("gamepad_is_connected", {c.Num(0)}));
        step += c.Print(c.Call("gamepad_button_check", {c.Num(0), c.Num(kFace1)}));
        step += c.Print(c.Times(c.Call("gamepad_button_value", {c.Num(0), c.Num(kShoulderLB)}), 1000));
        step += c.Print(c.Call("gamepad_button_check_pressed", {c.Num(0), c.Num(kShoulderLB)}));
        step += c.Print(c.Times(c.Call("gamepad_axis_value", {c.Num(0), c.Num(kAxisLV)}), 1000));
        step += c.Print(c.Call("joystick_exists", {c.Num(1)}));
        step += c.Print(c.Call("joystick_direction", {c.Num(1)}));
        step += c.Print(c.Times(c.Call("joystick_xpos", {c.Num(1)}), 1000000));
        step += c.Print(c.Call("joystick_pov", {c.Num(1)}));
        step += c.Print(c.Call("joystick_check_button", {c.Num(1), c.Num(1)}));
        step += c.Print(c.Call("joystick_check_button", {c.Num(1), c.Num(33)}));
        step += c.Do(c.Call("gamepad_set_vibration", {c.Num(0), c.Num(2), c.Num(-1)}));

        const uint32_t load = c.p.Add("async_load", false, -6, 0);
        std::string system = c.Print(c.Str("system event"));
        for (const char* key : {"event_type", "pad_index"})
            system += c.Print(c.Str(key) + "push.b.v self." + std::to_string(load) + "\ncall.i " +
                              std::to_string(c.p.Add("ds_map_find_value", true)) + " 2\n");
        const std::string button = c.Print(c.Str("joystick event button 1"));
        const std::string left = c.Print(c.Str("joystick event left"));

        std::vector<std::string> strings;
        c.p.Unit("tql_Object_obj_Step_0", step, 0, strings);
        c.p.Unit("tql_Object_obj_Other_75", system, 0, strings);
        c.p.Unit("tql_Object_obj_Mouse_21", button, 0, strings);
        c.p.Unit("tql_Object_obj_Mouse_16", left, 0, strings);

        BytecodePackage::OneObjectRoom spec{"PadRun", "Pad Run", 64, 64, {{3, 0}, {7, 1, 75}, {6, 2, 21}, {6, 3, 16}}};
        spec.capabilities = capabilities;
        c.p.WriteOneObjectGame(Path("game.win"), spec, strings);
        return Path("game.win");
    }

    // The actions of the pad runner: device 0 is the flight stick (joystick
    // 1, the first SDL joystick), device 1 the pad (pad slot 0). Each action
    // follows the numbered frame, so step n + 1 sees it.
    std::string WriteActions()
    {
        std::ofstream a(Path("pads.txt"));
        a << "1 attach stick\n"
             "1 attach pad\n"
             // Step 3: A down; stick up-left, hat right, button 1 down.
             "2 button 1 " << SDL_CONTROLLER_BUTTON_A << " 1\n"
             "2 axis 0 0 -32768\n2 axis 0 1 -32768\n"
             "2 hat 0 0 " << SDL_HAT_RIGHT << "\n"
             "2 button 0 0 1\n"
             // Step 4: A up, left trigger 16384; stick down-right, hat and button released.
             "3 button 1 " << SDL_CONTROLLER_BUTTON_A << " 0\n"
             "3 axis 1 " << SDL_CONTROLLER_AXIS_TRIGGERLEFT << " 1\n"
             "3 axis 0 0 32767\n3 axis 0 1 32767\n"
             "3 hat 0 0 " << SDL_HAT_CENTERED << "\n"
             "3 button 0 0 0\n"
             // Step 5: trigger full, left stick down; stick x at -1.
             "4 axis 1 " << SDL_CONTROLLER_AXIS_TRIGGERLEFT << " 32767\n"
             "4 axis 1 " << SDL_CONTROLLER_AXIS_LEFTY << " 32767\n"
             "4 axis 0 0 -1\n"
             // Step 6: the pad is pulled out.
             "5 detach 1\n";
        return Path("pads.txt");
    }

    // The step records of the log, in order, and the other game lines.
    static std::vector<StepRecord> Records(const std::string& log, std::vector<std::string>& other)
    {
        std::vector<std::string> lines;
        std::istringstream all(log);
        for (std::string line; std::getline(all, line);) lines.push_back(line);
        std::vector<StepRecord> records;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i] != "step") {
                other.push_back(lines[i]);
                continue;
            }
            double v[kRecordValues] = {};
            for (int k = 0; k < kRecordValues; ++k) {
                if (i + 1 >= lines.size()) return records;
                v[k] = std::stod(lines[++i]);
            }
            records.push_back({v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10]});
        }
        return records;
    }
    static size_t Count(const std::vector<std::string>& lines, const std::string& what)
    {
        size_t n = 0;
        for (const std::string& l : lines) n += l == what;
        return n;
    }
};

TEST_F(GamepadRun, PadAndStickPluggedMovedAndPulled)
{
    const std::string game = WritePackage(~0ull);
    const int code = RunProcess({E2E_PAD_RUNNER, "8", Path("frame.png"), "-pads", WriteActions(), "-game", game});
    const std::string log = Log();
    ASSERT_EQ(code, 0) << log;
    std::vector<std::string> other;
    const std::vector<StepRecord> r = Records(log, other);
    ASSERT_GE(r.size(), 7u) << log;

    // Step 1: nothing plugged in.
    EXPECT_EQ(r[0].connected, 0) << log;
    EXPECT_EQ(r[0].joystickExists, 0) << log;
    EXPECT_EQ(r[0].direction, 101) << log;
    // Step 2: both found through the device change, at rest.
    EXPECT_EQ(r[1].connected, 1) << log;
    EXPECT_EQ(r[1].face1, 0) << log;
    EXPECT_EQ(r[1].joystickExists, 1) << log;
    EXPECT_EQ(r[1].direction, 101) << log;
    EXPECT_EQ(r[1].pov, -1) << log;
    // Step 3: A held; the stick up-left, x -1, hat right, button 1 held.
    EXPECT_EQ(r[2].face1, 1) << log;
    EXPECT_EQ(r[2].direction, 103) << log;
    EXPECT_EQ(r[2].xposMicro, -1000000) << log;
    EXPECT_EQ(r[2].pov, 90) << log;
    EXPECT_EQ(r[2].button1, 1) << log;
    EXPECT_EQ(r[2].button33, 0) << log;
    // Step 4: A released; the trigger at half, pressed in this step only; the
    // stick down-right, x about 1.00003, hat centred, button released.
    EXPECT_EQ(r[3].face1, 0) << log;
    EXPECT_EQ(r[3].triggerMilli, 500) << log;
    EXPECT_EQ(r[3].triggerPressed, 1) << log;
    EXPECT_EQ(r[3].direction, 99) << log;
    EXPECT_NEAR(r[3].xposMicro, 1000030.52, 0.001) << log;
    EXPECT_EQ(r[3].pov, -1) << log;
    EXPECT_EQ(r[3].button1, 0) << log;
    // Step 5: the trigger full (255 / 256) and held; the left stick down reads
    // positive; the stick's x at SDL -1 is 0.
    EXPECT_NEAR(r[4].triggerMilli, 996.09, 0.01) << log;
    EXPECT_EQ(r[4].triggerPressed, 0) << log;
    EXPECT_GT(r[4].stickDownMilli, 990) << log;
    EXPECT_EQ(r[4].xposMicro, 0) << log;
    // Step 6 on: the pad is gone and reads 0; the stick stays.
    for (size_t i = 5; i < r.size(); ++i) {
        EXPECT_EQ(r[i].connected, 0) << i << log;
        EXPECT_EQ(r[i].triggerMilli, 0) << i << log;
        EXPECT_EQ(r[i].stickDownMilli, 0) << i << log;
        EXPECT_EQ(r[i].joystickExists, 1) << i << log;
    }

    // The system event: found, then lost, both pad 0; the stick is no pad.
    std::string events;
    for (size_t i = 0; i + 2 < other.size(); ++i)
        if (other[i] == "system event") events += other[i + 1] + " " + other[i + 2] + "\n";
    EXPECT_EQ(events, "gamepad discovered 0\ngamepad lost 0\n") << log;
    // The step's joystick phase: button 1 and left held in one step each.
    EXPECT_EQ(Count(other, "joystick event button 1"), 1u) << log;
    EXPECT_EQ(Count(other, "joystick event left"), 1u) << log;
    // set_vibration(0, 2, -1) each step: the pad's motors at 65535 and 0.
    EXPECT_EQ(Count(other, "pads: rumble 1 65535 0"), 1u) << log;
}

TEST_F(GamepadRun, WithoutTheCapabilityNoPadIsPolled)
{
    const std::string game = WritePackage(~kCapabilityGamepadsBit);
    const int code = RunProcess({E2E_PAD_RUNNER, "8", Path("frame.png"), "-pads", WriteActions(), "-game", game});
    const std::string log = Log();
    ASSERT_EQ(code, 0) << log;
    std::vector<std::string> other;
    const std::vector<StepRecord> r = Records(log, other);
    ASSERT_GE(r.size(), 7u) << log;
    for (const StepRecord& s : r) {
        EXPECT_EQ(s.connected, 0) << log;
        EXPECT_EQ(s.face1, 0) << log;
        EXPECT_EQ(s.triggerMilli, 0) << log;
    }
    EXPECT_EQ(Count(other, "system event"), 0u) << log;
    EXPECT_EQ(log.find("pads: rumble"), std::string::npos) << log;
    // The joystick rows are no game-pad feature: the stick still reads.
    EXPECT_EQ(r[2].direction, 103) << log;
}

} // namespace
