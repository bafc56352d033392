// Turns the bytes a terminal sends for one key press into the key codes the
// program reads. Pure: no terminal, no clock, no state between calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/KeyCodes.h"

enum class TDecodeStatus : uint8_t {
  Key,        // one key decoded from the first `Used` bytes
  NeedMore,   // the bytes so far may begin a longer sequence: wait for more
  Swallowed,  // the first `Used` bytes are a sequence of no key we know
};

struct TDecodedKey {
  TDecodeStatus Status = TDecodeStatus::NeedMore;
  std::size_t Used = 0;     // bytes taken from the front of the input
  bool Extended = false;    // true: the key is 0 followed by `Code`
  uint8_t Code = 0;         // the character, or the extended key's code
  bool Unfinished = false;  // Swallowed: the sequence goes on past `Used`
};

/// Decodes the first key of `Bytes[0..Count)`. With `Final` false an
/// incomplete sequence answers NeedMore; with `Final` true (no byte follows
/// in time, or input has ended) a lone Escape is the key 27 and any other
/// incomplete sequence is swallowed. Requires Count > 0.
TDecodedKey DecodeKey(const uint8_t* Bytes, std::size_t Count, bool Final);

/// After a sequence was swallowed `Unfinished`: the length of the rest of it
/// at the front of `Bytes`, up to and including its final byte. Sets
/// `Ended` when that final byte, or a byte that cannot belong to it, is
/// among the bytes.
std::size_t SequenceTailLength(const uint8_t* Bytes, std::size_t Count, bool& Ended);
