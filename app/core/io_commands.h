#pragma once
// The IO-port dialog TForm1 and the diagnostic commands of the main window:
// "Read/Write IO Port" (ReadWriteIOPort1), "OFF" (ON1), "ON" (OFF1),
// "Toggle 8x" (oggle8x1) and "YOQ ping" (YOQping1) with the endless loop
// of CheckBox_ping and the progress bar. The session runs the operations;
// this is where they meet the board and the selection.

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "app/core/conf_tool.h"
#include "discovery/tvk_udp.h"

namespace tvk {

class IoCommands {
 public:
  // The tool's board must exist already.
  explicit IoCommands(ConfTool::Impl& tool);
  IoCommands(const IoCommands&) = delete;
  IoCommands& operator=(const IoCommands&) = delete;

  // Adds the handlers of the menu items and of the dialog's controls.
  void wire(std::vector<std::pair<ControlId, std::function<void()>>>& commands,
            std::vector<std::pair<IoControlId, std::function<void()>>>& io_commands);

  // The port chosen in the dialog (0 for P0 ... 3 for P3) and the value of
  // its eight bit boxes.
  std::uint8_t dialog_port() const;
  std::uint8_t dialog_value() const;

  // The value a reply reports goes into the bit boxes.
  void port_value_received(std::uint8_t value);
  // The ping: whether one may go out now (else says why), and its bar.
  bool may_ping();
  void set_progress_max(int max);
  void advance_progress();

 private:
  // The selected device for a command that sends, or nullptr after saying
  // why nothing is sent.
  const TTVKDevice* device_for(const char* caption);

  void read_port();      // Button1Click
  void write_port();     // Button2Click
  void bit_clicked();    // CheckBox1Click, shared by the eight bit boxes
  void auto_write_clicked();  // CheckBox9Click
  void switch_chip(bool on);  // ON1Click (off), OFF1Click (on)
  void toggle();              // oggle8x1Click
  void start_ping();          // YOQping1Click

  ConfTool::Impl& tool_;
};

}  // namespace tvk
