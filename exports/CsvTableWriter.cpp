/*
 * Writes a table as semicolon-separated text into the temporary file of a PendingFile, collecting
 * lines in memory and writing them out once 64 KiB have gathered. The constructor writes the
 * caption line. addRow passes each value through cellValue and then field. finish writes what is
 * left and renames the file into place. Any write error throws with the final path in its message.
 */
#include "exports/CsvTableWriter.h"

#include <QDate>
#include <QTime>

#include <stdexcept>

namespace exports {

namespace {

constexpr qsizetype kFlushAt = 64 * 1024;

QByteArray quotedIfNeeded(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    // Quoting trace: a;"b" holds both ';' and a quote, so it becomes "a;""b""".
    if (bytes.contains(';') || bytes.contains('"') || bytes.contains('\n') || bytes.contains('\r')) {
        bytes.replace("\"", "\"\"");
        bytes.prepend('"');
        bytes.append('"');
    }
    return bytes;
}

} // namespace

// m_pending is declared before m_file, so the temporary file already exists when m_file is built
// from its path. If opening throws, m_pending's destructor removes the temporary file.
CsvTableWriter::CsvTableWriter(const QString& path, const QList<Column>& columns)
    : m_columns(columns), m_pending(path), m_file(m_pending.temporaryPath())
{
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error(QStringLiteral("Não foi possível gravar \"%1\": %2")
                                     .arg(m_pending.finalPath(), m_file.errorString())
                                     .toStdString());
    // The buffer starts with the byte order mark, so the mark comes before the caption line on the
    // first flush.
    m_buffer = QByteArrayLiteral("\xEF\xBB\xBF");
    QList<QByteArray> header;
    for (const Column& column : m_columns)
        header << quotedIfNeeded(column.caption);
    writeLine(header);
}

QByteArray CsvTableWriter::field(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        // A null value becomes an empty field between separators.
        return {};
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("dd/MM/yyyy")).toLatin1();
    case QMetaType::QTime:
        return value.toTime().toString(QStringLiteral("hh:mm:ss")).toLatin1();
    case QMetaType::LongLong:
    case QMetaType::Int:
        // Whole numbers skip the formula check, so an Integer column writes -5 as it is, while a
        // Text column holding -5 gets '-5.
        return QByteArray::number(value.toLongLong());
    default:
        break;
    }
    QString text = value.toString();
    static const QString formulaStart = QStringLiteral("=+-@");
    // For example, =SOMA(A1) is written as '=SOMA(A1). The apostrophe is added before quoting, so
    // when both apply it ends up inside the quotes.
    if (!text.isEmpty() && formulaStart.contains(text.front()))
        text.prepend(QLatin1Char('\''));
    return quotedIfNeeded(text);
}

void CsvTableWriter::addRow(const QVariantList& values)
{
    QList<QByteArray> fields;
    fields.reserve(m_columns.size());
    for (qsizetype i = 0; i < m_columns.size(); ++i)
        fields << field(cellValue(values.value(i), m_columns[i].type));
    writeLine(fields);
}

void CsvTableWriter::writeLine(const QList<QByteArray>& fields)
{
    // An empty field list still ends a line, which gives a bare CRLF.
    m_buffer += fields.isEmpty() ? QByteArray() : fields.front();
    for (qsizetype i = 1; i < fields.size(); ++i) {
        m_buffer += ';';
        m_buffer += fields[i];
    }
    m_buffer += "\r\n";
    if (m_buffer.size() >= kFlushAt)
        flush();
}

void CsvTableWriter::flush()
{
    if (m_file.write(m_buffer) != m_buffer.size())
        throw std::runtime_error(QStringLiteral("Não foi possível gravar \"%1\": %2")
                                     .arg(m_pending.finalPath(), m_file.errorString())
                                     .toStdString());
    m_buffer.clear();
}

void CsvTableWriter::finish()
{
    flush();
    // A full disk may show only when the last bytes leave the buffer.
    if (!m_file.flush())
        throw std::runtime_error(QStringLiteral("Não foi possível gravar \"%1\": %2")
                                     .arg(m_pending.finalPath(), m_file.errorString())
                                     .toStdString());
    // The file is closed before commit renames it into place.
    m_file.close();
    m_pending.commit();
}

} // namespace exports
