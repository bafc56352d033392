// Text read off a test screen.
#pragma once

#include <string>

/// `Text` without its trailing spaces, as a screen row reads to the eye.
inline std::string Trimmed(std::string Text) {
  while (!Text.empty() && Text.back() == ' ') Text.pop_back();
  return Text;
}
