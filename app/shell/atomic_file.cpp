/*
 * Turns the platform's whole-file replacement into the single text callers check: empty on
 * success, otherwise "Cannot <step> file <path>: <system text>".
 */
#include "app/shell/atomic_file.h"

#include "platform/files.h"

namespace tvk {
namespace {

const char* step_word(platform::FileError::Step step) {
  switch (step) {
    case platform::FileError::Step::write:
      return "write";
    case platform::FileError::Step::open:
      return "open";
    case platform::FileError::Step::read:
      return "read";
    case platform::FileError::Step::create:
    case platform::FileError::Step::none:
      break;
  }
  // Steps create and none both end here, so an error whose step is unset still reads "Cannot
  // create file".
  return "create";
}

}  // namespace

std::string write_file_atomically(const std::string& path, std::string_view bytes) {
  const platform::FileError error = platform::replace_file(path, bytes);
  if (!error) return {};
  return std::string("Cannot ") + step_word(error.step) + " file " + path + ": " + error.text;
}

}  // namespace tvk
