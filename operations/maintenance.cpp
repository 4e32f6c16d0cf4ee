#include "operations/maintenance.h"

#include <algorithm>
#include <array>

#include "protocol/frame_writer.h"

namespace tvk {

namespace {

constexpr int kYearOffset = 48;  // the year byte: year + 48, so 7 for 2007

std::uint8_t low_byte(int value) { return static_cast<std::uint8_t>(value & 0xFF); }

}  // namespace

int encode_device_command(std::span<std::uint8_t> buffer, const TTVKDevice& device, Command code) {
  FrameWriter w(buffer);
  w.header(device.protocol_version, code).mac(device.mac);
  return w.seal();
}

int encode_mac_branding(std::span<std::uint8_t> buffer, const TTVKDevice& device, const Mac& new_mac,
                        CalendarDate today) {
  FrameWriter w(buffer);
  w.header(device.protocol_version, cmd::SetMac).mac(device.mac).mac(new_mac);
  w.u8(low_byte(today.day)).u8(low_byte(today.month)).u8(low_byte(today.year + kYearOffset));
  return w.seal();
}

std::optional<Mac> mac_from_cookie(std::span<const std::uint8_t> cookie) {
  Mac mac{};
  if (cookie.size() < mac.size()) return std::nullopt;
  std::copy_n(cookie.begin(), mac.size(), mac.begin());
  return mac;
}

// ---- reset to factory settings, EEPROM format ----

bool EepromErase::start(const TTVKDevice& device, Command code) {
  if (!engine_.prepare_socket(code, device.product_id, device.ip_text)) {
    end_with(Outcome::failed(engine_.last_socket_error()));
    return false;
  }
  std::array<std::uint8_t, kSendBufferSize> buffer{};
  const int length = encode_device_command(buffer, device, code);
  code_ = code;
  if (code == cmd::FormatEeprom) {
    // The timeout table has no entry for a format; it gets a bound of its
    // own so that the splash cannot stay up for ever.
    engine_.begin(*this, code);
    engine_.transmit(buffer, length);
    engine_.wait(format_timeout_ms);
  } else {
    engine_.send_request(*this, code, buffer, length);
  }
  ++run_;
  if (splash_) splash_(true);
  return true;
}

StepOutcome EepromErase::on_reply(const Datagram& reply) {
  const bool deleted = reply.status() == 0;
  if (deleted) {
    report_.log_line("EEProm sucessfully deleted!");
    close_splash();
  } else {
    close_splash_after_box("Deleting EEProm failed (Error)!");
  }
  end_with(deleted ? Outcome::done("EEProm sucessfully deleted!")
                   : Outcome::refused("Deleting EEProm failed (Error)!"));
  return StepOutcome::Done;
}

void EepromErase::on_timeout() {
  if (code_ == cmd::FormatEeprom) {
    // Expiries of a format leave the socket and the code alone; this one
    // ends it like every other timeout.
    engine_.close_socket();
    engine_.begin(*this, cmd::None);
  }
  close_splash_after_box("'Format EEProm' caused Timeout!");
  end_with(Outcome::timed_out("'Format EEProm' caused Timeout!"));
}

void EepromErase::close_splash() {
  if (splash_) splash_(false);
}

void EepromErase::close_splash_after_box(const std::string& text) {
  // The box stands over the splash; the splash goes with the box's OK,
  // unless another reset or format has shown it again meanwhile.
  report_.error_box_then(text, [this, run = run_] {
    if (run == run_) close_splash();
  });
}

// ---- MAC branding ----

bool MacBranding::start(const TTVKDevice& device, const Mac& new_mac, CalendarDate today) {
  if (!engine_.prepare_socket(cmd::SetMac, device.product_id, device.ip_text)) {
    end_with(Outcome::failed(engine_.last_socket_error()));
    return false;
  }
  std::array<std::uint8_t, kSendBufferSize> buffer{};
  const int length = encode_mac_branding(buffer, device, new_mac, today);
  engine_.send_request(*this, cmd::SetMac, buffer, length);
  return true;
}

StepOutcome MacBranding::on_reply(const Datagram& reply) {
  const bool branded = reply.status() == 0;
  const char* line = branded ? "Mac Address branded!" : "Error - Mac Adress already branded";
  report_.log_line(line);
  end_with(branded ? Outcome::done(line) : Outcome::refused(line));
  return StepOutcome::Done;
}

void MacBranding::on_timeout() {
  report_.error_box("'set MAC Address' caused Timeout!");
  end_with(Outcome::timed_out("'set MAC Address' caused Timeout!"));
}

// ---- enter firmware ----

bool EnterFirmware::start(const TTVKDevice& device) {
  engine_.begin(*this, cmd::EnterFirmware);
  if (!engine_.prepare_socket(cmd::EnterFirmware, device.product_id, device.ip_text)) {
    end_with(Outcome::failed(engine_.last_socket_error()));
    return false;
  }
  std::array<std::uint8_t, kSendBufferSize> buffer{};
  const int length = encode_device_command(buffer, device, cmd::EnterFirmware);
  engine_.send_request(*this, cmd::EnterFirmware, buffer, length);
  return true;
}

StepOutcome EnterFirmware::on_reply(const Datagram&) {
  // Whatever the status byte says: a boot loader that answers stayed.
  report_.log_line("Error - Cannot enter Firmware (checksum failed)");
  end_with(Outcome::failed("Error - Cannot enter Firmware (checksum failed)"));
  return StepOutcome::Done;
}

void EnterFirmware::on_timeout() {
  // Silence is the good case: the device left its boot loader.
  end_with(Outcome::done());
}

}  // namespace tvk
