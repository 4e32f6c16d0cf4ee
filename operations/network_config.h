#pragma once
// Writing a device's network configuration ("Save Config", command 2): the
// checks of the fields, the request for protocol versions 2, 3 and 4, and
// the device's answer or the timeout.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/tvk_udp.h"
#include "protocol/operation.h"
#include "protocol/request_engine.h"
#include "protocol/user_report.h"

namespace tvk {

// What the group "Network Configuration" holds when the user saves.
struct NetConfigForm {
  std::string ip;       // Edit2
  std::string mac;      // Edit3, checked only
  std::string netmask;  // Edit4
  std::string gateway;  // Edit5, may be empty
  std::string port;     // Edit1, "?" for a device that has none
  bool dhcp = false;           // CheckBox2
  bool http_password = false;  // CheckBox1
  bool ip_acl = false;         // CheckBox5
  bool serial_debug = false;   // CheckBox6
  bool auto_negotiation = false;  // RadioButton1
  bool link_10 = false;           // CheckBox3, counted also while disabled
  bool link_100 = false;          // CheckBox4
  bool link_fd = false;           // CheckBox7
};

// True when the text is a dotted-decimal IPv4 address: leading spaces, four
// groups of digits of at most 255 (leading zeros allowed), trailing spaces.
bool is_dotted_ip(std::string_view text);

// The four bytes of an address that passed is_dotted_ip.
std::array<std::uint8_t, 4> dotted_ip_bytes(std::string_view text);

// The field a failed check hands the focus to.
enum class NetConfigField { None, Ip, Netmask, Gateway, Port };

struct NetConfigProblem {
  std::string message;  // shown in an error box
  NetConfigField focus = NetConfigField::None;
};

// validate_net_config: the problems in the order their boxes are shown; at
// most one of the address and port checks, then possibly the MAC check.
// Empty when the save may go ahead.
std::vector<NetConfigProblem> validate_net_config(const NetConfigForm& form);

// The request for a device, from a form that passed the checks: 25 bytes
// for protocol version 2, 27 for 3 (HTTP port), 28 for 4 (link mode too).
// nullopt, with the reason, when a field cannot be converted.
struct NetConfigRequest {
  int length = 0;
  std::string error;  // set when nothing can be sent
};
NetConfigRequest encode_net_config(std::span<std::uint8_t> buffer, const TTVKDevice& device,
                                   const NetConfigForm& form);

class NetworkConfigWrite final : public Operation {
 public:
  NetworkConfigWrite(RequestEngine& engine, UserReport& report) : engine_(engine), report_(report) {}

  // Sends the configuration of a form that passed validate_net_config to the
  // device. False when nothing was sent (a conversion error, which is shown,
  // or a socket that could not be opened).
  bool start(const TTVKDevice& device, const NetConfigForm& form);

  ReplyRule reply_rule(Command) const override { return ReplyRule::answer_ends(cmd::SaveConfig); }
  StepOutcome on_reply(const Datagram& reply) override;
  void on_timeout() override;

 private:
  RequestEngine& engine_;
  UserReport& report_;
};

}  // namespace tvk
