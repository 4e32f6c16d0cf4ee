#pragma once
// Teeprom_splash: the borderless "Formatting EEprom, please wait" splash
// shown while a reset to factory settings or an EEPROM format runs. It is
// modal to the application but opened without a nested event loop; the
// ControlBoard entry "Teeprom_splash" shows and hides it. Its dots move
// every 500 ms for the whole run, shown or not.

#include <QWidget>

class QFrame;
class QLabel;
class QTimer;

namespace tvk {

class Teeprom_splash : public QWidget {
  Q_OBJECT

 public:
  static constexpr const char* kBoardName = "Teeprom_splash";

  explicit Teeprom_splash(QWidget* parent = nullptr);

  QLabel* dots() const { return label2_; }
  QTimer* timer() const { return timer1_; }

  // One step of the animation: "...." becomes empty, anything else gets
  // one more ".".
  void Timer1Timer();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QFrame* bevel1_ = nullptr;
  QLabel* label1_ = nullptr;
  QLabel* label2_ = nullptr;
  QTimer* timer1_ = nullptr;
};

}  // namespace tvk
