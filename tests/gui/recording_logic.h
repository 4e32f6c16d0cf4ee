#pragma once
// A FormLogic that only notes what the windows hand on, as short texts:
// "command:AllDevices1", "check:CheckBox2=1", "edit:Edit2=10.0.0.1",
// "list_click:2", "list_double_click", "form_show", "form_close".

#include <string>
#include <vector>

#include "app/gui/form_logic.h"

namespace tvk::test {

class RecordingLogic final : public FormLogic {
 public:
  void form_show() override { calls.push_back("form_show"); }
  void form_close() override { calls.push_back("form_close"); }
  void command(ControlId c) override { calls.push_back("command:" + name(c)); }
  void command(IoControlId c) override { calls.push_back("command:TForm1." + name(c)); }
  void edit_changed(ControlId c, const std::string& text) override {
    calls.push_back("edit:" + name(c) + "=" + text);
  }
  void edit_changed(IoControlId c, const std::string& text) override {
    calls.push_back("edit:TForm1." + name(c) + "=" + text);
  }
  void check_changed(ControlId c, bool checked) override {
    calls.push_back("check:" + name(c) + "=" + (checked ? "1" : "0"));
  }
  void check_changed(IoControlId c, bool checked) override {
    calls.push_back("check:TForm1." + name(c) + "=" + (checked ? "1" : "0"));
  }
  void list_click(int index) override {
    calls.push_back("list_click:" + std::to_string(index));
    // Selects like the program logic does, when a test wants it to.
    if (selecting_board) {
      selecting_board->ListBox1.item_index = index;
      selecting_board->touch();
    }
  }
  void list_double_click() override { calls.push_back("list_double_click"); }

  std::vector<std::string> take() {
    std::vector<std::string> out;
    out.swap(calls);
    return out;
  }

  std::vector<std::string> calls;
  ControlBoard* selecting_board = nullptr;

 private:
  template <typename Id>
  static std::string name(Id c) {
    return std::string(control_name(c));
  }
};

}  // namespace tvk::test
