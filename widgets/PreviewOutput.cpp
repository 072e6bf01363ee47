#include "widgets/PreviewOutput.h"

#include "printing/Render.h"
#include "widgets/ReportDialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QPrinter>
#include <QProgressDialog>
#include <QStandardPaths>

#include <algorithm>
#include <stdexcept>

namespace {

std::runtime_error failure(const QString& text)
{
    return std::runtime_error(text.toStdString());
}

// The sheet being written, with "Cancelar". Window-modal, so each step lets the window
// repaint and answer (and the guard cancel) between sheets; shown only when the job
// lasts long enough to need it.
class SheetProgress
{
public:
    SheetProgress(QWidget* parent, const QString& title)
        : m_dialog(QString(), QStringLiteral("Cancelar"), 0, 1, parent)
    {
        m_dialog.setObjectName(QStringLiteral("reportProgress"));
        m_dialog.setWindowTitle(title);
        m_dialog.setWindowModality(Qt::WindowModal);
        m_dialog.setMinimumDuration(500);
        m_dialog.setAutoReset(false);
    }

    // What the engine calls before each sheet; false once the guard has cancelled.
    bool step(int sheet, int sheets)
    {
        if (m_dialog.wasCanceled())
            return false;
        m_dialog.setMaximum(sheets);
        m_dialog.setLabelText(QStringLiteral("Gerando página %1 de %2…").arg(sheet).arg(sheets));
        m_dialog.setValue(sheet - 1); // once shown, processes the window's events
        // Until the dialog shows, the window still repaints and its timers run; the
        // guard's clicks wait, so no second job starts inside this one.
        if (!m_dialog.isVisible())
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        return !m_dialog.wasCanceled();
    }

private:
    QProgressDialog m_dialog;
};

} // namespace

void PreviewOutput::print(QWidget* parent, const reports::PagedDocument& document, int currentPage)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QStringLiteral("Report"));
    printer.setPageSize(QPageSize(document.pageSizeMm(), QPageSize::Millimeter));
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setFullPage(true);
    printer.setFromTo(1, document.pageCount());
    if (!ReportDialogs::instance().choosePrinter(parent, printer))
        return;
    if (!printer.isValid())
        throw failure(QStringLiteral("Nenhuma impressora disponível para imprimir o relatório."));

    // A page range chosen in the dialog prints only those pages.
    int first = 0;
    int last = document.pageCount() - 1;
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        first = std::clamp(printer.fromPage() - 1, 0, last);
        last = std::clamp(printer.toPage() > 0 ? printer.toPage() - 1 : last, first, last);
    } else if (printer.printRange() == QPrinter::CurrentPage) {
        first = last = currentPage;
    }
    SheetProgress progress(parent, QStringLiteral("Imprimir"));
    const bool whole = reports::renderDocument(document, printer, first, last, [&](int sheet, int sheets) {
        if (progress.step(sheet, sheets))
            return true;
        // Dropped before the painter ends, so nothing of it reaches the printer.
        printer.abort();
        return false;
    });
    if (!whole)
        return;
    if (printer.printerState() == QPrinter::Error)
        throw failure(QStringLiteral("A impressora \"%1\" informou um erro ao imprimir o relatório.")
                          .arg(printer.printerName()));
}

void PreviewOutput::save(QWidget* parent, const reports::PagedDocument& document)
{
    // A user without a documents folder is offered the home folder instead.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!QDir(folder).exists())
        folder = QDir::homePath();
    const QString proposed = QDir(folder).filePath(QStringLiteral("Report.pdf"));
    QString path = ReportDialogs::instance().saveFileName(parent, proposed, QStringLiteral("PDF (*.pdf)"));
    if (path.isEmpty())
        return;
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".pdf");
    SheetProgress progress(parent, QStringLiteral("Salvar"));
    reports::writePdf(document, path, [&](int sheet, int sheets) { return progress.step(sheet, sheets); });
}
