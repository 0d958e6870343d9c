// A small game of native handlers for repeatable whole runs: one object
// whose Create event calls randomize and picks a colour with irandom, whose
// Glob Left Pressed event keeps the click's mouse_x and mouse_y, and whose
// Draw event draws a 20 x 20 square in that colour, a 6 x 6 white square at
// every click so far, and a green bar current_time / 10 pixels long. The
// package (written by the test) gives the object these code indices.
#pragma once

constexpr int kReplayCreateCode = 0;
constexpr int kReplayClickCode = 1;
constexpr int kReplayDrawCode = 2;
constexpr int kReplayCodeCount = 3;
