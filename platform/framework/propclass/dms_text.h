// Degrees, minutes and seconds of arc: splitting an angle into its parts
// and reading the parts back from text. The property classes and the
// module's angle texts share these.
#pragma once

#include <cstddef>
#include <string_view>

struct DmsParts {
  bool negative = false;
  int degrees = 0;
  int minutes = 0;
  double seconds = 0;
};

// Splits an angle given in seconds of arc, its seconds rounded to
// `decimals` places, carrying a full 60 seconds into the minutes and a full
// 60 minutes into the degrees.
DmsParts SplitSeconds(double seconds_of_arc, int decimals);

// Reads degrees, then up to two-digit minutes and seconds and a fraction of
// a second, between any characters that are neither letters nor digits;
// text before the first digit or '-' is skipped and a letter ends the
// angle. Fails when there is no number or minutes or seconds exceed 59.
// `end`, when given, is where reading stopped.
bool ParseDmsText(std::string_view text, double& degrees, size_t* end = nullptr);
