/*
 * Tests TableExport::run, which writes a RowSource to an xlsx or csv file. A successful run writes
 * a header row plus one line per source row and reports progress through laidOut. An exception
 * from the source propagates and leaves no file. MadeUpRows builds values from the row index, and
 * kFields maps headers to source columns, including one the source lacks.
 */
#include "widgets/TableExport.h"
#include "printing/RowSource.h"
#include "tests/common/TableReadBack.h"

#include <QDate>
#include <QDir>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Rows made up as they are asked for; reading row `failAt` fails as a lost connection
// would, and the rows laid out are counted.
class MadeUpRows final : public reports::RowSource
{
public:
    // A failAt of -1 matches no row index, so that source never throws.
    MadeUpRows(int count, int failAt) : m_count(count), m_failAt(failAt) {}

    int rowCount() const override { return m_count; }
    bool hasRow(int row) const override
    {
        if (row == m_failAt)
            throw std::runtime_error("conexão perdida");
        // The run keeps reading rows until this returns false, which happens at m_count.
        return row < m_count;
    }
    int columnIndex(const QString& name) const override
    {
        // Any other name gives -1, as SEM_COLUNA does; that column comes back empty, as read[3000]
        // ends with "".
        return name == QLatin1String("NOME") ? 0 : name == QLatin1String("DATA") ? 1 : -1;
    }
    QVariant value(int row, int column) const override
    {
        // The date advances one day per row and wraps every 365 rows, so row 2999 is 79 days after
        // the start (2999 % 365 = 79).
        return column == 0 ? QVariant(QStringLiteral("VISITANTE %1").arg(row))
                           : QVariant(QDate(2025, 1, 1).addDays(row % 365));
    }
    QByteArray bytes(int, int) const override { return {}; }
    // Keeps the last end reported; a final 3000 shows that every row was reported as laid out.
    void laidOut(int end) const override { released = end; }

    mutable int released = 0;

private:
    int m_count;
    int m_failAt;
};

// Each entry pairs a source column name with a header text, a cell type and a number.
const QList<TableExport::Field> kFields = {
    {QStringLiteral("NOME"), {QStringLiteral("Nome"), exports::CellType::Text, 30}},
    {QStringLiteral("DATA"), {QStringLiteral("Data"), exports::CellType::Date, 12}},
    {QStringLiteral("SEM_COLUNA"), {QStringLiteral("Vazia"), exports::CellType::Text, 8}},
};

TEST(TableExport, WritesEveryRowAndLetsTheSourceReleaseThem)
{
    QTemporaryDir dir;
    QWidget window;
    window.show();
    const MadeUpRows rows(3000, -1);
    const QString path = dir.filePath(QStringLiteral("linhas.xlsx"));
    ASSERT_TRUE(TableExport::run(&window, rows, kFields, path, QStringLiteral("Linhas")));
    EXPECT_EQ(rows.released, 3000);
    const QList<QStringList> read = tableRows(readTableBack(path));
    // 3001 is one header row plus the 3000 data rows.
    ASSERT_EQ(read.size(), 3001);
    EXPECT_EQ(read[0], (QStringList{"Nome", "Data", "Vazia"}));
    EXPECT_EQ(read[3000], (QStringList{"VISITANTE 2999", "date 2025-03-21", ""}));
}

// A failure while rows are read (a lost connection) leaves no half-written file behind.
TEST(TableExport, AFailureMidwayThrowsAndLeavesNoFile)
{
    QTemporaryDir dir;
    QWidget window;
    window.show();
    // Both formats are tried, each with a fresh source that throws at row 2500 of 5000.
    for (const char* name : {"linhas.xlsx", "linhas.csv"}) {
        const MadeUpRows rows(5000, 2500);
        EXPECT_THROW(TableExport::run(&window, rows, kFields, dir.filePath(QString::fromLatin1(name)),
                                      QStringLiteral("Linhas")),
                     std::runtime_error)
            << name;
        // Hidden entries are included, so a leftover temporary file would also fail the check.
        EXPECT_TRUE(QDir(dir.path()).isEmpty(QDir::Files | QDir::Hidden)) << name;
    }
}

} // namespace
