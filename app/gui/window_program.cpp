#include "app/gui/window_program.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QPixmap>
#include <QStandardPaths>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/core/conf_tool.h"
#include "app/gui/conf_tool_logic.h"
#include "app/gui/eeprom_splash.h"
#include "app/gui/io_ports_dialog.h"
#include "app/gui/main_window.h"
#include "app/gui/window_program.h"
#include "app/gui/qt_dialogs.h"
#include "app/gui/service_several_dialog.h"
#include "app/launch/qt/qt_launch_options.h"
#include "app/launch/workstation_subnets.h"
#include "app/shell/version_record.h"
#include "protocol/qt/qt_scheduler.h"
#include "protocol/datagram_mux.h"
#include "protocol/qt/qt_udp_transport.h"

namespace {

struct Options {
  tvk::LaunchOptions launch;
  QString screenshot_path;
  bool quit_after_screenshot = false;
};

Options parse_options(const QStringList& arguments) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Search and service TVK network devices."));
  parser.addHelpOption();
  tvk::add_network_options(parser);
  const QCommandLineOption screenshot(
      QStringLiteral("screenshot"),
      QStringLiteral("Save a PNG of the main window to <file> once the first search has ended."),
      QStringLiteral("file"));
  const QCommandLineOption quit_after(
      QStringLiteral("quit-after-screenshot"),
      QStringLiteral("Close the window after --screenshot, writing the settings as usual."));
  parser.addOptions({screenshot, quit_after});
  parser.process(arguments);

  QString error;
  auto launch = tvk::read_network_options(parser, QCoreApplication::applicationFilePath(), error);
  if (launch && parser.isSet(quit_after) && !parser.isSet(screenshot))
    error = QStringLiteral("--quit-after-screenshot needs --screenshot <file>");
  if (!launch || !error.isEmpty()) {
    std::fprintf(stderr, "%s\n", qPrintable(error));
    std::exit(2);
  }
  return {*launch, parser.value(screenshot), parser.isSet(quit_after)};
}

// Saves the window once the first search is over: the caption has read
// "Searching ..." and no longer does.
void arrange_screenshot(tvk::TYOQConf_MainForm& window, const Options& options) {
  if (options.screenshot_path.isEmpty()) return;
  auto searching_seen = std::make_shared<bool>(false);
  auto done = std::make_shared<bool>(false);
  auto take = [&window, options, done] {
    if (*done) return;
    *done = true;
    const QString path = QFileInfo(options.screenshot_path).absoluteFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!window.grab().save(path, "PNG")) std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    if (options.quit_after_screenshot) window.close();
  };
  QObject::connect(&window, &tvk::TYOQConf_MainForm::synced, &window, [&window, searching_seen, take] {
    const bool searching = window.windowTitle().startsWith(QLatin1String("Searching"));
    if (searching) *searching_seen = true;
    // Let the window paint what this sync changed before grabbing it.
    if (*searching_seen && !searching) QTimer::singleShot(0, &window, take);
  });
  // A search that never starts (no socket) must not leave the tool open.
  QTimer::singleShot(60'000, &window, take);
}

}  // namespace

namespace tvk {

int run_window_program(int argc, char* argv[], const Profile& profile) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromStdString(profile.application_name));
  QApplication::setApplicationDisplayName(QString());  // the title is set by the logic

  // The older program's service-mode word is no option of the parser.
  QStringList arguments = QApplication::arguments();
  bool service_mode = false;
  if (profile.service_mode_from_argument) {
    for (qsizetype i = arguments.size() - 1; i >= 1; --i) {
      if (is_service_mode_argument(arguments[i].toStdString())) {
        service_mode = true;
        arguments.removeAt(i);
      }
    }
  }
  const Options options = parse_options(arguments);

  tvk::QtUdpTransport transport(options.launch.endpoints);
  tvk::QtScheduler scheduler(tvk::QtScheduler::system_tick());
  tvk::QtDialogs dialogs;
  tvk::ConfToolOptions tool_options;
  if (profile.uses_settings_file) tool_options.settings_path = options.launch.settings_path;
  tool_options.source_id = std::string(profile.source_id);
  tool_options.service_mode = service_mode;
  tool_options.workstation_subnets = tvk::workstation_subnets();
  // One socket: the window's tool talks through its default channel, a
  // batch of "Service Several Devices..." through a channel per device.
  tvk::DatagramMux mux(transport);
  tvk::ConfTool tool(mux.default_channel(), scheduler, dialogs, tool_options, profile);
  tool.capture_from(transport);
  tool.set_program_folder(QCoreApplication::applicationDirPath().toStdString());
  // A backup before a harmful command goes to the user's documents until an
  // EEPROM image has been saved or read somewhere else.
  QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (documents.isEmpty() || !QDir(documents).exists()) documents = QDir::homePath();
  tool.set_backup_folder(documents.toStdString());
  tvk::ConfToolLogic logic(tool);

  tvk::FleetOptions fleet_options;
  fleet_options.settings_path = tool_options.settings_path;
  fleet_options.workstation_subnets = tool_options.workstation_subnets;
  tvk::ServiceSeveralDevices several(mux, scheduler, fleet_options);

  std::unique_ptr<TYOQConf_MainForm> form;
  // The window of fixed size is the older program's form, TMainForm.
  if (profile.layout.fixed_size())
    form = std::make_unique<TMainForm>(tool.board(), tool.log(), logic, *tool.profile().menus, nullptr, profile.layout);
  else
    form = std::make_unique<TYOQConf_MainForm>(tool.board(), tool.log(), logic, *tool.profile().menus, nullptr,
                                               profile.layout);
  TYOQConf_MainForm& window = *form;
  dialogs.set_parent(&window);
  tool.form_create();
  auto* io_ports = new tvk::TForm1(logic, &window,
                                   tool.profile().io_bits_ascending ? tvk::TForm1::BitOrder::ZeroOnTheLeft
                                                                    : tvk::TForm1::BitOrder::SevenOnTheLeft);
  auto* splash = new tvk::Teeprom_splash(&window);
  window.attach(io_ports, splash);

  auto* several_dialog = new tvk::ServiceSeveralDialog(several, &window);
  tool.on_service_several_devices = [&tool, several_dialog, documents] {
    const tvk::DeviceTable& table = tool.devices();
    several_dialog->open_for({table.records.begin(), table.records.begin() + table.device_count},
                             documents.toStdString());
  };
  // After a run the list is searched again: flashed devices run their
  // firmware now, reset ones have other addresses.
  auto ran = std::make_shared<bool>(false);
  QObject::connect(several_dialog, &tvk::ServiceSeveralDialog::run_finished, &window, [ran] { *ran = true; });
  QObject::connect(several_dialog, &QDialog::finished, &window, [&tool, ran] {
    if (!*ran) return;
    *ran = false;
    tool.command(&tvk::ControlBoard::AllDevices1);
  });

  arrange_screenshot(window, options);
  window.show();
  return app.exec();
}

}  // namespace tvk
