#include "discovery/device_search.h"

#include <array>

#include "app/model/command_availability.h"
#include "protocol/product_family.h"

namespace tvk {

DeviceSearch::DeviceSearch(RequestEngine& engine, DeviceTable& table, ControlBoard& board,
                           LogPane& log, DeviceSelection& selection)
    : engine_(engine), table_(table), board_(board), log_(log), selection_(selection) {}

DeviceSearch::~DeviceSearch() { cancel_scheduled(); }

void DeviceSearch::cancel_scheduled() {
  for (auto id : scheduled_) engine_.scheduler().cancel(id);
  scheduled_.clear();
  name_query_queue_.clear();
}

void DeviceSearch::all_devices() {
  bootloader_only = false;
  enable_search_commands(board_, false);
  start_search();
}

void DeviceSearch::bootloader_devices() {
  enable_search_commands(board_, false);
  bootloader_only = true;
  start_search();
}

void DeviceSearch::start_search() {
  cancel_scheduled();
  const std::uint64_t generation = ++generation_;
  reported_full_ = false;

  board_.list.items.clear();
  board_.list.item_index = -1;
  board_.list.enabled = false;

  log_.clear();
  log_.append(texts.host_description);
  log_.append("TVK_Conf.exe v" + texts.revision_text + "\r\nsearching devices, please wait...");

  disable_for_search(board_);
  for (const char* edit : {"Edit2", "Edit3", "Edit4", "Edit5"}) board_[edit].text.clear();
  table_.device_count = 0;
  board_.touch();

  if (!engine_.open_socket(Destination{true, {}})) {
    // Without a socket there is no search end to give the commands back,
    // so they come back at once and the user can try again.
    enable_search_commands(board_, true);
    return;
  }
  board_.caption = "Searching ";
  board_.touch();
  engine_.pending_op = cmd::Search;
  engine_.timer2().start();
  engine_.timer1().arm(search_idle_ms);

  // The requests for versions 2, 3 and 4 leave about 20, 30 and 40 ms after
  // the start; replies are handled in between.
  for (std::uint8_t version = 2; version <= 4; ++version) {
    scheduled_.push_back(engine_.scheduler().call_after(
        10u * (version), [this, version, generation] { send_search_request(version, generation); }));
  }
}

void DeviceSearch::send_search_request(std::uint8_t version, std::uint64_t generation) {
  // A search that has already ended (a very short search time) or been
  // replaced sends nothing more.
  if (generation != generation_ || engine_.pending_op != cmd::Search || !engine_.socket_open()) return;
  std::array<std::uint8_t, kSendBufferSize> buffer{};
  const auto request = build_search_request(version);
  std::copy(request.begin(), request.end(), buffer.begin());
  engine_.transmit(buffer, static_cast<int>(request.size()));
}

StepOutcome DeviceSearch::on_search_reply(const Datagram& reply) {
  switch (decode_search_reply(table_, reply, bootloader_only)) {
    case DecodeResult::Added:
      list_device(table_.device_count - 1);
      break;
    case DecodeResult::TableFull:
      if (!reported_full_)
        log_.append("More than " + std::to_string(kMaxListedDevices) +
                    " devices answered; further devices are not listed.");
      reported_full_ = true;
      break;
    case DecodeResult::Duplicate:
    case DecodeResult::NotBootLoader:
      break;
  }
  return StepOutcome::Done;
}

void DeviceSearch::list_device(int index) {
  board_.list.items.push_back(device_list_text(table_.records[static_cast<std::size_t>(index)]));
  if (index == 0) {
    board_.list.item_index = 0;
    selection_.select();
  }
  board_.touch();
}

void DeviceSearch::on_progress_tick() {
  board_.caption += ".";
  board_.touch();
}

void DeviceSearch::on_search_end() {
  if (board_.list.items.empty()) {
    log_.append("No devices found");
    enable_search_commands(board_, true);
    return;
  }
  log_.append(std::to_string(board_.list.items.size()) + " devices found");
  board_.list.enabled = true;
  selection_.select();
  if (board_.list.item_index < 0) board_.list.item_index = 0;
  board_.touch();

  for (int i = 0; i < static_cast<int>(board_.list.items.size()); ++i)
    if (is_coldfire(table_.records[static_cast<std::size_t>(i)].product_id))
      name_query_queue_.push_back(i);
  send_next_name_query(generation_);
}

void DeviceSearch::send_next_name_query(std::uint64_t generation) {
  if (generation != generation_) return;
  if (name_query_queue_.empty()) {
    enable_search_commands(board_, true);
    return;
  }
  scheduled_.push_back(engine_.scheduler().call_after(follow_up_pause_ms, [this, generation] {
    if (generation != generation_ || name_query_queue_.empty()) return;
    const int index = name_query_queue_.front();
    name_query_queue_.erase(name_query_queue_.begin());
    // Without a socket the other queries would fail the same way: one
    // message is enough.
    if (!get_yoq_infos(index)) name_query_queue_.clear();
    send_next_name_query(generation);
  }));
}

bool DeviceSearch::get_yoq_infos(int index) {
  const TTVKDevice& r = table_.records[static_cast<std::size_t>(index)];
  if (!engine_.prepare_socket(cmd::EepromRead, r.product_id, r.ip_text)) return false;
  std::array<std::uint8_t, kSendBufferSize> buffer{};
  int last = build_header(buffer, r.protocol_version, cmd::EepromRead);
  std::copy(r.mac.begin(), r.mac.end(), buffer.begin() + last + 1);
  buffer[11] = 0x00;  // EEPROM address 40, high byte first
  buffer[12] = 0x28;
  buffer[13] = 0x00;  // 32 bytes, high byte first
  buffer[14] = 0x20;
  const int length = seal_datagram(buffer, 14);
  engine_.pending_op = cmd::EepromRead;
  engine_.eeprom_mode = EepromMode::Idle;
  engine_.send_request(cmd::EepromRead, buffer, length);
  return true;
}

StepOutcome DeviceSearch::on_name_reply(const Datagram& reply) {
  engine_.timer1().stop();
  const std::string sender = format_mac(reply.mac());
  const std::string name = network_text(reply, 11, 32, false);
  if (name.empty() || reply.at(11) == 255) return StepOutcome::Done;
  for (std::size_t i = 0; i < board_.list.items.size(); ++i)
    if (table_.records[i].mac_text == sender) board_.list.items[i] += " - " + name;
  board_.touch();
  return StepOutcome::Done;
}

bool DeviceSearch::on_device_name(const Datagram& datagram) {
  bool handled = false;
  for (std::size_t i = 0; i < board_.list.items.size(); ++i) {
    TTVKDevice& r = table_.records[i];
    if (r.product_id != 1 || !std::equal(r.mac.begin(), r.mac.end(), datagram.mac())) continue;
    r.device_name = name_from_datagram(datagram);
    board_.list.items[i] = device_list_text(r);
    handled = true;
  }
  if (handled) board_.touch();
  return handled;
}

}  // namespace tvk
