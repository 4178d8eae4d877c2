// The emulated machine: its units in one Machine, the machine in use, the
// settings that shape it, and the dispatch of input requests to the host's
// front end and the key script.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/console.h"
#include "platform/crtbios.h"
#include "platform/dos.h"
#include "platform/egc.h"
#include "platform/ems.h"
#include "platform/front_end.h"
#include "platform/gfx.h"
#include "platform/grcg.h"
#include "platform/kanji_rom.h"
#include "platform/mouse.h"
#include "platform/vram.h"

namespace qob::platform {

class KeyScript;

// What the settings make of the machine: whether it has an EGC (QOB_EGC) and
// its expanded memory (QOB_EMS_PAGES, QOB_EMS_FAIL_MAP). The defaults are
// those of the settings left unset.
struct MachineConfig {
  bool egcPresent = true;
  int emsPages = 256;  // free 16 KB pages; 0 = no EMS driver
  int emsFailMap = 0;  // the page mapping of the run that fails; 0 = none
};

// Every emulated unit of one machine, each in its power-on state when the
// machine is made. The machine is reset by assigning a fresh one; the
// program reaches the units through the accessors below and the operations
// of each unit's module, never through a machine of its own.
class Machine {
 public:
  Machine();
  explicit Machine(const MachineConfig& config);
  ~Machine();
  Machine(Machine&&);
  Machine& operator=(Machine&&);

  Vram vram;  // the graphics planes and the palette
  Grcg grcg;
  Egc egc;
  Ems ems;
  KanjiRom kanjiRom;  // the character generator's ports
  console::ConsoleState console;
  crtbios::KeyboardState keyboard;  // the keys the host holds down
  mouse::MouseState mouse;          // the host's mouse and the files dropped on the window
  dos::DosState dos;
  gfx::GraphicsState graphics;  // the graphics library
  // The key script in force, or null when the keyboard is the user's. A
  // fresh machine has an empty script.
  std::unique_ptr<KeyScript> keyScript;
  // The host side: no window until a program installs its own front end.
  std::unique_ptr<FrontEnd> frontEnd;
  // The BIOS work byte at 0000:054Dh; bit 6 (40h) set when the EGC is present.
  uint8_t biosWorkByte054D = 0;
  long requestsAfterClose = 0;  // input requests since the window was closed
};

// The machine in use: the program's own, or the one a FreshMachine put in.
Machine& CurrentMachine();

// A fresh machine in use for the life of the scope, the one before it back
// in use afterwards (tests). Whatever a test keeps outside the machine that
// refers into it (the page store's expanded-memory handle) is to be given
// back before the scope ends.
class FreshMachine {
 public:
  FreshMachine();
  explicit FreshMachine(const MachineConfig& config);
  ~FreshMachine();
  FreshMachine(const FreshMachine&) = delete;
  FreshMachine& operator=(const FreshMachine&) = delete;

  Machine& machine() { return *machine_; }

 private:
  std::unique_ptr<Machine> machine_;
  Machine* previous_ = nullptr;
};

// The units of the machine in use.
Vram& MachineVram();
Grcg& MachineGrcg();
Egc& MachineEgc();
uint8_t BiosWorkByte054D();
// Bit 6 of the BIOS work byte at 0000:054Dh: the machine has an EGC.
inline constexpr uint8_t kBiosEgcPresentBit = 0x40;

// What a program needs of the host: the viewer shows a screen; the converter
// needs no display (its settings are checked all the same).
enum class HostUse { Viewer, Converter };

// The kind of front end QOB_VIDEO asks for.
enum class VideoMode { Window, Headless };

// What the settings ask of the front end, for the program that opens one.
struct FrontEndSettings {
  VideoMode video = VideoMode::Headless;
  // QOB_SCALE: window scale of the 640x400 screen; 0 (unset) = the largest
  // up to kLargestFittingScale at which the window fits the display.
  int scale = 0;
  bool keysFromHost = false;  // no key script: the host's keys are the keyboard
};

// The largest window scale chosen when QOB_SCALE leaves it to the display.
inline constexpr int kLargestFittingScale = 4;

// Reads and checks every machine setting (QOB_VIDEO, QOB_SCALE, QOB_KEYS,
// QOB_EGC, QOB_EMS_PAGES, QOB_EMS_FAIL_MAP, QOB_FONT, QOB_DRIVE_A-Z); a bad
// one ends the process with status 2, naming the setting on standard error.
// Relative paths of QOB_FONT, QOB_DRIVE_x and the key script are taken from
// the directory the program was started in, whatever it makes current later.
// For the viewer it also checks that the font can be read. Then puts the
// machine the settings describe in use, with the key script of QOB_KEYS for
// the viewer. Opens nothing on the host: the viewer installs the front end
// of the returned settings itself, the converter keeps none. Called first by
// both programs.
FrontEndSettings InitMachine(HostUse use = HostUse::Viewer);

// Ends the host side: closes the window. Called once at the end of the run.
void ShutdownMachine();

// Puts a fresh machine, every unit at power-on, in place of the one in use
// (tests and benchmarks that keep to one machine; FreshMachine is the scoped
// form).
void ResetMachine();

// The front end in use: headless until the program installs its own.
FrontEnd& MachineFrontEnd();
// Replaces the front end; returns the previous one.
std::unique_ptr<FrontEnd> InstallFrontEnd(std::unique_ptr<FrontEnd> frontEnd);

// The window title: the program's name and, when fileName (UTF-8, as the
// host holds the name) is not null or empty, the open file with the page
// shown when page >= 1, out of pageCount when that is known (>= 1):
// "QOB - letter.fax (2/3)", "QOB - letter.fax (2)", "QOB - letter.fax".
void SetWindowTitle(const char* fileName, int page = 0, int pageCount = 0);

// Called by the console and the CRT BIOS at each input request. A Read that
// finds no key waiting drops the mouse's events: nobody looks at them while
// the program waits for a key (a message, the information window).
void ServiceInputRequest(InputRequest request);

}  // namespace qob::platform
