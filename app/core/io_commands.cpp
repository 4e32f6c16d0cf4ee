#include "app/core/io_commands.h"

#include <string>

#include "app/core/conf_tool_impl.h"

namespace tvk {

namespace {

constexpr IoControlId kBitBoxes[8] = {&IoPortsForm::CheckBox1, &IoPortsForm::CheckBox2,
                                      &IoPortsForm::CheckBox3, &IoPortsForm::CheckBox4,
                                      &IoPortsForm::CheckBox5, &IoPortsForm::CheckBox6,
                                      &IoPortsForm::CheckBox7, &IoPortsForm::CheckBox8};
constexpr const char* kPortNames[kIoPortCount] = {"P0", "P1", "P2", "P3"};

}  // namespace

IoCommands::IoCommands(ConfTool::Impl& tool) : tool_(tool) {
  tool.board.TForm1.ComboBox1.text = kPortNames[0];
}

void IoCommands::wire(std::vector<std::pair<ControlId, std::function<void()>>>& commands,
                      std::vector<std::pair<IoControlId, std::function<void()>>>& io_commands) {
  using B = ControlBoard;
  using F = IoPortsForm;
  // The commands of the "Wiznet ON/OFF" submenu and the dialog exist for
  // the user only in service mode; their shortcuts do nothing without it.
  commands.emplace_back(&B::ReadWriteIOPort1, [this] {
    if (!tool_.engine.service_mode()) return;
    tool_.board.TForm1.shown = true;  // not modal: it stays beside the main window
    tool_.board.touch();
  });
  commands.emplace_back(&B::ON1, [this] { switch_chip(false); });  // captioned "OFF"
  commands.emplace_back(&B::OFF1, [this] { switch_chip(true); });  // captioned "ON"
  commands.emplace_back(&B::oggle8x1, [this] { toggle(); });
  commands.emplace_back(&B::YOQping1, [this] { start_ping(); });

  io_commands.emplace_back(&F::Button1, [this] { read_port(); });
  io_commands.emplace_back(&F::Button2, [this] { write_port(); });
  io_commands.emplace_back(&F::Button3, [this] {
    tool_.board.TForm1.shown = false;
    tool_.board.touch();
  });
  for (IoControlId box : kBitBoxes) io_commands.emplace_back(box, [this] { bit_clicked(); });
  io_commands.emplace_back(&F::CheckBox9, [this] { auto_write_clicked(); });
}

std::uint8_t IoCommands::dialog_port() const {
  for (std::uint8_t p = 0; p < kIoPortCount; ++p)
    if (tool_.board.TForm1.ComboBox1.text == kPortNames[p]) return p;
  return 0;
}

std::uint8_t IoCommands::dialog_value() const {
  unsigned value = 0;
  for (unsigned bit = 0; bit < 8; ++bit)
    if ((tool_.board.TForm1.*kBitBoxes[bit]).checked) value |= 1u << bit;
  return static_cast<std::uint8_t>(value);
}

// The boxes are set directly, not through their click handler: a value a
// device reports never writes the port, so "Auto-Write" cannot feed back
// when the port reads back other than written.
void IoCommands::port_value_received(std::uint8_t value) {
  for (unsigned bit = 0; bit < 8; ++bit) (tool_.board.TForm1.*kBitBoxes[bit]).checked = ((value >> bit) & 1u) != 0;
  tool_.board.touch();
}

bool IoCommands::may_ping() {
  const TTVKDevice* device = device_for("YOQ ping");
  if (device) tool_.session.set_target(*device);
  return device != nullptr;
}

void IoCommands::set_progress_max(int max) {
  ProgressState& bar = tool_.board.ProgressBar1;
  bar.max = max;
  if (bar.position > max) bar.position = 0;
  tool_.board.touch();
}

void IoCommands::advance_progress() {
  ProgressState& bar = tool_.board.ProgressBar1;
  if (++bar.position >= bar.max) bar.position = 0;
  tool_.board.touch();
}

const TTVKDevice* IoCommands::device_for(const char* caption) {
  // A request sent now would replace what is pending: the search would
  // never end and give the search commands back, a firmware or EEPROM
  // transfer would stop half done and leave the device half written.
  const char* running = nullptr;
  if (tool_.search.running())
    running = "a device search";
  else if (tool_.engine.transfer_running())
    running = "a firmware update";
  else if (tool_.engine.busy() && tool_.engine.eeprom_mode() != EepromMode::Idle)
    running = "an EEPROM transfer";
  if (running) {
    tool_.dialogs.message_box(BoxIcon::Information, caption,
                              std::string("Please wait until ") + running + " has ended.");
    return nullptr;
  }
  return tool_.device_for_command();
}

void IoCommands::read_port() {
  const TTVKDevice* device = device_for("Read");
  if (!device) return;
  tool_.session.set_target(*device);
  tool_.session.start_read_io_port(dialog_port());
  tool_.check_idle();
}

void IoCommands::write_port() {
  const TTVKDevice* device = device_for("Write");
  if (!device) return;
  tool_.session.set_target(*device);
  tool_.session.start_write_io_port(dialog_port(), dialog_value());
  tool_.check_idle();
}

void IoCommands::bit_clicked() {
  if (tool_.board.TForm1.CheckBox9.checked) write_port();
}

void IoCommands::auto_write_clicked() {
  if (tool_.board.TForm1.CheckBox9.checked && tool_.profile.auto_write_reads) read_port();
}

void IoCommands::switch_chip(bool on) {
  if (!tool_.engine.service_mode()) return;
  const TTVKDevice* device = device_for(on ? "ON" : "OFF");
  if (!device) return;
  tool_.session.set_target(*device);
  tool_.session.start_network_chip_switch(on);
  tool_.check_idle();
}

void IoCommands::toggle() {
  if (!tool_.engine.service_mode()) return;  // the walk itself checks again
  const TTVKDevice* device = device_for("Toggle 8x");
  if (!device) return;
  tool_.session.set_target(*device);
  tool_.session.start_toggle_8x();
  tool_.check_idle();
}

void IoCommands::start_ping() {
  tool_.session.start_ping();
  tool_.check_idle();
}

// ---- the session's IO and ping events ----

void ConfTool::Impl::io_value(std::uint8_t value) { io.port_value_received(value); }
bool ConfTool::Impl::may_ping() { return io.may_ping(); }
void ConfTool::Impl::set_ping_progress_max(int max) { io.set_progress_max(max); }
void ConfTool::Impl::advance_ping_progress() { io.advance_progress(); }

}  // namespace tvk
