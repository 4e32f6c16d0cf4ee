// The progress of a batch on a terminal and as JSON lines.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/fleet/fleet_progress.h"

namespace tvk::test {
namespace {

// Builds a result that carries only a device's MAC and IP text, the two fields each progress line
// and event starts with.
JobResult job(const std::string& mac, const std::string& ip) {
  JobResult r;
  r.device.mac_text = mac;
  r.device.ip_text = ip;
  return r;
}

TEST(FleetProgress, each_device_keeps_its_line_and_a_redraw_rewrites_them_all_in_place) {
  FleetProgress progress;
  JobResult a = job("02:00:00:00:01:11", "10.0.0.11");
  JobResult b = job("02:00:00:00:01:12", "10.0.0.12");
  progress.state(a, JobState::Started);
  // The first redraw has no earlier lines to climb over, so it only returns to the line start,
  // erases that line and writes the one device's line.
  EXPECT_EQ(progress.redraw(), "\r\x1b[2K02:00:00:00:01:11  10.0.0.11  started\n");

  progress.state(b, JobState::Started);
  // pages returns whether the drawn line changes. The first call draws. 2 of 512 gives the same
  // whole percent as 1 of 512, so nothing changes. 256 of 512 moves the line to half.
  EXPECT_TRUE(progress.pages(a.device, 1, 512));
  EXPECT_FALSE(progress.pages(a.device, 2, 512)) << "the same percent draws nothing new";
  EXPECT_TRUE(progress.pages(a.device, 256, 512));
  a.message = "Firmware verified: the device runs v2.5";
  progress.state(b, JobState::Verifying);
  progress.state(a, JobState::Passed);
  // The message set on a before its Passed state shows after the state word. b's line has no
  // message and ends at its state.
  EXPECT_EQ(progress.lines(), (std::vector<std::string>{
                                  "02:00:00:00:01:11  10.0.0.11  pass  Firmware verified: the device runs v2.5",
                                  "02:00:00:00:01:12  10.0.0.12  verifying"}));
  // Up over the one line drawn before, then both lines.
  EXPECT_EQ(progress.redraw().rfind("\x1b[1A\r\x1b[2K02:00:00:00:01:11", 0), 0u);
}

TEST(FleetProgress, events_are_json_lines_even_for_text_a_device_sent) {
  JobResult a = job("02:00:00:00:01:11", "10.0.0.11");
  a.message = "odd \"text\"\n\xff";
  // state_event is static, so an event needs no drawn lines. The message holds quotes, a newline
  // and a byte that is not UTF-8, yet the line must still parse as one JSON object.
  const std::string line = FleetProgress::state_event(a, JobState::Failed);
  ASSERT_EQ(line.back(), '\n');
  EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line";
  const auto event = nlohmann::json::parse(line);
  EXPECT_EQ(event["event"], "state");
  EXPECT_EQ(event["state"], "failed");
  EXPECT_EQ(event["mac"], "02:00:00:00:01:11");

  const auto pages = nlohmann::json::parse(FleetProgress::pages_event(a.device, 7, 512));
  EXPECT_EQ(pages["event"], "progress");
  EXPECT_EQ(pages["page"], 7);
  EXPECT_EQ(pages["pages"], 512);
}

}  // namespace
}  // namespace tvk::test
