/*
 * Writes one fixed five-column visitor table through openTableWriter as XLSX and as CSV, reads it
 * back with readTableBack, and compares cell text, number formats, header style, frozen pane and
 * widths. The fixture gives each test its own temporary folder: write adds every row and only then
 * calls finish, and folder lists every file, hidden ones too. That lets tests assert that a writer
 * dropped before finish, or one that failed, leaves no file and keeps an older file as it was. The
 * last test covers how paths map to formats and extensions.
 */
#include "exports/TableWriter.h"
#include "exports/CsvTableWriter.h"
#include "tests/common/TableReadBack.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTime>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using exports::CellType;
using exports::Format;

// The third value is the column width; the XLSX test reads back about 40 for column A and 8 for
// column E.
const QList<exports::Column> kColumns = {
    {QStringLiteral("Nome"), CellType::Text, 40},
    {QStringLiteral("Data entrada"), CellType::Date, 12},
    {QStringLiteral("Hora entrada"), CellType::Time, 10},
    {QStringLiteral("Data saída"), CellType::Date, 12},
    {QStringLiteral("Crachá"), CellType::Integer, 8},
};

// Accents, quotes, ";" and a line break in names; an exit date stored as text, one that
// is no date, and one missing.
const QList<QVariantList> kRows = {
    {QStringLiteral("JOÃO D'ÁVILA \"JOCA\""), QDate(2026, 3, 9), QTime(8, 5, 9), QStringLiteral("09/03/2026"),
     12},
    {QStringLiteral("MARIA; FILHA & CIA"), QDate(2026, 12, 31), QTime(23, 59, 59),
     QStringLiteral("31/02/2026"), 7},
    {QStringLiteral("LINHA\nQUEBRADA"), QDate(2025, 1, 1), QTime(0, 0, 1), QVariant(), QVariant()},
    {QStringLiteral("=HYPERLINK(\"x\")"), QDate(2026, 2, 28), QTime(12, 0, 0), QStringLiteral(""), 3},
};

class TableWriter : public testing::Test
{
protected:
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    void write(Format format, const QString& file, const QList<QVariantList>& rows = kRows)
    {
        // Rows go out before finish; a writer destroyed without finish is expected to write
        // nothing, as the cancellation test checks.
        auto writer = exports::openTableWriter(format, file, QStringLiteral("Visitas"), kColumns);
        for (const QVariantList& row : rows)
            writer->addRow(row);
        writer->finish();
    }
    // Whatever the folder holds, hidden temporary files included.
    QStringList folder() const
    {
        // Hidden files count, so a leftover temporary file makes a folder check fail.
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir dir;
};

TEST_F(TableWriter, XlsxReadBackHasRealDatesTimesAFrozenHeaderAndWidths)
{
    ASSERT_TRUE(dir.isValid());
    write(Format::Xlsx, path("visitas.xlsx"));
    const QJsonObject table = readTableBack(path("visitas.xlsx"));
    EXPECT_EQ(table.value("sheet").toString(), QStringLiteral("Visitas"));
    // A2 is the cell below the header row, so the header stays in view.
    EXPECT_EQ(table.value("frozen").toString(), QStringLiteral("A2"));
    const QList<QStringList> rows = tableRows(table);
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows[0], (QStringList{"Nome", "Data entrada", "Hora entrada", "Data saída", "Crachá"}));
    // The exit date given as text "09/03/2026" comes back as a real date, while "31/02/2026" on
    // the next row is no calendar date and stays text.
    EXPECT_EQ(rows[1], (QStringList{"JOÃO D'ÁVILA \"JOCA\"", "date 2026-03-09", "time 08:05:09",
                                    "date 2026-03-09", "12"}));
    EXPECT_EQ(rows[2],
              (QStringList{"MARIA; FILHA & CIA", "date 2026-12-31", "time 23:59:59", "31/02/2026", "7"}));
    // Null values become empty cells.
    EXPECT_EQ(rows[3], (QStringList{"LINHA\nQUEBRADA", "date 2025-01-01", "time 00:00:01", "", ""}));
    // A cell is only ever a string: no formula comes from a visitor's name.
    EXPECT_EQ(rows[4].at(0), QStringLiteral("=HYPERLINK(\"x\")"));
    const QJsonArray formats = table.value("formats").toArray();
    EXPECT_EQ(formats.at(1).toString(), QStringLiteral("dd/mm/yyyy"));
    EXPECT_EQ(formats.at(2).toString(), QStringLiteral("hh:mm:ss"));
    EXPECT_TRUE(table.value("is_date").toArray().at(1).toBool());
    for (const QJsonValue& bold : table.value("header_bold").toArray())
        EXPECT_TRUE(bold.toBool());
    const QJsonObject widths = table.value("widths").toObject();
    // A tolerance of 1 since widths come back as doubles.
    EXPECT_NEAR(widths.value("A").toDouble(), 40, 1);
    EXPECT_NEAR(widths.value("E").toDouble(), 8, 1);
    EXPECT_EQ(folder(), QStringList{"visitas.xlsx"});
}

TEST_F(TableWriter, CsvReadBackAsBrazilianSpreadsheetsReadIt)
{
    ASSERT_TRUE(dir.isValid());
    write(Format::Csv, path("visitas.csv"));
    const QJsonObject table = readTableBack(path("visitas.csv"));
    EXPECT_TRUE(table.value("bom").toBool());
    // Every line ends in CRLF, the line break inside a quoted name too is the name's own.
    EXPECT_EQ(table.value("crlf_lines").toInt(), 5);
    // Six LF against five CRLF: five record ends plus the bare LF inside the quoted
    // "LINHA\nQUEBRADA", which gets no CR.
    EXPECT_EQ(table.value("lf_lines").toInt(), 6);
    const QList<QStringList> rows = tableRows(table);
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows[0], (QStringList{"Nome", "Data entrada", "Hora entrada", "Data saída", "Crachá"}));
    EXPECT_EQ(rows[1], (QStringList{"JOÃO D'ÁVILA \"JOCA\"", "09/03/2026", "08:05:09", "09/03/2026", "12"}));
    EXPECT_EQ(rows[2], (QStringList{"MARIA; FILHA & CIA", "31/12/2026", "23:59:59", "31/02/2026", "7"}));
    EXPECT_EQ(rows[3], (QStringList{"LINHA\nQUEBRADA", "01/01/2025", "00:00:01", "", ""}));
    // A spreadsheet would run a name that starts like a formula.
    EXPECT_EQ(rows[4].at(0), QStringLiteral("'=HYPERLINK(\"x\")"));
    QFile raw(path("visitas.csv"));
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_TRUE(
        raw.readAll().contains("\"JOÃO D'ÁVILA \"\"JOCA\"\"\";09/03/2026;08:05:09;09/03/2026;12\r\n"));
}

TEST_F(TableWriter, AnUnfinishedWriterLeavesNoFileAndAnOldFileUntouched)
{
    ASSERT_TRUE(dir.isValid());
    for (const Format format : {Format::Xlsx, Format::Csv}) {
        const QString file = path(format == Format::Csv ? "old.csv" : "old.xlsx");
        {
            QFile old(file);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("antigo");
        }
        {
            auto writer = exports::openTableWriter(format, file, QStringLiteral("Visitas"), kColumns);
            // Many rows, so writing is well under way while the old file is checked.
            for (int i = 0; i < 2000; ++i)
                writer->addRow(kRows[i % kRows.size()]);
            QFile old(file);
            ASSERT_TRUE(old.open(QIODevice::ReadOnly));
            EXPECT_EQ(old.readAll(), QByteArray("antigo")); // still whole while rows go out
        }                                                   // cancelled
        QFile old(file);
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        EXPECT_EQ(old.readAll(), QByteArray("antigo"));
        // With the old file gone, the next block checks that an unfinished writer creates nothing
        // at all.
        old.remove();
        {
            auto writer = exports::openTableWriter(format, file, QStringLiteral("Visitas"), kColumns);
            writer->addRow(kRows[0]);
        }
        EXPECT_TRUE(folder().isEmpty()) << folder().join(' ').toStdString();
    }
}

TEST_F(TableWriter, FailuresSayWhyInPortugueseAndLeaveNoFile)
{
    ASSERT_TRUE(dir.isValid());
    // Returns the text of a std::runtime_error thrown by the action, or an empty string when
    // nothing is thrown; any other exception type passes through.
    const auto message = [](const auto& action) {
        try {
            action();
        } catch (const std::runtime_error& e) {
            return QString::fromUtf8(e.what());
        }
        return QString();
    };
    for (const Format format : {Format::Xlsx, Format::Csv}) {
        // A file in a folder that does not exist; the .xlsx name is used for both formats, since
        // the format is passed explicitly.
        const QString missing = dir.filePath(QStringLiteral("sem-pasta/visitas.xlsx"));
        EXPECT_TRUE(message([&] { write(format, missing); }).startsWith(QStringLiteral("Não foi possível")));
        // The target path is the temporary folder itself.
        EXPECT_TRUE(message([&] { write(format, dir.path()); }).contains(QStringLiteral("é uma pasta")));
    }
    // A cell holds at most 32,767 characters: refused, with no file left half-written.
    const QList<QVariantList> tooLong = {
        {QString(40000, QLatin1Char('A')), QDate(2026, 3, 9), QTime(), {}, 1}};
    // 40000 characters exceed the 32,767 limit; the message writes the number with a dot as
    // thousands separator.
    const QString error = message([&] { write(Format::Xlsx, path("longo.xlsx"), tooLong); });
    EXPECT_TRUE(error.contains(QStringLiteral("32.767"))) << error.toStdString();
    EXPECT_TRUE(folder().isEmpty()) << folder().join(' ').toStdString();
}

TEST(TableFormat, PathsNameTheirFormat)
{
    // The extension match ignores case, and a path without a known extension, such as "/tmp/csv",
    // maps to Xlsx.
    EXPECT_EQ(exports::formatForPath(QStringLiteral("/tmp/a.CSV")), Format::Csv);
    EXPECT_EQ(exports::formatForPath(QStringLiteral("/tmp/a.xlsx")), Format::Xlsx);
    EXPECT_EQ(exports::formatForPath(QStringLiteral("/tmp/csv")), Format::Xlsx);
    EXPECT_EQ(exports::withExtension(QStringLiteral("/tmp/a"), Format::Csv), QStringLiteral("/tmp/a.csv"));
    // An extension that already matches, in any case, is kept; otherwise the new one is appended,
    // so "a.csv" becomes "a.csv.xlsx".
    EXPECT_EQ(exports::withExtension(QStringLiteral("/tmp/a.XLSX"), Format::Xlsx),
              QStringLiteral("/tmp/a.XLSX"));
    EXPECT_EQ(exports::withExtension(QStringLiteral("/tmp/a.csv"), Format::Xlsx),
              QStringLiteral("/tmp/a.csv.xlsx"));
}

} // namespace
