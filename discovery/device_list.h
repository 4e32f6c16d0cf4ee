#pragma once
// The device list as the search fills it: one entry per device record, with
// the same index, and the entry that is selected. The list box of the main
// window shows exactly this.

#include <string>
#include <vector>

namespace tvk {

struct DeviceList {
  std::vector<std::string> items;
  // The warnings of each entry (device_warnings.h), by entry index; an
  // entry beyond the end has none.
  std::vector<std::vector<std::string>> warnings;
  int item_index = -1;  // the selected entry, -1 for none
  bool enabled = true;

  int count() const { return static_cast<int>(items.size()); }
  bool has_selection() const { return item_index >= 0 && item_index < count(); }
  bool has_warning(int index) const {
    return index >= 0 && index < static_cast<int>(warnings.size()) &&
           !warnings[static_cast<std::size_t>(index)].empty();
  }
};

}  // namespace tvk
