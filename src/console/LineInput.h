// Text input from the console's keyboard, a line at a time: echoed and
// editable on a terminal, taken as it comes from a pipe or a file. A line
// of any length is read whole; its memory goes back once it has been read.
// While the reading waits, a continue or a size change shows the window
// again, with what has been typed so far.
#pragma once

#include <cstdint>
#include <string_view>

#include "Errors.h"  // EInOutError

/// Converts a number's text: decimal digits with an optional leading "+",
/// or after "$", "x", "X", "0x", "0X" hexadecimal, after "%" binary, after
/// "&" octal; leading zeros are allowed. Returns false for any other text
/// and for values above 4 294 967 295. ReadUnsigned converts a text by the
/// same rules as it reads it; this is the seam through which the tests and
/// the fuzz target check those rules without a console.
bool ParseUnsigned(std::string_view Text, uint32_t& Value);

/// Reads one unsigned number: skips characters of code 32 or less, taking
/// further lines as needed, then takes the text up to the next such
/// character. Returns false, with Value 0, when the input ends before any
/// text; raises EInOutError (TInOutFailure::InvalidNumber) when the text is
/// no number, and EInOutError of another failure when the input cannot be
/// read or the echo cannot be written; std::bad_alloc when a line typed on a
/// terminal is too long for the memory. What follows the text stays in the
/// input.
bool ReadUnsigned(uint32_t& Value);

/// Drops what is held of the line being read on a terminal, and gives its
/// memory back: after a failure of the reading, the next one starts on a
/// new line.
void DropHeldLine();

/// Skips what is left of the current line, its end included.
void SkipLine();
