#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

// An exported XLSX or CSV file read back by Python's own readers (openpyxl, csv), as a
// spreadsheet would read it: tests/common/read_table.py prints it as JSON.
inline QJsonObject readTableBack(const QString& path)
{
    QProcess python;
    // Debian's interpreter, whose modules python3-openpyxl installs (a python3 earlier
    // in PATH may not see them).
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(VEXORIN_SOURCE_DIR "/tests/common/read_table.py"), path});
    if (!python.waitForFinished(60000) || python.exitStatus() != QProcess::NormalExit ||
        python.exitCode() != 0) {
        ADD_FAILURE() << "read_table.py failed on " << path.toStdString() << ": "
                      << python.readAllStandardError().toStdString();
        return {};
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// A cell as read_table.py writes it: {"date": "2026-03-09"} as "date 2026-03-09", a
// number as its digits, a text as itself, null as "".
inline QString tableCell(const QJsonValue& value)
{
    if (value.isObject()) {
        const QJsonObject o = value.toObject();
        const QString kind = o.keys().value(0);
        return kind + QLatin1Char(' ') + o.value(kind).toString();
    }
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 15);
    return value.toString();
}

inline QList<QStringList> tableRows(const QJsonObject& table)
{
    QList<QStringList> rows;
    for (const QJsonValue& row : table.value(QStringLiteral("rows")).toArray()) {
        QStringList cells;
        for (const QJsonValue& c : row.toArray())
            cells << tableCell(c);
        rows << cells;
    }
    return rows;
}
