#pragma once
// The main window with its two secondary windows on a plain ControlBoard
// and LogPane, and a RecordingLogic in place of the program logic.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>

#include "app/gui/eeprom_splash.h"
#include "app/gui/io_ports_dialog.h"
#include "app/gui/main_window.h"
#include "app/model/command_availability.h"
#include "app/model/control_board.h"
#include "app/model/log_pane.h"
#include "recording_logic.h"

namespace tvk::test {

class MainFormFixture : public ::testing::Test {
 public:
  void SetUp() override {
    apply_initial_form(board, tvk_conf_menus());
    window = std::make_unique<TYOQConf_MainForm>(board, log, logic, tvk_conf_menus());
    io_ports = new TForm1(logic, window.get());
    splash = new Teeprom_splash(window.get());
    window->attach(io_ports, splash);
    turn();
  }
  void TearDown() override { window.reset(); }

  // One turn of the event loop: posted events, zero timers included.
  static void turn() { QCoreApplication::processEvents(); }

  void show_window() {
    window->show();
    turn();
    logic.take();
  }

  template <typename T>
  T* find(const char* name) const {
    return window->findChild<T*>(QString::fromLatin1(name));
  }

  ControlBoard board;
  LogPane log;
  RecordingLogic logic;
  std::unique_ptr<TYOQConf_MainForm> window;
  TForm1* io_ports = nullptr;
  Teeprom_splash* splash = nullptr;
};

}  // namespace tvk::test
