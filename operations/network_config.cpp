/*
 * Checks a network configuration form, converts it and sends it as a Save Config request.
 * validate_net_config runs first. NetworkConfigWrite::start then builds the request with
 * encode_net_config, which turns the address texts into bytes through dotted_ip_bytes, and only
 * after that opens the socket. on_reply or on_timeout ends the operation with a message box and an
 * outcome.
 */
#include "operations/network_config.h"

#include "protocol/frame_writer.h"
#include "protocol/misc_functions.h"

namespace tvk {

namespace {

// Group values are only compared with 255, so they stop growing here.
constexpr unsigned kGroupCap = 100000;

// Digits build up in base ten but stop at kGroupCap. A run such as "9999999" yields 100000, which
// is still above 255, instead of overflowing.
unsigned add_digit(unsigned value, char c) {
  value = value * 10 + static_cast<unsigned>(c - '0');
  return value > kGroupCap ? kGroupCap : value;
}

// An address with spaces after its last group passes the check; they are
// cut before the conversion, so the check and the conversion agree.
std::string_view trim_trailing_spaces(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

constexpr std::uint32_t kLowestPort = 1;
constexpr std::uint32_t kHighestPort = 65534;
constexpr const char* kPortMessage = "HTTP Portnum invalid. Please use portnum from 1 to 655534!";
constexpr std::size_t kMacTextLength = 17;

}  // namespace

bool is_dotted_ip(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i < text.size() && text[i] == '.') return false;
  int dots = 0;
  unsigned group = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (is_digit(c)) {
      group = add_digit(group, c);
    } else if (c == '.') {
      const bool last = i + 1 == text.size();
      if (dots == 3 || group > 255 || last || !is_digit(text[i + 1])) return false;
      ++dots;
      group = 0;
    } else {
      // A space ends the address; only spaces may follow it.
      for (; i < text.size(); ++i)
        if (text[i] != ' ') return false;
      break;
    }
  }
  return dots == 3 && group <= 255;
}

std::array<std::uint8_t, 4> dotted_ip_bytes(std::string_view text) {
  text = trim_trailing_spaces(text);
  std::array<std::uint8_t, 4> bytes{};
  std::size_t group = 0;
  unsigned value = 0;
  for (char c : text) {
    if (c == '.') {
      if (group < 4) bytes[group] = static_cast<std::uint8_t>(value & 0xFF);
      ++group;
      value = 0;
    } else if (is_digit(c)) {
      value = add_digit(value, c);
    }  // leading spaces of the first group are ignored
  }
  if (group < 4) bytes[group] = static_cast<std::uint8_t>(value & 0xFF);
  return bytes;
}

// The else-if chain stops at the first bad address or port, so it reports at most one such
// problem. The gateway is checked only when filled in, and the port only when it is not "?".
std::vector<NetConfigProblem> validate_net_config(const NetConfigForm& form) {
  std::vector<NetConfigProblem> problems;
  if (!is_dotted_ip(form.ip)) {
    problems.push_back({"IpAdress not valid!", NetConfigField::Ip});
  } else if (!is_dotted_ip(form.netmask)) {
    problems.push_back({"NetMask not valid!", NetConfigField::Netmask});
  } else if (!form.gateway.empty() && !is_dotted_ip(form.gateway)) {
    problems.push_back({"Gateway Adress not valid!", NetConfigField::Gateway});
  } else if (form.port != "?") {
    // An empty field passes here (every character of it is a digit) and is
    // refused by the conversion, which says why.
    bool ok = is_numeric(form.port);
    if (ok && !form.port.empty()) {
      unsigned value = 0;
      for (char c : form.port) value = add_digit(value, c);
      // An over-long number saturates in add_digit, so it fails this range test rather than
      // wrapping into it.
      ok = value >= kLowestPort && value <= kHighestPort;
    }
    if (!ok) problems.push_back({kPortMessage, NetConfigField::Port});
  }
  if (form.mac.size() != kMacTextLength || count_char(form.mac, ':') != 5)
    problems.push_back({"MaxAddress not valid, please search again!", NetConfigField::None});
  return problems;
}

NetConfigRequest encode_net_config(std::span<std::uint8_t> buffer, const TTVKDevice& device,
                                   const NetConfigForm& form) {
  const std::uint8_t version = device.protocol_version;
  std::uint16_t port = 0;
  if (version >= 3) {
    // For version 3 and up the port must be one to five digits before std::stoul runs. A "?" port
    // is therefore refused here, and nothing is written.
    if (form.port.empty() || !is_numeric(form.port) || form.port.size() > 5)
      return {0, "HTTP Port: '" + form.port + "' is not a port number. Nothing was sent."};
    port = static_cast<std::uint16_t>(std::stoul(form.port));
  }

  // 255 means auto-negotiation. Otherwise each checked box sets its bit, so 100 Mbit full duplex
  // gives 2 | 4 = 6.
  std::uint8_t link_mode = 255;
  if (!form.auto_negotiation)
    link_mode = static_cast<std::uint8_t>((form.link_10 ? 1 : 0) | (form.link_100 ? 2 : 0) |
                                          (form.link_fd ? 4 : 0));
  const auto flags = static_cast<std::uint8_t>(
      (form.dhcp ? device_flag::Dhcp : 0) | (form.http_password ? device_flag::HttpPassword : 0) |
      (form.ip_acl ? device_flag::IpAcl : 0) | (form.serial_debug ? device_flag::SerialDebug : 0));

  FrameWriter w(buffer);
  w.header(version, cmd::SaveConfig).mac(device.mac);
  w.ipv4(dotted_ip_bytes(form.ip)).ipv4(dotted_ip_bytes(form.netmask));
  w.ipv4(form.gateway.empty() ? std::array<std::uint8_t, 4>{} : dotted_ip_bytes(form.gateway));
  if (version >= 4) w.u8(link_mode);
  w.u8(flags);
  if (version >= 3) w.u16be(port);
  return {w.seal(), {}};
}

bool NetworkConfigWrite::start(const TTVKDevice& device, const NetConfigForm& form) {
  std::array<std::uint8_t, kSendBufferSize> buffer{};
  // The request is encoded before the socket is prepared, so a conversion error is shown without
  // opening a socket.
  const NetConfigRequest request = encode_net_config(buffer, device, form);
  if (!request.error.empty()) {
    report_.error_box(request.error);
    end_with(Outcome::refused(request.error));
    return false;
  }
  if (!engine_.prepare_socket(cmd::SaveConfig, device.product_id, device.ip_text)) {
    end_with(Outcome::failed(engine_.last_socket_error()));
    return false;
  }
  engine_.send_request(*this, cmd::SaveConfig, buffer, request.length);
  return true;
}

StepOutcome NetworkConfigWrite::on_reply(const Datagram& reply) {
  if (reply.status() == 0) {
    report_.message_box(BoxIcon::Information, "Config Saved",
                        "Config saved!\r\nRelease Jumper and reboot the Device!");
    end_with(Outcome::done("Config Saved"));
  } else {
    report_.error_box("Config not saved (Error)!");
    end_with(Outcome::refused("Config not saved (Error)!"));
  }
  return StepOutcome::Done;
}

void NetworkConfigWrite::on_timeout() {
  report_.error_box("Config not saved (Timeout)!");
  end_with(Outcome::timed_out("Config not saved (Timeout)!"));
}

}  // namespace tvk
