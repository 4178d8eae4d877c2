// The key script: parsing QOB_KEYS and feeding its tokens to the console as
// the program asks for input.
#include "platform/key_script.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/crtbios.h"
#include "platform/host_settings.h"
#include "platform/machine.h"
#include "platform/mouse.h"
#include "platform/screenshot.h"
#include "platform/terminal.h"

namespace qob::platform {
namespace {

// The named keys and what they type: a programmable key's record in the
// definition buffer, or fixed bytes for the keys that are not programmable.
struct NamedKey {
  std::string_view name;
  // The sign tells ParseKeyName which kind of token to make: from 0 up a DefinedKey, with
  // fixedByte unused; below 0 a Bytes token, with size unused.
  int offset;  // record offset, or -1 for a fixed byte
  int size;
  uint8_t fixedByte;
};

constexpr NamedKey EditKeyName(std::string_view name, console::EditKey key) {
  return {name, console::EditKeyOffset(key), console::kEditKeyRecordBytes, 0};
}

constexpr NamedKey kNamedKeys[] = {
    EditKeyName("rollup", console::EditKey::RollUp),
    EditKeyName("rolldown", console::EditKey::RollDown),
    EditKeyName("ins", console::EditKey::Ins),
    EditKeyName("del", console::EditKey::Del),
    EditKeyName("up", console::EditKey::Up),
    EditKeyName("left", console::EditKey::Left),
    EditKeyName("right", console::EditKey::Right),
    EditKeyName("down", console::EditKey::Down),
    EditKeyName("home", console::EditKey::HomeClr),
    EditKeyName("help", console::EditKey::Help),
    {"esc", -1, 0, 0x1B},
    {"ret", -1, 0, 0x0D},
    {"space", -1, 0, 0x20},
};

// The value of a run of hex digits in either case, or -1 at the first other character: "1B" gives
// 1 * 16 + 11 = 27. No digits give 0 and nothing stops an overflow, so callers check the length
// first.
int HexValue(std::string_view digits) {
  int value = 0;
  for (char c : digits) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return -1;
    }
    value = value * 16 + digit;
  }
  return value;
}

// A key name with or without s-: f1-f10 and the named keys.
bool ParseKeyName(std::string_view name, bool shift, KeyToken& token) {
  // SHIFT is recorded for the fixed-byte keys too: s-esc types the same 1Bh as esc, but with SHIFT
  // down.
  token.shift = shift;
  // A lone "f" is too short to be a function key; it matches no name below either, and without s-
  // ends up in ParseCharacter as the letter.
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f') {
    const std::string digits(name.substr(1));
    if (digits.find_first_not_of("0123456789") == std::string::npos) {
      const int number = std::atoi(digits.c_str());
      // The test of the first digit refuses "f01", which would otherwise pass as f1.
      if (number >= 1 && number <= 10 && digits[0] != '0') {
        token.kind = KeyToken::Kind::DefinedKey;
        // Names count from 1 and the records from 0, so f1 asks for key 0. SHIFT picks the record
        // here, as the offset is fixed at parsing.
        token.definitionOffset = console::FunctionKeyOffset(number - 1, shift);
        token.definitionSize = console::kFunctionKeyRecordBytes;
        return true;
      }
    }
    return false;
  }
  for (const NamedKey& key : kNamedKeys) {
    if (key.name != name) continue;
    if (key.offset < 0) {
      token.kind = KeyToken::Kind::Bytes;
      token.bytes = {key.fixedByte};
    } else {
      token.kind = KeyToken::Kind::DefinedKey;
      token.definitionOffset = key.offset;
      token.definitionSize = key.size;
      // SHIFT+HOME/CLR has a record of its own.
      if (shift && name == "home") {
        token.definitionOffset = console::EditKeyOffset(console::EditKey::ShiftHomeClr);
      }
    }
    return true;
  }
  return false;
}

// Splits ARROWS:N, such as "left+up:20", into a mask of arrow bits and a count. An arrow named
// twice sets the same bit again and changes nothing.
bool ParseHold(std::string_view hold, KeyToken& token) {
  const size_t colon = hold.find(':');
  if (colon == std::string_view::npos) return false;
  std::string_view arrows = hold.substr(0, colon);
  const std::string count(hold.substr(colon + 1));
  // At most nine digits keep the count within a 32-bit long, so atol cannot overflow.
  if (arrows.empty() || count.empty() || count.size() > 9 ||
      count.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  token.arrows = 0;
  while (!arrows.empty()) {
    const size_t plus = arrows.find('+');
    // Without a further plus, substr runs to the end and takes the last arrow. A leading or
    // doubled plus gives an empty name here, which is refused below.
    std::string_view arrow = arrows.substr(0, plus);
    if (arrow == "up") {
      token.arrows |= crtbios::kArrowUp;
    } else if (arrow == "down") {
      token.arrows |= crtbios::kArrowDown;
    } else if (arrow == "left") {
      token.arrows |= crtbios::kArrowLeft;
    } else if (arrow == "right") {
      token.arrows |= crtbios::kArrowRight;
    } else {
      return false;
    }
    if (plus == std::string_view::npos) break;
    arrows.remove_prefix(plus + 1);
    // A plus with nothing after it, as in "up+:5", would end the loop as if the list were
    // complete.
    if (arrows.empty()) return false;
  }
  token.kind = KeyToken::Kind::Hold;
  token.count = std::atol(count.c_str());
  // A hold of 0 is refused, since it would never be reported by SenseHeldArrows.
  return token.count >= 1;
}

// A whole number in [minimum, maximum], with an optional minus sign.
bool ParseNumber(std::string_view text, int minimum, int maximum, int& value) {
  const bool negative = text.starts_with('-');
  std::string_view digits = negative ? text.substr(1) : text;
  // Six digits at most fit an int, so atoi cannot overflow before the range is tested. The sign
  // has been taken off, so a plus or a second minus is refused here.
  if (digits.empty() || digits.size() > 6 ||
      digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return false;
  }
  const int magnitude = std::atoi(std::string(digits).c_str());
  value = negative ? -magnitude : magnitude;
  return value >= minimum && value <= maximum;
}

// X,Y: a pixel of the 640x400 screen, or (for where a drag ends) any point
// within a screen's size of it.
bool ParsePoint(std::string_view text, bool onScreen, int& x, int& y) {
  const size_t comma = text.find(',');
  if (comma == std::string_view::npos) return false;
  // The margin is the screen's width on both axes: a drag may end at x from -640 to 1279 and y
  // from -640 to 1039.
  const int margin = onScreen ? 0 : kScreenWidth;
  return ParseNumber(text.substr(0, comma), -margin, kScreenWidth - 1 + margin, x) &&
         ParseNumber(text.substr(comma + 1), -margin, kScreenHeight - 1 + margin, y);
}

// The mouse tokens and drop:PATH; false when the text is none of them.
bool ParseMouseToken(std::string_view text, KeyToken& token, bool& valid) {
  struct Prefix {
    std::string_view name;
    KeyToken::Kind kind;
  };
  constexpr Prefix kPrefixes[] = {
      {"click:", KeyToken::Kind::Click},       {"dclick:", KeyToken::Kind::DoubleClick},
      {"rclick:", KeyToken::Kind::RightClick}, {"drag:", KeyToken::Kind::Drag},
      {"wheel:", KeyToken::Kind::Wheel},       {"hwheel:", KeyToken::Kind::Wheel},
      {"drop:", KeyToken::Kind::Drop},
  };
  // The order of the prefixes does not matter, as none of them begins with another: "dclick:" does
  // not start with "click:".
  for (const Prefix& prefix : kPrefixes) {
    if (!text.starts_with(prefix.name)) continue;
    const std::string_view rest = text.substr(prefix.name.size());
    token.kind = prefix.kind;
    switch (prefix.kind) {
      case KeyToken::Kind::Drag: {
        const size_t colon = rest.find(':');
        // The colon is tested first, because colon + 1 means nothing when there is none. The drag
        // has to start on the screen; its end alone gets the margin.
        valid = colon != std::string_view::npos &&
                ParsePoint(rest.substr(0, colon), true, token.x, token.y) &&
                ParsePoint(rest.substr(colon + 1), false, token.toX, token.toY);
        break;
      }
      case KeyToken::Kind::Wheel: {
        int notches = 0;
        // Zero notches would be a turn that does nothing, so it is refused. The other axis keeps
        // its default, since one token turns one wheel.
        valid = ParseNumber(rest, -kMaxWheelNotches, kMaxWheelNotches, notches) && notches != 0;
        (prefix.name == "wheel:" ? token.notchesDown : token.notchesRight) = notches;
        break;
      }
      case KeyToken::Kind::Drop:
        valid = !rest.empty();
        token.file = PathFromCurrentDirectory(std::string(rest));
        break;
      default:
        valid = ParsePoint(rest, true, token.x, token.y);
        break;
    }
    return true;
  }
  return false;
}

// A one-character token: an ASCII character as its byte, any other UTF-8
// character in code page 932 (one byte or a lead and a trail byte).
bool ParseCharacter(std::string_view text, KeyToken& token) {
  const unsigned char first = static_cast<unsigned char>(text[0]);
  if (text.size() == 1) {
    // Only printable ASCII is taken as itself; a space separates tokens and so has the name
    // "space".
    if (first < 0x21 || first > 0x7E) return false;
    token.kind = KeyToken::Kind::Bytes;
    token.bytes = {first};
    return true;
  }
  // The first byte tells how long the UTF-8 character is, and the word must be just that long, so
  // two characters in one word are refused. A continuation byte (80h-BFh) in front gives 0.
  const size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 0;
  if (length == 0 || text.size() != length) return false;
  const std::string sjis = Sjis(text);
  // The word is not ASCII here, so a lone question mark cannot be its true conversion.
  if (sjis.empty() || sjis.size() > 2 || sjis == "?") return false;
  // The bytes must convert back to the same text, so that a character replaced by a similar one is
  // refused instead of typed as something else.
  if (SjisToUtf8(sjis) != text) return false;
  token.kind = KeyToken::Kind::Bytes;
  token.bytes.assign(sjis.begin(), sjis.end());
  return true;
}

// Tries the forms with a prefix first, then key names, and a single character last. A word with a
// known prefix but a bad rest fails without reaching the later forms.
bool ParseToken(std::string_view text, KeyToken& token) {
  token = KeyToken{};
  token.text = std::string(text);
  if (text.starts_with("byte:")) {
    std::string_view digits = text.substr(5);
    // The length is tested before the digits because HexValue takes an empty string as 0.
    const int value = digits.size() >= 1 && digits.size() <= 2 ? HexValue(digits) : -1;
    if (value < 0) return false;
    token.kind = KeyToken::Kind::Bytes;
    token.bytes = {static_cast<uint8_t>(value)};
    return true;
  }
  if (text.starts_with("sjis:")) {
    std::string_view digits = text.substr(5);
    const int value = digits.size() == 4 ? HexValue(digits) : -1;
    if (value < 0) return false;
    token.kind = KeyToken::Kind::Bytes;
    // The high byte goes first, the order in which a two-byte character is typed: sjis:82A0 gives
    // 82h, A0h.
    token.bytes = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value & 0xFF)};
    return true;
  }
  if (text.starts_with("hold:")) return ParseHold(text.substr(5), token);
  if (text.starts_with("shot:")) {
    if (text.size() == 5) return false;
    token.kind = KeyToken::Kind::Shot;
    token.file = PathFromCurrentDirectory(std::string(text.substr(5)));
    return true;
  }
  bool valid = false;
  if (ParseMouseToken(text, token, valid)) return valid;
  // SHIFT goes with key names only, so "s-a" is refused; a shifted letter is written as the
  // capital itself.
  if (text.starts_with("s-") && text.size() > 2) return ParseKeyName(text.substr(2), true, token);
  if (ParseKeyName(text, false, token)) return true;
  return ParseCharacter(text, token);
}

}  // namespace

// Parses the whole script before any of it runs, so a mistake near the end shows at once. On
// failure error names the word by its place, counted from 1, and tokens still holds the ones
// before it.
bool ParseKeyScript(std::string_view text, std::vector<KeyToken>& tokens, std::string& error) {
  tokens.clear();
  size_t position = 0;
  int number = 0;
  while (position < text.size()) {
    const size_t start = text.find_first_not_of(" \t\r\n", position);
    if (start == std::string_view::npos) break;
    size_t end = text.find_first_of(" \t\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(start, end - start);
    ++number;
    KeyToken token;
    if (!ParseToken(word, token)) {
      error = "token " + std::to_string(number) + " '" + std::string(word) +
              "' is not a key name, one character, byte:HH, sjis:HHHH, hold:ARROWS:N, shot:FILE, "
              "click:X,Y, dclick:X,Y, rclick:X,Y, drag:X1,Y1:X2,Y2, wheel:N, hwheel:N or "
              "drop:PATH";
      return false;
    }
    tokens.push_back(std::move(token));
    position = end;
  }
  return true;
}

// Called as the program asks for input; it hands out at most one key, hold or mouse token a
// request, and only once the earlier input has been taken. Screenshots on the way are written in
// passing.
void KeyScript::OnInputRequest(InputRequest request) {
  if (holdRemaining_ > 0) {
    // No key is typed while a hold is current; a read that waits drops it.
    if (request != InputRequest::Read || console::PendingInput() > 0) return;
    holdRemaining_ = 0;
  }
  // Bytes of an earlier token are still unread; typing more now would run ahead of the program.
  if (console::PendingInput() > 0) return;
  // The mouse's events wait for the view or the selector to take them; a
  // read that waits for a key has dropped them (the machine does that).
  if (mouse::EventPending()) return;
  // A dropped file waits in the same way, except that a read waiting for a key lets the script go
  // on.
  if (mouse::FileDropPending() && request != InputRequest::Read) return;
  while (next_ < tokens_.size()) {
    // The position moves on before the token acts, so a token is taken once even if its screenshot
    // fails or its hold is dropped.
    const KeyToken& token = tokens_[next_++];
    shift_ = false;  // taking a token lets go of the SHIFT of the one before
    switch (token.kind) {
      case KeyToken::Kind::Shot: {
        std::string error;
        if (!WriteScreenshot(token.file, MachineVram(), error)) {
          std::fprintf(stderr, "qob: key script: %s\n", error.c_str());
          terminal::NoteOutput(STDERR_FILENO, "\n");
        }
        // A screenshot gives no input, so the same request goes on to the next token. A failed one
        // is reported and does not stop the script.
        continue;
      }
      case KeyToken::Kind::Hold:
        // Taken by a read that waits, the hold is dropped at once.
        if (request == InputRequest::Read) continue;
        // Nothing is typed for a hold: SenseHeldArrows reports the arrows and counts them down,
        // and until it reaches 0 the test at the top keeps the next token back.
        holdArrows_ = token.arrows;
        holdRemaining_ = token.count;
        return;
      case KeyToken::Kind::DefinedKey:
      case KeyToken::Kind::Bytes:
        TypeToken(token);
        return;
      // The kinds left over are the mouse tokens and the file drop.
      default:
        GiveMouseToken(token);
        return;
    }
  }
  // After the last token every key read gets ESC, so that the program winds
  // down; one that keeps asking regardless is ended.
  shift_ = false;
  // A mere sensing of the keys gets no ESC but still counts towards the limit, so a loop that only
  // senses keys ends too.
  if (request != InputRequest::KeySense) console::TypeByte(0x1B);
  if (++requestsAfterEnd_ >= kRequestsAfterScriptEnd) {
    std::fprintf(stderr,
                 "qob: the key script ended %ld input requests ago and the program still asks "
                 "for input\n",
                 kRequestsAfterScriptEnd);
    terminal::NoteOutput(STDERR_FILENO, "\n");
    // Status 3 tells a program that outlived its script from a bad setting, which ends with 2.
    std::exit(3);
  }
}

void KeyScript::TypeToken(const KeyToken& token) {
  // SHIFT stays down after the bytes are typed, until OnInputRequest takes the next token, so that
  // the program can still sense it while it handles the key.
  shift_ = token.shift;
  if (token.kind == KeyToken::Kind::DefinedKey) {
    // The definition is looked up as the key is typed, not at parsing, so a key the program has
    // redefined meanwhile types its new text.
    console::TypeBytes(console::DefinedKeyBytes(token.definitionOffset, token.definitionSize));
  } else {
    console::TypeBytes(token.bytes);
  }
}

// Turns one token into the calls a real mouse would cause, all within one request. OnInputRequest
// then holds the script back while their events are pending.
void KeyScript::GiveMouseToken(const KeyToken& token) {
  switch (token.kind) {
    case KeyToken::Kind::Click:
      mouse::PressLeft(token.x, token.y, 1);
      mouse::ReleaseLeft(token.x, token.y);
      break;
    case KeyToken::Kind::DoubleClick:
      mouse::PressLeft(token.x, token.y, 1);
      mouse::ReleaseLeft(token.x, token.y);
      // The last argument is the press's place in the series: 1 for the first, 2 for the one that
      // makes it a double click.
      mouse::PressLeft(token.x, token.y, 2);
      mouse::ReleaseLeft(token.x, token.y);
      break;
    case KeyToken::Kind::RightClick:
      mouse::PressRight();
      break;
    case KeyToken::Kind::Drag:
      mouse::PressLeft(token.x, token.y, 1);
      mouse::MoveTo(token.toX, token.toY);
      // The button is let go at the end point, after the move, so the press and the release lie at
      // the two ends of the drag.
      mouse::ReleaseLeft(token.toX, token.toY);
      break;
    case KeyToken::Kind::Wheel:
      mouse::TurnWheel(token.notchesRight, token.notchesDown);
      break;
    case KeyToken::Kind::Drop:
      mouse::DropFile(token.file);
      break;
    default:
      break;
  }
}

// Each call uses up one count of the hold: after hold:up:3 three calls report the up arrow and the
// fourth gives 0.
uint8_t KeyScript::SenseHeldArrows() {
  if (holdRemaining_ <= 0) return 0;
  --holdRemaining_;
  return holdArrows_;
}

// The script belongs to the current machine, which keeps ownership; the pointer must not be kept
// across SetActiveKeyScript, which replaces the script.
KeyScript* ActiveKeyScript() {
  return CurrentMachine().keyScript.get();
}

void SetActiveKeyScript(std::unique_ptr<KeyScript> script) {
  CurrentMachine().keyScript = std::move(script);
}

bool SetKeyScriptText(std::string_view text, std::string& error) {
  std::vector<KeyToken> tokens;
  // The text is parsed into a list of its own first, so a bad script leaves the one in use
  // untouched.
  if (!ParseKeyScript(text, tokens, error)) return false;
  SetActiveKeyScript(std::make_unique<KeyScript>(std::move(tokens)));
  return true;
}

}  // namespace qob::platform
