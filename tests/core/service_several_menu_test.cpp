// "Service Several Devices..." in the window's core: available once a
// search has listed devices, handed to the window only while the tool is
// idle (the batch's devices claim their replies).

#include "tests/core/tool_fixture.h"

namespace tvk::test {
namespace {

class ServiceSeveralMenu : public ToolFixture {
 protected:
  void start_counting() {
    tool->on_service_several_devices = [this] { ++opened; };
  }
  int opened = 0;
};

TEST_F(ServiceSeveralMenu, is_available_only_after_a_search_that_listed_devices) {
  start();
  EXPECT_FALSE(board().ServiceSeveralDevices1.enabled);
  finish_search();
  EXPECT_FALSE(board().ServiceSeveralDevices1.enabled) << "nothing listed";

  add(device(4, 49, false, 1));  // a device in its firmware: the batch is still for it
  command(&ControlBoard::AllDevices1);
  EXPECT_FALSE(board().ServiceSeveralDevices1.enabled) << "during the search";
  finish_search();
  EXPECT_TRUE(board().ServiceSeveralDevices1.enabled);
  EXPECT_EQ(board().ServiceSeveralDevices1.text, "Service Several &Devices...");

  start_counting();
  command(&ControlBoard::ServiceSeveralDevices1);
  EXPECT_EQ(opened, 1);
}

TEST_F(ServiceSeveralMenu, waits_for_the_running_operation) {
  add(device(4, 49, true, 1));
  start_and_search();
  start_counting();
  tool->command(&ControlBoard::YOQping1);  // waits for the device's answer
  ASSERT_TRUE(tool->busy());
  tool->command(&ControlBoard::ServiceSeveralDevices1);
  EXPECT_EQ(opened, 0);
  EXPECT_TRUE(logged("Service Several Devices: wait until the running operation has ended."));
  for (int step = 0; step < 100 && tool->busy(); ++step) clock.advance(100);
  ASSERT_FALSE(tool->busy());
  tool->command(&ControlBoard::ServiceSeveralDevices1);
  EXPECT_EQ(opened, 1);
}

}  // namespace
}  // namespace tvk::test
