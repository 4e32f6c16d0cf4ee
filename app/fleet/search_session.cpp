/*
 * Runs a device search without a window, on a request engine of its own, and turns its end into
 * one on_finished call. search_finished() marks that name answers are awaited;
 * check_names_answered(), called after every datagram and expiry, waits until the search and the
 * engine are both idle. It then schedules report(), which abandons the engine and hands on the
 * outcome. Log lines come from the trace hook and from the event and report overrides.
 */
#include "app/fleet/search_session.h"

#include "app/shell/net_trace.h"

namespace tvk {

// Members are built in declaration order, so engine_, table_ and list_ exist before name_query_,
// which search_ in turn takes; reordering the fields in the header would hand them unbuilt
// objects.
SearchSession::SearchSession(DatagramTransport& transport, Scheduler& scheduler,
                             const EngineSettings& settings, std::uint32_t search_ms,
                             std::uint32_t follow_up_pause_ms, bool trace)
    : scheduler_(scheduler),
      engine_(transport, scheduler),
      name_query_(engine_, table_, list_, *this, *this),
      search_(engine_, table_, list_, *this, name_query_) {
  engine_.configure(settings);
  engine_.register_operation(search_);
  engine_.register_operation(name_query_);
  RequestEngine::Hooks hooks;
  hooks.device_name = [this](const Datagram& d) { return search_.on_device_name(d); };
  hooks.search_progress = [this] { search_.on_progress_tick(); };
  hooks.after_datagram = [this] { check_names_answered(); };
  hooks.after_expiry = [this] { check_names_answered(); };
  hooks.trace = [this](const char* direction, const std::uint8_t* buffer, int capacity, int length) {
    log_.push_back(trace_line(direction, scheduler_.tick_ms(), buffer, capacity, length, engine_.pending_op()));
  };
  engine_.set_tracing(trace);
  engine_.set_hooks(std::move(hooks));
  search_.search_idle_ms = search_ms;
  search_.follow_up_pause_ms = follow_up_pause_ms;
}

// Cancels a pending report so it cannot run on a destroyed session.
SearchSession::~SearchSession() { scheduler_.cancel(report_task_); }

void SearchSession::start() {
  // Reset so the same session can search again.
  outcome_ = {};
  awaiting_names_ = false;
  search_.bootloader_only = false;
  search_.start_search();
}

void SearchSession::search_ended(int count) {
  log_.push_back(count == 0 ? std::string("No devices found") : std::to_string(count) + " devices found");
}

void SearchSession::search_finished() {
  // The last name query has gone out; its answer may still come. A search
  // whose socket could not be opened ends here at once.
  outcome_.searched = outcome_.socket_error.empty();
  awaiting_names_ = true;
  check_names_answered();
}

void SearchSession::check_names_answered() {
  // awaiting_names_ makes calls before search_finished() do nothing, and a nonzero report_task_
  // keeps a second report from being scheduled while one is pending.
  if (!awaiting_names_ || search_.running() || engine_.busy() || report_task_ != 0) return;
  awaiting_names_ = false;
  // Reported outside the handler of the datagram or expiry that ended it.
  report_task_ = scheduler_.call_after(0, [this] {
    report_task_ = 0;
    report();
  });
}

void SearchSession::report() {
  // Drops whatever the engine still holds before the outcome is handed on.
  engine_.abandon();
  if (on_finished) on_finished(outcome_);
}

}  // namespace tvk
