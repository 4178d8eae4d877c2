// Screenshots of the shown graphics page as palette PNG files.
#pragma once

#include <string>

#include "platform/vram.h"

namespace qob::platform {

// Writes the shown page as a 640x400 PNG with an 8-bit palette (colour type
// 3): each pixel is its palette index 0-15, the PLTE the 16 palette entries
// with each 4-bit level times 17. False with error set when it cannot be written.
bool WriteScreenshot(const std::string& path, const Vram& vram, std::string& error);

}  // namespace qob::platform
