#pragma once
// Selecting a device in the list: the details, the commands that fit it,
// and the browser launch on its web page.

#include <optional>
#include <string>

#include "app/model/control_board.h"
#include "discovery/tvk_udp.h"
#include "protocol/request_engine.h"

namespace tvk {

class DeviceSelection {
 public:
  DeviceSelection(RequestEngine& engine, DeviceTable& table, ControlBoard& board)
      : engine_(engine), table_(table), board_(board) {}

  // ListBox1Click: fills the details of the selected entry and makes it the
  // device that replies are matched against. Does nothing for an empty list
  // or one of more than 255 entries.
  void select();

  // The selected record, if any.
  const TTVKDevice* selected() const;

 private:
  void show_addresses(const TTVKDevice& r);
  void show_versions(const TTVKDevice& r);
  void show_link(const TTVKDevice& r);

  RequestEngine& engine_;
  DeviceTable& table_;
  ControlBoard& board_;
};

// What "Launch Browser" does for a device.
struct BrowserLaunch {
  enum class Kind { OpenUrl, RefuseBootLoader, RefusePort } kind;
  std::string url;
};

// The address of a device's web page from its dotted address and the text
// of the port field. Only digits make a port: "80" gives no port part, "?"
// (a device that reports no port) gives the default port, and anything else
// that is not a port number from 1 to 65535 is refused, so text typed into
// the field can never turn into another host.
BrowserLaunch browser_launch_for(const TTVKDevice& device, const std::string& port_field);

}  // namespace tvk
