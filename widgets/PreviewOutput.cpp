#include "widgets/PreviewOutput.h"

#include "config/Messages.h"
#include "printing/CupsJob.h"
#include "printing/Render.h"
#include "widgets/OffThread.h"
#include "widgets/ReportDialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QPageRanges>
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

// The pages the dialog chose (from 0), each once, in the order typed: "2", "2-3", "1,3",
// the current page, or all.
QList<int> chosenPages(const QPrinter& printer, int pageCount, int currentPage)
{
    QList<int> pages;
    const auto add = [&](int from, int to) { // 1-based, inclusive
        for (int page = std::max(from, 1); page <= std::min(to, pageCount); ++page) {
            if (!pages.contains(page - 1))
                pages << page - 1;
        }
    };
    switch (printer.printRange()) {
    case QPrinter::PageRange:
        if (!printer.pageRanges().isEmpty()) {
            for (const QPageRanges::Range& range : printer.pageRanges().toRangeList())
                add(range.from, range.to);
        } else {
            add(printer.fromPage() > 0 ? printer.fromPage() : 1,
                printer.toPage() > 0 ? printer.toPage() : pageCount);
        }
        break;
    case QPrinter::CurrentPage:
        add(currentPage + 1, currentPage + 1);
        break;
    default:
        add(1, pageCount);
        break;
    }
    return pages;
}

} // namespace

void PreviewOutput::print(QWidget* parent, const reports::PagedDocument& document, int currentPage,
                          bool canSave)
{
    // Without a printer the print dialog offers only "print to file", which would save a
    // Report.pdf somewhere unasked: the guard is sent to "Salvar" instead.
    QStringList printers;
    QString unreachable;
    try {
        printers = ReportDialogs::instance().printers();
    } catch (const std::runtime_error& e) {
        unreachable = QString::fromStdString(e.what());
    }
    if (printers.isEmpty()) {
        QString text = QStringLiteral("Não há impressora disponível para imprimir o relatório.");
        if (!unreachable.isEmpty())
            text += QLatin1Char('\n') + unreachable;
        if (canSave)
            text += QStringLiteral("\nUse \"Salvar\" para gravar o relatório em PDF.");
        Messages::warning(text);
        return;
    }

    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QStringLiteral("Report"));
    printer.setPageSize(QPageSize(document.pageSizeMm(), QPageSize::Millimeter));
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setFullPage(true);
    printer.setFromTo(1, document.pageCount());
    if (!ReportDialogs::instance().choosePrinter(parent, printer))
        return;
    const QList<int> pages = chosenPages(printer, document.pageCount(), currentPage);
    if (pages.isEmpty())
        throw failure(QStringLiteral("As páginas escolhidas não existem no relatório (1 a %1).")
                          .arg(document.pageCount()));

    SheetProgress progress(parent, QStringLiteral("Imprimir"));
    const auto step = [&](int sheet, int sheets) {
        return progress.step(sheet, sheets);
    };
    if (printer.outputFormat() == QPrinter::PdfFormat) {
        // Dropped before the painter ends, so nothing of a stopped or failed file is kept.
        const auto abandon = [&printer] {
            printer.abort();
        };
        const bool whole = reports::renderPages(
            document, printer, pages,
            [&](int sheet, int sheets) {
                if (step(sheet, sheets))
                    return true;
                abandon();
                return false;
            },
            abandon);
        if (whole && printer.printerState() == QPrinter::Error)
            throw failure(
                QStringLiteral("O arquivo \"%1\" não pôde ser gravado.").arg(printer.outputFileName()));
        return;
    }
    if (printer.printerName().isEmpty())
        throw failure(QStringLiteral("Nenhuma impressora foi escolhida para imprimir o relatório."));

    // A queue of the print server: the chosen pages go as one PDF job through our own
    // connection, so a refused or lost job is known. The dialog's own page selection is
    // not passed on: the server would pick pages again among those already picked.
    CupsJob job;
    job.queue = printer.printerName();
    job.title = QStringLiteral("Report");
    job.format = "application/pdf";
    job.document = reports::pdfOfPages(document, pages, step);
    if (job.document.isEmpty())
        return; // cancelled: nothing was sent
    job.options = {{"copies", QByteArray::number(std::max(printer.copyCount(), 1))}};
    if (printer.copyCount() > 1)
        job.options.append(
            qMakePair(QByteArray("multiple-document-handling"),
                      QByteArray(printer.collateCopies() ? "separate-documents-collated-copies"
                                                         : "separate-documents-uncollated-copies")));
    if (printer.duplex() == QPrinter::DuplexLongSide)
        job.options.append(qMakePair(QByteArray("sides"), QByteArray("two-sided-long-edge")));
    else if (printer.duplex() == QPrinter::DuplexShortSide)
        job.options.append(qMakePair(QByteArray("sides"), QByteArray("two-sided-short-edge")));
    CupsJob::Outcome outcome = CupsJob::Outcome::Accepted;
    runOffThread([&] { outcome = job.submit(Deadline(std::chrono::seconds(30))); });
    if (outcome == CupsJob::Outcome::Waiting)
        Messages::information(QStringLiteral("A impressora da fila \"%1\" está parada: o relatório ficou "
                                             "aguardando na fila e será impresso quando ela for liberada.")
                                  .arg(job.queue));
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
    // The file's sync to the disk runs on a thread of its own while the window repaints.
    reports::writePdf(
        document, path, [&](int sheet, int sheets) { return progress.step(sheet, sheets); },
        [](const std::function<void()>& work) { runOffThread(work); });
}
