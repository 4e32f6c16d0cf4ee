#pragma once
// The tool in service mode on a virtual network, with helpers for the
// IO-port dialog, the network-chip commands and the ping.

#include <algorithm>
#include <string>
#include <vector>

#include "tests/core/tool_fixture.h"

namespace tvk::test {

inline constexpr IoControlId kBitBox[8] = {&IoPortsForm::CheckBox1, &IoPortsForm::CheckBox2,
                                           &IoPortsForm::CheckBox3, &IoPortsForm::CheckBox4,
                                           &IoPortsForm::CheckBox5, &IoPortsForm::CheckBox6,
                                           &IoPortsForm::CheckBox7, &IoPortsForm::CheckBox8};

inline const std::string kNoDevice = "No device selected, please search again!";

class IoFixture : public ToolFixture {
 public:
  // Open to the tables of cases, which act on the fixture.
  using ToolFixture::board;
  using ToolFixture::engine;
  using ToolFixture::logged;
  using ToolFixture::tool;

  // Starts with these settings and searches; the first device found is
  // selected.
  void start_with(const std::string& settings = "[Options]\nfeatures=32768\n") {
    write_settings(settings);
    start_and_search();
    network.clear_sent();
    dialogs.boxes.clear();
  }

  IoPortsForm& form() { return board().TForm1; }

  void select(const sim::SimDevice& d) {
    const DeviceTable& table = devices();
    for (int i = 0; i < table.device_count; ++i)
      if (table.records[static_cast<std::size_t>(i)].mac == d.mac()) return tool->list_click(i);
    FAIL() << "device not listed";
  }

  // The user's actions in the dialog, as the window forwards them.
  void choose_port(int port) { tool->edit_changed(&IoPortsForm::ComboBox1, "P" + std::to_string(port)); }
  void click(IoControlId box) {
    tool->check_changed(box, !(form().*box).checked);
    tool->command(box);
  }
  void press(IoControlId button) { tool->command(button); }

  // The eight bit boxes as a value, CheckBox1 as bit 0.
  int boxes() {
    int value = 0;
    for (int bit = 0; bit < 8; ++bit)
      if ((form().*kBitBox[bit]).checked) value |= 1 << bit;
    return value;
  }
  void set_boxes(int value) {
    for (int bit = 0; bit < 8; ++bit) (form().*kBitBox[bit]).checked = ((value >> bit) & 1) != 0;
  }

  // The datagrams the tool sent with this command, in order.
  std::vector<sim::VirtualNetwork::SentDatagram> sent_of(std::uint8_t command) {
    std::vector<sim::VirtualNetwork::SentDatagram> out;
    for (const auto& s : network.sent())
      if (s.bytes.size() > 4 && s.bytes[4] == command) out.push_back(s);
    return out;
  }

  // The log lines added since `from` lines.
  std::vector<std::string> log_since(std::size_t from) {
    return {log().begin() + static_cast<std::ptrdiff_t>(std::min(from, log().size())), log().end()};
  }
  std::vector<std::string> box_texts() { return dialogs.texts(); }
};

// The bytes of a request with its checksum, built here independently of
// the tool.
inline std::vector<std::uint8_t> sealed(std::vector<std::uint8_t> bytes) {
  std::uint8_t x = 0;
  for (std::uint8_t b : bytes) x ^= b;
  bytes.push_back(x);
  return bytes;
}

inline std::vector<std::uint8_t> request_head(std::uint8_t version, std::uint8_t command, const Mac& mac) {
  std::vector<std::uint8_t> bytes = {'T', 'V', 'K', version, command};
  bytes.insert(bytes.end(), mac.begin(), mac.end());
  return bytes;
}

}  // namespace tvk::test
