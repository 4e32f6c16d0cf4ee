/*
 * Keeps the footer strip sized and placed under the list: adding a widget, a footer widget's own
 * show or hide, and a resize each check whether any footer widget is shown, reserve that height as
 * the viewport's bottom margin, and lay the strip over the freed band.
 */
#include "app/gui/device_list_box.h"

#include <QEvent>
#include <QHBoxLayout>
#include <algorithm>

namespace tvk {

// Both attributes are tested because a widget never hidden by hide() can still carry
// WA_WState_Hidden while its parent is unshown.
bool explicitly_hidden(const QWidget* w) {
  return w->testAttribute(Qt::WA_WState_ExplicitShowHide) && w->testAttribute(Qt::WA_WState_Hidden);
}

DeviceListBox::DeviceListBox(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  setUniformItemSizes(true);
  footer_ = new QWidget(this);
  footer_->setObjectName(QStringLiteral("ListBox1Footer"));
  footer_layout_ = new QHBoxLayout(footer_);
  footer_layout_->setContentsMargins(4, 0, 4, 1);
  footer_layout_->setSpacing(10);
  footer_->hide();
}

void DeviceListBox::add_footer_widget(QWidget* w) {
  w->setParent(footer_);
  footer_layout_->addWidget(w);
  // The filter catches this widget's later show or hide, so the reserved height follows it.
  w->installEventFilter(this);
  update_footer();
}

bool DeviceListBox::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)
    update_footer();
  return QListWidget::eventFilter(watched, event);
}

void DeviceListBox::resizeEvent(QResizeEvent* event) {
  QListWidget::resizeEvent(event);
  update_footer();
}

void DeviceListBox::update_footer() {
  bool any = false;
  for (int i = 0; i < footer_layout_->count(); ++i) {
    const QWidget* w = footer_layout_->itemAt(i)->widget();
    if (w && !explicitly_hidden(w)) any = true;
  }
  footer_layout_->invalidate();
  const int height = any ? footer_layout_->sizeHint().height() : 0;
  if (height != reserved_) {
    reserved_ = height;
    setViewportMargins(0, 0, 0, height);
  }
  if (!any) {
    footer_->hide();
    return;
  }
  const QRect view = viewport()->geometry();
  // The strip starts at the viewport's left edge and is no wider than either the viewport or its
  // content needs.
  const int width = std::min(view.width(), footer_layout_->sizeHint().width());
  footer_->setGeometry(view.left(), view.bottom() + 1, width, height);
  footer_->show();
}

}  // namespace tvk
