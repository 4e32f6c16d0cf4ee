#pragma once
// "Service Several Devices": the window of ServiceSeveralDevices
// (app/fleet/service_several_devices.h). It shows the model's rows and run
// and forwards the user's choices; it decides nothing itself. Every control
// and column has an accessible name, and each row's result and the run's
// summary are announced as text. File choosers open with open(), never
// with a nested event loop.

#include <QDialog>

#include "app/fleet/service_several_devices.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace tvk {

class ServiceSeveralDialog final : public QDialog {
  Q_OBJECT

 public:
  // The columns of the device table.
  enum Column {
    Tick,
    MacColumn,
    IpColumn,
    ProductColumn,
    ModeColumn,
    VersionsColumn,
    WarningsColumn,
    ProgressColumn,
    ResultColumn,
    ColumnCount
  };

  ServiceSeveralDialog(ServiceSeveralDevices& model, QWidget* parent = nullptr);
  ~ServiceSeveralDialog() override;

  // Fills the table with these devices and shows the dialog (modal to the
  // application, without a nested loop). `backup_folder` is where backups
  // go unless the user chooses another folder.
  void open_for(const std::vector<TTVKDevice>& devices, const std::string& backup_folder);

  // Syncs the widgets with the model now (the dialog does it once per turn
  // of the event loop by itself).
  void sync();

 signals:
  // A row's result or the run's summary, as announced.
  void announced(const QString& text);
  void run_finished();

 protected:
  void reject() override;

 private:
  void build();
  void schedule_sync();
  void fill_filters();
  void sync_table();
  void sync_controls();
  void start();
  void choose_file();
  void choose_backup_folder();
  void save_report();
  void announce(const QString& text);

  ServiceSeveralDevices& model_;
  bool sync_pending_ = false;
  bool syncing_ = false;

  QComboBox* product_filter_ = nullptr;
  QComboBox* mode_filter_ = nullptr;
  QTableWidget* table_ = nullptr;
  QPushButton* tick_all_ = nullptr;
  QPushButton* clear_all_ = nullptr;
  QComboBox* operation_ = nullptr;
  QLineEdit* file_ = nullptr;
  QPushButton* browse_ = nullptr;
  QCheckBox* verify_ = nullptr;
  QCheckBox* backup_first_ = nullptr;
  QLineEdit* backup_folder_ = nullptr;
  QPushButton* choose_folder_ = nullptr;
  QSpinBox* wave_ = nullptr;
  QSpinBox* canary_ = nullptr;
  QSpinBox* max_failures_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* summary_ = nullptr;
  QLabel* status_ = nullptr;  // the last announcement
  QPushButton* start_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* save_report_ = nullptr;
  QPushButton* close_ = nullptr;
};

}  // namespace tvk
