#pragma once
// How an operation ended. Every device operation ends with exactly one
// outcome, delivered through its finished event; the window shows it as a
// log line or a box, the command line as a row of its report. Nobody tells
// success from failure by reading the text.

#include <cstdint>
#include <optional>
#include <string>

namespace tvk {

enum class OutcomeStatus : std::uint8_t {
  Done,       // the device did what was asked
  Refused,    // the device, or the tool's own checks, said no; nothing or nothing harmful was done
  TimedOut,   // the device did not answer in time
  Failed,     // something went wrong on the way (a socket, a file, an error halfway)
  Cancelled,  // the user or another operation stopped it
};

// "done", "refused", "timed out", "failed", "cancelled".
const char* outcome_status_name(OutcomeStatus status);

struct Outcome {
  OutcomeStatus status = OutcomeStatus::Done;
  std::string text;  // what the user is told, in the tool's own words
  std::string file;  // the file written, where there is one
  // A value the operation read: the IO port's value, a ping's round trip in
  // milliseconds.
  std::optional<std::uint32_t> value;

  bool ok() const { return status == OutcomeStatus::Done; }

  static Outcome done(std::string text = {}) { return {OutcomeStatus::Done, std::move(text), {}, {}}; }
  static Outcome refused(std::string text) { return {OutcomeStatus::Refused, std::move(text), {}, {}}; }
  static Outcome timed_out(std::string text) { return {OutcomeStatus::TimedOut, std::move(text), {}, {}}; }
  static Outcome failed(std::string text) { return {OutcomeStatus::Failed, std::move(text), {}, {}}; }
  static Outcome cancelled(std::string text) { return {OutcomeStatus::Cancelled, std::move(text), {}, {}}; }
};

}  // namespace tvk
