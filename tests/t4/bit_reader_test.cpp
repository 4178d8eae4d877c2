// The bit reader on hand-made streams, in both bit orders: peeks, the EOL
// searches and their window, the run readers and the mode code reader with the
// positions they leave.
#include "t4/bit_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/bit_writer.h"

namespace qob::t4 {
namespace {

using test::BitWriter;

// Writes streams as strings of 0 and 1, lays them out as bytes in a given bit order, and checks
// what the reader returns and where it stops. Stream joins the two halves: it holds the bytes and
// a reader opened on them at a bit address. Nearly all tests loop over both orders with the same
// expectations, since the order may change the bytes but not the decoded bits. The case tables
// hold a result together with the position left behind, counted in bits from the start of the
// stream.
constexpr BitOrder kBothOrders[] = {BitOrder::LsbFirst, BitOrder::MsbFirst};

std::string OrderName(BitOrder order) {
  return order == BitOrder::LsbFirst ? "LsbFirst" : "MsbFirst";
}

// A stream in memory with a reader on it, opened at a bit address.
struct Stream {
  // The bytes are kept beside the reader so that they last as long as it does. The bit order is
  // set before the reader is opened.
  Stream(const BitWriter& writer, BitOrder order, BitAddress start = 0, uint8_t padByte = 0xFF)
      : bytes(writer.Bytes(order, padByte)) {
    reader.SetBitOrder(order);
    reader.Open(bytes.data(), start);
  }
  std::vector<uint8_t> bytes;
  BitReader reader;
};

TEST(BitReader, PeeksTakeTheNextBitsFirstBitLowest) {
  // The spaces are only for legibility. They are stripped into `stream` below so that a
  // character's index there equals its bit address.
  const std::string bits = "1011001011100001 0111101000110110 1100";
  BitWriter writer;
  writer.Put(bits);
  std::string stream;
  for (char c : bits) {
    if (c != ' ') stream += c;
  }
  for (BitOrder order : kBothOrders) {
    // Sixteen offsets start the peek at every bit of two neighbouring bytes. The last bit used is
    // 15 + 15 = 30, within the 36 written.
    for (uint32_t offset = 0; offset < 16; ++offset) {
      Stream s(writer, order, offset);
      uint32_t expected9 = 0, expected16 = 0;
      for (uint32_t i = 0; i < 16; ++i) {
        const uint32_t bit = stream[offset + i] == '1' ? 1 : 0;
        // The first bit of the stream becomes bit 0. At offset 0 the nine bits 101100101 give 1 +
        // 4 + 8 + 64 + 256 = 333, and a peek of three gives 5.
        if (i < 9) expected9 |= bit << i;
        expected16 |= bit << i;
      }
      EXPECT_EQ(s.reader.PeekBits(9), expected9) << OrderName(order) << " offset " << offset;
      EXPECT_EQ(s.reader.PeekBits(3), expected9 & 7) << OrderName(order) << " offset " << offset;
      EXPECT_EQ(s.reader.PeekBits16(), expected16) << OrderName(order) << " offset " << offset;
      // The three peeks must not have consumed anything.
      EXPECT_EQ(s.reader.Position(), offset);
    }
  }
}

TEST(BitReader, WindowStartsAtTheByteRoundedDownTo32) {
  BitWriter writer;
  writer.Repeat("1", 8 * 600);
  // Bit 1297 lies in byte 162, which rounds down to 160, or bit 1280. That leaves a bitOffset of
  // 17, while Position still counts from the start of the stream.
  Stream s(writer, BitOrder::LsbFirst, 5 * 256 + 17);
  EXPECT_EQ(s.reader.bitOffset(), 17u);
  EXPECT_EQ(s.reader.Position(), 5u * 256 + 17);
  s.reader.Advance(300);
  EXPECT_EQ(s.reader.Position(), 5u * 256 + 317);
}

// The `after` field counts only for a success. A failed search must leave the reader at `start`,
// so the failing rows carry 0 there.
struct EolCase {
  const char* name;
  const char* bits;
  BitAddress start;
  bool found;      // by FindNextEol
  uint32_t after;  // position after a successful search
  bool takenHere;  // by TakeEolHere (a success ends at the same place)
};

TEST(BitReader, EolSearches) {
  // An EOL is eleven or more zeros and a one, and a success ends just past the one. In "eol after
  // data" FindNextEol passes 1 + 10 + 1 bits that form no EOL and ends at 12 + 12 = 24, whereas
  // TakeEolHere fails on the leading one bit.
  const EolCase cases[] = {
      {"eol at once", "000000000001 1", 0, true, 12, true},
      {"ten zeros are no eol", "00000000001 1111", 0, false, 0, false},
      {"fill zeros are taken with the eol", "000000000000000001 1", 0, true, 18, true},
      {"eol after data", "1 0000000000 1 000000000001 1", 0, true, 24, false},
      {"eol from a bit offset", "111 000000000001", 3, true, 15, true},
      {"one bit resets the count", "000001000001 11", 0, false, 0, false},
      {"across bytes", "1111111 0000 0000 0000 0001 1", 0, true, 23, false},
      {"eol ending on a byte's last bit", "1111 000000000001", 0, true, 16, false},
  };
  for (const EolCase& c : cases) {
    for (BitOrder order : kBothOrders) {
      BitWriter writer;
      writer.Put(c.bits);
      Stream found(writer, order, c.start);
      EXPECT_EQ(found.reader.FindNextEol(), c.found) << c.name << " " << OrderName(order);
      EXPECT_EQ(found.reader.Position(), c.found ? c.after : c.start) << c.name;
      // A second stream is needed because a successful FindNextEol has already moved the first
      // reader.
      Stream here(writer, order, c.start);
      EXPECT_EQ(here.reader.TakeEolHere(), c.takenHere) << c.name << " " << OrderName(order);
      EXPECT_EQ(here.reader.Position(), c.takenHere ? c.after : c.start) << c.name;
    }
  }
}

TEST(BitReader, EolSearchStopsAtTheWindowEnd) {
  // The window of a line starting at byte 40 begins at byte 32; its last byte
  // is 32 + 8191.
  const uint32_t windowStart = 32;
  // With a window of 8192 bytes this is (32 + 8192) * 8 - 1 = 65791. The loop below puts the EOL's
  // one bit on it, then one bit further, where the search must fail.
  const uint32_t lastBit = (windowStart + kSearchWindowBytes) * 8 - 1;
  for (BitOrder order : kBothOrders) {
    for (uint32_t one : {lastBit, lastBit + 1}) {
      BitWriter writer;
      // The leading ones fill bits 0 to one - 12 and the eleven zeros follow, so the closing one
      // bit lands exactly at address `one`.
      writer.Repeat("1", static_cast<int>(one - 11)).Put("00000000000 1");
      Stream s(writer, order, 40 * 8);
      const bool inside = one == lastBit;
      EXPECT_EQ(s.reader.FindNextEol(), inside) << OrderName(order) << " one bit at " << one;
      EXPECT_EQ(s.reader.Position(), inside ? one + 1 : 40 * 8);
    }
    // Zeros to the window's end and beyond: eleven are counted, but the one bit
    // that would end them lies outside.
    BitWriter zeros;
    // The zeros run from lastBit - 20 to lastBit + 19, so 21 of them lie inside the window and the
    // one bit follows at lastBit + 20.
    zeros.Repeat("1", static_cast<int>(lastBit - 20)).Repeat("0", 40).Put("1");
    Stream s(zeros, order, 40 * 8);
    EXPECT_FALSE(s.reader.FindNextEol());
    // No eleven zeros at all within the window.
    BitWriter ones;
    // Nine zeros and a one, 7000 times, make 70000 bits, more than the window's 65536, so the
    // search meets the window's end and not the end of the data.
    ones.Repeat("0000000001", 7000);
    Stream t(ones, order, 0);
    EXPECT_FALSE(t.reader.FindNextEol());
    EXPECT_EQ(t.reader.Position(), 0u);
  }
}

// Every code word of the lists decodes to its run with the position just past
// it; a make-up code is followed by the terminating code for 0.
TEST(BitReader, EveryRunCodeDecodes) {
  struct Colour {
    bool white;
    const std::array<RunCodeWord, 64>& terminating;
    const std::array<RunCodeWord, 27>& makeup;
    // The colour's code for a run of 0. It closes each make-up code below, since a make-up code
    // alone does not finish a run.
    std::string_view zero;
  };
  const Colour colours[] = {{true, kWhiteTerminatingCodes, kWhiteMakeupCodes, "00110101"},
                            {false, kBlackTerminatingCodes, kBlackMakeupCodes, "0000110111"}};
  for (BitOrder order : kBothOrders) {
    for (const Colour& colour : colours) {
      std::vector<std::pair<uint16_t, std::string>> codes;
      for (const RunCodeWord& code : colour.terminating)
        codes.push_back({code.run, std::string(code.bits)});
      for (const RunCodeWord& code : colour.makeup) {
        codes.push_back({code.run, std::string(code.bits) + std::string(colour.zero)});
      }
      // The extended make-up codes serve both colours, so they are tried with each colour's own
      // terminating code.
      for (const RunCodeWord& code : kExtendedMakeupCodes) {
        codes.push_back({code.run, std::string(code.bits) + std::string(colour.zero)});
      }
      for (const auto& [run, bits] : codes) {
        // Offset 5 starts the code inside a byte, so that it is also read across byte boundaries.
        // The five one bits before it are skipped by the start address.
        for (uint32_t offset : {0u, 5u}) {
          BitWriter writer;
          writer.Repeat("1", static_cast<int>(offset)).Put(bits);
          Stream s(writer, order, offset);
          const RunRead read = colour.white ? s.reader.DecodeWhiteRun() : s.reader.DecodeBlackRun();
          EXPECT_EQ(read.result, kLineComplete) << bits;
          EXPECT_EQ(read.length, run) << bits << " " << OrderName(order);
          EXPECT_EQ(s.reader.Position(), offset + bits.size()) << bits;
        }
      }
    }
  }
}

// A result other than kLineComplete goes with length 0. Its position is the start of the EOL's
// last twelve bits if one was found, otherwise the place where the run began.
struct RunCase {
  const char* name;
  bool white;
  const char* bits;
  DecodeResult result;
  uint16_t length;
  uint32_t position;
};

TEST(BitReader, RunReadersCombineCodesAndResolveEols) {
  // A make-up and a terminating code add up, as in 1600 + 63 = 1663, but of two make-up codes the
  // last counts: 64, 128 and 2 give 130 after 5 + 5 + 4 = 14 bits. An EOL is left unread and fill
  // before it is passed over: thirteen zeros and a one are 14 bits, so the position is 14 - 12 =
  // 2.
  const RunCase cases[] = {
      {"white 1728 and 0", true, "010011011 00110101", kLineComplete, 1728, 17},
      {"white 1600 and 63", true, "010011010 00110100", kLineComplete, 1663, 17},
      {"white 2560 and 0", true, "000000011111 00110101", kLineComplete, 2560, 20},
      {"white 2560 and 63", true, "000000011111 00110100", kLineComplete, 2623, 20},
      {"a second make-up code replaces the first", true, "11011 10010 0111", kLineComplete, 130,
       14},
      {"white eol", true, "000000000001", kEarlyEol, 0, 0},
      {"white fill and eol", true, "0000 000000000001", kEarlyFillEol, 0, 4},
      {"white invalid code", true, "0000000010 1111 000000000001", kSkippedToEol, 0, 14},
      {"white invalid code, eol after fill", true, "0000000010 1111 0000 000000000001",
       kSkippedToEol, 0, 18},
      {"white invalid code without eol", true, "0000000010 1111", kNoEolFound, 0, 0},
      {"white thirteen zeros and a one", true, "0000000000000 1111", kEarlyFillEol, 0, 2},
      {"black 1728 and 0", false, "0000001100101 0000110111", kLineComplete, 1728, 23},
      {"black 2560 and 63", false, "000000011111 000001100111", kLineComplete, 2623, 24},
      {"black eol", false, "0000 0000 0001", kEarlyEol, 0, 0},
      {"black fill and eol", false, "0 000000000001", kEarlyFillEol, 0, 1},
      {"black 00000000 01", false, "0000000001 1 000000000001", kSkippedToEol, 0, 11},
      {"black ten zeros and a one", false, "00000000001 1 000000000001", kSkippedToEol, 0, 12},
      {"black invalid code without eol", false, "000000001 111", kNoEolFound, 0, 0},
  };
  for (const RunCase& c : cases) {
    for (BitOrder order : kBothOrders) {
      BitWriter writer;
      writer.Put(c.bits);
      Stream s(writer, order);
      const RunRead read = c.white ? s.reader.DecodeWhiteRun() : s.reader.DecodeBlackRun();
      EXPECT_EQ(read.result, c.result) << c.name << " " << OrderName(order);
      EXPECT_EQ(read.length, c.length) << c.name;
      EXPECT_EQ(s.reader.Position(), c.position) << c.name << " " << OrderName(order);
    }
  }
}

struct ModeCase {
  const char* bits;
  ModeCode mode;
  DecodeResult result;
  uint32_t position;
};

TEST(BitReader, ModeCodes) {
  // A complete code leaves the position just past its own bits. The failing rows follow the run
  // readers: the extension code, its three bits and two more make 7 + 3 + 2 = 12, where the EOL
  // begins and stays unread. Extension is still reported as the mode then, whereas bits that match
  // no code give Undecided.
  const ModeCase cases[] = {
      {"1", ModeCode::V0, kLineComplete, 1},
      {"011", ModeCode::VR1, kLineComplete, 3},
      {"000011", ModeCode::VR2, kLineComplete, 6},
      {"0000011", ModeCode::VR3, kLineComplete, 7},
      {"010", ModeCode::VL1, kLineComplete, 3},
      {"000010", ModeCode::VL2, kLineComplete, 6},
      {"0000010", ModeCode::VL3, kLineComplete, 7},
      {"001", ModeCode::Horizontal, kLineComplete, 3},
      {"0001", ModeCode::Pass, kLineComplete, 4},
      // The extension code with any three bits: on to the next EOL.
      {"0000001 000 11 000000000001", ModeCode::Extension, kSkippedToEol, 12},
      {"0000001 111 11 000000000001", ModeCode::Extension, kSkippedToEol, 12},
      {"0000001 101", ModeCode::Extension, kNoEolFound, 0},
      {"000000000001", ModeCode::Undecided, kEarlyEol, 0},
      {"0000 000000000001", ModeCode::Undecided, kEarlyFillEol, 4},
      {"000000001 1 000000000001", ModeCode::Undecided, kSkippedToEol, 10},
      {"0000000001 1", ModeCode::Undecided, kNoEolFound, 0},
  };
  for (const ModeCase& c : cases) {
    for (BitOrder order : kBothOrders) {
      BitWriter writer;
      writer.Put(c.bits);
      Stream s(writer, order);
      const ModeRead read = s.reader.ReadModeCode();
      EXPECT_EQ(read.result, c.result) << c.bits << " " << OrderName(order);
      EXPECT_EQ(read.mode, c.mode) << c.bits;
      EXPECT_EQ(s.reader.Position(), c.position) << c.bits << " " << OrderName(order);
    }
  }
}

// Codes read past the window's end would run beyond the readable slack; the
// reader gives such a line up as having found no EOL.
TEST(BitReader, CodesBeyondTheWindowEndStop) {
  BitWriter writer;
  // This makes 100000 bits, well past the window, so it is the window's end that stops the reader
  // and not a lack of data.
  writer.Repeat("11011", 20000);  // white make-up 64 over and over, no terminating code
  for (BitOrder order : kBothOrders) {
    Stream s(writer, order, 0, 0xFF);
    EXPECT_EQ(s.reader.DecodeWhiteRun().result, kNoEolFound);
    // The reader may pass the window's end by part of a code, but by fewer than 16 bits. These two
    // bounds pin down how far it can overrun.
    EXPECT_GE(s.reader.bitOffset(), kSearchWindowBits);
    EXPECT_LT(s.reader.bitOffset(), kSearchWindowBits + 16);
  }
}

}  // namespace
}  // namespace qob::t4
