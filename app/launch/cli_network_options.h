#pragma once
// The shared network options (network_options.h) on CLI11, for tvk_search.

#include <CLI/CLI.hpp>

#include "app/launch/network_options.h"

namespace tvk {

// Adds the shared options to `app`; each one given lands in `given` under
// its name, the last one when repeated.
void add_network_options(CLI::App& app, NetworkOptionTexts& given);

}  // namespace tvk
