// The emulated machine: its units as single instances, and the host front end
// that shows the screen and delivers the keys.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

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

// What a program needs of the host: the viewer shows a screen; the converter
// needs no display (its settings are checked all the same).
enum class HostUse { Viewer, Converter };

// Reads and checks every machine setting (QOB_VIDEO, QOB_SCALE, QOB_KEYS,
// QOB_EGC, QOB_EMS_PAGES, QOB_EMS_FAIL_MAP, QOB_FONT, QOB_DRIVE_A-Z); a bad
// one ends the process with status 2, naming the setting on standard error.
// For the viewer it also opens the video system of QOB_VIDEO (status 2 with a
// hint when there is no display) and checks that the font can be read.
// Called first by both programs.
void InitMachine(HostUse use = HostUse::Viewer);

// Ends the host side: closes the window. Called once at the end of the run.
void ShutdownMachine();

// Returns every unit to its power-on state (tests): VRAM, palette, GRCG, EGC,
// character generator, console queue and settings, key definitions, keyboard.
void ResetMachine();

// The requests for input the program makes. Each one lets the front end show
// the screen and deliver host input, and lets the key script act.
enum class InputRequest {
  ReadyTest,  // IOCTL 4406h: is input waiting?
  Read,       // function 07h: one byte; waits while nothing is waiting
  KeySense,   // int 18h AH=04h: which keys are down
};

// The host side of the machine. The machine never calls the host otherwise:
// the front end reads VRAM and the palette when it presents a frame and puts
// host keys into the console input and the keyboard state.
class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  // The display switched to the graphics screen (true) or back to text.
  virtual void ShowGraphics(bool on) = 0;
  // One input request: present the shown page when it is due (at most once
  // per display refresh, and always before a read waits), take host events,
  // and pace a polling loop to the refresh. A Read with no input waiting
  // returns after at most one refresh, with or without input.
  virtual void Service(InputRequest request) = 0;
  // The window title, UTF-8.
  virtual void SetTitle(const std::string& title) = 0;
  // True once the user has closed the window: every key read gets ESC.
  virtual bool closed() const = 0;
  // Closes the window (end of the run).
  virtual void Close() = 0;
};

// The front end in use: headless until InitMachine opens the one of QOB_VIDEO.
FrontEnd& MachineFrontEnd();
// Replaces the front end (tests); returns the previous one.
std::unique_ptr<FrontEnd> InstallFrontEnd(std::unique_ptr<FrontEnd> frontEnd);

// The window title: the program's name and, when fileName (Shift-JIS) is not
// null or empty, the open file: "QOB - B:\FAX\P1.FAX".
void SetWindowTitle(const char* fileName);

// Called by the console and the CRT BIOS at each input request.
void ServiceInputRequest(InputRequest request);

}  // namespace qob::platform
