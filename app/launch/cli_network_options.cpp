/*
 * Registers each entry of the shared option table with CLI11. Its callback stores only the raw
 * text under the option's name and leaves checking to read_network_options.
 */
#include "app/launch/cli_network_options.h"

namespace tvk {

void add_network_options(CLI::App& app, NetworkOptionTexts& given) {
  for (const NetworkOption& option : kNetworkOptions) {
    const std::string name = option.name;
    app.add_option_function<std::string>(
           "--" + name, [&given, name](const std::string& value) { given[name] = value; }, option.description)
        ->type_name(std::string("<") + option.value_name + ">")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  }
}

}  // namespace tvk
