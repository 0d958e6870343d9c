// Fennick's game package: the general settings, options, sounds, sprites,
// backgrounds, script, fonts, objects with their events, rooms with their
// instances, texture-page entries, strings and the texture page, written in
// the package's chunk order with the package writer. The records follow the
// game's content tables (game/FennickContent.h) and the loaded pictures.
#pragma once
#include "FennickContent.h"
#include "GameAssets.h"
#include "TexturePage.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fennick {

// Builds the whole package. False with a message when something does not fit
// (the writer's own errors included).
bool BuildFennickPackage(const GameAssets& assets, const TexturePage& page, std::vector<uint8_t>& out,
                         std::string& error);

// Writes a C++ source that holds the package in a writable array, so that the
// runner can patch it in place like a package read from a file.
std::string EmbeddedPackageSource(const std::vector<uint8_t>& package, const std::string& symbol);

} // namespace fennick
