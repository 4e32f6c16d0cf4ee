// The interface list as the system gives it: every machine has its
// loopback interface, up, with 127.0.0.1 in 127.0.0.0/8 (Windows and Wine
// included), which is what the workstation's subnets and the warning about
// devices outside them start from.

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/network_interfaces.h"

namespace tvk::platform {
namespace {

TEST(NetworkInterfaces, the_loopback_address_is_listed_up_with_its_netmask) {
  const std::vector<InterfaceAddress> all = interface_addresses();
  const auto loopback = std::find_if(all.begin(), all.end(),
                                     [](const InterfaceAddress& a) { return a.address == 0x7F000001u; });
  ASSERT_NE(loopback, all.end()) << all.size() << " addresses listed, 127.0.0.1 not among them";
  EXPECT_TRUE(loopback->up);
  EXPECT_TRUE(loopback->loopback);
  EXPECT_FALSE(loopback->name.empty());
  EXPECT_GT(loopback->index, 0);
  EXPECT_EQ(loopback->netmask, 0xFF000000u);
  EXPECT_EQ(interface_name_of(loopback->index), loopback->name);
  EXPECT_EQ(interface_name_of(0), "") << "no interface has index 0";
}

}  // namespace
}  // namespace tvk::platform
