// Warnings in the device list, through the whole tool: a search of a
// network with an address used twice, a MAC used twice and a device outside
// the workstation's subnets marks those entries and explains the selected
// one in Label10.

#include <gtest/gtest.h>

#include "tests/core/tool_fixture.h"

namespace tvk::test {
namespace {

constexpr Ipv4Subnet kLoopback{0x7F000001u, 0xFF000000u};  // 127.0.0.1/8

class DeviceWarningsFlow : public ToolFixture {
 protected:
  // Atmel devices (product 4), so the search sends no name queries.
  sim::SimDevice& add_at(std::uint8_t last_mac_byte, sim::Ipv4 ip) {
    sim::DeviceProfile p = device(4, 4, false, last_mac_byte);
    p.ip = ip;
    return add(p);
  }
  const std::vector<std::string>& warnings(int entry) {
    static const std::vector<std::string> none;
    return board().ListBox1.has_warning(entry)
               ? board().ListBox1.warnings[static_cast<std::size_t>(entry)]
               : none;
  }
  void select_entry(int entry) { tool->list_click(entry); }
};

TEST_F(DeviceWarningsFlow, duplicates_and_an_outside_device_are_marked_and_explained) {
  workstation_subnets = {kLoopback};
  add_at(1, {127, 0, 1, 1});
  add_at(2, {127, 0, 1, 1});       // the address of 01
  add_at(1, {127, 0, 1, 3});       // a second device with the MAC of 01
  add_at(4, {192, 168, 77, 20});   // outside loopback
  add_at(5, {127, 0, 1, 5});       // nothing wrong
  start_and_search();

  ASSERT_EQ(items().size(), 4u) << "the second device with a listed MAC is not listed";
  EXPECT_TRUE(logged("4 devices found"));
  for (std::size_t i = 0; i < items().size(); ++i)
    EXPECT_EQ(items()[i], device_list_text(devices().records[i])) << "texts stay as they were";
  EXPECT_EQ(warnings(0), (std::vector<std::string>{
                             "IP address 127.0.1.1 is also used by the device with MAC 02:00:00:00:00:02.",
                             "MAC 02:00:00:00:00:01 answered from 127.0.1.1 and 127.0.1.3: more than "
                             "one device uses it; the list shows the first.",
                         }));
  EXPECT_EQ(warnings(1), (std::vector<std::string>{
                             "IP address 127.0.1.1 is also used by the device with MAC 02:00:00:00:00:01.",
                         }));
  EXPECT_EQ(warnings(2), (std::vector<std::string>{
                             "IP address 192.168.77.20 is outside every subnet of this workstation: its "
                             "web page will not open.",
                         }));
  EXPECT_FALSE(board().ListBox1.has_warning(3));

  // The selected device's warnings are in the details, one line each.
  ASSERT_EQ(board().ListBox1.item_index, 0);
  EXPECT_TRUE(board().Label10.visible);
  EXPECT_EQ(board().Label10.text, "Warning: " + warnings(0)[0] + "\nWarning: " + warnings(0)[1]);
  select_entry(2);
  EXPECT_EQ(board().Label10.text, "Warning: " + warnings(2)[0]);
  select_entry(3);
  EXPECT_EQ(board().Label10.text, "");
  EXPECT_FALSE(board().Label10.visible);

  // The interface a device answered on comes first, also without warnings.
  network.set_interface(devices().records[3].mac, "eth1");
  network.set_interface(devices().records[2].mac, "eth1");
  tool->command(&ControlBoard::AllDevices1);
  finish_search();
  select_entry(3);
  EXPECT_EQ(board().Label10.text, "Interface: eth1");
  EXPECT_TRUE(board().Label10.visible);
  select_entry(2);
  EXPECT_EQ(board().Label10.text, "Interface: eth1\nWarning: " + warnings(2)[0]);

  // The next search starts afresh: without the clone and the second
  // address, only the outside device is left with a warning.
  ASSERT_TRUE(network.remove_device(Mac{2, 0, 0, 0, 0, 2}));
  ASSERT_TRUE(network.remove_device(Mac{2, 0, 0, 0, 0, 1}));  // both with this MAC
  ASSERT_TRUE(network.remove_device(Mac{2, 0, 0, 0, 0, 1}));
  add_at(1, {127, 0, 1, 1});
  tool->command(&ControlBoard::AllDevices1);
  EXPECT_TRUE(board().ListBox1.warnings.empty()) << "a new search clears the marks";
  EXPECT_FALSE(board().Label10.visible);
  finish_search();
  ASSERT_EQ(items().size(), 3u);
  int marked = 0;
  for (int i = 0; i < 3; ++i) marked += board().ListBox1.has_warning(i);
  EXPECT_EQ(marked, 1);
}

// Without known subnets (they could not be read) nothing is called outside;
// the duplicates are still found.
TEST_F(DeviceWarningsFlow, unknown_subnets_give_no_outside_warning) {
  add_at(1, {192, 168, 77, 20});
  add_at(2, {192, 168, 77, 20});
  start_and_search();
  ASSERT_EQ(items().size(), 2u);
  EXPECT_EQ(warnings(0), (std::vector<std::string>{
                             "IP address 192.168.77.20 is also used by the device with MAC 02:00:00:00:00:02.",
                         }));
}

}  // namespace
}  // namespace tvk::test
