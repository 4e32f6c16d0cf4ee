#pragma once
// One device operation as the request engine sees it. An operation owns its
// state, builds its requests and sends them through the engine, which makes
// it the owner of the pending code; the engine calls its reply step for a
// datagram that the dispatch rules match to that code, and its timeout step
// when the operation timer expires while the code is pending.

#include <cstdint>
#include <functional>
#include <utility>

#include "protocol/datagram.h"
#include "protocol/outcome.h"

namespace tvk {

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

  // A datagram the dispatch rules matched to this operation's pending code.
  // The engine has already stopped the timer and cleared the code where the
  // rules say so.
  virtual StepOutcome on_reply(const Datagram& reply) = 0;

  // The operation timer expired while this operation's code was pending,
  // after the engine closed the socket where the rules say so.
  virtual void on_timeout() {}

  // The EEPROM transfer state that decides whether EEPROM read and write
  // replies are taken; only the EEPROM operations and the name query set it.
  virtual EepromMode eeprom_mode() const { return EepromMode::Idle; }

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
