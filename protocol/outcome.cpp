/*
 * Maps each outcome status to its lower-case name; a value outside the enumeration yields "?".
 */
#include "protocol/outcome.h"

namespace tvk {

const char* outcome_status_name(OutcomeStatus status) {
  switch (status) {
    case OutcomeStatus::Done: return "done";
    case OutcomeStatus::Refused: return "refused";
    case OutcomeStatus::TimedOut: return "timed out";
    case OutcomeStatus::Failed: return "failed";
    case OutcomeStatus::Cancelled: return "cancelled";
  }
  return "?";
}

}  // namespace tvk
