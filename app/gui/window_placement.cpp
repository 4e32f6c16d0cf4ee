/*
 * Centres a window on its owner's frame, or else on the available screen area, using the owner's
 * screen, then the window's, then the primary one.
 */
#include "app/gui/window_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace tvk {

void centre_on(QWidget* window, const QWidget* owner) {
  QScreen* screen = owner ? owner->screen() : window->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->availableGeometry() : QRect();
  const QPoint centre =
      owner && owner->isVisible() ? owner->frameGeometry().center() : area.center();
  QRect frame = window->frameGeometry();
  frame.moveCenter(centre);
  // Right and bottom are clamped before left and top, so a window larger than the area keeps its
  // top-left corner on screen.
  if (area.isValid()) {
    if (frame.right() > area.right()) frame.moveRight(area.right());
    if (frame.bottom() > area.bottom()) frame.moveBottom(area.bottom());
    if (frame.left() < area.left()) frame.moveLeft(area.left());
    if (frame.top() < area.top()) frame.moveTop(area.top());
  }
  window->move(frame.topLeft());
}

}  // namespace tvk
