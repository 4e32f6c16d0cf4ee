/*
 * Builds one request engine on the given transport and scheduler, registers all nine operations
 * with it, and reports each operation's end to the host as operation_finished with its kind. Every
 * start_ call except start_ping first checks for a target; without one, the host gets a refused
 * outcome at once and nothing is sent. The session itself is the firmware, IO port and ping event
 * sink, forwarding each event to the host. A target from select or set_target must be in place
 * before a start call does anything.
 */
#include "operations/device_session.h"

namespace tvk {

// The header declares engine_ before every operation, so it is built first and each operation gets
// a live engine.
DeviceSession::DeviceSession(DatagramTransport& transport, Scheduler& scheduler, SessionHost& host,
                             const SessionRules& rules, FirmwareFileReader firmware_reader)
    : host_(host),
      engine_(transport, scheduler, rules.engine),
      network_config_(engine_, host),
      firmware_(engine_, host, *this, std::move(firmware_reader), rules.firmware),
      eeprom_(engine_, host),
      erase_(engine_, host, [this](bool shown) { host_.erase_splash(shown); }),
      branding_(engine_, host),
      enter_firmware_(engine_, host),
      verification_(engine_, host),
      io_port_(engine_, host, *this),
      ping_(engine_, host, *this) {
  // Copied after construction; the operations read these values only when they run.
  io_port_.rules = rules.io;
  eeprom_.timeout_resends = rules.eeprom_timeout_resends;
  wire(network_config_, OperationKind::NetworkConfig);
  wire(firmware_, OperationKind::FirmwareUpdate);
  wire(branding_, OperationKind::MacBranding);
  wire(enter_firmware_, OperationKind::EnterFirmware);
  wire(verification_, OperationKind::VerifyFirmware);
  wire(io_port_, OperationKind::IoPort);
  wire(ping_, OperationKind::Ping);
  // One operation class each for two kinds: the kind of the run under way.
  engine_.register_operation(eeprom_);
  // The lambda reads eeprom_kind_ when the run ends, so the kind reported is the one the last
  // start call set.
  eeprom_.set_finished_handler(
      [this](const Outcome& outcome) { host_.operation_finished(eeprom_kind_, outcome); });
  engine_.register_operation(erase_);
  erase_.set_finished_handler(
      [this](const Outcome& outcome) { host_.operation_finished(erase_kind_, outcome); });
}

DeviceSession::~DeviceSession() = default;

void DeviceSession::wire(Operation& operation, OperationKind kind) {
  engine_.register_operation(operation);
  operation.set_finished_handler(
      [this, kind](const Outcome& outcome) { host_.operation_finished(kind, outcome); });
}

// The target is kept even when the engine returns false.
bool DeviceSession::select(const TTVKDevice& device) {
  target_ = device;
  return engine_.select_device(device.mac);
}

// The refusal is reported under the caller's kind, so the host sees it like any other end of that
// operation.
bool DeviceSession::has_target(OperationKind kind) {
  if (target_) return true;
  host_.operation_finished(kind, Outcome::refused("No device selected, please search again!"));
  return false;
}

void DeviceSession::start_network_config(const NetConfigForm& form) {
  if (has_target(OperationKind::NetworkConfig)) network_config_.start(*target_, form);
}

void DeviceSession::start_firmware_update(const std::string& path) {
  // begin checks the target and lets the firmware operation refuse; only then is the file read.
  if (begin_firmware_update()) continue_firmware_update(path);
}

bool DeviceSession::begin_firmware_update() {
  return has_target(OperationKind::FirmwareUpdate) && firmware_.command_started(*target_);
}

void DeviceSession::continue_firmware_update(const std::string& path) {
  if (has_target(OperationKind::FirmwareUpdate)) firmware_.file_chosen(*target_, path);
}

bool DeviceSession::accept_firmware_image(const std::string& path) {
  return has_target(OperationKind::FirmwareUpdate) && firmware_.image_accepted(*target_, path);
}

void DeviceSession::send_accepted_firmware() {
  if (has_target(OperationKind::FirmwareUpdate)) firmware_.send_accepted_image();
}

void DeviceSession::reload_firmware() {
  if (has_target(OperationKind::FirmwareUpdate)) firmware_.reload(*target_);
}

void DeviceSession::start_save_eeprom(EepromTransfer::ImageWriter writer, EepromTransfer::SaveEnded ended) {
  // Set before has_target, so a refusal without a target is also reported as SaveEeprom.
  eeprom_kind_ = OperationKind::SaveEeprom;
  if (has_target(eeprom_kind_)) eeprom_.start_save(*target_, std::move(writer), std::move(ended));
}

void DeviceSession::start_restore_eeprom(std::span<const std::uint8_t> image, const std::string& file_name) {
  eeprom_kind_ = OperationKind::RestoreEeprom;
  if (has_target(eeprom_kind_)) eeprom_.start_restore(*target_, image, file_name);
}

void DeviceSession::start_factory_reset() {
  // FactoryReset and FormatEeprom share erase_; only the command and the kind differ.
  erase_kind_ = OperationKind::FactoryReset;
  if (has_target(erase_kind_)) erase_.start(*target_, cmd::FactoryReset);
}

void DeviceSession::start_format_eeprom() {
  erase_kind_ = OperationKind::FormatEeprom;
  if (has_target(erase_kind_)) erase_.start(*target_, cmd::FormatEeprom);
}

void DeviceSession::start_mac_branding(const Mac& new_mac, CalendarDate today) {
  if (has_target(OperationKind::MacBranding)) branding_.start(*target_, new_mac, today);
}

void DeviceSession::start_enter_firmware() {
  if (has_target(OperationKind::EnterFirmware)) enter_firmware_.start(*target_);
}

void DeviceSession::start_firmware_verification(std::uint32_t come_back_ms) {
  if (!has_target(OperationKind::VerifyFirmware)) return;
  verification_.come_back_ms = come_back_ms;
  // The expected firmware comes from the family and image that firmware_ kept from the last
  // update, so this follows an update in the same session.
  verification_.start(*target_, expected_firmware(firmware_.fw_family(), firmware_.fw_image(),
                                                  firmware_.fw_image_len()));
}

void DeviceSession::start_read_io_port(std::uint8_t port) {
  if (has_target(OperationKind::IoPort)) io_port_.read_io_port(*target_, port);
}

void DeviceSession::start_write_io_port(std::uint8_t port, std::uint8_t value) {
  if (has_target(OperationKind::IoPort)) io_port_.write_io_port(*target_, port, value);
}

void DeviceSession::start_network_chip_switch(bool on) {
  if (has_target(OperationKind::IoPort)) io_port_.switch_network_chip(*target_, on);
}

void DeviceSession::start_toggle_8x() {
  if (has_target(OperationKind::IoPort)) io_port_.toggle_8x(*target_);
}

// No target check here: ping_ asks ping_target, which returns null when the host refuses or no
// target is set.
void DeviceSession::start_ping() { ping_.ping(); }

const TTVKDevice* DeviceSession::ping_target() {
  if (!host_.may_ping() || !target_) return nullptr;
  return &*target_;
}

void DeviceSession::stop() {
  // The firmware update is abandoned before the engine.
  firmware_.abandon();
  engine_.abandon();
}

}  // namespace tvk
