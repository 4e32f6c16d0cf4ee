#pragma once
// FormLogic on top of the real ConfTool.

#include "app/core/conf_tool.h"
#include "app/gui/form_logic.h"

namespace tvk {

class ConfToolLogic final : public FormLogic {
 public:
  explicit ConfToolLogic(ConfTool& tool) : tool_(tool) {}

  void form_show() override { tool_.form_show(); }
  void form_close() override { tool_.form_close(); }
  void command(const std::string& name) override { tool_.command(name); }
  void edit_changed(const std::string& name, const std::string& text) override {
    tool_.edit_changed(name, text);
  }
  void check_changed(const std::string& name, bool checked) override {
    tool_.check_changed(name, checked);
  }
  void list_click(int index) override { tool_.list_click(index); }
  void list_double_click() override { tool_.list_double_click(); }

 private:
  ConfTool& tool_;
};

}  // namespace tvk
