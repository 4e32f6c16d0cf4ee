#pragma once
// The device search: three broadcast requests, replies collected for the
// search time, the count, the selection, and the name queries to ColdFire
// devices that end a search. Pauses are scheduled, never waited out.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/model/control_board.h"
#include "app/model/log_pane.h"
#include "discovery/device_selection.h"
#include "discovery/tvk_udp.h"
#include "protocol/request_engine.h"

namespace tvk {

struct SearchTexts {
  std::string host_description;  // "Host OS: ..."
  std::string revision_text;     // "1.44"
};

class DeviceSearch {
 public:
  DeviceSearch(RequestEngine& engine, DeviceTable& table, ControlBoard& board, LogPane& log,
               DeviceSelection& selection);
  ~DeviceSearch();
  DeviceSearch(const DeviceSearch&) = delete;
  DeviceSearch& operator=(const DeviceSearch&) = delete;

  std::uint32_t search_idle_ms = 1000;
  std::uint32_t follow_up_pause_ms = 5;
  SearchTexts texts;
  bool bootloader_only = false;

  void all_devices();         // "&All Devices"
  void bootloader_devices();  // "&BootLoader-Mode Devices only"
  void start_search();

  // Engine steps.
  StepOutcome on_search_reply(const Datagram& reply);
  void on_search_end();
  StepOutcome on_name_reply(const Datagram& reply);
  bool on_device_name(const Datagram& datagram);
  void on_progress_tick();

  // The name query (an EEPROM read of 32 bytes from address 40) to one
  // device; false when the socket could not be opened.
  bool get_yoq_infos(int index);

  bool name_queries_running() const { return !name_query_queue_.empty(); }

 private:
  void cancel_scheduled();
  void send_search_request(std::uint8_t version, std::uint64_t generation);
  void send_next_name_query(std::uint64_t generation);
  void list_device(int index);

  RequestEngine& engine_;
  DeviceTable& table_;
  ControlBoard& board_;
  LogPane& log_;
  DeviceSelection& selection_;

  std::uint64_t generation_ = 0;  // one per search; late tasks of an old search do nothing
  std::vector<Scheduler::TaskId> scheduled_;
  std::vector<int> name_query_queue_;
  bool reported_full_ = false;
};

}  // namespace tvk
