// What the fuzz targets share: a check that ends the run on a finding, and
// a console on a pipe that holds the whole input from the start.
#pragma once

#include <cstddef>
#include <cstdint>

/// Reports `What` on standard error and aborts, so that libFuzzer (or the
/// seed replay) records the input as a finding, unless `Holds`.
void Require(bool Holds, const char* What);

/// A console whose input is a pipe that already holds `Bytes` and is then
/// closed, so that reading ends after them; its output goes to /dev/null.
/// `Count` must fit a pipe's buffer (64 KiB).
struct PipeConsole {
  PipeConsole(const uint8_t* Bytes, std::size_t Count);
  ~PipeConsole();
  PipeConsole(const PipeConsole&) = delete;
  PipeConsole& operator=(const PipeConsole&) = delete;

private:
  int Input = -1;
  int Output = -1;
};
