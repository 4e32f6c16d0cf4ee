/*
 * Wraps CLI11 so that both modes of the program share one help layout and one way of reporting bad
 * command lines. describe_program sets the name, description, footer and a formatter that prints
 * the usage line before the description. parse_command_line then runs the parse: a help request
 * becomes help text, any ParseError becomes a short usage message, and on success the words the
 * parser did not take are handed back. add_value and add_switch register options with fixed repeat
 * and override rules, and whole_number checks numeric option text against a range.
 */
#include "app/cli/command_line.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <memory>

namespace tvk {

namespace {

// "--all=1" for a flag: CLI11 names the flag without its dashes.
std::string flag_given_value(const std::string& what, const std::vector<std::string>& args) {
  // The flag's name is whatever stands before the first space in CLI11's message. It is rebuilt as
  // "--name=", and the first argument starting with it is returned whole, e.g. "--all=1". An empty
  // result tells the caller to fall back to other wording.
  const std::string flag = "--" + what.substr(0, what.find(' ')) + "=";
  for (const std::string& arg : args)
    if (arg.starts_with(flag)) return arg;
  return {};
}

// The help as programs write it: the usage line first, then what the
// program does, the options and the footer.
class UsageFirst final : public CLI::Formatter {
 public:
  // The description is left out here because make_usage already prints it under the usage line;
  // otherwise it would appear twice.
  std::string make_description(const CLI::App*) const override { return {}; }
  std::string make_usage(const CLI::App* app, std::string name) const override {
    std::string usage = CLI::Formatter::make_usage(app, std::move(name));
    while (!usage.empty() && usage.back() == '\n') usage.pop_back();
    return usage + "\n" + app->get_description() + "\n";
  }
};

}  // namespace

void describe_program(CLI::App& app, const std::string& usage_name, const std::string& description,
                      const std::string& footer) {
  app.name(usage_name);
  app.description(description);
  app.footer(footer);
  // parse_command_line reads app.remaining() afterwards, and the callers report unknown words
  // themselves, so extras must not make the parse fail.
  app.allow_extras();
  auto formatter = std::make_shared<UsageFirst>();
  formatter->column_width(34);
  app.formatter(formatter);
  app.set_help_flag("-h,--help", "Displays help on commandline options.");
}

CommandLineResult parse_command_line(CLI::App& app, const std::vector<std::string>& args,
                                     std::vector<std::string>& extras) {
  try {
    app.parse(std::vector<std::string>(args.rbegin(), args.rend()));  // CLI11 takes them reversed
  } catch (const CLI::CallForHelp&) {
    return {CommandLineResult::Kind::Help, app.help()};
  } catch (const CLI::ParseError& failure) {
    const std::string what = failure.what();
    // A value given to a flag registered with disable_flag_override fails with a message
    // containing "flag override"; the user's own argument is reported instead of that message.
    if (what.find("flag override") != std::string::npos) {
      const std::string arg = flag_given_value(what, args);
      if (!arg.empty()) return {CommandLineResult::Kind::Usage, "unknown option '" + arg + "'"};
    }
    // Such a message is cut at its first colon, and "needs a value" is appended to the part before
    // it.
    if (what.find("missing") != std::string::npos && what.find(':') != std::string::npos)
      return {CommandLineResult::Kind::Usage, what.substr(0, what.find(':')) + " needs a value"};
    return {CommandLineResult::Kind::Usage, what};
  }
  // This is reached only on success, and the default result is Kind::Run with empty text.
  extras = app.remaining();
  return {};
}

CLI::Option* add_value(CLI::App& app, const std::string& name, std::optional<std::string>& into,
                       const std::string& description, const std::string& value_name) {
  // With TakeLast, "--x a --x b" keeps "b" instead of failing.
  return app.add_option("--" + name, into, description)
      ->type_name("<" + value_name + ">")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

CLI::Option* add_switch(CLI::App& app, const std::string& name, bool& into, const std::string& description) {
  return app.add_flag("--" + name, into, description)->disable_flag_override();
}

std::optional<unsigned> whole_number(const std::string& text, unsigned low, unsigned high, int base) {
  // strtoull would accept leading spaces and a sign such as "-1"; requiring a leading digit keeps
  // those out.
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return std::nullopt;
  char* end = nullptr;
  // errno is cleared so that an ERANGE can only come from this call.
  errno = 0;
  const unsigned long long value = std::strtoull(text.c_str(), &end, base);
  // end must reach the end of the text, so "12x" fails. With base 0, "0x1F" gives 31, while "08"
  // stops at the '8' and fails.
  if (errno != 0 || end != text.c_str() + text.size() || value < low || value > high) return std::nullopt;
  // value is at most high, so it fits in unsigned.
  return static_cast<unsigned>(value);
}

}  // namespace tvk
