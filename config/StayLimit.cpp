#include "config/StayLimit.h"

#include "config/ErrorText.h"

#include <QRegularExpression>

#include <atomic>
#include <stdexcept>

namespace StayLimit {

namespace {

// Set once on the interface thread at start; read there by the windows.
std::atomic<int> limitHours{kDefaultHours};

} // namespace

int hoursFromText(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return kDefaultHours;
    static const QRegularExpression digits(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{1,5}")));
    const int value = digits.match(trimmed).hasMatch() ? trimmed.toInt() : 0;
    if (value < 1 || value > kMaximumHours)
        throw std::runtime_error(
            QStringLiteral("LimitePermanenciaHoras em [Parametros] do Conexao.ini deve ser um número inteiro "
                           "de horas entre 1 e %1; '%2' não é. Vale o padrão de %3 horas.")
                .arg(kMaximumHours)
                .arg(quotedInError(trimmed))
                .arg(kDefaultHours)
                .toStdString());
    return value;
}

int hours()
{
    return limitHours.load();
}

void setHours(int hours)
{
    limitHours.store(hours);
}

bool overstays(const QDate& date, const QTime& time, const QDateTime& now, int limitHours)
{
    if (!date.isValid() || !now.isValid())
        return false;
    // Both stamps are the server's wall clock: counted as written, with no time zone
    // that could add or take an hour at a daylight-saving change. A visit without its
    // time counts from the start of its day.
    const QDateTime since(date, time.isValid() ? time : QTime(0, 0), Qt::UTC);
    const QDateTime until(now.date(), now.time(), Qt::UTC);
    return since.secsTo(until) > qint64(limitHours) * 3600;
}

QString legend(int limitHours)
{
    return limitHours == 1 ? QStringLiteral("Permanência acima de 1 hora")
                           : QStringLiteral("Permanência acima de %1 horas").arg(limitHours);
}

} // namespace StayLimit
