/*
 * Sends the EEPROM name read to one listed device. On a reply it appends the name read to every
 * list entry whose record carries the replying MAC.
 */
#include "discovery/name_query.h"

#include <array>

#include "protocol/frame_writer.h"

namespace tvk {

// Header, MAC, then address and length high byte first; the value seal returns is the length later
// passed to send_request.
int encode_name_query(std::span<std::uint8_t> buffer, const TTVKDevice& device) {
  FrameWriter w(buffer);
  w.header(device.protocol_version, cmd::EepromRead).mac(device.mac).u16be(kNameAddress).u16be(kNameLength);
  return w.seal();
}

bool NameQuery::send(int index) {
  // Only indexes below device_count are sent, and the socket is prepared for the record's product
  // and address before encoding.
  if (index < 0 || index >= table_.device_count) return false;
  const TTVKDevice& r = table_.records[static_cast<std::size_t>(index)];
  if (!engine_.prepare_socket(cmd::EepromRead, r.product_id, r.ip_text)) return false;
  std::array<std::uint8_t, kSendBufferSize> buffer{};
  const int length = encode_name_query(buffer, r);
  engine_.send_request(*this, cmd::EepromRead, buffer, length);
  return true;
}

StepOutcome NameQuery::on_reply(const Datagram& reply) {
  // The wait ends before the reply is checked, so a reply with no usable name still completes the
  // query.
  engine_.stop_waiting();
  const std::string sender = format_mac(reply.mac());
  const std::string name = network_text(reply, 11, kNameLength, false);
  // A first name byte of 255, or no readable characters, leaves the list unchanged.
  if (name.empty() || reply.at(11) == 255) return StepOutcome::Done;
  // Relies on list entry i matching table record i; every entry with the sender's MAC gets the
  // name.
  for (std::size_t i = 0; i < list_.items.size(); ++i)
    if (table_.records[i].mac_text == sender) list_.items[i] += " - " + name;
  events_.list_changed();
  return StepOutcome::Done;
}

void NameQuery::on_timeout() { report_.error_box("'read EEprom' caused Timeout!"); }

}  // namespace tvk
