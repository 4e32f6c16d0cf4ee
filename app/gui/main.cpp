// TVK_Conf: the configuration and service tool for the TVK devices.

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QPixmap>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/core/conf_tool.h"
#include "app/gui/conf_tool_logic.h"
#include "app/gui/eeprom_splash.h"
#include "app/gui/io_ports_dialog.h"
#include "app/gui/main_window.h"
#include "app/gui/qt_dialogs.h"
#include "app/launch/launch_options.h"
#include "app/shell/version_record.h"
#include "protocol/qt/qt_scheduler.h"
#include "protocol/qt/qt_udp_transport.h"

namespace {

struct Options {
  tvk::LaunchOptions launch;
  QString screenshot_path;
  bool quit_after_screenshot = false;
};

Options parse_options(const QApplication& app) {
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
  parser.process(app);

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

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("TVK_Conf"));
  QApplication::setApplicationDisplayName(QString());  // the title is set by the logic
  const Options options = parse_options(app);

  tvk::QtUdpTransport transport(options.launch.endpoints);
  tvk::QtScheduler scheduler(tvk::QtScheduler::system_tick());
  tvk::QtDialogs dialogs;
  tvk::ConfTool tool(transport, scheduler, dialogs,
                     {options.launch.settings_path, std::string(tvk::kSourceId)});
  tvk::ConfToolLogic logic(tool);

  tvk::TYOQConf_MainForm window(tool.board(), tool.log(), logic, *tool.profile().menus);
  dialogs.set_parent(&window);
  tool.form_create();
  auto* io_ports = new tvk::TForm1(logic, &window);
  auto* splash = new tvk::Teeprom_splash(&window);
  window.attach(io_ports, splash);

  arrange_screenshot(window, options);
  window.show();
  return app.exec();
}
