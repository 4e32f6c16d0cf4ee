/*
 * Builds the dialog that services several devices in one run and mirrors a ServiceSeveralDevices
 * model into it. Filters, ticks and the operation reach the model through its setters as the user
 * changes them, while the file, folders, verify, backup and rollout settings are copied in only by
 * start(). The model reports back through on_change, on_announce and on_finished, which the
 * constructor installs and the destructor clears. Changes are coalesced by schedule_sync into one
 * sync() per event-loop turn, and sync() rewrites the table and the controls' enablement under
 * syncing_, so that check states it sets are not sent back to the model. While a run is under way
 * the settings are disabled and the dialog refuses to close.
 */
#include "app/gui/service_several_dialog.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace tvk {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// The header of each column; also its accessible name.
const char* const kColumnNames[ServiceSeveralDialog::ColumnCount] = {
    "Service", "MAC", "IP", "Product", "Mode", "Versions", "Warnings", "Progress", "Result"};

// Creates the item on first use as read-only (enabled and selectable, never editable), then writes
// text, tooltip and accessible text only when they differ, so a sync that changes nothing writes
// nothing. The accessible text prefixes the column name, e.g. "MAC: " followed by the address;
// column must be below ColumnCount to index kColumnNames.
void set_cell(QTableWidget* table, int row, int column, const QString& text) {
  QTableWidgetItem* item = table->item(row, column);
  if (!item) {
    item = new QTableWidgetItem;
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    table->setItem(row, column, item);
  }
  if (item->text() != text) {
    item->setText(text);
    // A long result or warning in full.
    if (column == ServiceSeveralDialog::ResultColumn || column == ServiceSeveralDialog::WarningsColumn)
      item->setToolTip(text);
  }
  const QString accessible = QString::fromLatin1(kColumnNames[column]) + QStringLiteral(": ") + text;
  if (item->data(Qt::AccessibleTextRole).toString() != accessible) item->setData(Qt::AccessibleTextRole, accessible);
}

QLabel* buddy_label(const QString& text, QWidget* buddy, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setBuddy(buddy);
  return label;
}

// The range starts at 0, and 0 shows zero_text instead of a number: the callers pass "all", "none"
// and "never".
QSpinBox* spin_box(const char* name, const QString& accessible, const QString& zero_text, QWidget* parent) {
  auto* box = new QSpinBox(parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setAccessibleName(accessible);
  box->setRange(0, kMaxListedDevices);
  box->setSpecialValueText(zero_text);
  return box;
}

// A control with its object name and the name a screen reader says.
template <typename Widget, typename... Args>
Widget* named(QWidget* parent, const char* object_name, const QString& accessible, Args&&... args) {
  // The extra arguments come before the parent, so Widget needs a constructor taking them followed
  // by the parent, as QPushButton(text, parent) or QTableWidget(rows, columns, parent).
  auto* widget = new Widget(std::forward<Args>(args)..., parent);
  widget->setObjectName(QString::fromLatin1(object_name));
  widget->setAccessibleName(accessible);
  return widget;
}

}  // namespace

ServiceSeveralDialog::ServiceSeveralDialog(ServiceSeveralDevices& model, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), model_(model) {
  setObjectName(QStringLiteral("ServiceSeveralDevices"));
  setWindowTitle(QStringLiteral("Service Several Devices"));
  setAccessibleName(windowTitle());
  setWindowModality(Qt::ApplicationModal);
  build();
  // Every model change only schedules a sync, so a burst of changes in one handler costs one
  // redraw.
  model_.on_change = [this] { schedule_sync(); };
  model_.on_announce = [this](const std::string& text) { announce(q(text)); };
  model_.on_finished = [this] { emit run_finished(); };
  // The first sync makes the widgets match the model before the dialog is ever shown.
  sync();
}

ServiceSeveralDialog::~ServiceSeveralDialog() {
  // The model may outlive its window.
  model_.on_change = nullptr;
  model_.on_announce = nullptr;
  model_.on_finished = nullptr;
}

void ServiceSeveralDialog::build() {
  product_filter_ = named<QComboBox>(this, "ProductFilter", QStringLiteral("Product filter"));
  mode_filter_ = named<QComboBox>(this, "ModeFilter", QStringLiteral("Mode filter"));
  mode_filter_->addItems(
      {QStringLiteral("Any mode"), QStringLiteral("Boot-loader mode only"), QStringLiteral("Firmware mode only")});
  tick_all_ = named<QPushButton>(this, "TickAll", QStringLiteral("Tick all shown devices"),
                                 QStringLiteral("&Tick All Shown"));
  clear_all_ = named<QPushButton>(this, "ClearAll", QStringLiteral("Clear all ticks"), QStringLiteral("C&lear All"));

  auto* filters = new QHBoxLayout;
  filters->addWidget(buddy_label(QStringLiteral("&Product:"), product_filter_, this));
  filters->addWidget(product_filter_);
  filters->addWidget(buddy_label(QStringLiteral("&Mode:"), mode_filter_, this));
  filters->addWidget(mode_filter_);
  filters->addStretch(1);
  filters->addWidget(tick_all_);
  filters->addWidget(clear_all_);

  // The table starts with no rows; sync_table sets the row count from the model.
  table_ = named<QTableWidget>(this, "Devices", QStringLiteral("Devices"), 0, ColumnCount);
  table_->setAccessibleDescription(QStringLiteral("Tick a device with the space bar in the Service column"));
  for (int c = 0; c < ColumnCount; ++c) {
    auto* header = new QTableWidgetItem(QString::fromLatin1(kColumnNames[c]));
    header->setData(Qt::AccessibleTextRole, QString::fromLatin1(kColumnNames[c]));
    table_->setHorizontalHeaderItem(c, header);
  }
  table_->verticalHeader()->setVisible(false);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setWordWrap(false);
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  // Every column fits its contents except Result, which takes the remaining width.
  table_->horizontalHeader()->setSectionResizeMode(ResultColumn, QHeaderView::Stretch);
  // Tab moves out of the table instead of from cell to cell.
  table_->setTabKeyNavigation(false);
  connect(table_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    // setCheckState in sync_table also emits itemChanged; syncing_ drops those, and only the Tick
    // column carries user input. Table row n is model row n because sync_table hides filtered rows
    // instead of removing them.
    if (syncing_ || item->column() != Tick) return;
    model_.set_checked(static_cast<std::size_t>(item->row()), item->checkState() == Qt::Checked);
  });

  operation_ = named<QComboBox>(this, "Operation", QStringLiteral("Operation"));
  for (const SeveralDevicesOperation& op : several_devices_operations())
    operation_->addItem(QString::fromLatin1(op.label));
  // QComboBox's default model is a QStandardItemModel; operations marked unavailable stay listed
  // but cannot be chosen, item i matching operation i by the order they were added.
  if (auto* items = qobject_cast<QStandardItemModel*>(operation_->model())) {
    const auto& ops = several_devices_operations();
    for (std::size_t i = 0; i < ops.size(); ++i)
      if (!ops[i].available) items->item(static_cast<int>(i))->setEnabled(false);
  }
  file_ = named<QLineEdit>(this, "ImageFile", QStringLiteral("Image file"));
  browse_ = named<QPushButton>(this, "BrowseImage", QStringLiteral("Browse for the image file"),
                               QStringLiteral("&Browse..."));
  verify_ = named<QCheckBox>(this, "Verify", QStringLiteral("Verify the new firmware"),
                             QStringLiteral("&Verify the new firmware (start it and search for it)"));
  // The check boxes and spin boxes start from the model's values, and are read back only in
  // start().
  verify_->setChecked(model_.verify);
  backup_first_ =
      named<QCheckBox>(this, "BackupFirst", QStringLiteral("Save each device's EEPROM first"),
                       QStringLiteral("Save each device's &EEPROM first (firmware update, reset, format)"));
  backup_first_->setChecked(model_.backup_first);
  backup_folder_ = named<QLineEdit>(this, "BackupFolder", QStringLiteral("Backup folder"));
  choose_folder_ = named<QPushButton>(this, "ChooseBackupFolder", QStringLiteral("Choose the backup folder"),
                                      QStringLiteral("C&hoose..."));
  wave_ = spin_box("DevicesAtOnce", QStringLiteral("Devices at once"), QStringLiteral("all"), this);
  wave_->setValue(model_.rollout.wave);
  canary_ = spin_box("Canary", QStringLiteral("Canary devices"), QStringLiteral("none"), this);
  canary_->setValue(model_.rollout.canary);
  max_failures_ = spin_box("StopAfterFailures", QStringLiteral("Stop after failures"), QStringLiteral("never"), this);
  max_failures_->setValue(model_.rollout.max_failures);

  auto* file_row = new QHBoxLayout;
  file_row->addWidget(file_, 1);
  file_row->addWidget(browse_);
  auto* folder_row = new QHBoxLayout;
  folder_row->addWidget(backup_folder_, 1);
  folder_row->addWidget(choose_folder_);
  auto* rollout = new QHBoxLayout;
  rollout->addWidget(buddy_label(QStringLiteral("&Devices at once:"), wave_, this));
  rollout->addWidget(wave_);
  rollout->addWidget(buddy_label(QStringLiteral("Ca&nary devices:"), canary_, this));
  rollout->addWidget(canary_);
  rollout->addWidget(buddy_label(QStringLiteral("Stop after &failures:"), max_failures_, this));
  rollout->addWidget(max_failures_);
  rollout->addStretch(1);

  auto* form = new QFormLayout;
  form->addRow(buddy_label(QStringLiteral("&Operation:"), operation_, this), operation_);
  form->addRow(buddy_label(QStringLiteral("&Image:"), file_, this), file_row);
  form->addRow(QString(), verify_);
  form->addRow(QString(), backup_first_);
  form->addRow(buddy_label(QStringLiteral("Bac&kup folder:"), backup_folder_, this), folder_row);
  form->addRow(QStringLiteral("Rollout:"), rollout);

  progress_ = named<QProgressBar>(this, "RunProgress", QStringLiteral("Devices done"));
  progress_->setFormat(QStringLiteral("%v of %m devices"));
  summary_ = named<QLabel>(this, "Summary", QStringLiteral("Summary"));
  summary_->setTextFormat(Qt::PlainText);
  summary_->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
  summary_->setFocusPolicy(Qt::TabFocus);
  status_ = named<QLabel>(this, "Status", QStringLiteral("Last message"));
  status_->setTextFormat(Qt::PlainText);
  status_->setWordWrap(true);

  start_ = named<QPushButton>(this, "Start", QStringLiteral("Start"), QStringLiteral("&Start"));
  cancel_ = named<QPushButton>(this, "Cancel", QStringLiteral("Cancel the run"), QStringLiteral("&Cancel"));
  cancel_->setToolTip(QStringLiteral("No further device is started; the devices being serviced finish their step"));
  save_report_ =
      named<QPushButton>(this, "SaveReport", QStringLiteral("Save report"), QStringLiteral("Save &Report..."));
  close_ = named<QPushButton>(this, "Close", QStringLiteral("Close"), QStringLiteral("Close"));
  // With autoDefault off, Enter in a line edit or spin box does not press one of these buttons,
  // such as Start.
  for (QPushButton* b : {tick_all_, clear_all_, browse_, choose_folder_, start_, cancel_, save_report_, close_})
    b->setAutoDefault(false);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(start_);
  buttons->addWidget(cancel_);
  buttons->addStretch(1);
  buttons->addWidget(save_report_);
  buttons->addWidget(close_);

  auto* column = new QVBoxLayout(this);
  column->addLayout(filters);
  column->addWidget(table_, 1);
  column->addLayout(form);
  column->addWidget(progress_);
  column->addWidget(summary_);
  column->addWidget(status_);
  column->addLayout(buttons);
  resize(1000, 600);

  connect(product_filter_, &QComboBox::activated, this, [this](int index) {
    // activated fires only for the user's choice. "All products" carries no data, so its invalid
    // QVariant clears the filter; the other entries carry their product id.
    const QVariant id = product_filter_->itemData(index);
    model_.set_product_filter(id.isValid() ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(id.toUInt()))
                                           : std::nullopt);
  });
  connect(mode_filter_, &QComboBox::activated, this,
          [this](int index) { model_.set_mode_filter(static_cast<ModeFilter>(index)); });
  connect(tick_all_, &QPushButton::clicked, this, [this] { model_.check_shown(true); });
  connect(clear_all_, &QPushButton::clicked, this, [this] { model_.check_shown(false); });
  connect(operation_, &QComboBox::currentIndexChanged, this, [this](int index) {
    // This also fires when sync_controls sets the index. A cleared combo reports -1, which becomes
    // 0, and operation is a plain field, so the sync that updates enablement is scheduled here.
    model_.operation = static_cast<std::size_t>(std::max(0, index));
    schedule_sync();
  });
  connect(browse_, &QPushButton::clicked, this, [this] { choose_file(); });
  connect(choose_folder_, &QPushButton::clicked, this, [this] { choose_backup_folder(); });
  connect(start_, &QPushButton::clicked, this, [this] { start(); });
  connect(cancel_, &QPushButton::clicked, this, [this] { model_.cancel(); });
  connect(save_report_, &QPushButton::clicked, this, [this] { save_report(); });
  // Close goes through reject(), which refuses while a run is under way.
  connect(close_, &QPushButton::clicked, this, [this] { reject(); });
}

void ServiceSeveralDialog::open_for(const std::vector<TTVKDevice>& devices, const std::string& backup_folder) {
  // During a run the devices, filters and status line are kept and the dialog is only brought
  // forward. When idle, the devices are reloaded, and the backup folder is filled in only if
  // empty, so a folder the user typed survives reopening.
  if (!model_.running()) {
    model_.load(devices);
    if (backup_folder_->text().isEmpty()) backup_folder_->setText(q(backup_folder));
    fill_filters();
    status_->clear();
  }
  sync();
  show();
  raise();
  activateWindow();
  table_->setFocus();
}

void ServiceSeveralDialog::fill_filters() {
  // Both filters go back to all devices, in the widgets and in the model, so filters from an
  // earlier opening cannot hide newly loaded devices. A product entry reads its name followed by
  // its id, e.g. " (12)".
  product_filter_->clear();
  product_filter_->addItem(QStringLiteral("All products"));
  for (std::uint16_t id : model_.products())
    product_filter_->addItem(q(product_name(id)) + QStringLiteral(" (%1)").arg(id), QVariant(static_cast<uint>(id)));
  model_.set_product_filter(std::nullopt);
  mode_filter_->setCurrentIndex(0);
  model_.set_mode_filter(ModeFilter::Any);
}

void ServiceSeveralDialog::schedule_sync() {
  // Several changes before the next event-loop turn lead to a single sync(); with this dialog as
  // context the timer does not fire after the dialog is deleted.
  if (sync_pending_) return;
  sync_pending_ = true;
  QTimer::singleShot(0, this, [this] { sync(); });
}

void ServiceSeveralDialog::sync() {
  // The flag is cleared first, so a change made during sync() schedules another.
  sync_pending_ = false;
  syncing_ = true;
  sync_table();
  sync_controls();
  syncing_ = false;
}

void ServiceSeveralDialog::sync_table() {
  const auto& rows = model_.rows();
  // A changed row count clears every cell and rebuilds; an unchanged count updates the existing
  // items in place.
  if (table_->rowCount() != static_cast<int>(rows.size())) {
    table_->clearContents();
    table_->setRowCount(static_cast<int>(rows.size()));
  }
  for (std::size_t n = 0; n < rows.size(); ++n) {
    const SeveralDevicesRow& r = rows[n];
    const int row = static_cast<int>(n);
    QTableWidgetItem* tick = table_->item(row, Tick);
    if (!tick) {
      tick = new QTableWidgetItem;
      table_->setItem(row, Tick, tick);
    }
    const Qt::ItemFlags flags =
        Qt::ItemIsSelectable | (model_.running() ? Qt::ItemFlags() : Qt::ItemIsEnabled) | Qt::ItemIsUserCheckable;
    if (tick->flags() != flags) tick->setFlags(flags);
    const Qt::CheckState state = r.checked ? Qt::Checked : Qt::Unchecked;
    // A new item has no check state, and without one no check box is drawn, so the state is set
    // whenever it is missing or differs.
    if (tick->data(Qt::CheckStateRole).isNull() || tick->checkState() != state) tick->setCheckState(state);
    const QString tick_text =
        QStringLiteral("Service %1: %2")
            .arg(q(r.device.mac_text), r.checked ? QStringLiteral("ticked") : QStringLiteral("not ticked"));
    if (tick->data(Qt::AccessibleTextRole).toString() != tick_text) tick->setData(Qt::AccessibleTextRole, tick_text);
    set_cell(table_, row, MacColumn, q(r.device.mac_text));
    set_cell(table_, row, IpColumn, q(r.device.ip_text));
    set_cell(table_, row, ProductColumn, q(product_name(r.device.product_id)));
    set_cell(table_, row, ModeColumn, q(r.mode));
    set_cell(table_, row, VersionsColumn, q(r.versions));
    set_cell(table_, row, WarningsColumn, q(r.warnings));
    set_cell(table_, row, ProgressColumn,
             r.max > 0 ? QStringLiteral("%1 of %2 pages").arg(r.position).arg(r.max) : QString());
    set_cell(table_, row, ResultColumn, q(r.result));
    table_->setRowHidden(row, !r.shown);
  }
}

void ServiceSeveralDialog::sync_controls() {
  const bool running = model_.running();
  const auto& ops = several_devices_operations();
  // The model's index is clamped to the last operation, so the combo always shows an existing
  // entry.
  const std::size_t index = std::min(model_.operation, ops.size() - 1);
  if (operation_->currentIndex() != static_cast<int>(index)) operation_->setCurrentIndex(static_cast<int>(index));
  const SeveralDevicesOperation& op = ops[index];
  const bool flash = op.operation == FleetOperation::Flash;
  for (QWidget* w : std::initializer_list<QWidget*>{product_filter_, mode_filter_, tick_all_, clear_all_, operation_,
                                                    wave_, canary_, max_failures_, backup_folder_, choose_folder_})
    w->setEnabled(!running);
  // A non-empty file_kind marks an operation that takes an image file; the same text fills the
  // placeholder, e.g. "the " followed by the kind.
  file_->setEnabled(!running && *op.file_kind);
  browse_->setEnabled(!running && *op.file_kind);
  file_->setPlaceholderText(*op.file_kind ? QStringLiteral("the %1").arg(QString::fromLatin1(op.file_kind))
                                          : QString());
  verify_->setEnabled(!running && flash);
  // Backing up the EEPROM first is offered only for operations is_harmful reports.
  backup_first_->setEnabled(!running && is_harmful(op.operation));
  // Start needs at least one ticked device and no run under way.
  start_->setEnabled(!running && model_.checked_count() > 0);
  cancel_->setEnabled(running && !model_.cancelling());
  save_report_->setEnabled(!running && model_.has_report());
  close_->setEnabled(!running);

  const int total = model_.run_count();
  // The maximum is at least 1, because a 0..0 range would show Qt's busy indicator. With no run
  // the bar reads 0 of 1; with 5 devices and 2 done, 2 of 5.
  progress_->setRange(0, std::max(1, total));
  progress_->setValue(std::min(model_.done_count(), std::max(1, total)));
  if (total == 0) progress_->setValue(0);
  QString summary = q(model_.summary());
  // Before any run the summary counts ticks, e.g. "2 of 7 devices ticked".
  if (summary.isEmpty())
    summary = QStringLiteral("%1 of %2 devices ticked").arg(model_.checked_count()).arg(model_.rows().size());
  // The NameChanged event is sent only when the text changes, so screen readers are not told on
  // every sync.
  if (summary_->text() != summary) {
    summary_->setText(summary);
    QAccessibleEvent event(summary_, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
  }
}

void ServiceSeveralDialog::start() {
  // The settings are copied into the model here, just before it starts; changing them between runs
  // does not reach the model until the next Start.
  model_.file = file_->text().toStdString();
  model_.backup_folder = backup_folder_->text().toStdString();
  model_.backup_first = backup_first_->isChecked();
  model_.verify = verify_->isChecked();
  model_.rollout.wave = wave_->value();
  model_.rollout.canary = canary_->value();
  model_.rollout.max_failures = max_failures_->value();
  // An empty refusal means the run started; any other text is announced, and sync() runs at once
  // instead of waiting for a scheduled one.
  const std::string refusal = model_.start();
  if (!refusal.empty()) announce(q(refusal));
  sync();
}

void ServiceSeveralDialog::announce(const QString& text) {
  // A screen reader hears it as an alert; the run's summary has its own
  // line.
  const bool summary = text == q(model_.summary());
  if (!summary) status_->setText(text);
  QAccessibleEvent event(summary ? summary_ : status_, QAccessible::Alert);
  QAccessible::updateAccessibility(&event);
  // announced is emitted for every text, summaries included.
  emit announced(text);
}

void ServiceSeveralDialog::reject() {
  // Escape and the Close button both end here, so neither closes the dialog during a run.
  if (model_.running()) {
    announce(
        QStringLiteral("A run is under way: Cancel stops starting devices; close the dialog when it has ended."));
    return;
  }
  QDialog::reject();
}

void ServiceSeveralDialog::choose_file() {
  // The same clamp as in sync_controls picks the operation, whose file_kind names the dialog and
  // whose kind chooses firmware or EEPROM image filters.
  const auto& op = several_devices_operations()[std::min(model_.operation, several_devices_operations().size() - 1)];
  auto* dialog = new QFileDialog(this, QStringLiteral("Choose the %1").arg(QString::fromLatin1(op.file_kind)));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setNameFilters({op.operation == FleetOperation::Flash ? QStringLiteral("Firmware (*.bin *.hex *.s19)")
                                                                : QStringLiteral("EEPROM image (*.epb *.bin)"),
                          QStringLiteral("All files (*)")});
  // The chosen path goes only into the line edit; start() hands it to the model.
  connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) { file_->setText(path); });
  dialog->open();
}

void ServiceSeveralDialog::choose_backup_folder() {
  // The folder dialog opens in the folder already typed in the line edit.
  auto* dialog = new QFileDialog(this, QStringLiteral("Folder for the EEPROM backups"), backup_folder_->text());
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOption(QFileDialog::ShowDirsOnly);
  connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) { backup_folder_->setText(path); });
  dialog->open();
}

void ServiceSeveralDialog::save_report() {
  auto* dialog = new QFileDialog(this, QStringLiteral("Save Report"), QStringLiteral("report.csv"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  const QString csv = QStringLiteral("CSV (*.csv)");
  const QString json = QStringLiteral("JSON, as tvk_search --json (*.json)");
  dialog->setNameFilters({csv, json});
  dialog->setDefaultSuffix(QStringLiteral("csv"));
  // The default suffix follows the chosen filter: with the JSON filter, typing "run" saves
  // "run.json".
  connect(dialog, &QFileDialog::filterSelected, dialog, [dialog, json](const QString& filter) {
    dialog->setDefaultSuffix(filter == json ? QStringLiteral("json") : QStringLiteral("csv"));
  });
  connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) {
    const std::string file = path.toStdString();
    // report_format_for picks the format from the file name, and the outcome, saved or failed with
    // the model's error, is announced.
    const std::string error = model_.save_report(file, report_format_for(file));
    announce(error.empty() ? QStringLiteral("Report saved to %1").arg(path)
                           : QStringLiteral("Report not saved: %1").arg(q(error)));
  });
  dialog->open();
}

}  // namespace tvk
