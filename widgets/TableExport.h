#pragma once

#include "exports/TableWriter.h"

#include <QList>
#include <QString>

#include <chrono>

class QWidget;

namespace reports {
class RowSource;
}

// A report's rows exported to a spreadsheet file (no photographs) under a progress
// dialog with "Cancelar". Rows are read a slice at a time on the window's thread, each
// fetch waiting on the database thread with its deadline, as the print preview lays out
// its pages; the file is completed off the window's thread. Nothing is left at the path
// when the guard cancels or the export fails.
namespace TableExport {

// A column of the export: the row source's column and how the spreadsheet shows it.
struct Field
{
    QString column;
    exports::Column spec;
};

// The longest the window's thread writes rows before it answers again.
constexpr std::chrono::milliseconds kSlice{16};

// Writes every row of `rows` to `path` (its extension says the format); false when the
// guard cancelled. Throws std::runtime_error (or the data layer's error) on failure.
// Rows written are told to the source as laid out, so a releasing source lets them go.
bool run(QWidget* parent, const reports::RowSource& rows, const QList<Field>& fields, const QString& path,
         const QString& sheetName);

// Asks where through ReportDialogs, proposing `proposedName` in the home folder, then
// runs the export and says where the file went. Nothing happens when the guard cancels
// the dialog.
void askAndRun(QWidget* parent, const reports::RowSource& rows, const QList<Field>& fields,
               const QString& proposedName, const QString& sheetName);

} // namespace TableExport
