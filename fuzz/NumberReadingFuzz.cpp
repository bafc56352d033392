// Fuzz target for the menu's number reading. Whatever the bytes:
// - ParseUnsigned agrees with the reference reading below, written from
//   the menu's rules and not from ParseUnsigned;
// - reading numbers line by line from a pipe, as the menu does (a number,
//   then the rest of its line skipped; after a failure the rest stays),
//   always comes to the end of the input, never reads past it, and gives
//   the numbers and failures the reference gives. Input that is no
//   terminal is read as it comes, so the reference reads bytes as they are.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "console/LineInput.h"

namespace {

// The number's text: an optional "+", an optional radix prefix, then at
// least one digit of that radix; its value must fit 32 bits.
std::optional<uint32_t> ReferenceNumber(std::string_view Text) {
  if (!Text.empty() && Text[0] == '+') Text.remove_prefix(1);
  struct TPrefix {
    std::string_view Text;
    unsigned Radix;
  };
  static constexpr TPrefix Prefixes[] = {{"0x", 16}, {"0X", 16}, {"$", 16}, {"x", 16},
                                         {"X", 16},  {"%", 2},   {"&", 8}};
  unsigned Radix = 10;
  for (const TPrefix& Prefix : Prefixes) {
    if (Text.substr(0, Prefix.Text.size()) == Prefix.Text) {
      Radix = Prefix.Radix;
      Text.remove_prefix(Prefix.Text.size());
      break;
    }
  }
  if (Text.empty()) return std::nullopt;
  static constexpr std::string_view Digits = "0123456789abcdef";
  std::vector<unsigned> Values;
  for (char Character : Text) {
    char Lower = Character >= 'A' && Character <= 'Z' ? static_cast<char>(Character - 'A' + 'a') : Character;
    std::size_t Value = Digits.find(Lower);
    if (Value == std::string_view::npos || Value >= Radix) return std::nullopt;
    Values.push_back(static_cast<unsigned>(Value));
  }
  // Leading zeros aside, a value of 2^32 or more has more digits than
  // 4294967295 has in that radix, or as many and is larger.
  std::size_t First = 0;
  while (First + 1 < Values.size() && Values[First] == 0) ++First;
  const std::size_t MaxDigits = Radix == 2 ? 32 : Radix == 8 ? 11 : Radix == 10 ? 10 : 8;
  if (Values.size() - First > MaxDigits) return std::nullopt;
  uint64_t Number = 0;
  for (std::size_t I = First; I < Values.size(); ++I) Number = Number * Radix + Values[I];
  if (Number > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<uint32_t>(Number);
}

// One reading of the menu: a number, a text that is no number, or the end.
struct TOutcome {
  enum { Number, Invalid, End } What;
  uint32_t Value;
  bool operator==(const TOutcome& Other) const {
    return What == Other.What && (What != Number || Value == Other.Value);
  }
};

// The input as lines: a carriage return ends a line as a line feed does,
// and a line of any length is kept whole.
std::string ReferenceLines(const uint8_t* Data, std::size_t Size) {
  std::string Kept;
  for (std::size_t I = 0; I < Size; ++I) {
    char Character = static_cast<char>(Data[I]);
    Kept += Character == '\r' ? '\n' : Character;
  }
  return Kept;
}

std::vector<TOutcome> ReferenceReadings(const std::string& Text) {
  std::vector<TOutcome> Outcomes;
  std::size_t At = 0;
  auto Blank = [&](std::size_t I) { return static_cast<unsigned char>(Text[I]) <= 32; };
  for (;;) {
    while (At < Text.size() && Blank(At)) ++At;
    if (At == Text.size()) {
      Outcomes.push_back({TOutcome::End, 0});
      return Outcomes;
    }
    std::size_t Start = At;
    while (At < Text.size() && !Blank(At)) ++At;
    std::optional<uint32_t> Number = ReferenceNumber(std::string_view(Text).substr(Start, At - Start));
    if (!Number) {
      Outcomes.push_back({TOutcome::Invalid, 0});
      continue;
    }
    Outcomes.push_back({TOutcome::Number, *Number});
    std::size_t LineEnd = Text.find('\n', At);
    At = LineEnd == std::string::npos ? Text.size() : LineEnd + 1;
  }
}

std::vector<TOutcome> ConsoleReadings(const uint8_t* Data, std::size_t Size) {
  PipeConsole Console(Data, Size);
  std::vector<TOutcome> Outcomes;
  // Every reading but the last takes at least one byte.
  for (std::size_t Reading = 0; Reading <= Size; ++Reading) {
    uint32_t Value = 12345;
    try {
      if (!ReadUnsigned(Value)) {
        Require(Value == 0, "0 at the end of input");
        Outcomes.push_back({TOutcome::End, 0});
        uint32_t Again = 1;
        Require(!ReadUnsigned(Again) && Again == 0, "the end of input stays the end");
        return Outcomes;
      }
      SkipLine();
      Outcomes.push_back({TOutcome::Number, Value});
    } catch (const EInOutError&) {
      Outcomes.push_back({TOutcome::Invalid, 0});
    }
  }
  Require(false, "the reading comes to the end of the input");
  return Outcomes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
  std::string_view Text(reinterpret_cast<const char*>(Data), Size);
  uint32_t Value = 0;
  bool Valid = ParseUnsigned(Text, Value);
  std::optional<uint32_t> Want = ReferenceNumber(Text);
  Require(Valid == Want.has_value(), "ParseUnsigned accepts what the reference accepts");
  Require(!Valid || Value == *Want, "ParseUnsigned gives the reference's value");

  // A pipe holds 64 KiB; the fuzz runs stay far below that.
  if (Size > 16384) return 0;
  std::vector<TOutcome> Read = ConsoleReadings(Data, Size);
  Require(Read == ReferenceReadings(ReferenceLines(Data, Size)), "the readings are the reference's");
  return 0;
}
