// Pictures of the three windows in a realistic state, written to the build
// folder for a person to look at.

#include <QDir>
#include <QImage>
#include <QPixmap>

#include "app/gui/log_view.h"
#include "gui_fixture.h"

#ifndef TVK_SCREENSHOT_DIR
#define TVK_SCREENSHOT_DIR "screenshots"
#endif

namespace tvk::test {
namespace {

class Screenshots : public MainFormFixture {
 protected:
  static QString path(const char* file) {
    QDir().mkpath(QStringLiteral(TVK_SCREENSHOT_DIR));
    return QStringLiteral(TVK_SCREENSHOT_DIR "/") + QString::fromLatin1(file);
  }
  // Not one flat colour: something was drawn.
  static bool has_content(const QImage& image) {
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 3)
      for (int x = 0; x < image.width(); x += 3)
        if (image.pixel(x, y) != first) return true;
    return false;
  }

  void fill_like_after_a_search() {
    board.caption = "TVK_Conf.exe v1.44  - Search network devices";
    board.application_title = "TVK_Conf.exe v1.44";
    board.list.items = {"Power Switch 2x - v4.51", "Control Box, BOOT-LDR (v2.7)", "Time Server - v1.12 - hall",
                        "Measuring Unit v2.8, BOOT-LDR (v2.9)"};
    board.list.item_index = 1;
    board.list.popup_menu = "BootLoaderContextMenu";
    board.set_text("Label7", "Host OS: Windows XP Version 5.1, Build 2600");
    board.set_text("Label8", "BootLoader Version: 2.7    TVK v4    uC:ColdFire");
    board.set_text("Label9", "Firmware Version: 255.255");
    board.set_text("Edit2", "192.168.0.20");
    board.set_text("Edit3", "00:50:C2:1A:2B:3C");
    board.set_text("Edit4", "255.255.255.0");
    board.set_text("Edit5", "192.168.0.1");
    board.set_text("Edit1", "80");
    board.set_checked("CheckBox1", true);
    board.set_checked("RadioButton2", true);
    board.set_checked("CheckBox3", true);
    board.set_checked("CheckBox4", true);
    board.set_checked("CheckBox7", true);
    board.set_text("Label2", "Current Link: 100 Mbps full-duplex");
    board.set_enabled("ProgramDevice1", true);
    board.progress_max = 100;
    board.progress = 35;
    log.append("Host OS: Windows XP Version 5.1, Build 2600");
    log.append("TVK_Conf.exe v1.44\r\nsearching devices, please wait...");
    std::string trace = "-- RX Time(987) UDP Len(64) CA(1): ";
    for (int i = 0; i < 64; ++i) trace += "0x" + std::string(1, "0123456789ABCDEF"[i / 16]) + "0123456789ABCDEF"[i % 16] + " ";
    log.append(trace);
    log.append("4 devices found");
    log.append("Writing Page 12...");
    board.touch();
  }
};

TEST_F(Screenshots, MainWindowAfterASearch) {
  fill_like_after_a_search();
  show_window();
  const QPixmap shot = window->grab();
  EXPECT_EQ(shot.size(), QSize(799, 484) * shot.devicePixelRatio());
  EXPECT_TRUE(has_content(shot.toImage()));
  EXPECT_TRUE(shot.save(path("main_window.png"), "PNG"));
}

TEST_F(Screenshots, IoPortsDialogAndSplash) {
  show_window();
  board.set_visible("TForm1", true);
  board.set_checked("TForm1.CheckBox1", true);
  board.set_checked("TForm1.CheckBox6", true);
  turn();
  const QPixmap dialog = io_ports->grab();
  EXPECT_TRUE(has_content(dialog.toImage()));
  EXPECT_TRUE(dialog.save(path("io_ports_dialog.png"), "PNG"));

  board.set_visible("TForm1", false);
  board.set_visible("Teeprom_splash", true);
  turn();
  const QPixmap wait = splash->grab();
  EXPECT_TRUE(has_content(wait.toImage()));
  EXPECT_TRUE(wait.save(path("eeprom_splash.png"), "PNG"));
  board.set_visible("Teeprom_splash", false);
  turn();
}

}  // namespace
}  // namespace tvk::test
