/*
 * Builds the IO ports dialog and forwards every user action to FormLogic. Each control takes the
 * object name of its IoPortsForm member. Check boxes report their new state before their command.
 * A filter on every child lets the digits 0 to 7 toggle bit boxes wherever the focus is.
 */
#include "app/gui/io_ports_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/gui/window_placement.h"

namespace tvk {

namespace {
QString object_name(IoControlId control) {
  const std::string_view name = control_name(control);
  return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}
// Indexed by bit, not by column: bit n is CheckBox n+1, whatever the display order.
constexpr IoControlId kBitBoxes[8] = {&IoPortsForm::CheckBox1, &IoPortsForm::CheckBox2,
                                      &IoPortsForm::CheckBox3, &IoPortsForm::CheckBox4,
                                      &IoPortsForm::CheckBox5, &IoPortsForm::CheckBox6,
                                      &IoPortsForm::CheckBox7, &IoPortsForm::CheckBox8};
}  // namespace

TForm1::TForm1(FormLogic& logic, QWidget* parent, BitOrder order)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      logic_(logic) {
  setObjectName(QStringLiteral("TForm1"));
  setWindowTitle(QStringLiteral("Read/Write IO Ports"));
  setModal(false);

  port_box_ = new QComboBox(this);
  port_box_->setObjectName(object_name(&IoPortsForm::ComboBox1));
  port_box_->setAccessibleName(QStringLiteral("Port"));
  port_box_->addItems({QStringLiteral("P0"), QStringLiteral("P1"), QStringLiteral("P2"), QStringLiteral("P3")});
  port_box_->setCurrentIndex(0);
  // activated fires only on the user's choice, not on setCurrentIndex, so setting the box from
  // code is not forwarded as an edit.
  connect(port_box_, &QComboBox::activated, this, [this](int index) {
    logic_.edit_changed(&IoPortsForm::ComboBox1, port_box_->itemText(index).toStdString());
  });

  auto* bits = new QHBoxLayout;
  bits->setSpacing(2);
  for (int column = 0; column < 8; ++column) {
    // With SevenOnTheLeft, column 0 holds bit 7; for example, column 2 shows bit 5.
    const int bit = order == BitOrder::SevenOnTheLeft ? 7 - column : column;
    auto* box = new QCheckBox(QString::number(bit), this);
    const IoControlId id = kBitBoxes[bit];
    box->setObjectName(object_name(id));
    box->setAccessibleName(QStringLiteral("Bit %1").arg(bit));
    bit_boxes_[static_cast<std::size_t>(bit)] = box;
    // clicked fires on a user click or click(), not on setChecked, so mirroring a state into the
    // box forwards nothing.
    connect(box, &QCheckBox::clicked, this, [this, box, id] { forward_check(box, id); });
    bits->addWidget(box);
  }

  auto make_button = [this](IoControlId id, const QString& caption) {
    auto* button = new QPushButton(caption, this);
    button->setObjectName(object_name(id));
    // Without auto-default, Enter does not press this button when it has the focus.
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, [this, id] { logic_.command(id); });
    return button;
  };
  QPushButton* read = make_button(&IoPortsForm::Button1, QStringLiteral("&Read"));
  QPushButton* write = make_button(&IoPortsForm::Button2, QStringLiteral("&Write"));
  QPushButton* close = make_button(&IoPortsForm::Button3, QStringLiteral("&Close"));

  auto_write_ = new QCheckBox(QStringLiteral("Auto-Write"), this);
  auto_write_->setObjectName(object_name(&IoPortsForm::CheckBox9));
  connect(auto_write_, &QCheckBox::clicked, this, [this] { forward_check(auto_write_, &IoPortsForm::CheckBox9); });

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(8, 6, 8, 6);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(6);
  grid->addWidget(port_box_, 0, 0);
  grid->addLayout(bits, 0, 1, 1, 3);
  grid->addWidget(read, 1, 0);
  grid->addWidget(write, 1, 1);
  grid->addWidget(close, 1, 2);
  grid->addWidget(auto_write_, 1, 3);

  // Key preview: the dialog sees a key before the control with the focus.
  for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);

  // At least 318 by 79, larger if the layout needs it, and then fixed.
  const QSize client = QSize(318, 79).expandedTo(grid->sizeHint());
  setFixedSize(client);
  hide();
}

void TForm1::forward_check(QCheckBox* box, IoControlId control) {
  // The logic receives the box's new state before it handles the command.
  logic_.check_changed(control, box->isChecked());
  logic_.command(control);
}

void TForm1::reject() {
  // Escape and the title bar's close button end here, so the logic gets the same command as the
  // Close button.
  logic_.command(&IoPortsForm::Button3);
  QDialog::reject();
}

bool TForm1::preview_key(QKeyEvent* event) {
  const int key = event->key();
  if (key < Qt::Key_0 || key > Qt::Key_7) return false;
  // Keypad digits count because that modifier is masked off; Ctrl, Shift or Alt leave the key to
  // the control.
  const auto mods = event->modifiers() & ~Qt::KeypadModifier;
  if (mods != Qt::NoModifier) return false;
  // click() toggles the box and runs the same path as a mouse click.
  bit_box(key - Qt::Key_0)->click();
  return true;
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && preview_key(static_cast<QKeyEvent*>(event))) return true;
  return QDialog::eventFilter(watched, event);
}

void TForm1::keyPressEvent(QKeyEvent* event) {
  if (preview_key(event)) return;
  QDialog::keyPressEvent(event);
}

void TForm1::showEvent(QShowEvent* event) {
  centre_on(this, parentWidget());
  QDialog::showEvent(event);
}

}  // namespace tvk
