#pragma once
// The older program's name request at the end of a search: command 8 to one
// product-1 device, which answers with a device-name datagram. The request
// leaves code 108 pending, which no reply matches, and arms no timer; the
// name comes through the device-name step.

#include <cstdint>
#include <span>

#include "discovery/tvk_udp.h"
#include "protocol/operation.h"
#include "protocol/request_engine.h"

namespace tvk {

inline constexpr Command kNameRequestPendingCode = cmd::NameRequestPending;

// Header with command 8, the device's MAC, then 80 for a device of one
// variant and 208 otherwise, low byte first; 14 bytes.
int encode_device_name_request(std::span<std::uint8_t> buffer, const TTVKDevice& device);

class DeviceNameRequest final : public Operation {
 public:
  explicit DeviceNameRequest(RequestEngine& engine) : engine_(engine) {}

  // False when the socket could not be opened.
  bool send(const TTVKDevice& device);

  StepOutcome on_reply(const Datagram&) override { return StepOutcome::Done; }

 private:
  RequestEngine& engine_;
};

}  // namespace tvk
