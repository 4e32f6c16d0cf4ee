#pragma once
// One device as the tool services it: the request engine on that device's
// link, every device operation, and the device they are for. Each start_...
// call runs one operation on the target; each ends with exactly one typed
// outcome, reported through the host with its kind. Progress comes as typed
// events too. The session knows no window: the host decides how lines,
// boxes and events are shown (the window's log pane and dialogs, or nothing
// at all for a device of a batch).

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "discovery/tvk_udp.h"
#include "operations/eeprom_transfer.h"
#include "operations/firmware_update.h"
#include "operations/firmware_verification.h"
#include "operations/io_port.h"
#include "operations/maintenance.h"
#include "operations/network_config.h"
#include "operations/operation_catalogue.h"
#include "operations/tvk_ping.h"
#include "protocol/outcome.h"
#include "protocol/request_engine.h"
#include "protocol/user_report.h"

namespace tvk {

// What differs between the programs in the operations themselves.
struct SessionRules {
  EngineRules engine;
  FirmwareRules firmware;
  IoPortRules io;
  int eeprom_timeout_resends = 0;  // see EepromTransfer::timeout_resends
};

// What a session tells, and the little it asks, of whoever shows it. Every
// event has a default that shows nothing, so a host without a window
// overrides only what it uses.
class SessionHost : public UserReport {
 public:
  void log_line(const std::string&) override {}
  void message_box(BoxIcon, const std::string&, const std::string&) override {}

  // How an operation ended.
  virtual void operation_finished(OperationKind, const Outcome&) {}

  // The firmware update: its page progress (pages written of all), the
  // transfer's start (the device took the prepare request) and end.
  virtual void firmware_progress(int /*position*/, int /*max*/) {}
  virtual void upload_started() {}
  virtual void upload_ended() {}
  // The error box that the endless update waits for before it goes on is
  // UserReport::error_box_then.
  // The log's last line, and deleting it ("Writing Page n..." is replaced
  // by "Page n ... OK").
  virtual std::string last_log_line() const { return {}; }
  virtual void delete_last_log_line() {}
  virtual void play_asterisk() {}
  // "endless Firmware Update": once one ends, the next starts.
  virtual bool endless_update() const { return false; }
  virtual void restart_update() {}
  // The pause between pages ("flash page interval").
  virtual std::uint32_t page_interval_ms() const { return 0; }

  // A reset or format waits with the splash shown.
  virtual void erase_splash(bool /*shown*/) {}

  // The value a device reported for an IO port.
  virtual void io_value(std::uint8_t /*value*/) {}

  // The ping: whether one may go out now (the host says why not), the
  // endless loop and its progress bar.
  virtual bool may_ping() { return true; }
  virtual bool endless_ping() const { return false; }
  virtual void set_ping_progress_max(int /*max*/) {}
  virtual void advance_ping_progress() {}
};

class DeviceSession final : FirmwareEvents, IoPortEvents, PingHost {
 public:
  DeviceSession(DatagramTransport& transport, Scheduler& scheduler, SessionHost& host,
                const SessionRules& rules = {}, FirmwareFileReader firmware_reader = platform::read_file_head);
  ~DeviceSession() override;
  DeviceSession(const DeviceSession&) = delete;
  DeviceSession& operator=(const DeviceSession&) = delete;

  RequestEngine& engine() { return engine_; }
  const RequestEngine& engine() const { return engine_; }

  // ---- the target ----
  // The device the next operation is for, as it is listed now.
  void set_target(const TTVKDevice& device) { target_ = device; }
  // Selects `device`: the target, and replies are matched against its MAC
  // from now on. True when the engine then waits for nothing.
  bool select(const TTVKDevice& device);
  const std::optional<TTVKDevice>& target() const { return target_; }

  // ---- the operations, each on the target ----
  // A form that passed validate_net_config.
  void start_network_config(const NetConfigForm& form);
  // The firmware update of `path`: the image is read, checked against the
  // device and sent page by page. begin_firmware_update() is the first half
  // (before the file is known: the family and the socket), for the window's
  // file dialog.
  void start_firmware_update(const std::string& path);
  bool begin_firmware_update();
  void continue_firmware_update(const std::string& path);
  // The second half in two steps, for a window that asks something once
  // the image is taken: true when the image was read and fits the device
  // (else the update has ended refused), then its prepare request.
  bool accept_firmware_image(const std::string& path);
  void send_accepted_firmware();
  // The last image again, without the compatibility check.
  void reload_firmware();
  // Reads the EEPROM; the image goes to `writer` once every block is in.
  void start_save_eeprom(EepromTransfer::ImageWriter writer, EepromTransfer::SaveEnded ended = {});
  void start_restore_eeprom(std::span<const std::uint8_t> image, const std::string& file_name);
  void start_factory_reset();
  void start_format_eeprom();
  void start_mac_branding(const Mac& new_mac, CalendarDate today);
  void start_enter_firmware();
  // After a completed update: enter firmware, then the device searched for
  // until it runs the image just written (see FirmwareVerification).
  void start_firmware_verification(std::uint32_t come_back_ms = 30000);
  void start_read_io_port(std::uint8_t port);
  void start_write_io_port(std::uint8_t port, std::uint8_t value);
  void start_network_chip_switch(bool on);
  void start_toggle_8x();
  void start_ping();

  // Stops whatever runs: nothing more is sent or waited for. The stopped
  // operation reports nothing more.
  void stop();

  // ---- state ----
  // An operation waits for its reply.
  bool waiting() const { return engine_.busy(); }
  bool transfer_running() const { return engine_.transfer_running(); }
  bool busy() const { return waiting() || transfer_running(); }
  const FirmwareUpdate& firmware() const { return firmware_; }
  const EepromTransfer& eeprom() const { return eeprom_; }
  const IoPortAccess& io_port() const { return io_port_; }
  const TvkPing& ping() const { return ping_; }
  const FirmwareVerification& verification() const { return verification_; }
  // For tests: the family the update would use.
  FirmwareUpdate& firmware_for_tests() { return firmware_; }

 private:
  // FirmwareEvents
  void progress(int position, int max) override { host_.firmware_progress(position, max); }
  void upload_started() override { host_.upload_started(); }
  void upload_ended() override { host_.upload_ended(); }
  std::string last_log_line() const override { return host_.last_log_line(); }
  void delete_last_log_line() override { host_.delete_last_log_line(); }
  void play_asterisk() override { host_.play_asterisk(); }
  void error_box_then(const std::string& text, std::function<void()> closed) override {
    host_.error_box_then(text, std::move(closed));
  }
  bool endless() const override { return host_.endless_update(); }
  void restart() override { host_.restart_update(); }
  std::uint32_t page_interval_ms() const override { return host_.page_interval_ms(); }
  // IoPortEvents
  void port_value_received(std::uint8_t value) override { host_.io_value(value); }
  // PingHost
  const TTVKDevice* ping_target() override;
  bool endless_ping() const override { return host_.endless_ping(); }
  void set_progress_max(int max) override { host_.set_ping_progress_max(max); }
  void advance_progress() override { host_.advance_ping_progress(); }

  // Without a target nothing is sent: the operation ends refused at once.
  bool has_target(OperationKind kind);
  void wire(Operation& operation, OperationKind kind);

  SessionHost& host_;
  RequestEngine engine_;
  std::optional<TTVKDevice> target_;
  NetworkConfigWrite network_config_;
  FirmwareUpdate firmware_;
  EepromTransfer eeprom_;
  EepromErase erase_;
  MacBranding branding_;
  EnterFirmware enter_firmware_;
  FirmwareVerification verification_;
  IoPortAccess io_port_;
  TvkPing ping_;
  OperationKind eeprom_kind_ = OperationKind::SaveEeprom;
  OperationKind erase_kind_ = OperationKind::FactoryReset;
};

}  // namespace tvk
