#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

// How long a visit may stay open before the open-badges list and its report single it
// out ([Parametros] LimitePermanenciaHoras of Conexao.ini, read at start by the desk).
namespace StayLimit {

constexpr int kDefaultHours = 12;
constexpr int kMaximumHours = 24 * 366;

// The key's text as hours: empty is the default; anything but a whole number from 1 to
// kMaximumHours throws std::runtime_error with the message the guard sees.
int hoursFromText(const QString& text);

// The limit in force: the default until the desk has read its settings.
int hours();
void setHours(int hours);

// Whether a visit that began at `date` `time` has been open longer than `limitHours` at
// the server's `now`: exactly the limit is not over it, a second more is.
bool overstays(const QDate& date, const QTime& time, const QDateTime& now, int limitHours);

// "Permanência acima de N horas", the legend of the list and its report.
QString legend(int limitHours);

} // namespace StayLimit
