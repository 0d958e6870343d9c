// A player of Fennick inside the capture runner: after each presented frame
// it reads the back buffer, tells each of the twelve card places apart (the
// back, one of the six faces, or neither) by the nearest picture of
// game/assets/png, remembers the faces it has seen and pushes its next clicks
// as SDL events. It plays one deal per entry of its plan, each with the
// given number of failed tries (when the deal leaves room for them), joined by
// the restart button, and leaves with
// the exit button. Everything it sees and checks goes to stdout as lines
// starting "player:", and the screens it judged by are kept as PNGs.
#pragma once
#include <string>

// plan: failed tries per deal, comma separated ("6,7,12,13"); a deal whose
// entry ends in 'q' is played with the sound switched off by the sound button
// when its cards show, and on again after its fireworks; screens: the
// folder the PNGs go to; pictures: the folder of the game's PNG pictures.
// False, with a reason on stderr, when the plan or a picture cannot be read.
bool FennickPlayer_Start(const std::string& plan, const std::string& screens, const std::string& pictures);
// After presented frame number frame (from 1).
void FennickPlayer_OnFrame(int frame);
