/*
 * Builds the IO port request frames and sends them through the request engine as one operation.
 * read_io_port and write_io_port each prepare a socket, encode, record the command in last_code_
 * and send. on_reply passes the value read back to the events sink and ends the operation with it,
 * while on_timeout reports whether a read or a write expired. switch_network_chip and toggle_8x
 * are built on write_io_port, choosing port and value by the product's controller family and by
 * rules.
 */
#include "operations/io_port.h"

#include "protocol/frame_writer.h"
#include "protocol/misc_functions.h"
#include "protocol/product_family.h"

namespace tvk {

namespace {

// Every port is set high before the step clears its one bit, so only that
// output is low.
constexpr IoWrite kAllHighP3{3, 0xFF};
constexpr IoWrite kAllHighP1{1, 0xFF};

constexpr IoWrite kAtmelChipOff{3, 0xFF};
// Atmel "ON" is the same write as toggle step 2 (P3.4 low).
constexpr IoWrite kAtmelChipOn{3, 0xEF};
constexpr IoWrite kFreescaleChipOff{0, 0x0E};
constexpr IoWrite kFreescaleChipOn{0, 0x0D};

}  // namespace

int encode_read_io_port(std::span<std::uint8_t> buffer, const TTVKDevice& device, std::uint8_t port) {
  FrameWriter w(buffer);
  w.header(device.protocol_version, cmd::ReadIoPort).mac(device.mac).u8(port);
  // seal returns the frame length that send_request is given.
  return w.seal();
}

int encode_write_io_port(std::span<std::uint8_t> buffer, const TTVKDevice& device, std::uint8_t port,
                         std::uint8_t value) {
  FrameWriter w(buffer);
  w.header(device.protocol_version, cmd::WriteIoPort).mac(device.mac).u8(port).u8(value);
  return w.seal();
}

std::string write_io_line(std::uint8_t port, std::uint8_t value) {
  return "write_io port(" + std::to_string(port) + ") value(" + byte_to_hex(value) + ")";
}

std::optional<IoWrite> network_chip_write(std::uint16_t product_id, bool on, const IoPortRules& rules) {
  // Without the family rule every product gets the Atmel writes; with it, Atmel comes first, then
  // Freescale, and any other product gets nullopt.
  if (!rules.chip_switch_by_family || is_atmel(product_id)) return on ? kAtmelChipOn : kAtmelChipOff;
  if (is_freescale(product_id)) return on ? kFreescaleChipOn : kFreescaleChipOff;
  return std::nullopt;
}

bool IoPortAccess::read_io_port(const TTVKDevice& device, std::uint8_t port) {
  if (!engine_.prepare_socket(cmd::ReadIoPort, device.product_id, device.ip_text)) {
    end_with(Outcome::failed(engine_.last_socket_error()));
    return false;
  }
  std::array<std::uint8_t, kSendBufferSize> buffer{};
  const int length = encode_read_io_port(buffer, device, port);
  // Recorded before sending so on_timeout can still name the request after the pending code is
  // cleared.
  last_code_ = cmd::ReadIoPort;
  engine_.send_request(*this, cmd::ReadIoPort, buffer, length);
  return true;
}

bool IoPortAccess::write_io_port(const TTVKDevice& device, std::uint8_t port, std::uint8_t value) {
  // Logged before the socket is prepared, so the line appears even when nothing is sent.
  if (rules.log_writes) report_.log_line(write_io_line(port, value));
  if (!engine_.prepare_socket(cmd::WriteIoPort, device.product_id, device.ip_text)) {
    end_with(Outcome::failed(engine_.last_socket_error()));
    return false;
  }
  std::array<std::uint8_t, kSendBufferSize> buffer{};
  const int length = encode_write_io_port(buffer, device, port, value);
  last_code_ = cmd::WriteIoPort;
  engine_.send_request(*this, cmd::WriteIoPort, buffer, length);
  return true;
}

void IoPortAccess::switch_network_chip(const TTVKDevice& device, bool on) {
  if (const auto write = network_chip_write(device.product_id, on, rules))
    write_io_port(device, write->port, write->value);
}

void IoPortAccess::toggle_8x(const TTVKDevice& device) {
  // An out-of-range step is ignored without a log line.
  if (!engine_.service_mode() || toggle_step_ < 1 || toggle_step_ > 8) return;
  if (rules.toggle_atmel_only && !is_atmel(device.product_id)) {
    report_.log_line("function not available at FreeScale Controllers...");
    return;
  }
  const IoWrite step = toggle_steps[static_cast<std::size_t>(toggle_step_ - 1)];
  // With log_writes on, each of the three writes logs its own line instead.
  if (!rules.log_writes) report_.log_line(write_io_line(step.port, step.value));
  // The three writes leave one after the other without waiting for
  // replies; each replaces the pending one. When the socket cannot be
  // opened the walk stops there and the step is tried again next time.
  for (const IoWrite& w : {kAllHighP3, kAllHighP1, step})
    if (!write_io_port(device, w.port, w.value)) return;
  // Advanced only after all three writes were sent; step 8 wraps to 1.
  toggle_step_ = toggle_step_ == 8 ? 1 : toggle_step_ + 1;
}

StepOutcome IoPortAccess::on_reply(const Datagram& reply) {
  // Replies to reads and writes both carry the port's value read back.
  const std::uint8_t value = reply.at(11);
  events_.port_value_received(value);
  Outcome outcome = Outcome::done();
  outcome.value = value;
  end_with(outcome);
  return StepOutcome::Done;
}

void IoPortAccess::on_timeout() {
  // last_code_ decides the text, because the pending code is already cleared at this point.
  const char* text = last_code_ == cmd::WriteIoPort ? "'write IO Port' caused Timeout!"
                                                    : "'read IO Port' caused Timeout!";
  report_.error_box(text);
  end_with(Outcome::timed_out(text));
}

}  // namespace tvk
