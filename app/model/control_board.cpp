/*
 * Builds the name tables from the same X-macro lists that declare the members, so each name string
 * stays paired with its member pointer, in declaration order. Each table is built once, on first
 * use.
 */
#include "app/model/control_board.h"

namespace tvk {

const std::vector<NamedControl>& main_form_controls() {
  static const std::vector<NamedControl> controls = {
#define TVK_NAME_CONTROL(name) {#name, &ControlBoard::name},
      TVK_MAIN_FORM_CONTROLS(TVK_NAME_CONTROL)
#undef TVK_NAME_CONTROL
  };
  return controls;
}

const std::vector<NamedIoControl>& io_ports_controls() {
  static const std::vector<NamedIoControl> controls = {
#define TVK_NAME_CONTROL(name) {#name, &IoPortsForm::name},
      TVK_IO_PORTS_CONTROLS(TVK_NAME_CONTROL)
#undef TVK_NAME_CONTROL
  };
  return controls;
}

std::string_view control_name(ControlId id) {
  // A linear search; a null id or one not in the table gives an empty view.
  for (const NamedControl& c : main_form_controls())
    if (c.id == id) return c.name;
  return {};
}

std::string_view control_name(IoControlId id) {
  for (const NamedIoControl& c : io_ports_controls())
    if (c.id == id) return c.name;
  return {};
}

}  // namespace tvk
