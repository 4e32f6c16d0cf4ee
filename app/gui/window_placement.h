#pragma once

class QWidget;

namespace tvk {

// Moves the window so that its centre is the centre of owner's frame, or of
// owner's screen when owner is not shown; keeps it on that screen.
void centre_on(QWidget* window, const QWidget* owner);

}  // namespace tvk
