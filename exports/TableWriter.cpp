/*
 * Chooses the export format from a path, builds the matching writer, and prepares values for both
 * writers through cellValue. cellValue turns each column's raw value into a date, time, whole
 * number, text or null.
 */
#include "exports/TableWriter.h"

#include "exports/CsvTableWriter.h"
#include "exports/XlsxTableWriter.h"

#include <QDate>
#include <QFileInfo>
#include <QTime>

namespace exports {

Format formatForPath(const QString& path)
{
    // For example, relatorio.CSV is CSV, while visitas.txt and a name with no suffix are XLSX.
    return QFileInfo(path).suffix().compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0 ? Format::Csv
                                                                                            : Format::Xlsx;
}

QString withExtension(const QString& path, Format format)
{
    const QString extension = format == Format::Csv ? QStringLiteral("csv") : QStringLiteral("xlsx");
    // Only the last suffix counts. (visitas, Xlsx) gives visitas.xlsx, (dados.csv, Xlsx) gives
    // dados.csv.xlsx, and (dados.CSV, Csv) is returned unchanged.
    if (QFileInfo(path).suffix().compare(extension, Qt::CaseInsensitive) == 0)
        return path;
    return path + QLatin1Char('.') + extension;
}

std::unique_ptr<TableWriter> openTableWriter(Format format, const QString& path, const QString& sheetName,
                                             const QList<Column>& columns)
{
    if (format == Format::Csv)
        return std::make_unique<CsvTableWriter>(path, columns);
    return std::make_unique<XlsxTableWriter>(path, sheetName, columns);
}

QVariant cellValue(const QVariant& value, CellType type)
{
    // Null and invalid values become empty cells in every column type.
    if (value.isNull() || !value.isValid())
        return {};
    switch (type) {
    case CellType::Date: {
        if (value.typeId() == QMetaType::QDate)
            return value.toDate().isValid() ? value : QVariant();
        // Exit dates are stored as the text the desk wrote.
        const QString text = value.toString().trimmed();
        if (text.isEmpty())
            return {};
        // The two-digit pattern is tried first; the second also accepts a one-digit day and month.
        for (const char* pattern : {"dd/MM/yyyy", "d/M/yyyy"}) {
            const QDate date = QDate::fromString(text, QLatin1String(pattern));
            if (date.isValid())
                return date;
        }
        return text;
    }
    case CellType::Time: {
        if (value.typeId() == QMetaType::QTime)
            return value.toTime().isValid() ? value : QVariant();
        const QString text = value.toString().trimmed();
        if (text.isEmpty())
            return {};
        // For example, 9:05 matches one of the minute-only patterns and becomes 09:05 with zero
        // seconds. A text that matches none of the patterns stays text.
        for (const char* pattern : {"hh:mm:ss", "h:mm:ss", "hh:mm", "h:mm"}) {
            const QTime time = QTime::fromString(text, QLatin1String(pattern));
            if (time.isValid())
                return time;
        }
        return text;
    }
    case CellType::Integer: {
        bool ok = false;
        const qint64 number = value.toLongLong(&ok);
        // A value that is not a whole number, such as 12a, is kept as its text.
        return ok ? QVariant(number) : QVariant(value.toString());
    }
    case CellType::Text:
        break;
    }
    return value.toString();
}

} // namespace exports
