#pragma once
// The device search: one broadcast request per protocol version, replies
// collected for the search time, then the end of the search with the
// selection and the name queries to ColdFire devices. Pauses are scheduled,
// never waited out.

#include <cstdint>
#include <vector>

#include "discovery/device_list.h"
#include "discovery/device_name_request.h"
#include "discovery/name_query.h"
#include "discovery/record_rules.h"
#include "discovery/search_events.h"
#include "discovery/tvk_udp.h"
#include "protocol/operation.h"
#include "protocol/request_engine.h"

namespace tvk {

// The device-name step: a device-name datagram (command 8) names every
// listed product-1 device with its MAC. True when it named one.
bool take_device_name(DeviceTable& table, DeviceList& list, const Datagram& datagram,
                      const RecordRules& rules = current_record_rules());

// How a program searches.
struct SearchRules {
  std::vector<std::uint8_t> versions{2, 3, 4};  // one request each, in this order
  std::uint32_t request_spacing_ms = 10;        // 0: all at once when the search starts
  const RecordRules* records = &current_record_rules();
  // The names asked for at the end of a search: EEPROM name queries to
  // ColdFire devices, or name requests to product-1 devices, one after the
  // other, each waiting for its name at most name_wait_ms.
  enum class Names { ColdFireEepromName, ProductOneNameRequest } names = Names::ColdFireEepromName;
  std::uint32_t name_wait_ms = 1000;
  // A device-name datagram is taken during the search time too (else the
  // search swallows it with every other datagram).
  bool names_during_search = false;
};

class DeviceSearch final : public Operation {
 public:
  DeviceSearch(RequestEngine& engine, DeviceTable& table, DeviceList& list, SearchEvents& events,
               NameQuery& name_query, SearchRules rules = {});
  ~DeviceSearch() override;
  DeviceSearch(const DeviceSearch&) = delete;
  DeviceSearch& operator=(const DeviceSearch&) = delete;

  std::uint32_t search_idle_ms = 1000;
  std::uint32_t follow_up_pause_ms = 5;
  bool bootloader_only = false;

  void start_search();

  // Engine steps: a search reply (and a device-name datagram where the
  // rules take one then), and the end of the search time. Every checked
  // datagram belongs to the search while it collects replies.
  ReplyRule reply_rule(Command) const override {
    return {ReplyRule::From::Anyone, cmd::Search,
            rules_.names_during_search ? cmd::DeviceName : cmd::None, false, false, true};
  }
  StepOutcome on_reply(const Datagram& reply) override;
  void on_timeout() override;
  void on_progress_tick() { events_.search_progress(); }

  // The device-name step (command 8 from any device, at any time; during
  // the search time only with names_during_search). True when it named a
  // listed device.
  bool on_device_name(const Datagram& datagram);

  // True from the start of a search until its last name query is sent.
  bool running() const { return running_; }
  const SearchRules& rules() const { return rules_; }

 private:
  void cancel_scheduled();
  void send_search_request(std::uint8_t version, std::uint64_t generation);
  void send_next_name_query(std::uint64_t generation);
  void send_next_name_request(std::uint64_t generation);
  void finish();

  RequestEngine& engine_;
  DeviceTable& table_;
  DeviceList& list_;
  SearchEvents& events_;
  NameQuery& name_query_;
  SearchRules rules_;
  DeviceNameRequest name_request_;
  Scheduler::TaskId name_wait_ = 0;

  std::uint64_t generation_ = 0;  // one per search; late tasks of an old search do nothing
  std::vector<Scheduler::TaskId> scheduled_;
  std::vector<int> name_query_queue_;
  bool reported_full_ = false;
  bool running_ = false;
};

}  // namespace tvk
