/*
 * Encodes the name request frame and sends it: the socket is prepared for the device first, and
 * this request is registered as pending before the frame leaves.
 */
#include "discovery/device_name_request.h"

#include <array>

#include "protocol/frame_writer.h"

namespace tvk {

int encode_device_name_request(std::span<std::uint8_t> buffer, const TTVKDevice& device) {
  FrameWriter w(buffer);
  w.header(device.protocol_version, cmd::DeviceName).mac(device.mac);
  // A device with a variant_count of 1 gets 80; any other count, 0 included, gets 208.
  w.u16le(device.variant_count == 1 ? 80 : 208);
  return w.seal();
}

bool DeviceNameRequest::send(const TTVKDevice& device) {
  if (!engine_.prepare_socket(cmd::DeviceName, device.product_id, device.ip_text)) return false;
  std::array<std::uint8_t, kSendBufferSize> buffer{};
  const int length = encode_device_name_request(buffer, device);
  engine_.begin(*this, kNameRequestPendingCode);
  engine_.transmit(buffer, length);
  return true;
}

}  // namespace tvk
