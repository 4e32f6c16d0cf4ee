#pragma once
// The name query that ends a search: an EEPROM read of 32 bytes from address
// 40 sent to one ColdFire device, whose reply appends the device's name to
// its list entry. Any device's reply is taken while the query is pending.

#include <cstdint>

#include "discovery/device_list.h"
#include "discovery/search_events.h"
#include "discovery/tvk_udp.h"
#include "protocol/operation.h"
#include "protocol/request_engine.h"
#include "protocol/user_report.h"

namespace tvk {

inline constexpr std::uint16_t kNameAddress = 40;
inline constexpr std::uint16_t kNameLength = 32;

// The request, 16 bytes: header, the device's MAC, address and length high
// byte first.
int encode_name_query(std::span<std::uint8_t> buffer, const TTVKDevice& device);

class NameQuery final : public Operation {
 public:
  NameQuery(RequestEngine& engine, const DeviceTable& table, DeviceList& list, SearchEvents& events,
            UserReport& report)
      : engine_(engine), table_(table), list_(list), events_(events), report_(report) {}

  // get_yoq_infos: false when the socket could not be opened.
  bool send(int index);

  // Any device's EEPROM read reply answers it, and ends the wait.
  ReplyRule reply_rule(Command) const override {
    return {ReplyRule::From::AnyDevice, cmd::EepromRead, cmd::None, true, false, true};
  }
  StepOutcome on_reply(const Datagram& reply) override;
  void on_timeout() override;

 private:
  RequestEngine& engine_;
  const DeviceTable& table_;
  DeviceList& list_;
  SearchEvents& events_;
  UserReport& report_;
};

}  // namespace tvk
