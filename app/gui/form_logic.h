#pragma once
// What the windows hand on to the program logic. The windows never decide
// anything: they forward the user's actions through this interface and
// mirror the ControlBoard and the LogPane. ConfToolLogic forwards to the
// real ConfTool; the GUI tests plug in a recorder.

#include <string>

#include "app/model/control_board.h"

namespace tvk {

class FormLogic {
 public:
  virtual ~FormLogic() = default;

  virtual void form_show() = 0;
  virtual void form_close() = 0;
  // A menu item, button, check box or radio button.
  virtual void command(ControlId control) = 0;
  virtual void command(IoControlId control) = 0;
  virtual void edit_changed(ControlId field, const std::string& text) = 0;
  virtual void edit_changed(IoControlId field, const std::string& text) = 0;
  virtual void check_changed(ControlId box, bool checked) = 0;
  virtual void check_changed(IoControlId box, bool checked) = 0;
  virtual void list_click(int index) = 0;
  virtual void list_double_click() = 0;
};

}  // namespace tvk
