#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <memory>

namespace exports {

enum class CellType
{
    Text,
    Date,   // a QDate, or a text dd/mm/aaaa (kept as text when it is no date)
    Time,   // a QTime, or a text hh:mm[:ss]
    Integer // a whole number
};

struct Column
{
    QString caption;
    CellType type = CellType::Text;
    double width = 12; // in characters, as a spreadsheet counts them
};

enum class Format
{
    Xlsx,
    Csv
};

// A table written row by row to a file a spreadsheet opens. Nothing appears at the path
// until finish(): rows go to a temporary file in the same folder, renamed over the path
// at the end, and removed when the writer is destroyed unfinished (a cancel, an error).
// Every failure throws std::runtime_error with a message in Portuguese.
class TableWriter
{
public:
    virtual ~TableWriter() = default;
    // One value per column, in the columns' order; a null value is an empty cell.
    virtual void addRow(const QVariantList& values) = 0;
    // Completes the file and puts it at its path. Touches no widget: may run on any thread.
    virtual void finish() = 0;
};

// The format a path names: ".csv" in any case is CSV, anything else XLSX.
Format formatForPath(const QString& path);
// A path that ends in the format's extension ("visitas" becomes "visitas.xlsx").
QString withExtension(const QString& path, Format format);

std::unique_ptr<TableWriter> openTableWriter(Format format, const QString& path, const QString& sheetName,
                                             const QList<Column>& columns);

// A value as the column holds it: a QDate, QTime, qint64 or QString, or a null QVariant.
QVariant cellValue(const QVariant& value, CellType type);

} // namespace exports
