// The pattern that create and update scan with: their third argument, or every entry.
#pragma once

#include <string_view>

#include "run/CommandLine.h"

inline std::string_view ChosenPattern() {
  const std::string_view pattern = Argument(3);
  return pattern.empty() ? std::string_view("*.*") : pattern;
}
