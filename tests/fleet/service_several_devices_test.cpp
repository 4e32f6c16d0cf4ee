// "Service Several Devices..." without its window: the window's tool
// searches on the default channel of the one socket, the dialog's model
// services the ticked devices on channels of their own, and afterwards the
// window's tool reaches those devices again.

#include "app/fleet/service_several_devices.h"

#include <nlohmann/json.hpp>

#include "app/core/conf_tool.h"
#include "tests/fleet/fleet_fixture.h"

namespace tvk::test {
namespace {

// Pairs a window tool on the mux's default channel with the several-devices model, both on the
// same virtual clock.
class SeveralDevices : public FleetBatch {
 protected:
  // The window's tool searches through the socket's default channel.
  void search_in_window() {
    // The first call creates the tool, lets it capture the simulated network, and creates and
    // shows its form. Later calls send the all-devices command instead.
    if (!tool) {
      ConfToolOptions options;
      tool = std::make_unique<ConfTool>(mux.default_channel(), clock, dialogs, options);
      tool->capture_from(network);
      tool->form_create();
      tool->form_show();
    } else {
      tool->command(&ControlBoard::AllDevices1);
    }
    // Waits the tool's search time plus 500 ms, so the search has ended before its table is read.
    clock.advance(tool->search_time_ms() + 500);
    ASSERT_FALSE(tool->busy());
    std::vector<TTVKDevice> listed;
    const DeviceTable& table = tool->devices();
    // Only the first device_count records are filled, and those become the model's rows.
    listed.assign(table.records.begin(), table.records.begin() + table.device_count);
    model.load(listed);
  }

  // Finds the model row with that MAC. With no match the test is marked failed and 0 is returned.
  std::size_t row_index(std::uint8_t last) const {
    for (std::size_t i = 0; i < model.rows().size(); ++i)
      if (model.rows()[i].device.mac == mac_of(last)) return i;
    ADD_FAILURE() << "no row for " << int(last);
    return 0;
  }
  const SeveralDevicesRow& row(std::uint8_t last) const { return model.rows()[row_index(last)]; }

  // Returns the operation's index in the list the model offers, or ops.size() if it is not
  // offered.
  static std::size_t operation_index(FleetOperation operation) {
    const auto& ops = several_devices_operations();
    for (std::size_t i = 0; i < ops.size(); ++i)
      if (ops[i].operation == operation) return i;
    return ops.size();
  }

  // Starts the run and lets the virtual time pass until it has ended.
  void run_to_end() {
    // start returns an empty string when it accepts the run, and then the loop waits, in 50 ms
    // steps, until running turns false.
    ASSERT_EQ(model.start(), "");
    for (int step = 0; step < 20000 && model.running(); ++step) clock.advance(50);
    ASSERT_FALSE(model.running()) << "the run never ended";
    clock.run_due();
  }

  // The dialogs run on the same virtual clock as the tool.
  ScriptedDialogs dialogs{clock};
  std::unique_ptr<ConfTool> tool;
  ServiceSeveralDevices model{mux, clock};
  std::vector<std::string> announced;

  // Each test gets a fixed day, a record of announcements and a backup folder inside the test's
  // folder.
  void SetUp() override {
    model.today = [] { return kToday; };
    model.on_announce = [this](const std::string& text) { announced.push_back(text); };
    model.backup_folder = folder.file("backups");
  }
};

TEST_F(SeveralDevices, flashes_and_verifies_the_ticked_devices_of_the_product_saving_each_eeprom_first) {
  // Three kColdFire devices in boot loader mode, one of another product, and one kColdFire device
  // already in its firmware.
  for (std::uint8_t last : std::initializer_list<std::uint8_t>{0x11, 0x12, 0x13}) add(device(last));
  add(device(0x14, kOtherProduct));
  add(device(0x15, kColdFire, false));  // runs its firmware
  search_in_window();
  ASSERT_EQ(model.rows().size(), 5u);
  // products lists each product found once.
  EXPECT_EQ(model.products(), (std::vector<std::uint16_t>{kColdFire, kOtherProduct}));
  EXPECT_EQ(row(0x15).mode, "firmware");
  EXPECT_EQ(row(0x11).mode, "boot loader");

  // The filters hide rows. check_shown ticks only the three shown. 0x14 is then ticked by hand
  // but, being hidden, is not counted and stays out of the run.
  model.set_product_filter(kColdFire);
  model.set_mode_filter(ModeFilter::BootLoader);
  EXPECT_FALSE(row(0x14).shown);
  EXPECT_FALSE(row(0x15).shown);
  model.check_shown(true);
  model.set_checked(row_index(0x14), true);  // ticked, but hidden by the filter
  EXPECT_EQ(model.checked_count(), 3u);
  // operation is an index into several_devices_operations.
  model.operation = operation_index(FleetOperation::Flash);
  model.file = firmware_file();
  run_to_end();

  for (std::uint8_t last : std::initializer_list<std::uint8_t>{0x11, 0x12, 0x13}) {
    SCOPED_TRACE(last);
    ASSERT_TRUE(row(last).passed.has_value());
    EXPECT_TRUE(*row(last).passed) << row(last).result;
    // Each result starts with the pass and the flash message and also holds the verify message.
    // position equal to max means a full progress bar.
    EXPECT_EQ(row(last).result.rfind("passed: Firmware Update completed successfully", 0), 0u) << row(last).result;
    EXPECT_NE(row(last).result.find("Firmware verified"), std::string::npos) << row(last).result;
    EXPECT_EQ(row(last).position, row(last).max);
  }
  for (std::uint8_t last : std::initializer_list<std::uint8_t>{0x14, 0x15}) {
    // Rows outside the run keep an empty result.
    EXPECT_FALSE(row(last).in_run);
    EXPECT_EQ(row(last).result, "");
  }
  ASSERT_EQ(model.results().size(), 3u);
  for (const JobResult& r : model.results()) EXPECT_EQ(r.verified, std::optional<bool>(true)) << r.device.mac_text;
  // One EEPROM backup is saved per flashed device, named from its MAC with dashes and the fixed
  // day.
  EXPECT_EQ(backups(), (std::vector<std::string>{"eeprom-02-00-00-00-01-11-2026-12-12.epb",
                                                 "eeprom-02-00-00-00-01-12-2026-12-12.epb",
                                                 "eeprom-02-00-00-00-01-13-2026-12-12.epb"}));
  EXPECT_EQ(model.summary(), "3 of 3 devices passed");
  ASSERT_FALSE(announced.empty());
  // The last announcement is the summary, and each device's own result is announced as well.
  EXPECT_EQ(announced.back(), "3 of 3 devices passed");
  EXPECT_TRUE(std::any_of(announced.begin(), announced.end(),
                          [](const std::string& text) { return text.rfind("02:00:00:00:01:12 passed: ", 0) == 0; }));

  // The devices' channels are gone: the window's next search lists the
  // flashed devices, now in their firmware.
  search_in_window();
  // After the run the per-device channels are closed, so the tool on the default channel finds the
  // three flashed devices again, now in firmware.
  ASSERT_EQ(model.rows().size(), 5u);
  for (std::uint8_t last : std::initializer_list<std::uint8_t>{0x11, 0x12, 0x13})
    EXPECT_EQ(row(last).mode, "firmware") << int(last);
  for (std::uint8_t last : std::initializer_list<std::uint8_t>{0x11, 0x12, 0x13})
    EXPECT_FALSE(mux.has_device_channel(mac_of(last)));
}

TEST_F(SeveralDevices, cancel_starts_no_further_device_and_lets_the_running_ones_finish) {
  for (std::uint8_t last = 0x21; last <= 0x26; ++last) add(device(last));
  search_in_window();
  model.check_shown(true);
  model.operation = operation_index(FleetOperation::Flash);
  model.file = firmware_file();
  model.backup_first = false;
  model.rollout.wave = 2;
  ASSERT_EQ(model.start(), "");
  // 50 ms in, the first wave of two is running, so a second start is refused with a message.
  clock.advance(50);
  EXPECT_TRUE(model.running());
  EXPECT_EQ(model.start(), "A run is under way.");
  // cancel starts no further device, and while the running ones finish the summary says it is
  // cancelling.
  model.cancel();
  EXPECT_NE(model.summary().find("Cancelling"), std::string::npos) << model.summary();
  for (int step = 0; step < 20000 && model.running(); ++step) clock.advance(50);
  ASSERT_FALSE(model.running());

  int passed = 0, not_started = 0;
  for (const SeveralDevicesRow& r : model.rows()) {
    ASSERT_TRUE(r.passed.has_value()) << r.device.mac_text;
    if (*r.passed) ++passed;
    // The four devices never started end as failed with this exact result.
    if (r.result == "FAILED: not started: cancelled") ++not_started;
  }
  EXPECT_EQ(passed, 2);
  EXPECT_EQ(not_started, 4);
  EXPECT_EQ(model.summary(), "2 of 6 devices passed, 4 failed; the others not started: cancelled");
  // Only the two that ran were touched.
  const auto& results = model.results();
  // Only the two that ran have started set.
  EXPECT_EQ(std::count_if(results.begin(), results.end(), [](const JobResult& r) { return r.started; }), 2);
}

TEST_F(SeveralDevices, the_report_is_saved_as_csv_or_as_the_command_lines_json) {
  add(device(0x31));
  // 0x32 never answers pings, so its ping fails.
  add(device(0x32)).switches().no_answer.insert(cmd::Ping);
  search_in_window();
  model.check_shown(true);
  model.operation = operation_index(FleetOperation::Ping);
  EXPECT_FALSE(model.has_report());
  // Before any run, saving a report is refused with a message.
  EXPECT_EQ(model.save_report(folder.file("none.csv"), ReportFormat::Csv), "No run to report yet.");
  run_to_end();
  EXPECT_TRUE(*row(0x31).passed);
  EXPECT_FALSE(*row(0x32).passed);

  // A .csv name gives the CSV report, whose header row is checked as a whole.
  ASSERT_EQ(model.save_report(folder.file("report.csv"), report_format_for("report.csv")), "");
  const std::string csv = read_file(folder.file("report.csv"));
  EXPECT_EQ(csv.substr(0, csv.find('\n')), "mac,ip,product,product_id,operation,result,message,backup_file,seconds");
  EXPECT_NE(csv.find("\n02:00:00:00:01:31,127.0.1.49,"), std::string::npos) << csv;
  EXPECT_NE(csv.find(",ping,pass,answered in "), std::string::npos) << csv;
  EXPECT_NE(csv.find(",ping,fail,"), std::string::npos) << csv;

  // An upper-case .JSON extension still gives the JSON report with operation, devices and totals.
  ASSERT_EQ(model.save_report(folder.file("report.JSON"), report_format_for("report.JSON")), "");
  const auto json = nlohmann::json::parse(read_file(folder.file("report.JSON")));
  EXPECT_EQ(json["operation"], "ping");
  ASSERT_EQ(json["devices"].size(), 2u);
  EXPECT_EQ(json["totals"]["passed"], 1);
  EXPECT_EQ(json["totals"]["failed"], 1);

  // A path whose folder does not exist returns a non-empty error.
  EXPECT_NE(model.save_report(folder.file("no/such/folder/report.csv"), ReportFormat::Csv), "");
}

TEST_F(SeveralDevices, a_start_without_what_it_needs_is_refused_and_sends_nothing) {
  add(device(0x41));
  add(device(0x42, kOtherProduct));
  search_in_window();
  // Each case leaves out one thing start needs. start must refuse with the given text, not run,
  // and open no channel for 0x41.
  struct Case {
    const char* name;
    FleetOperation operation;
    bool tick;
    std::optional<std::uint16_t> product;
    const char* refusal;
  };
  const Case cases[] = {
      {"nothing ticked", FleetOperation::Ping, false, std::nullopt, "Tick the devices to service."},
      {"the ticked device hidden", FleetOperation::Ping, true, kOtherProduct, "Tick the devices to service."},
      {"no firmware image", FleetOperation::Flash, true, std::nullopt, "Choose the firmware image."},
      {"no EEPROM image", FleetOperation::Restore, true, std::nullopt, "Choose the EEPROM image."},
      {"the inventory", FleetOperation::Config, true, std::nullopt,
       "Configuration from an inventory (not yet available): not available in this version."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Unticks everything and clears the filter first, so the tick from the previous case does not
    // carry over. Then 0x41 is ticked and the case's filter applied; in the second case that
    // filter hides it.
    model.check_shown(false);
    model.set_product_filter(std::nullopt);
    if (c.tick) model.set_checked(row_index(0x41), true);
    model.set_product_filter(c.product);
    model.operation = operation_index(c.operation);
    // No file is chosen in any case, so the flash and restore cases lack their image.
    model.file.clear();
    EXPECT_EQ(model.start(), c.refusal);
    EXPECT_FALSE(model.running());
    EXPECT_FALSE(mux.has_device_channel(mac_of(0x41)));
  }
}

// Only a .json extension, in any letter case, gives JSON. A name that is just "json", or has no
// extension, gives CSV.
TEST(ReportFormat, follows_the_file_name) {
  EXPECT_EQ(report_format_for("a.json"), ReportFormat::Json);
  EXPECT_EQ(report_format_for("A.Json"), ReportFormat::Json);
  EXPECT_EQ(report_format_for("a.csv"), ReportFormat::Csv);
  EXPECT_EQ(report_format_for("json"), ReportFormat::Csv);
  EXPECT_EQ(report_format_for("report"), ReportFormat::Csv);
}

}  // namespace
}  // namespace tvk::test
