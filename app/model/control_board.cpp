#include "app/model/control_board.h"

#include <stdexcept>

namespace tvk {

ControlBoard::ControlBoard() = default;

ControlState& ControlBoard::operator[](const std::string& name) { return controls_[name]; }

const ControlState& ControlBoard::at(const std::string& name) const {
  static const ControlState kMissing{};
  auto it = controls_.find(name);
  return it == controls_.end() ? kMissing : it->second;
}

}  // namespace tvk
