/*
 * Adapts ConfTool to the FormLogic interface, so windows written against FormLogic drive the real
 * program logic; each override hands its call and arguments on unchanged to the ConfTool method of
 * the same name.
 */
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
  void command(ControlId control) override { tool_.command(control); }
  void command(IoControlId control) override { tool_.command(control); }
  void edit_changed(ControlId field, const std::string& text) override { tool_.edit_changed(field, text); }
  void edit_changed(IoControlId field, const std::string& text) override { tool_.edit_changed(field, text); }
  void check_changed(ControlId box, bool checked) override { tool_.check_changed(box, checked); }
  void check_changed(IoControlId box, bool checked) override { tool_.check_changed(box, checked); }
  void list_click(int index) override { tool_.list_click(index); }
  void list_double_click() override { tool_.list_double_click(); }

 private:
  // Held by reference and not owned, so the ConfTool must outlive this adapter.
  ConfTool& tool_;
};

}  // namespace tvk
