#pragma once
// tvk_search without a command word: searches the network segment for
// devices and prints what it found, with the same core as the window.

#include <string>
#include <vector>

namespace tvk {

// Runs the search of `args` (without the program name) and returns the
// exit code.
int run_search(const std::vector<std::string>& args);

}  // namespace tvk
