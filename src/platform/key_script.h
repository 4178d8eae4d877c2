// The key script of QOB_KEYS: the keyboard when a script stands in for the
// user. Tokens are taken as the program asks for input.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/front_end.h"

namespace qob::platform {

// One token of a script.
struct KeyToken {
  enum class Kind {
    DefinedKey,   // a programmable key: the bytes its definition sends now
    Bytes,        // fixed bytes: a character, byte:HH, sjis:HHHH, esc, ret, space
    Hold,         // hold:ARROWS:N
    Shot,         // shot:FILE
    Click,        // click:X,Y: the left button pressed and released
    DoubleClick,  // dclick:X,Y
    RightClick,   // rclick:X,Y
    Drag,         // drag:X1,Y1:X2,Y2: pressed, moved, released
    Wheel,        // wheel:N (down) and hwheel:N (right): N notches, negative the other way
    Drop,         // drop:PATH: a file dropped on the window
  };
  Kind kind = Kind::Bytes;
  std::string text;            // the token as written
  bool shift = false;          // s-: SHIFT held until the next token is taken
  int definitionOffset = 0;    // DefinedKey: its record in the definition buffer
  int definitionSize = 0;      //   and the record's size (16 or 6)
  std::vector<uint8_t> bytes;  // Bytes
  uint8_t arrows = 0;          // Hold: key-sense group 7 bits
  long count = 0;              // Hold: how many key-sense queries
  std::string file;            // Shot, Drop: a host path, absolute
  int x = 0, y = 0;            // the mouse tokens: where (drag: where the press is)
  int toX = 0, toY = 0;        // Drag: where the button is let go
  int notchesRight = 0;        // Wheel
  int notchesDown = 0;
};

// The most notches one wheel token turns.
inline constexpr int kMaxWheelNotches = 500;

// Parses a script (tokens separated by blanks). On a bad token returns false
// and sets error to a message that names it. Relative paths of shot: and
// drop: are taken from the current directory now.
bool ParseKeyScript(std::string_view text, std::vector<KeyToken>& tokens, std::string& error);

// Input requests after the script's end that end the process (status 3).
inline constexpr long kRequestsAfterScriptEnd = 10000;

class KeyScript {
 public:
  explicit KeyScript(std::vector<KeyToken> tokens) : tokens_(std::move(tokens)) {}

  // Acts on one input request: with no input, mouse event or dropped file
  // waiting and no hold current, takes tokens until one types a key, starts
  // a hold or gives the mouse's events; after the last token a key read gets
  // ESC. A read that waits for a key takes the next token even while a
  // dropped file waits (nobody looks for it then).
  void OnInputRequest(InputRequest request);
  // The arrows a current hold reports to this key-sense query (group 7 bits);
  // the query is counted against the hold.
  uint8_t SenseHeldArrows();
  bool shiftHeld() const { return shift_; }
  bool finished() const { return next_ >= tokens_.size(); }

 private:
  void TypeToken(const KeyToken& token);
  void GiveMouseToken(const KeyToken& token);

  std::vector<KeyToken> tokens_;
  size_t next_ = 0;            // the next token to take
  bool shift_ = false;         // SHIFT held by the last token taken
  uint8_t holdArrows_ = 0;     // arrows of the current hold
  long holdRemaining_ = 0;     // key-sense queries the hold still answers
  long requestsAfterEnd_ = 0;  // input requests since the script ran out
};

// The script in force, or null when the keyboard is the user's (a window
// without QOB_KEYS). A fresh machine has an empty script, as headless
// without QOB_KEYS; InitMachine puts in the one the settings ask for.
KeyScript* ActiveKeyScript();
void SetActiveKeyScript(std::unique_ptr<KeyScript> script);
// Parses and installs a script (tests); false with error on a bad token.
bool SetKeyScriptText(std::string_view text, std::string& error);

}  // namespace qob::platform
