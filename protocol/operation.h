#pragma once
// One device operation as the request engine sees it. An operation owns its
// state, builds its requests and sends them through the engine, which makes
// it the owner of the pending code; the operation says which datagrams
// answer that code (its reply rule), the engine calls its reply step for
// each of them, and its timeout step when the operation timer expires while
// the code is pending.

#include <cstdint>
#include <functional>
#include <utility>

#include "protocol/command_codes.h"
#include "protocol/datagram.h"
#include "protocol/outcome.h"

namespace tvk {

// Which datagrams answer a pending request, and what the engine does
// before the reply step and at an expiry.
struct ReplyRule {
  enum class From : std::uint8_t {
    Nobody,          // nothing answers
    Anyone,          // every checked datagram belongs to the operation (the
                     // search); the reply step gets those with `command`
                     // or `also`
    SelectedDevice,  // the selected device, with `command` or `also`
    AnyDevice,       // any device, with `command`
  };
  From from = From::Nobody;
  Command command = cmd::None;
  Command also = cmd::None;     // a second command that answers too
  bool stops_wait = false;      // the wait for the reply ends before the step
  bool clears_pending = false;  // so does the pending code
  bool expiry_ends = true;      // an expiry closes the socket and ends the code
                                // before the timeout step

  // The usual rules of a request to the selected device: its reply ends the
  // wait and the request, or ends the wait and keeps the code pending (later
  // replies are taken too).
  static constexpr ReplyRule answer_ends(Command command) {
    return {From::SelectedDevice, command, cmd::None, true, true, true};
  }
  static constexpr ReplyRule answer_keeps_code(Command command) {
    return {From::SelectedDevice, command, cmd::None, true, false, true};
  }
};

enum class EepromMode : std::uint8_t { Idle = 0, Saving = 1, Restoring = 2 };

// What a reply step tells the engine. Failed stands for an error raised
// while handling the datagram (a file that cannot be written, say): the
// socket is closed and the rest of the handling, menu refresh included, is
// skipped.
enum class StepOutcome { Done, Failed };

class Operation {
 public:
  using Finished = std::function<void(const Outcome& outcome)>;

  virtual ~Operation() = default;

  // Who hears how each run of this operation ended; set once by its owner.
  // Every start ends with exactly one outcome, also a start that sends
  // nothing (then before the start returns). An operation that another one
  // replaces before its end says nothing more.
  void set_finished_handler(Finished handler) { finished_ = std::move(handler); }

  // Which datagrams answer `pending`, this operation's code, now.
  virtual ReplyRule reply_rule(Command pending) const = 0;

  // A datagram the reply rule matched to this operation's pending code.
  // The engine has already stopped the timer and cleared the code where the
  // rule says so.
  virtual StepOutcome on_reply(const Datagram& reply) = 0;

  // The operation timer expired while this operation's code was pending,
  // after the engine closed the socket where the rule says so.
  virtual void on_timeout() {}

  // True while a firmware transfer is in progress, between its requests too.
  virtual bool transfer_running() const { return false; }

 protected:
  void end_with(const Outcome& outcome) const {
    if (finished_) finished_(outcome);
  }

 private:
  Finished finished_;
};

}  // namespace tvk
