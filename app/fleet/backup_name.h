#pragma once
// Where the EEPROM of a device is saved before a harmful step: a dated file
// per MAC, "eeprom-02-00-00-00-00-31-2026-12-12.epb", in the given folder.
// An existing file is never overwritten: the next free of "-2", "-3", ...
// is taken.

#include <string>

#include "discovery/tvk_udp.h"
#include "platform/today.h"

namespace tvk {

std::string dated_backup_name(const Mac& mac, const platform::Date& date);
// The path of a new backup file in `folder` (created if missing).
std::string dated_backup_path(const std::string& folder, const Mac& mac, const platform::Date& date);

}  // namespace tvk
