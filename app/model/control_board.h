#pragma once
// The state of every named control of the main window as plain data. The
// rules that enable, show, check and fill controls write here; the window
// only mirrors it, so flow tests read the same state without a display.

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tvk {

struct ControlState {
  bool enabled = true;
  bool visible = true;
  bool checked = false;
  std::string text;  // caption of a label or window, content of an edit field
};

// The device list ListBox1: entries, selection, and its current pop-up menu.
struct ListBoxState {
  std::vector<std::string> items;
  int item_index = -1;
  bool enabled = true;
  std::string popup_menu = "FirmwareContextMenu";
};

class ControlBoard {
 public:
  ControlBoard();

  // Creates the control on first use with the defaults above.
  ControlState& operator[](const std::string& name);
  const ControlState& at(const std::string& name) const;
  bool has(const std::string& name) const { return controls_.count(name) != 0; }

  void set_enabled(const std::string& name, bool on) { (*this)[name].enabled = on; touch(); }
  void set_visible(const std::string& name, bool on) { (*this)[name].visible = on; touch(); }
  void set_checked(const std::string& name, bool on) { (*this)[name].checked = on; touch(); }
  void set_text(const std::string& name, std::string text) { (*this)[name].text = std::move(text); touch(); }
  bool enabled(const std::string& name) const { return at(name).enabled; }
  bool visible(const std::string& name) const { return at(name).visible; }
  bool checked(const std::string& name) const { return at(name).checked; }
  const std::string& text(const std::string& name) const { return at(name).text; }

  ListBoxState list;            // ListBox1
  std::string caption;          // the main window's caption
  std::string application_title;
  int progress = 0;             // ProgressBar1
  int progress_max = 100;

  // Tells the window that something changed; the window syncs once per turn
  // of its event loop however many changes came.
  void touch() { if (on_change) on_change(); }
  std::function<void()> on_change;

  const std::map<std::string, ControlState>& all() const { return controls_; }

 private:
  std::map<std::string, ControlState> controls_;
};

}  // namespace tvk
