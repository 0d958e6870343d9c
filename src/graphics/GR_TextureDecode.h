// Texture pages decoded ahead. As soon as a package is read, before the
// window and the device exist, the PNG pages of its TXTR chunk start decoding
// on threads of their own; the page loader then takes the pixels instead of
// decoding them itself, waiting only for what is not done yet. The start-up
// thus spends the window's and the driver's set-up and the decoding at the
// same time.
//
// Nothing changes but when the work is done: a page that could not be
// decoded ahead is decoded by the loader as before, which reports the fault.
#pragma once
#include <cstddef>
#include <cstdint>

struct PngImage;

// Starts decoding the PNG pages of the package's TXTR chunk (its chunk list
// must be known: the first pass has run). Does nothing when textures are
// made on demand, which decode on first use.
void GR_TextureDecode_Start(const uint8_t* package, size_t size);
// The pixels of the page whose image starts at image, decoded ahead from
// exactly bytes bytes: waits for the decode, hands the image over (the caller
// frees it) and forgets the page. False when that page was not decoded ahead
// or its decode failed.
bool GR_TextureDecode_Take(const uint8_t* image, size_t bytes, PngImage& out);
// Waits for every decode still running and frees what nobody took.
void GR_TextureDecode_Drop();
// Pages started and not yet taken or dropped.
int GR_TextureDecode_Pending();
