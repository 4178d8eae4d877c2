// The decode log: a text file "qoblog.N" in the current directory with one
// entry for every line of page N that did not decode cleanly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qob::t4 {

// The name of page `page`'s decode log: "qoblog.<page>", 0-based.
std::string DecodeLogName(int page);
// What the viewer shows when a page's decode log cannot be created, in
// Shift-JIS: "ログファイル qoblog.N を作成できません.".
std::string DecodeLogFailureMessage(int page);

class DecodeLog {
 public:
  DecodeLog() = default;
  ~DecodeLog() { Close(); }
  DecodeLog(const DecodeLog&) = delete;
  DecodeLog& operator=(const DecodeLog&) = delete;

  // Creates or empties "qoblog.<page>"; false (and no log) when it cannot.
  bool Open(int page);
  bool IsOpen() const { return handle_ >= 0; }
  // One entry: a rule of 79 '=', "#Line=%04d Result:%02X (Bit:%d)", and the
  // `count` coded bytes from `bytes` as " %02X " each, every text line ended
  // by CR LF as the log is written in DOS text mode. Nothing is allocated.
  void WriteEntry(int lineNumber, uint16_t result, int bitNumber, const uint8_t* bytes,
                  size_t count);
  void Close();

 private:
  void Put(const char* text, size_t length);
  void Flush();

  int handle_ = -1;
  char pending_[1024];
  size_t pendingLength_ = 0;
};

}  // namespace qob::t4
