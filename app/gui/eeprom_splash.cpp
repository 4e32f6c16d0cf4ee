/*
 * Builds the fixed-size borderless splash with a sunken bevel, a bold caption and a dot label,
 * starts a 500 ms timer that adds one dot per tick and wraps after four, and centres the window on
 * its parent each time it is shown.
 */
#include "app/gui/eeprom_splash.h"

#include <QFrame>
#include <QLabel>
#include <QTimer>

#include "app/gui/window_placement.h"

namespace tvk {

Teeprom_splash::Teeprom_splash(QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::FramelessWindowHint) {
  setObjectName(QString::fromLatin1(kBoardName));
  setWindowModality(Qt::ApplicationModal);
  setFixedSize(268, 37);

  bevel1_ = new QFrame(this);
  bevel1_->setObjectName(QStringLiteral("Bevel1"));
  bevel1_->setFrameStyle(QFrame::Box | QFrame::Sunken);
  bevel1_->setGeometry(4, 4, 261, 29);

  QFont bold = font();
  bold.setBold(true);
  bold.setPixelSize(11);

  label1_ = new QLabel(QStringLiteral("Formatting EEprom, please wait"), this);
  label1_->setObjectName(QStringLiteral("Label1"));
  label1_->setTextFormat(Qt::PlainText);
  label1_->setFont(bold);
  label1_->move(12, 12);
  label1_->resize(220, 14);

  label2_ = new QLabel(QStringLiteral("..."), this);
  label2_->setObjectName(QStringLiteral("Label2"));
  label2_->setTextFormat(Qt::PlainText);
  label2_->setFont(bold);
  label2_->move(236, 12);
  label2_->resize(26, 14);

  timer1_ = new QTimer(this);
  timer1_->setObjectName(QStringLiteral("Timer1"));
  timer1_->setInterval(500);
  connect(timer1_, &QTimer::timeout, this, &Teeprom_splash::Timer1Timer);
  // Nothing here stops the timer, so the dots keep moving while the splash is hidden.
  timer1_->start();

  // Created hidden; it appears only when shown from outside.
  hide();
}

void Teeprom_splash::Timer1Timer() {
  const QString text = label2_->text();
  // Starting from "...", the ticks give "....", then "", then ".".
  label2_->setText(text == QLatin1String("....") ? QString() : text + QLatin1Char('.'));
}

void Teeprom_splash::showEvent(QShowEvent* event) {
  centre_on(this, parentWidget());
  QWidget::showEvent(event);
}

}  // namespace tvk
