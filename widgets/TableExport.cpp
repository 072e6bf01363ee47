/*
 * Writes a row source to a table file without freezing the window. run() maps each field to the
 * source's column index and opens the writer before reading any row. A zero-interval single-shot
 * timer inside a local event loop then writes rows for at most kSlice per tick and re-arms itself
 * only after the tick ends. A cancel or an exception ends the loop, and the exception is rethrown
 * once the loop has returned. askAndRun() asks for the path, makes its extension agree with the
 * format, runs the export and reports the file.
 */
#include "widgets/TableExport.h"

#include "config/Messages.h"
#include "printing/RowSource.h"
#include "widgets/OffThread.h"
#include "widgets/ReportDialogs.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include <exception>

namespace TableExport {

bool run(QWidget* parent, const reports::RowSource& rows, const QList<Field>& fields, const QString& path,
         const QString& sheetName)
{
    QList<exports::Column> columns;
    QList<int> indexes;
    for (const Field& field : fields) {
        columns << field.spec;
        // A negative index from columnIndex() makes that field's cell an empty QVariant in every
        // row.
        indexes << rows.columnIndex(field.column);
    }
    // Created before any row is read: a folder that refuses the file says so at once.
    auto writer = exports::openTableWriter(exports::formatForPath(path), path, sheetName, columns);

    // Minimum and maximum of 0 make a busy bar, because the row count is not known ahead of time.
    QProgressDialog progress(QStringLiteral("Exportando…"), QStringLiteral("Cancelar"), 0, 0, parent);
    progress.setObjectName(QStringLiteral("exportProgress"));
    progress.setWindowTitle(QStringLiteral("Exportar"));
    progress.setAccessibleName(QStringLiteral("Exportando"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    // With auto close and reset off, the dialog stays up for the "Gravando" step after the rows.
    progress.setAutoClose(false);
    progress.setAutoReset(false);

    int next = 0;
    bool done = false;
    bool cancelled = false;
    std::exception_ptr error;
    QEventLoop loop;
    QTimer slicer;
    slicer.setSingleShot(true);
    slicer.setInterval(0);
    // "Cancelar", Esc or the close box.
    const auto cancel = [&] {
        cancelled = true;
        loop.quit();
    };
    QObject::connect(&progress, &QProgressDialog::canceled, &loop, cancel);
    QObject::connect(&progress, &QDialog::rejected, &loop, cancel);
    QObject::connect(&slicer, &QTimer::timeout, &loop, [&] {
        // A few milliseconds of rows, then the window answers again. hasRow() may fetch
        // the next batch: a wait on the database thread under the call's deadline.
        QElapsedTimer slice;
        slice.start();
        try {
            // The loop checks for a cancel before every row, so the guard's click is honoured
            // within the current slice.
            while (!cancelled && !progress.wasCanceled() && slice.elapsed() < kSlice.count()) {
                if (!rows.hasRow(next)) {
                    done = true;
                    break;
                }
                QVariantList values;
                values.reserve(indexes.size());
                for (const int column : indexes)
                    values << (column >= 0 ? rows.value(next, column) : QVariant());
                writer->addRow(values);
                ++next;
            }
            // This runs after every slice, including the last one, with the count of rows written
            // so far.
            rows.laidOut(next);
        } catch (...) {
            // The exception is held instead of thrown, so it does not pass through Qt's event
            // dispatch; run() rethrows it after loop.exec().
            error = std::current_exception();
            loop.quit();
            return;
        }
        // %L1 groups digits by locale, so 1500 becomes "1.500 linhas exportadas" in Portuguese.
        progress.setLabelText(next == 1 ? QStringLiteral("1 linha exportada")
                                        : QStringLiteral("%L1 linhas exportadas").arg(next));
        cancelled = cancelled || progress.wasCanceled();
        if (done || cancelled)
            loop.quit();
        else
            slicer.start();
    });
    progress.show();
    slicer.start();
    loop.exec();
    // A cancel signal can quit the loop while a tick is still pending; stopping the timer keeps
    // that tick from writing later.
    slicer.stop();
    if (error)
        std::rethrow_exception(error);
    if (cancelled)
        return false; // the writer goes with its temporary file
    progress.setLabelText(QStringLiteral("Gravando o arquivo…"));
    // The finish step has no cancel check, so the button is disabled rather than left to do
    // nothing.
    if (QPushButton* cancel = progress.findChild<QPushButton*>())
        cancel->setEnabled(false);
    // Compressing a year of visits takes a moment; a local file has no deadline to keep.
    runOffThread([&] { writer->finish(); });
    return true;
}

void askAndRun(QWidget* parent, const reports::RowSource& rows, const QList<Field>& fields,
               const QString& proposedName, const QString& sheetName)
{
    const QString chosen =
        ReportDialogs::instance().exportFileName(parent, QDir::home().filePath(proposedName));
    if (chosen.isEmpty())
        return;
    // A chosen name without the right extension gets one, so formatForPath in run() picks the same
    // format.
    const QString path = exports::withExtension(chosen, exports::formatForPath(chosen));
    if (run(parent, rows, fields, path, sheetName))
        Messages::information(QStringLiteral("Exportação concluída: %1").arg(QDir::toNativeSeparators(path)));
}

} // namespace TableExport
