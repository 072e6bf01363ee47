#pragma once

#include "desk/FixedFiles.h"

#include <QDateTime>
#include <QLabel>
#include <QString>

#include <functional>

// What the nightly backup's status file says, as the desk's footer shows it: when the
// last verified copy was made and, after a failed run, that it failed. A warning when
// no copy was verified in the last two days or the last run failed.
struct BackupStatus
{
    bool known = false; // the file exists: this machine makes the copies
    bool warning = false;
    QString text;
    QString details; // the copy's file and the failure's reason, for the tooltip

    static BackupStatus parse(const QString& contents, const QDateTime& now);
    static BackupStatus read(const QString& path, const QDateTime& now);
};

// The footer's label: reads the status file (a few lines on this machine, no database
// call) when made and every few minutes, hidden where no backup runs.
class BackupStatusLabel : public QLabel
{
    Q_OBJECT

public:
    explicit BackupStatusLabel(QWidget* footer, QString path = kBackupStatusFile,
                               std::function<QDateTime()> clock = &QDateTime::currentDateTime);

    void refresh();
    const BackupStatus& status() const { return m_status; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    const QString m_path;
    const std::function<QDateTime()> m_clock;
    BackupStatus m_status;
};
