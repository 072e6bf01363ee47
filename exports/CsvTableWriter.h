#pragma once

#include "exports/PendingFile.h"
#include "exports/TableWriter.h"

#include <QByteArray>
#include <QFile>

namespace exports {

// CSV as a Brazilian spreadsheet opens it: UTF-8 with a byte order mark, ";" between
// fields, CRLF line ends, dates dd/mm/aaaa and times hh:mm:ss, a field quoted when it
// holds ";", a quote or a line break (its quotes doubled). A text that a spreadsheet
// would take for a formula (it begins with =, +, -, @) is written after an apostrophe.
class CsvTableWriter final : public TableWriter
{
public:
    CsvTableWriter(const QString& path, const QList<Column>& columns);

    void addRow(const QVariantList& values) override;
    void finish() override;

    // One field as it is written.
    static QByteArray field(const QVariant& value);

private:
    void writeLine(const QList<QByteArray>& fields);
    void flush();

    QList<Column> m_columns;
    PendingFile m_pending;
    QFile m_file;
    QByteArray m_buffer;
};

} // namespace exports
