// "Service Several Devices": the menu item of the current program (and not
// of the older one), and the dialog on the window's socket: every control
// and column named for a screen reader, a run started from the dialog with
// a result per row, and a picture of it for a person to look at.

#include "app/gui/service_several_dialog.h"

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

#include "app/core/conf_tool.h"
#include "app/core/profile.h"
#include "gui_fixture.h"
#include "sim/virtual_network.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_dir.h"

#ifndef TVK_SCREENSHOT_DIR
// The screenshot folder is relative to the test's working directory unless the build defines
// another one.
#define TVK_SCREENSHOT_DIR "screenshots"
#endif

namespace tvk::test {
namespace {

using ServiceSeveralMenu = MainFormFixture;

// Another item may not take Ctrl+D; actions without a shortcut are skipped in the comparison loop.
TEST_F(ServiceSeveralMenu, the_current_program_has_the_item_with_a_shortcut_of_its_own) {
  auto* item = find<QAction>("ServiceSeveralDevices1");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->text(), QStringLiteral("Service Several &Devices..."));
  EXPECT_EQ(item->shortcut(), QKeySequence(QStringLiteral("Ctrl+D")));
  for (QAction* other : window->findChildren<QAction*>()) {
    if (other == item || other->shortcut().isEmpty()) continue;
    EXPECT_NE(other->shortcut(), item->shortcut()) << other->objectName().toStdString();
  }
  // Off until a search has listed devices.
  EXPECT_FALSE(item->isEnabled());
  // The menus that yoq_conf_menus returns have no entry for this command, so find_menu_entry
  // returns null there.
  EXPECT_EQ(find_menu_entry(yoq_conf_menus(), &ControlBoard::ServiceSeveralDevices1), nullptr);
}

// The dialog's model on the virtual network, after the window's search.
class ServiceSeveralDialogTest : public ::testing::Test {
 protected:
  // Four devices with MACs ending 0x51 to 0x54. 0x54 has product 50 and the others have 49, and
  // only 0x53 runs its firmware. The IP takes the last MAC byte in decimal, so 0x51 gets
  // 127.0.1.81.
  void SetUp() override {
    for (std::uint8_t last = 0x51; last <= 0x54; ++last) {
      sim::DeviceProfile p;
      p.protocol_version = 4;
      p.product_id = last == 0x54 ? 50 : 49;
      p.bootloader_mode = last != 0x53;
      p.mac = {0x02, 0x00, 0x00, 0x00, 0x01, last};
      p.ip = {127, 0, 1, last};
      network.add_device(sim::SimDevice(p));
    }
    // The tool and the model share the mux, so the window's search and the dialog's run go over
    // the same virtual network.
    tool = std::make_unique<ConfTool>(mux.default_channel(), clock, dialogs, ConfToolOptions{});
    tool->form_create();
    tool->form_show();
    // Lets the first search, which form_show starts, end with 500 ms to spare, so the device table
    // is filled before the dialog opens.
    clock.advance(tool->search_time_ms() + 500);
    // A fixed date makes the backup file name predictable; the flash test checks it.
    model.today = [] { return platform::Date{2026, 12, 12}; };
    dialog = std::make_unique<ServiceSeveralDialog>(model);
    const DeviceTable& table = tool->devices();
    // Only the first device_count records are listed devices. Backups go to a folder of the test's
    // own.
    dialog->open_for({table.records.begin(), table.records.begin() + table.device_count}, folder.file("backups"));
    turn();
  }
  // Destroys the dialog, which refers to the model, before any other member.
  void TearDown() override { dialog.reset(); }

  static void turn() { QCoreApplication::processEvents(); }
  template <typename T>
  T* find(const char* name) const {
    return dialog->findChild<T*>(QString::fromLatin1(name));
  }
  // Lets the virtual time pass, the window's event loop turning, until the run has ended.
  void run_to_end() {
    // The limit of 20000 steps of 50 ms bounds the run at 1000 s of virtual time, so a run that
    // never ends fails the assertion below instead of hanging. After the loop, run_due fires
    // timers already due, and one more turn lets the dialog show the final state.
    for (int step = 0; step < 20000 && model.running(); ++step) {
      clock.advance(50);
      turn();
    }
    ASSERT_FALSE(model.running());
    clock.run_due();
    turn();
  }
  QTableWidget* table() const { return find<QTableWidget>("Devices"); }
  // On a missing MAC it records a failure and returns row 0, so the caller still has a valid row
  // to use.
  int row_of(const char* mac) const {
    for (int r = 0; r < table()->rowCount(); ++r)
      if (table()->item(r, ServiceSeveralDialog::MacColumn)->text() == QLatin1String(mac)) return r;
    ADD_FAILURE() << mac;
    return 0;
  }

  VirtualScheduler clock{1000};
  sim::VirtualNetwork network{clock, 5};
  DatagramMux mux{network};
  ScriptedDialogs dialogs{clock};
  TempDir folder;
  std::unique_ptr<ConfTool> tool;
  ServiceSeveralDevices model{mux, clock};
  std::unique_ptr<ServiceSeveralDialog> dialog;
};

TEST_F(ServiceSeveralDialogTest, every_control_and_column_has_an_accessible_name) {
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
  int controls = 0;
  for (QWidget* w : dialog->findChildren<QWidget*>()) {
    const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) ||
                         qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
                         qobject_cast<QTableWidget*>(w) || qobject_cast<QProgressBar*>(w);
    // Counts only the dialog's direct children.
    if (!control || w->parentWidget() != dialog.get()) continue;  // the parts inside spin boxes and combo boxes
    ++controls;
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(w);
    ASSERT_NE(accessible, nullptr);
    EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty()) << w->objectName().toStdString();
    EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
  }
  // A lower bound, so the test cannot pass by finding no controls at all.
  EXPECT_GE(controls, 19);
  ASSERT_EQ(table()->columnCount(), ServiceSeveralDialog::ColumnCount);
  ASSERT_EQ(table()->rowCount(), 4);
  for (int c = 0; c < table()->columnCount(); ++c) {
    SCOPED_TRACE(c);
    ASSERT_NE(table()->horizontalHeaderItem(c), nullptr);
    EXPECT_FALSE(table()->horizontalHeaderItem(c)->text().isEmpty());
    // Each cell, not only each header, needs its own accessible text.
    for (int r = 0; r < table()->rowCount(); ++r)
      EXPECT_FALSE(table()->item(r, c)->data(Qt::AccessibleTextRole).toString().isEmpty());
  }
  // The table's own interface names its columns.
  QAccessibleInterface* accessible_table = QAccessible::queryAccessibleInterface(table());
  ASSERT_NE(accessible_table, nullptr);
  ASSERT_NE(accessible_table->tableInterface(), nullptr);
  for (int c = 0; c < ServiceSeveralDialog::ColumnCount; ++c)
    EXPECT_FALSE(accessible_table->tableInterface()->columnDescription(c).isEmpty()) << c;
}

TEST_F(ServiceSeveralDialogTest, a_flash_started_from_the_dialog_shows_each_rows_result_and_the_summary) {
  // The product filter leaves the other product out; the firmware device
  // is ticked too and fails as the command line would fail it.
  auto* product = find<QComboBox>("ProductFilter");
  ASSERT_EQ(product->count(), 3);  // all, 49, 50
  product->setCurrentIndex(1);
  // setCurrentIndex does not emit activated, which Qt sends only for user choices, so the test
  // emits the signal itself.
  emit product->activated(1);
  turn();
  // Filtering on product 49 hides 0x54, which has product 50.
  EXPECT_TRUE(table()->isRowHidden(row_of("02:00:00:00:01:54")));
  // 0x54 stays unticked, so Tick All leaves the hidden row alone.
  find<QPushButton>("TickAll")->click();
  turn();
  EXPECT_EQ(table()->item(row_of("02:00:00:00:01:51"), ServiceSeveralDialog::Tick)->checkState(), Qt::Checked);
  EXPECT_EQ(table()->item(row_of("02:00:00:00:01:54"), ServiceSeveralDialog::Tick)->checkState(), Qt::Unchecked);
  // Unticking one row by its check box.
  table()->item(row_of("02:00:00:00:01:52"), ServiceSeveralDialog::Tick)->setCheckState(Qt::Unchecked);
  turn();
  // With 0x52 unticked, 0x51 and 0x53 remain ticked.
  EXPECT_EQ(model.checked_count(), 2u);

  // Start without an image: refused with words, nothing runs.
  find<QPushButton>("Start")->click();
  turn();
  EXPECT_FALSE(model.running());
  EXPECT_EQ(find<QLabel>("Status")->text(), QStringLiteral("Choose the firmware image."));

  // 1636 bytes, where byte i is (i*7+3)&0xFF; byte 0 is 3 and byte 2 is 0x11.
  std::vector<std::uint8_t> image(3 * 512 + 100);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>((i * 7 + 3) & 0xFF);
  // After this, the only 0x15 in the image is the first byte of the block copied at offset 64.
  for (auto& byte : image)
    if (byte == 0x15) byte = 0x16;
  const std::uint8_t block[] = {0x15, 0x08, 0x11, 0x47, 0, 0, 0, 0, 49, 2, 5};
  // The 11 block bytes land at offsets 64 to 74.
  std::copy(std::begin(block), std::end(block), image.begin() + 64);
  write_file(folder.file("fw.bin"), std::string(image.begin(), image.end()));
  find<QLineEdit>("ImageFile")->setText(QString::fromStdString(folder.file("fw.bin")));
  std::vector<QString> announced;
  // Collects every text the dialog announces, so the last one can be checked after the run.
  QObject::connect(dialog.get(), &ServiceSeveralDialog::announced,
                   [&](const QString& text) { announced.push_back(text); });
  find<QPushButton>("Start")->click();
  turn();
  // While a run lasts, only Cancel is enabled among these three buttons.
  EXPECT_TRUE(model.running());
  EXPECT_FALSE(find<QPushButton>("Start")->isEnabled());
  EXPECT_TRUE(find<QPushButton>("Cancel")->isEnabled());
  EXPECT_FALSE(find<QPushButton>("Close")->isEnabled());
  run_to_end();

  const auto result = [&](const char* mac) {
    return table()->item(row_of(mac), ServiceSeveralDialog::ResultColumn)->text().toStdString();
  };
  // rfind with position 0 tests that the text starts with the phrase; the verification note
  // follows later in the same text.
  EXPECT_EQ(result("02:00:00:00:01:51").rfind("passed: Firmware Update completed successfully", 0), 0u)
      << result("02:00:00:00:01:51");
  EXPECT_NE(result("02:00:00:00:01:51").find("Firmware verified"), std::string::npos);
  // 0x53 is ticked but not in boot-loader mode, so it fails without being flashed.
  EXPECT_EQ(result("02:00:00:00:01:53"), "FAILED: not available for this device (not in boot-loader mode)");
  // The unticked row gets no result.
  EXPECT_EQ(result("02:00:00:00:01:52"), "");
  // The summary counts only the two ticked rows: 0x51 passed and 0x53 failed.
  EXPECT_EQ(find<QLabel>("Summary")->text(), QStringLiteral("1 of 2 devices passed, 1 failed"));
  // The bar counts devices done, one per ticked row.
  EXPECT_EQ(find<QProgressBar>("RunProgress")->value(), 2);
  EXPECT_TRUE(find<QPushButton>("SaveReport")->isEnabled());
  ASSERT_FALSE(announced.empty());
  EXPECT_EQ(announced.back(), QStringLiteral("1 of 2 devices passed, 1 failed"));
  // The name carries the MAC with dashes and the fixed date from SetUp, in the folder given to
  // open_for.
  EXPECT_TRUE(QDir(QString::fromStdString(folder.file("backups")))
                  .exists(QStringLiteral("eeprom-02-00-00-00-01-51-2026-12-12.epb")));

  // A picture for a person to look at.
  product->setCurrentIndex(0);
  // Back to all products, so the picture shows all four rows.
  emit product->activated(0);
  turn();
  // A fixed size gives the picture the same layout on every run.
  dialog->resize(980, 520);
  turn();
  QDir().mkpath(QStringLiteral(TVK_SCREENSHOT_DIR));
  const QImage picture = dialog->grab().toImage();
  EXPECT_TRUE(picture.save(QStringLiteral(TVK_SCREENSHOT_DIR "/service-several-devices.png")));
}

}  // namespace
}  // namespace tvk::test
