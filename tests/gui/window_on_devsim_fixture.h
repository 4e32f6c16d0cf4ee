#pragma once
// The real window on the real socket and event-loop timers, against
// tvk_devsim's demo network on loopback, with a settings file of the test's
// and dialogs that only record.

#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/core/conf_tool.h"
#include "app/gui/conf_tool_logic.h"
#include "app/gui/eeprom_splash.h"
#include "app/gui/io_ports_dialog.h"
#include "app/gui/main_window.h"
#include "app/gui/qt_dialogs.h"
#include "protocol/qt/qt_scheduler.h"
#include "protocol/qt/qt_udp_transport.h"
#include "tests/support/devsim_process.h"
#include "tests/support/temp_dir.h"

namespace tvk::test {

class WindowOnDevsimFixture : public ::testing::Test {
 protected:
  static constexpr Ipv4Subnet kLoopbackSubnet{0x7F000001u, 0xFF000000u};  // 127.0.0.1/8

  // Starts the demo devices, then the tool with this settings file and its
  // window; the first search starts when the window shows.
  void start_tool(const std::string& settings_text) {
    const quint16 port = free_udp_port();
    ASSERT_NE(port, 0);
    ASSERT_TRUE(devsim.start({"--demo", "--listen", "127.0.0.1", "--port", QString::number(port)}))
        << devsim.output().toStdString();
    write_file(folder.file("TVK_Conf.ini"), settings_text);

    transport = std::make_unique<QtUdpTransport>(loopback_endpoints(port));
    dialogs.set_record_only(true);
    ConfToolOptions options;
    options.settings_path = folder.file("TVK_Conf.ini");
    options.workstation_subnets = {kLoopbackSubnet};  // what a workstation has at least
    tool = std::make_unique<ConfTool>(*transport, scheduler, dialogs, options);
    logic = std::make_unique<ConfToolLogic>(*tool);
    window = std::make_unique<TYOQConf_MainForm>(tool->board(), tool->log(), *logic, *tool->profile().menus);
    tool->form_create();
    io_ports = new TForm1(*logic, window.get());
    window->attach(io_ports, new Teeprom_splash(window.get()));
    window->show();
  }
  void TearDown() override { window.reset(); }

  // The search and whatever followed it have ended.
  bool idle() {
    return QTest::qWaitFor([&] { return !tool->busy(); }, kProcessWaitMs);
  }

  DevsimProcess devsim{QStringLiteral(TVK_DEVSIM_PATH)};
  TempDir folder;
  QtScheduler scheduler;
  QtDialogs dialogs;
  std::unique_ptr<QtUdpTransport> transport;
  std::unique_ptr<ConfTool> tool;
  std::unique_ptr<ConfToolLogic> logic;
  std::unique_ptr<TYOQConf_MainForm> window;
  TForm1* io_ports = nullptr;
};

}  // namespace tvk::test
