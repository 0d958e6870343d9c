// Input recording and playback: the whole input state of every step written
// to a file as one 3034-byte record, or read back from one in place of the
// window's input, so that a run can be replayed step by step.
//
// A record has no header and holds the fields of InputState in order, every
// integer little-endian: last character (2), keyboard string (1025 units),
// last key, current key (4 each), keys held, released, pressed (256 each),
// last and current button of devices 0..9 (10 x 4 each), buttons held,
// released, pressed (30 each: device 0 buttons 1..3, then device 1...), wheel
// up and down (10 each), cursor x and y, mouse x and y (4 each).
//
// Playback files are outside input: a short record sets only the fields it
// holds whole, and a keyboard string without a terminator ends at unit 1024.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/IO.h"

constexpr size_t kIORecordSize = 3034;

// The state as one record.
void IO_RecordEncode(const InputState& state, uint8_t out[kIORecordSize]);
// Sets the fields of state that the first size bytes of a record hold whole
// (size may be short of a record); the others keep their values. The string
// is cut at unit 1024 when it has no terminator before it. Returns the number
// of fields set.
int IO_RecordDecode(const uint8_t* bytes, size_t size, InputState& state);

// Opens the file of a run (IO_Init): playback wins over recording; the file
// is read (playback) or created empty (recording), unbuffered. A file that
// cannot be opened leaves the mode on without a file and logs one line.
// A file already open is closed first.
void IO_OpenRecording(bool record, bool playback, const std::string& file);
// Closes the file and switches both modes off (IO_Shutdown, run reset).
void IO_CloseRecording();

bool IO_IsRecording();
bool IO_IsPlayingBack();

// Reads this step's record into the current state; the recorded mouse x and
// y also become mouse device 0's position. Nothing without a file or at its
// end. The keyboard string length follows the string read.
void IO_PlaybackRead();
// Writes the current state as one record and flushes it; nothing without a file.
void IO_RecordWrite();
