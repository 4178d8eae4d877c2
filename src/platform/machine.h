// The emulated machine: its units as single instances, and the host front end
// that shows the screen and delivers the keys.
#pragma once

#include <cstdint>

#include "platform/egc.h"
#include "platform/grcg.h"
#include "platform/vram.h"

namespace qob::platform {

Vram& MachineVram();
Grcg& MachineGrcg();
Egc& MachineEgc();

// The BIOS work byte at 0000:054Dh; bit 6 (40h) set when the EGC is present
// (QOB_EGC, default 1).
uint8_t BiosWorkByte054D();

// Reads and checks every machine setting (QOB_VIDEO, QOB_SCALE, QOB_KEYS,
// QOB_EGC, QOB_EMS_PAGES, QOB_EMS_FAIL_MAP, QOB_FONT, QOB_DRIVE_A-Z); a bad
// one ends the process with status 2. Called first by both programs.
void InitMachine();

// Ends the host side: closes the window. Called once at the end of the run.
void ShutdownMachine();

// Returns every unit to its power-on state (tests).
void ResetMachine();

}  // namespace qob::platform
