#pragma once
// The search of a batch: the device search of the window, on its own
// engine and without a window, ending with a typed outcome: the devices
// found, or the reason no search could run (the tool's port is taken).

#include <functional>
#include <string>

#include "discovery/device_list.h"
#include "discovery/device_search.h"
#include "discovery/name_query.h"
#include "discovery/search_events.h"
#include "discovery/tvk_udp.h"
#include "protocol/request_engine.h"
#include "protocol/user_report.h"

namespace tvk {

struct SearchOutcome {
  bool searched = false;     // false: no search could run
  std::string socket_error;  // the platform's words, when no search could run
};

class SearchSession final : SearchEvents, UserReport {
 public:
  // With `trace`, every datagram goes into the log as the window traces it.
  SearchSession(DatagramTransport& transport, Scheduler& scheduler, const EngineSettings& settings,
                std::uint32_t search_ms, std::uint32_t follow_up_pause_ms, bool trace = false);
  SearchSession(const SearchSession&) = delete;
  SearchSession& operator=(const SearchSession&) = delete;

  // Searches every device; `on_finished` runs once the search and its name
  // queries are over, or at once when the socket cannot be opened.
  void start();
  std::function<void(const SearchOutcome&)> on_finished;

  const DeviceTable& devices() const { return table_; }
  // What the search told on the way, as the window's log would show it.
  const std::vector<std::string>& log_lines() const { return log_; }
  const DeviceList& list() const { return list_; }

 private:
  // SearchEvents
  void search_started() override {}
  void search_running() override {}
  void device_listed(int) override {}
  void list_changed() override {}
  void search_progress() override {}
  void search_ended(int count) override;
  void search_finished() override;
  void list_full(int) override {}
  void search_failed(const std::string& socket_error) override { outcome_.socket_error = socket_error; }
  // UserReport: kept for the support bundle.
  void log_line(const std::string& line) override { log_.push_back(line); }
  void message_box(BoxIcon, const std::string& caption, const std::string& text) override {
    log_.push_back(caption + ": " + text);
  }

  // Once the last name query is out: ends the search, on a turn of its
  // own, when the engine waits for nothing any more.
  void check_names_answered();
  void report();

  Scheduler& scheduler_;
  RequestEngine engine_;
  DeviceTable table_;
  DeviceList list_;
  NameQuery name_query_;
  DeviceSearch search_;
  SearchOutcome outcome_;
  std::vector<std::string> log_;
  bool awaiting_names_ = false;
  Scheduler::TaskId report_task_ = 0;

 public:
  ~SearchSession() override;
};

}  // namespace tvk
