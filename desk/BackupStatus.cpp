/*
 * Turns the nightly backup's status file into footer text, a tooltip and a warning flag, and keeps
 * a footer label showing them. `parse` takes the first verified-copy line and the first non-empty
 * failure line, each a time stamp followed by free text. `read` bounds how much of the file it
 * reads. The label refreshes when made and every five minutes, recolours itself on a warning, and
 * repositions whenever the footer it filters is resized.
 */
#include "desk/BackupStatus.h"

#include <QEvent>
#include <QFile>
#include <QTimer>

#include <chrono>

namespace {

const QString kVerified = QStringLiteral("Última cópia conferida: ");
const QString kFailure = QStringLiteral("Falha: ");
const QString kStampFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
// Two days in seconds, 172800.
constexpr qint64 kStaleSeconds = 2 * 24 * 60 * 60;

QString shown(const QDateTime& when)
{
    return when.toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}

// "YYYY-MM-DD HH:MM:SS rest": the time, and the rest after it.
QDateTime stampTime(const QString& value, QString* rest)
{
    // The format string has 19 characters, as many as a filled stamp, so exactly the stamp is
    // parsed. A short or malformed value gives an invalid QDateTime.
    const QDateTime when = QDateTime::fromString(value.left(kStampFormat.size()), kStampFormat);
    if (rest)
        *rest = value.mid(kStampFormat.size()).trimmed();
    return when;
}

} // namespace

BackupStatus BackupStatus::parse(const QString& contents, const QDateTime& now)
{
    BackupStatus status;
    status.known = true;
    QString verifiedValue;
    QString failureValue;
    bool sawVerified = false;
    for (const QString& line : contents.split(QLatin1Char('\n'))) {
        // The flag tells a missing line (unreadable status) from a line whose time fails to parse
        // (no verified copy).
        if (line.startsWith(kVerified) && !sawVerified) {
            verifiedValue = line.mid(kVerified.size()).trimmed();
            sawVerified = true;
        } else if (line.startsWith(kFailure) && failureValue.isEmpty()) {
            failureValue = line.mid(kFailure.size()).trimmed();
        }
    }

    QStringList details;
    QString file;
    const QDateTime verified = stampTime(verifiedValue, &file);
    if (!sawVerified) {
        status.text = QStringLiteral("Estado da cópia do banco ilegível");
        status.warning = true;
    } else if (!verified.isValid()) {
        status.text = QStringLiteral("Nenhuma cópia do banco conferida");
        status.warning = true;
    } else {
        status.text = kVerified + shown(verified);
        details << file;
        // The comparison is strict, so a copy exactly 172800 seconds old is not yet stale.
        if (verified.secsTo(now) > kStaleSeconds) {
            status.text += QStringLiteral(" — há mais de dois dias");
            status.warning = true;
        }
    }
    if (!failureValue.isEmpty()) {
        QString reason;
        const QDateTime failed = stampTime(failureValue, &reason);
        status.text += failed.isValid() ? QStringLiteral(" — a cópia de %1 falhou").arg(shown(failed))
                                        : QStringLiteral(" — a última cópia falhou");
        // Without a valid stamp, the whole failure value becomes the detail.
        details << (failed.isValid() ? reason : failureValue);
        status.warning = true;
    }
    // The advice is appended once, whichever checks raised the warning.
    if (status.warning)
        status.text += QStringLiteral("; avise o administrador");
    status.details = details.join(QLatin1Char('\n'));
    return status;
}

BackupStatus BackupStatus::read(const QString& path, const QDateTime& now)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A few lines; the bound keeps a wrong path from reading something large.
    return parse(QString::fromUtf8(file.read(16 * 1024)), now);
}

BackupStatusLabel::BackupStatusLabel(QWidget* footer, QString path, std::function<QDateTime()> clock)
    : QLabel(footer), m_path(std::move(path)), m_clock(std::move(clock))
{
    setObjectName(QStringLiteral("lblCopiaConferida"));
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setMargin(4);
    // Watching the footer lets resizes reposition this label.
    footer->installEventFilter(this);

    auto* timer = new QTimer(this);
    using namespace std::chrono_literals;
    timer->setInterval(5min);
    connect(timer, &QTimer::timeout, this, &BackupStatusLabel::refresh);
    timer->start();
    refresh();
}

void BackupStatusLabel::refresh()
{
    m_status = BackupStatus::read(m_path, m_clock());
    setText(m_status.text);
    setToolTip(m_status.details);
    // The footer is the highlight colour; a warning stands out as white on red.
    setAutoFillBackground(m_status.warning);
    // Starting from the footer's palette keeps its highlight colours when there is no warning.
    QPalette colours = parentWidget()->palette();
    if (m_status.warning) {
        colours.setColor(QPalette::Window, QColor(0xb0, 0x00, 0x20));
        colours.setColor(QPalette::WindowText, Qt::white);
        setForegroundRole(QPalette::WindowText);
    } else {
        setForegroundRole(QPalette::HighlightedText);
    }
    setPalette(colours);
    QFont bold = font();
    bold.setBold(m_status.warning);
    setFont(bold);
    setVisible(m_status.known);
    place();
}

bool BackupStatusLabel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QLabel::eventFilter(watched, event);
}

// The right part of the footer, beside the gatehouse name on its left.
void BackupStatusLabel::place()
{
    const QWidget* footer = parentWidget();
    // Width is capped at half the footer minus 24, never negative. For example, a 600-wide footer
    // caps it at 276, so a 400-wide hint shrinks to 276 and x becomes 600 - 276 - 24 = 300.
    const int width = qMin(sizeHint().width(), qMax(footer->width() / 2 - 24, 0));
    const int height = sizeHint().height();
    setGeometry(footer->width() - width - 24, (footer->height() - height) / 2, width, height);
}
