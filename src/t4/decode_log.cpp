// The decode log file.
#include "t4/decode_log.h"

#include <cstdio>
#include <cstring>

#include "platform/codepage.h"
#include "platform/dos.h"

namespace qob::t4 {
namespace {

namespace dos = platform::dos;

// Gathers the text of log entries in a fixed buffer and writes it to the file in blocks.
// WriteEntry passes each piece through Put, which calls Flush when the next piece would not fit,
// and Close writes out the rest. Without an open file, WriteEntry and Close do nothing.
constexpr char kNewline[] = "\r\n";  // DOS text mode writes each newline as CR LF

}  // namespace

std::string DecodeLogName(int page) {
  return "qoblog." + std::to_string(page);
}

std::string DecodeLogFailureMessage(int page) {
  return platform::Sjis("ログファイル ") + DecodeLogName(page) +
         platform::Sjis(" を作成できません.");
}

bool DecodeLog::Open(int page) {
  // Bytes still pending belong to the previous log, so they must go out before handle_ changes.
  Close();
  handle_ = dos::Create(DecodeLogName(page));
  return handle_ >= 0;
}

void DecodeLog::WriteEntry(int lineNumber, uint16_t result, int bitNumber, const uint8_t* bytes,
                           size_t count) {
  if (!IsOpen()) return;
  char text[80];
  std::memset(text, '=', 79);
  Put(text, 79);
  Put(kNewline, 2);
  int length = std::snprintf(text, sizeof text, "#Line=%04d Result:%02X (Bit:%d)", lineNumber,
                             static_cast<unsigned>(result), bitNumber);
  Put(text, static_cast<size_t>(length));
  Put(kNewline, 2);
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (size_t i = 0; i < count; ++i) {
    // 0x3A becomes " 3A "; there is no terminator, hence the explicit length.
    const char byte[4] = {' ', kDigits[bytes[i] >> 4], kDigits[bytes[i] & 15], ' '};
    Put(byte, 4);
  }
  Put(kNewline, 2);
}

void DecodeLog::Close() {
  if (!IsOpen()) return;
  Flush();
  dos::Close(handle_);
  handle_ = -1;
}

void DecodeLog::Put(const char* text, size_t length) {
  // With 1000 bytes pending, a 79-byte rule flushes first; one piece must never exceed the
  // 1024-byte buffer.
  if (pendingLength_ + length > sizeof pending_) Flush();
  std::memcpy(pending_ + pendingLength_, text, length);
  pendingLength_ += length;
}

void DecodeLog::Flush() {
  if (pendingLength_ > 0) dos::Write(handle_, pending_, pendingLength_);
  pendingLength_ = 0;
}

}  // namespace qob::t4
