/*
 * Checks how BackupStatus::parse turns the backup job's status file, read at a given moment, into
 * a footer text, a warning flag and longer details. It also checks how BackupStatusLabel shows
 * that file. The label is hidden while no file exists and otherwise shows the text with the copy's
 * path as its tooltip. It turns bold once the status warns, and it sits in the right half of the
 * footer.
 */
#include "desk/BackupStatus.h"

#include <QFile>
#include <QFrame>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kCopy = QStringLiteral("/var/backups/vexorin/VEXORIN-20261213-023105.fbk.gz");
const QString kVerifiedLine = QStringLiteral("Última cópia conferida: 2026-12-13 02:31:05 ") + kCopy;
const QString kFailureLine =
    QStringLiteral("Falha: 2026-12-14 02:30:12 a cópia de /var/lib/vexorin65/VEXORIN.FDB falhou (o banco "
                   "está aberto por outro programa)");

// Parses the fixed timestamp format. Each case measures lateness against its own moment.
QDateTime at(const char* when)
{
    return QDateTime::fromString(QString::fromLatin1(when), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The lines vexorin-backup writes, read at a given moment.
struct Case
{
    // what names the case in the trace, contents is the file text, now is the reading moment, and
    // warning and text are the expected result.
    const char* what;
    QString contents;
    const char* now;
    bool warning;
    QString text;
};

TEST(BackupStatusTest, FooterTextAndWarningFollowTheStatusFile)
{
    // The second and third cases bound the lateness rule: a copy read exactly two days after it
    // was verified is on time, and one second later it warns. A later failure line keeps the last
    // verified copy's time and adds the failure's time. A file whose contents are not status lines
    // still parses, as unreadable with a warning.
    const Case cases[] = {
        {"a copy verified last night", kVerifiedLine + QLatin1Char('\n'), "2026-12-13 09:00:00", false,
         QStringLiteral("Última cópia conferida: 13/12/2026 02:31")},
        {"two days to the second is not late", kVerifiedLine, "2026-12-15 02:31:05", false,
         QStringLiteral("Última cópia conferida: 13/12/2026 02:31")},
        {"a second more is", kVerifiedLine, "2026-12-15 02:31:06", true,
         QStringLiteral(
             "Última cópia conferida: 13/12/2026 02:31 — há mais de dois dias; avise o administrador")},
        {"the next night failed",
         kVerifiedLine + QLatin1Char('\n') + kFailureLine + QStringLiteral("\nExecução: abc\n"),
         "2026-12-14 09:00:00", true,
         QStringLiteral("Última cópia conferida: 13/12/2026 02:31 — a cópia de 14/12/2026 02:30 falhou; "
                        "avise o administrador")},
        {"never verified, and failed", QStringLiteral("Última cópia conferida: nenhuma\n") + kFailureLine,
         "2026-12-14 09:00:00", true,
         QStringLiteral(
             "Nenhuma cópia do banco conferida — a cópia de 14/12/2026 02:30 falhou; avise o administrador")},
        {"not a status file",
         QStringLiteral("\x7f"
                        "ELF\n"),
         "2026-12-14 09:00:00", true,
         QStringLiteral("Estado da cópia do banco ilegível; avise o administrador")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BackupStatus status = BackupStatus::parse(c.contents, at(c.now));
        // known holds for every case here, even unreadable contents; only a missing file leaves it
        // false.
        EXPECT_TRUE(status.known);
        EXPECT_EQ(status.warning, c.warning);
        EXPECT_EQ(status.text, c.text);
    }
    // The details carry what the short text drops: the copy's path and the reason the copy failed.
    const BackupStatus failed =
        BackupStatus::parse(kVerifiedLine + QLatin1Char('\n') + kFailureLine, at("2026-12-14 09:00:00"));
    EXPECT_TRUE(failed.details.contains(kCopy)) << failed.details.toStdString();
    EXPECT_TRUE(failed.details.contains(QStringLiteral("aberto por outro programa")));
}

TEST(BackupStatusTest, LabelIsHiddenWithoutAFileAndShowsItInTheFootersRightPart)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("backup-status"));
    QFrame footer;
    footer.resize(1218, 52);
    QDateTime now = at("2026-12-13 09:00:00");
    // The clock function captures now by reference, so changing now and calling refresh moves the
    // label's time without touching the file.
    BackupStatusLabel label(&footer, path, [&] { return now; });
    footer.show();
    EXPECT_FALSE(label.status().known);
    EXPECT_TRUE(label.isHidden());

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kVerifiedLine.toUtf8() + '\n');
    file.close();
    // The label reads the file only on refresh, so the write above shows up only after this call.
    label.refresh();
    EXPECT_FALSE(label.isHidden());
    EXPECT_EQ(label.text(), QStringLiteral("Última cópia conferida: 13/12/2026 02:31"));
    EXPECT_EQ(label.toolTip(), kCopy);
    EXPECT_FALSE(label.font().bold());

    // Three days past the verified copy exceeds the two-day limit, so the unchanged file now warns
    // and the text turns bold.
    now = at("2026-12-16 09:00:00");
    label.refresh();
    EXPECT_TRUE(label.status().warning);
    EXPECT_TRUE(label.font().bold());

    // After the resize the label keeps a 24-pixel right margin. Its right edge sits at 876 in the
    // 900-pixel footer, its left edge at 450 or beyond, and the whole label stays inside the
    // footer.
    footer.resize(900, 52);
    EXPECT_EQ(label.geometry().right() + 1, 900 - 24);
    EXPECT_GE(label.geometry().left(), 900 / 2);
    EXPECT_TRUE(footer.rect().contains(label.geometry()));
}

} // namespace
