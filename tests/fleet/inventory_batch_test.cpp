// "config --from FILE": each device's settings from its inventory row, the
// plan made after the search and before anything is sent.

#include "app/fleet/inventory.h"
#include "tests/fleet/fleet_fixture.h"

namespace tvk::test {
namespace {

// Runs config batches driven by an inventory file, on top of the shared fleet batch setup.
class InventoryBatch : public FleetBatch {
 protected:
  // Parses the CSV, expects it to parse, and builds a config request that carries the inventory
  // with its dry-run and strict flags. Every row's MAC is appended to the choice, so the batch
  // looks for exactly the devices the file names.
  FleetRequest from(const std::string& csv, bool dry_run = false, bool strict = false) {
    const InventoryParse parsed = parse_inventory(csv);
    EXPECT_TRUE(parsed.ok()) << (parsed.errors.empty() ? "" : parsed.errors.front());
    FleetRequest request;
    request.operation = FleetOperation::Config;
    request.inventory = InventoryRequest{parsed.inventory, dry_run, strict};
    for (const InventoryRow& row : parsed.inventory.rows) choice.macs.push_back(row.mac);
    return request;
  }
  // Counts sent packets whose byte at offset 4 is the save-config command. The size check keeps
  // shorter packets from being read past their end.
  int config_writes() const {
    return static_cast<int>(std::count_if(network.sent().begin(), network.sent().end(), [](const auto& s) {
      return s.bytes.size() > 4 && s.bytes[4] == cmd::SaveConfig;
    }));
  }
  // from only appends to this choice, so a test running several cases empties it before each one.
  DeviceChoice choice;
};

const std::string kSite =
    "mac,ip,gateway\n"
    "02:00:00:00:01:31,127.0.1.61,\n"   // a new address
    "02:00:00:00:01:32,127.0.1.50,\n"   // its own: no change
    "02:00:00:00:01:39,127.0.1.70,\n";  // not on the network

TEST_F(InventoryBatch, each_device_gets_its_rows_change_after_the_dry_run_lines_and_the_rest_is_reported) {
  for (std::uint8_t last : {0x31, 0x32}) add(device(last));
  std::vector<std::string> shown;
  FleetRequest request = from(kSite);
  // on_plan is set after the session is built and before start, so it receives the plan made once
  // the search has ended.
  session = std::make_unique<FleetSession>(mux, clock, request, choice);
  session->on_plan = [&](const InventoryPlan& plan) { shown = plan.dry_run_lines(); };
  bool done = false;
  session->on_finished = [&] { done = true; };
  session->start();
  // Advances virtual time in 50 ms steps, at most 2000 of them, until on_finished fires.
  for (int i = 0; i < 2000 && !done; ++i) clock.advance(50);
  ASSERT_TRUE(done);

  // Only 0x31's row differs from its device, so there is one dry-run line and one save-config
  // packet.
  EXPECT_EQ(shown, (std::vector<std::string>{"02:00:00:00:01:31: ip 127.0.1.49 -> 127.0.1.61"}));
  EXPECT_EQ(config_writes(), 1);
  EXPECT_EQ(network.find_device(mac_of(0x31))->ip_text(), "127.0.1.61");
  const auto results = session->results();
  // There are three results: the two found devices, plus the row whose device was never on the
  // network.
  ASSERT_EQ(results.size(), 3u);
  EXPECT_TRUE(of(results, 0x31).passed) << of(results, 0x31).message;
  EXPECT_EQ(of(results, 0x32).message, "no change");
  EXPECT_FALSE(of(results, 0x39).passed) << "a row whose device was not found fails, the others go on";
}

TEST_F(InventoryBatch, a_dry_run_a_strict_plan_with_a_missing_device_and_a_clash_send_nothing) {
  add(device(0x31));
  add(device(0x32));
  add(device(0x33));  // not in the file: keeps 127.0.1.51
  struct Case {
    const char* what;
    std::string csv;
    bool dry_run, strict;
    FleetEnd end;
  };
  for (const Case& c : {Case{"dry run", kSite, true, false, FleetEnd::DryRun},
                        Case{"strict, a device missing", kSite, false, true, FleetEnd::Refused},
                        Case{"an address another device keeps", "mac,ip\n02:00:00:00:01:31,127.0.1.51\n", false,
                             false, FleetEnd::Refused}}) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty choice and an empty sent log, so config_writes counts only
    // what this case sent.
    choice = {};
    network.clear_sent();
    FleetRequest request = from(c.csv, c.dry_run, c.strict);
    session = std::make_unique<FleetSession>(mux, clock, request, choice);
    bool done = false;
    session->on_finished = [&] { done = true; };
    session->start();
    for (int i = 0; i < 200 && !done; ++i) clock.advance(50);
    ASSERT_TRUE(done);
    EXPECT_EQ(session->end(), c.end);
    EXPECT_EQ(config_writes(), 0);
  }
}

}  // namespace
}  // namespace tvk::test
