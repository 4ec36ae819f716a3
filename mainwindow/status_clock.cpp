/*
 * Keeps two status labels showing the current time and date: the constructor fills them at once,
 * then a one-second timer calls Tick, which formats the current moment in the default locale's
 * short formats.
 */
#include "mainwindow/status_clock.h"

#include <QDateTime>
#include <QLocale>

namespace trelvane {

StatusClock::StatusClock(QLabel& timePanel, QLabel& datePanel, QObject* parent)
    : QObject(parent), timePanel_(timePanel), datePanel_(datePanel) {
  Tick();
  // A second is fine enough for a clock that shows minutes, and cheap.
  connect(&timer_, &QTimer::timeout, this, &StatusClock::Tick);
  timer_.start(1000);
}

QString StatusClock::TimeText(const QDateTime& now) {
  return QLocale().toString(now.time(), QLocale::ShortFormat);
}

QString StatusClock::DateText(const QDateTime& now) {
  return QLocale().toString(now.date(), QLocale::ShortFormat);
}

void StatusClock::Tick() {
  const QDateTime now = QDateTime::currentDateTime();
  const QString time = TimeText(now);
  const QString date = DateText(now);
  // A label is set only when its text differs, so most ticks leave both panels untouched.
  if (timePanel_.text() != time) timePanel_.setText(time);
  if (datePanel_.text() != date) datePanel_.setText(date);
}

}  // namespace trelvane
