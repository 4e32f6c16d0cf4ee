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
  void command(const std::string& name) override { calls.push_back("command:" + name); }
  void edit_changed(const std::string& name, const std::string& text) override {
    calls.push_back("edit:" + name + "=" + text);
  }
  void check_changed(const std::string& name, bool checked) override {
    calls.push_back("check:" + name + "=" + (checked ? "1" : "0"));
  }
  void list_click(int index) override { calls.push_back("list_click:" + std::to_string(index)); }
  void list_double_click() override { calls.push_back("list_double_click"); }

  std::vector<std::string> take() {
    std::vector<std::string> out;
    out.swap(calls);
    return out;
  }

  std::vector<std::string> calls;
};

}  // namespace tvk::test
