#pragma once

#include <QLabel>
#include <QObject>
#include <QTimer>

namespace trelvane {

// Keeps a time panel and a date panel of the status bar current, in the
// locale's short formats, from the moment it is made.
class StatusClock : public QObject {
  Q_OBJECT

 public:
  StatusClock(QLabel& timePanel, QLabel& datePanel, QObject* parent = nullptr);

  // The texts the panels show at `now`.
  static QString TimeText(const QDateTime& now);
  static QString DateText(const QDateTime& now);

 private:
  void Tick();

  QLabel& timePanel_;
  QLabel& datePanel_;
  QTimer timer_;
};

}  // namespace trelvane
