#pragma once
// TForm1, "Read/Write IO Ports": one 8-bit port of the device's controller.
// Non-modal, created hidden at start-up and kept for the whole run. The
// dialog only forwards what the user does; its controls are mirrored from
// board.TForm1, whose members carry the controls' object names.

#include <QDialog>
#include <array>
#include <string>

#include "app/gui/form_logic.h"

class QCheckBox;
class QComboBox;
class QPushButton;

namespace tvk {

class TForm1 : public QDialog {
  Q_OBJECT

 public:
  // Where the bit boxes stand: "7" leftmost down to "0" (this program), or
  // "0" leftmost up to "7" (the older program).
  enum class BitOrder { SevenOnTheLeft, ZeroOnTheLeft };

  TForm1(FormLogic& logic, QWidget* parent = nullptr, BitOrder order = BitOrder::SevenOnTheLeft);

  QComboBox* port_box() const { return port_box_; }
  // bit 0..7: CheckBox1..CheckBox8, captions "0".."7".
  QCheckBox* bit_box(int bit) const { return bit_boxes_.at(static_cast<std::size_t>(bit)); }
  QCheckBox* auto_write_box() const { return auto_write_; }

  // Closing by the title bar or Escape counts as "&Close".
  void reject() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // Key preview: the digit keys 0 to 7 toggle the bit boxes wherever the
  // focus is in the dialog. Returns true when the key was taken.
  bool preview_key(QKeyEvent* event);
  void forward_check(QCheckBox* box, IoControlId control);

  FormLogic& logic_;
  QComboBox* port_box_ = nullptr;
  std::array<QCheckBox*, 8> bit_boxes_{};
  QCheckBox* auto_write_ = nullptr;
};

}  // namespace tvk
