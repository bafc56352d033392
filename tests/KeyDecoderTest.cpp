#include <gtest/gtest.h>

#include <string>

#include "console/KeyDecoder.h"

namespace {

// Decodes a whole byte string the way the console does once no more bytes
// will come, giving the characters ReadKey would return, 0-pairs included.
std::string DecodeAll(const std::string& Bytes) {
  std::string Keys;
  size_t Start = 0;
  while (Start < Bytes.size()) {
    auto Data = reinterpret_cast<const uint8_t*>(Bytes.data()) + Start;
    TDecodedKey Key = DecodeKey(Data, Bytes.size() - Start, true);
    EXPECT_NE(Key.Status, TDecodeStatus::NeedMore);
    EXPECT_GT(Key.Used, 0u);
    if (Key.Status == TDecodeStatus::Key) {
      if (Key.Extended) Keys += '\0';
      Keys += static_cast<char>(Key.Code);
    }
    Start += Key.Used;
    if (Key.Unfinished) {
      bool Ended = false;
      Start += SequenceTailLength(reinterpret_cast<const uint8_t*>(Bytes.data()) + Start,
                                  Bytes.size() - Start, Ended);
    }
  }
  return Keys;
}

std::string Ext(uint8_t Code) { return std::string(1, '\0') + static_cast<char>(Code); }

struct Case {
  const char* Name;
  std::string Bytes;
  std::string Keys;
};

}  // namespace

TEST(KeyDecoder, SequencesOfRealTerminals) {
  const Case Cases[] = {
      {"normal cursor keys", "\x1b[A\x1b[B\x1b[C\x1b[D",
       Ext(KeyUp) + Ext(KeyDown) + Ext(KeyRight) + Ext(KeyLeft)},
      {"application cursor keys", "\x1bOA\x1bOB\x1bOC\x1bOD",
       Ext(KeyUp) + Ext(KeyDown) + Ext(KeyRight) + Ext(KeyLeft)},
      {"F1 F2 as SS3", "\x1bOP\x1bOQ", Ext(KeyF1) + Ext(KeyF2)},
      {"F1 F2 as ESC [ n ~", "\x1b[11~\x1b[12~", Ext(KeyF1) + Ext(KeyF2)},
      {"Linux console F1 F2 F5", "\x1b[[A\x1b[[B\x1b[[E", Ext(KeyF1) + Ext(KeyF2) + Ext(KeyF5)},
      {"modified cursor and F keys", "\x1b[1;5A\x1b[1;2P\x1b[12;5~", Ext(KeyUp) + Ext(KeyF1) + Ext(KeyF2)},
      {"editing keys", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~\x1b[H\x1b[F\x1b[1~\x1b[4~",
       Ext(KeyInsert) + Ext(KeyDelete) + Ext(KeyPageUp) + Ext(KeyPageDown) + Ext(KeyHome) + Ext(KeyEnd) +
           Ext(KeyHome) + Ext(KeyEnd)},
      {"F12 and F10", "\x1b[24~\x1b[21~", Ext(KeyF12) + Ext(KeyF10)},
      // xterm's function-key mode 1051 (xterm -sf, or CSI ? 1051 h): F1 to
      // F10 are 224 to 233, F11 and F12 192 and 193, a modifier comes as a
      // second number; the editing keys have numbers of their own there.
      {"function keys of mode 1051", "\x1b[224z\x1b[225z\x1b[233z\x1b[192z\x1b[193z\x1b[225;5z",
       Ext(KeyF1) + Ext(KeyF2) + Ext(KeyF10) + Ext(KeyF11) + Ext(KeyF12) + Ext(KeyF2)},
      {"editing keys of mode 1051", "\x1b[2z\x1b[3z\x1b[214z\x1b[220z\x1b[216z\x1b[222z",
       Ext(KeyInsert) + Ext(KeyDelete) + Ext(KeyHome) + Ext(KeyEnd) + Ext(KeyPageUp) + Ext(KeyPageDown)},
      // Numbers of the mode that name no key of the program (Begin 218,
      // F13 194), and those of "ESC [ n ~" keys, which have their own there.
      {"numbers of mode 1051 of no key", "\x1b[218z\x1b[194z\x1b[11z\x1b[1z\x1b[234z\x1b[223zq", "q"},
      {"z after SS3 names no key", "\x1bO224z\x1bOzr", "r"},
      // The numbers of a bracketed paste and others of three or four digits
      // name no key; their leading digits must not be read as F9 or F2.
      {"numbers of three and more digits", "\x1b[200~x\x1b[201~\x1b[124~\x1b[2000~\x1b[1011~y", "xy"},
      // 4294967307 is 11 past 2^32: a number that wrapped would be F1.
      {"a number past what 32 bits hold", "\x1b[4294967307~\x1b[4294967296011~z", "z"},
      {"plain characters", "a1 \r\x7f\x03", "a1 \r\x7f\x03"},
      {"NUL is a key with a code", std::string("\0", 1) + "x", Ext(KeyCtrlSpace) + "x"},
      {"lone Escape at the end", "\x1b", "\x1b"},
      {"Escape then a character", "\x1bx", "\x1bx"},
      {"two Escapes", "\x1b\x1b[A", "\x1b" + Ext(KeyUp)},
      {"unknown final swallowed whole", "\x1b[99~q\x1b[5z", "q"},
      {"unknown SS3 swallowed", "\x1bOz!", "!"},
      {"mouse-like report swallowed", "\x1b[<0;10;5M", ""},
      {"intermediate byte makes it unknown", "\x1b[1 q", ""},
      {"a control byte breaks a sequence and stays a key", "\x1b[1\r", "\r"},
      {"Linux console unknown letter", "\x1b[[Z", ""},
      {"an over-long sequence is given up", "\x1b[" + std::string(40, '1') + "~", ""},
      // The byte that ends its rest without belonging to it (a control
      // byte, a character) is the next key: here the menu's Enter.
      {"a byte that breaks an over-long sequence stays a key", "1\x1b[" + std::string(40, '1') + "\r", "1\r"},
      {"32 bytes are held whole, 33 are too many",
       "\x1b[" + std::string(29, '1') + "A" + "\x1b[" + std::string(30, '1') + "A", Ext(KeyUp)},
      {"a mouse click's reports, whatever their three bytes", std::string("\x1b[M $3\x1b[M#\x7f\x1bx"), "x"},
      {"incomplete sequence at the end is dropped", "ab\x1b[1;", "ab"},
  };
  for (const Case& C : Cases) EXPECT_EQ(DecodeAll(C.Bytes), C.Keys) << C.Name;
}

TEST(KeyDecoder, IncompleteSequencesAskForMore) {
  const char* Prefixes[] = {"\x1b",   "\x1b[",   "\x1bO",  "\x1b[1",  "\x1b[1;",
                            "\x1b[[", "\x1b[12", "\x1b[M", "\x1b[M $"};
  for (const char* Prefix : Prefixes) {
    std::string Bytes = Prefix;
    TDecodedKey Key = DecodeKey(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size(), false);
    EXPECT_EQ(Key.Status, TDecodeStatus::NeedMore) << Bytes.substr(1);
  }
  std::string Lone = "\x1b";
  TDecodedKey Key = DecodeKey(reinterpret_cast<const uint8_t*>(Lone.data()), 1, true);
  EXPECT_EQ(Key.Status, TDecodeStatus::Key);
  EXPECT_EQ(Key.Code, 27);
  EXPECT_FALSE(Key.Extended);
}
