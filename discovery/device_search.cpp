#include "discovery/device_search.h"

#include <algorithm>
#include <array>

#include "protocol/product_family.h"

namespace tvk {

DeviceSearch::DeviceSearch(RequestEngine& engine, DeviceTable& table, DeviceList& list,
                           SearchEvents& events, NameQuery& name_query, SearchRules rules)
    : engine_(engine),
      table_(table),
      list_(list),
      events_(events),
      name_query_(name_query),
      rules_(std::move(rules)),
      name_request_(engine) {}

DeviceSearch::~DeviceSearch() { cancel_scheduled(); }

void DeviceSearch::cancel_scheduled() {
  for (auto id : scheduled_) engine_.scheduler().cancel(id);
  scheduled_.clear();
  name_query_queue_.clear();
  name_wait_ = 0;
}

void DeviceSearch::start_search() {
  cancel_scheduled();
  const std::uint64_t generation = ++generation_;
  reported_full_ = false;
  running_ = true;

  list_.items.clear();
  list_.warnings.clear();
  list_.item_index = -1;
  list_.enabled = false;
  table_.device_count = 0;
  events_.search_started();

  if (!engine_.open_socket(Destination{true, {}})) {
    // Without a socket there is no search end to give the commands back,
    // so the search ends at once and the user can try again.
    events_.search_failed(engine_.last_socket_error());
    finish();
    return;
  }
  events_.search_running();
  engine_.begin(*this, cmd::Search);
  engine_.timer2().start();
  engine_.wait(search_idle_ms);

  if (rules_.request_spacing_ms == 0) {
    for (std::uint8_t version : rules_.versions) send_search_request(version, generation);
    return;
  }
  // With a spacing of 10 ms the requests for versions 2, 3 and 4 leave
  // about 20, 30 and 40 ms after the start; replies are handled in between.
  for (std::uint8_t version : rules_.versions) {
    scheduled_.push_back(engine_.scheduler().call_after(
        rules_.request_spacing_ms * version,
        [this, version, generation] { send_search_request(version, generation); }));
  }
}

void DeviceSearch::send_search_request(std::uint8_t version, std::uint64_t generation) {
  // A search that has already ended (a very short search time) or been
  // replaced sends nothing more.
  if (generation != generation_ || engine_.pending_op() != cmd::Search ||
      engine_.current_operation() != this || !engine_.socket_open())
    return;
  std::array<std::uint8_t, kSendBufferSize> buffer{};
  const auto request = build_search_request(version);
  std::copy(request.begin(), request.end(), buffer.begin());
  engine_.transmit(buffer, static_cast<int>(request.size()));
}

StepOutcome DeviceSearch::on_reply(const Datagram& reply) {
  if (reply.command() == cmd::DeviceName) {
    if (on_device_name(reply)) events_.list_changed();
    return StepOutcome::Done;
  }
  switch (rules_.records->decode(table_, reply, bootloader_only)) {
    case DecodeResult::Added: {
      const int index = table_.device_count - 1;
      table_.records[static_cast<std::size_t>(index)].arrival_interface =
          engine_.arrival().interface_name;
      list_.items.push_back(rules_.records->list_text(table_.records[static_cast<std::size_t>(index)]));
      if (index == 0) list_.item_index = 0;
      events_.device_listed(index);
      break;
    }
    case DecodeResult::TableFull:
      if (!reported_full_) events_.list_full(kMaxListedDevices);
      reported_full_ = true;
      break;
    case DecodeResult::SameMac:
      events_.list_changed();
      break;
    case DecodeResult::Duplicate:
    case DecodeResult::NotBootLoader:
      break;
  }
  return StepOutcome::Done;
}

void DeviceSearch::on_timeout() {
  if (list_.items.empty()) {
    events_.search_ended(0);
    finish();
    return;
  }
  list_.enabled = true;
  events_.search_ended(list_.count());

  const bool by_request = rules_.names == SearchRules::Names::ProductOneNameRequest;
  for (int i = 0; i < list_.count(); ++i) {
    const std::uint16_t product = table_.records[static_cast<std::size_t>(i)].product_id;
    if (by_request ? product == 1 : is_coldfire(product)) name_query_queue_.push_back(i);
  }
  if (by_request)
    send_next_name_request(generation_);
  else
    send_next_name_query(generation_);
}

// One name request at a time: the next goes out when the name has arrived,
// or when the wait for it is over, so a device that never answers cannot
// keep the search from finishing.
void DeviceSearch::send_next_name_request(std::uint64_t generation) {
  if (generation != generation_) return;
  if (name_query_queue_.empty()) {
    finish();
    return;
  }
  const int index = name_query_queue_.front();
  name_query_queue_.erase(name_query_queue_.begin());
  if (!name_request_.send(table_.records[static_cast<std::size_t>(index)])) {
    name_query_queue_.clear();
    finish();
    return;
  }
  name_wait_ = engine_.scheduler().call_after(rules_.name_wait_ms, [this, generation] {
    name_wait_ = 0;
    send_next_name_request(generation);
  });
  scheduled_.push_back(name_wait_);
}

bool DeviceSearch::on_device_name(const Datagram& datagram) {
  const bool named = take_device_name(table_, list_, datagram, *rules_.records);
  if (named && name_wait_ != 0) {
    // The name this request waited for is here: ask the next device.
    engine_.scheduler().cancel(name_wait_);
    name_wait_ = 0;
    send_next_name_request(generation_);
  }
  return named;
}

void DeviceSearch::send_next_name_query(std::uint64_t generation) {
  if (generation != generation_) return;
  if (name_query_queue_.empty()) {
    finish();
    return;
  }
  scheduled_.push_back(engine_.scheduler().call_after(follow_up_pause_ms, [this, generation] {
    if (generation != generation_ || name_query_queue_.empty()) return;
    const int index = name_query_queue_.front();
    name_query_queue_.erase(name_query_queue_.begin());
    // Without a socket the other queries would fail the same way: one
    // message is enough.
    if (!name_query_.send(index)) name_query_queue_.clear();
    send_next_name_query(generation);
  }));
}

bool take_device_name(DeviceTable& table, DeviceList& list, const Datagram& datagram,
                      const RecordRules& rules) {
  bool handled = false;
  for (std::size_t i = 0; i < list.items.size() && i < table.records.size(); ++i) {
    TTVKDevice& r = table.records[i];
    if (r.product_id != 1 || !std::equal(r.mac.begin(), r.mac.end(), datagram.mac())) continue;
    r.device_name = name_from_datagram(datagram);
    list.items[i] = rules.list_text(r);
    handled = true;
  }
  return handled;
}

void DeviceSearch::finish() {
  if (!running_) return;
  running_ = false;
  events_.search_finished();
}

}  // namespace tvk
