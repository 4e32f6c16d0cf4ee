#pragma once
// What both modes of tvk_search do with their command line: CLI11 takes it
// apart; --help is answered with the help text, everything CLI11 refuses
// or does not know becomes a usage error in this program's words.

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <vector>

namespace tvk {

// What became of a command line.
struct CommandLineResult {
  enum class Kind { Run, Help, Usage };
  Kind kind = Kind::Run;
  std::string text;  // the help text (Help) or the error (Usage)
};

// A CLI11 parser with this program's help layout: the usage line names
// `usage_name`, `description` stands above the options, `footer` below them.
void describe_program(CLI::App& app, const std::string& usage_name, const std::string& description,
                      const std::string& footer);

// Parses `args` (without the program name). `app` must allow extras: the
// words it does not take are handed back in `extras`, in order.
CommandLineResult parse_command_line(CLI::App& app, const std::vector<std::string>& args,
                                     std::vector<std::string>& extras);

// Adds an option taking one value, the last one when repeated.
CLI::Option* add_value(CLI::App& app, const std::string& name, std::optional<std::string>& into,
                       const std::string& description, const std::string& value_name);
// Adds a flag that takes no value ("--all=1" is refused).
CLI::Option* add_switch(CLI::App& app, const std::string& name, bool& into, const std::string& description);

// A whole number from `low` to `high`: decimal, or with `base` 0 also
// hexadecimal with 0x (and octal with a leading 0).
std::optional<unsigned> whole_number(const std::string& text, unsigned low, unsigned high, int base = 10);

}  // namespace tvk
