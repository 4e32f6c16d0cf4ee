#pragma once
// ListBox1: the device list, with a strip along its bottom edge that holds
// the two service check boxes "endless Firmware Update" and "endless ping
// loop" over the list's lower left corner. The strip takes room from the
// list's viewport only while one of its widgets is shown, so no list entry
// is ever hidden behind it.

#include <QListWidget>

class QHBoxLayout;

namespace tvk {

class DeviceListBox : public QListWidget {
  Q_OBJECT

 public:
  explicit DeviceListBox(QWidget* parent = nullptr);

  // Adds w to the strip, after the ones added before; the list takes it over.
  void add_footer_widget(QWidget* w);
  QWidget* footer() const { return footer_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void update_footer();

  QWidget* footer_ = nullptr;
  QHBoxLayout* footer_layout_ = nullptr;
  int reserved_ = 0;
};

// True when w was hidden by hide()/setVisible(false) itself (not merely
// because a parent is not shown yet).
bool explicitly_hidden(const QWidget* w);

}  // namespace tvk
