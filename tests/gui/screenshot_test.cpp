// Pictures of the three windows in a realistic state, written to the build
// folder for a person to look at.

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPixmap>

#include "app/gui/log_view.h"
#include "gui_fixture.h"

#ifndef TVK_SCREENSHOT_DIR
// Relative to the working directory; used only when the build defines no TVK_SCREENSHOT_DIR.
#define TVK_SCREENSHOT_DIR "screenshots"
#endif

namespace tvk::test {
namespace {

class Screenshots : public MainFormFixture {
 protected:
  // mkpath also succeeds when the folder already exists, so every call can make sure it is there
  // before a file is saved into it.
  static QString path(const char* file) {
    QDir().mkpath(QStringLiteral(TVK_SCREENSHOT_DIR));
    return QStringLiteral(TVK_SCREENSHOT_DIR "/") + QString::fromLatin1(file);
  }
  // Not one flat colour: something was drawn.
  static bool has_content(const QImage& image) {
    // Compares every third pixel in both directions with the top-left one and returns true at the
    // first that differs. For example, a 9 by 9 image has 3 × 3 = 9 pixels checked.
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 3)
      for (int x = 0; x < image.width(); x += 3)
        if (image.pixel(x, y) != first) return true;
    return false;
  }

  // Sets list entries, device labels, addresses, checkboxes and log lines the way a finished
  // search would, with the second entry selected.
  void fill_like_after_a_search() {
    board.caption = "TVK_Conf.exe v1.44  - Search network devices";
    board.application_title = "TVK_Conf.exe v1.44";
    board.ListBox1.items = {"Power Switch 2x - v4.51", "Control Box, BOOT-LDR (v2.7)", "Time Server - v1.12 - hall",
                        "Measuring Unit v2.8, BOOT-LDR (v2.9)"};
    board.ListBox1.item_index = 1;
    board.ListBox1_popup = PopupMenu::BootLoaderContextMenu;
    board.Label7.text = "Host OS: Windows XP Version 5.1, Build 2600";
    board.Label8.text = "BootLoader Version: 2.7    TVK v4    uC:ColdFire";
    board.Label9.text = "Firmware Version: 255.255";
    board.Edit2.text = "192.168.0.20";
    board.Edit3.text = "00:50:C2:1A:2B:3C";
    board.Edit4.text = "255.255.255.0";
    board.Edit5.text = "192.168.0.1";
    board.Edit1.text = "80";
    board.CheckBox1.checked = true;
    board.RadioButton2.checked = true;
    board.CheckBox3.checked = true;
    board.CheckBox4.checked = true;
    board.CheckBox7.checked = true;
    board.Label2.text = "Current Link: 100 Mbps full-duplex";
    board.ProgramDevice1.enabled = true;
    board.ProgressBar1.max = 100;
    board.ProgressBar1.position = 35;
    log.append("Host OS: Windows XP Version 5.1, Build 2600");
    log.append("TVK_Conf.exe v1.44\r\nsearching devices, please wait...");
    std::string trace = "-- RX Time(987) UDP Len(64) CA(1): ";
    // Appends each byte i as "0x" plus two hex digits, high digit i/16 and low digit i%16. For
    // example, i = 26 gives "0x1A ". The 64 bytes match the Len(64) in the prefix.
    for (int i = 0; i < 64; ++i) trace += "0x" + std::string(1, "0123456789ABCDEF"[i / 16]) + "0123456789ABCDEF"[i % 16] + " ";
    log.append(trace);
    log.append("4 devices found");
    log.append("Writing Page 12...");
    // A single touch after all the changes tells the window the board has changed.
    board.touch();
  }
};

TEST_F(Screenshots, MainWindowAfterASearch) {
  fill_like_after_a_search();
  show_window();
  const QPixmap shot = window->grab();
  // The pixmap is measured in device pixels: at a pixel ratio of 2 it is 1598 by 968.
  EXPECT_EQ(shot.size(), QSize(799, 484) * shot.devicePixelRatio());
  EXPECT_TRUE(has_content(shot.toImage()));
  EXPECT_TRUE(shot.save(path("main_window.png"), "PNG"));
}

// A warned entry and its explanation, in both layouts: the older window keeps
// its fixed size, the explanation takes room from the log.
TEST_F(Screenshots, MainWindowsWithAWarning) {
  fill_like_after_a_search();
  // Warnings are indexed like the list items: item 0 has none, and item 1, the selected one, has
  // one.
  board.ListBox1.warnings = {{}, {"IP address 192.168.0.20 is outside every subnet of this "
                                  "workstation: its web page will not open."}};
  board.Label10.text = "Interface: eth0\nWarning: " + board.ListBox1.warnings[1][0];
  board.Label10.visible = true;
  show_window();
  EXPECT_TRUE(find<QLabel>("Label10")->isVisible());
  EXPECT_TRUE(window->grab().save(path("main_window_warning.png"), "PNG"));

  // A second window of the older layout is built over the same board and log, with its own
  // recording logic.
  RecordingLogic older_logic;
  TMainForm older(board, log, older_logic, yoq_conf_menus());
  older.show();
  turn();
  EXPECT_EQ(older.centralWidget()->size(), QSize(629, 355));
  auto* details = older.findChild<QLabel*>(QStringLiteral("Label10"));
  ASSERT_NE(details, nullptr);
  EXPECT_TRUE(details->isVisible());
  // Maps the label's bottom edge into the central widget's coordinates; it must not lie below that
  // widget's height.
  EXPECT_LE(details->mapTo(older.centralWidget(), QPoint(0, details->height())).y(),
            older.centralWidget()->height())
      << "not cut off";
  EXPECT_TRUE(older.grab().save(path("older_window_warning.png"), "PNG"));
  older.close();
}

TEST_F(Screenshots, IoPortsDialogAndSplash) {
  show_window();
  // touch() follows the change to shown, which makes the I/O dialog appear before its bits are
  // set.
  board.TForm1.shown = true;
  board.touch();
  board.TForm1.CheckBox1.checked = true;
  board.TForm1.CheckBox6.checked = true;
  turn();
  const QPixmap dialog = io_ports->grab();
  EXPECT_TRUE(has_content(dialog.toImage()));
  EXPECT_TRUE(dialog.save(path("io_ports_dialog.png"), "PNG"));

  board.TForm1.shown = false;
  board.touch();
  board.Teeprom_splash.shown = true;
  board.touch();
  turn();
  const QPixmap wait = splash->grab();
  EXPECT_TRUE(has_content(wait.toImage()));
  EXPECT_TRUE(wait.save(path("eeprom_splash.png"), "PNG"));
  // The splash is hidden again at the end.
  board.Teeprom_splash.shown = false;
  board.touch();
  turn();
}

}  // namespace
}  // namespace tvk::test
