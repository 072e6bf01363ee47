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
#include <QProgressDialog>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <stdexcept>

namespace {

std::runtime_error failure(const QString& text)
{
    return std::runtime_error(text.toStdString());
}

// Connection, submission and the following of the job, together.
constexpr std::chrono::seconds kPrintDeadline{30};

QString withoutFinalStop(QString text)
{
    while (text.endsWith(u'.'))
        text.chop(1);
    return text;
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

// Where "Salvar" and "Imprimir em arquivo" propose to write: the documents folder, or the
// home folder for a user without one.
QString proposedPdf()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!QDir(folder).exists())
        folder = QDir::homePath();
    return QDir(folder).filePath(QStringLiteral("Report.pdf"));
}

// The chosen pages to a PDF file: it appears under its name only when complete.
void printToFile(const QString& path, const QByteArray& pdf)
{
    QSaveFile file(path);
    const auto failed = [&] {
        return failure(
            QStringLiteral("O arquivo \"%1\" não pôde ser gravado: %2").arg(path, file.errorString()));
    };
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size())
        throw failed();
    bool committed = false;
    // The commit syncs the file to the disk: a wait the window does not share.
    runOffThread([&] { committed = file.commit(); });
    if (!committed)
        throw failed();
}

} // namespace

void PreviewOutput::print(QWidget* parent, const reports::PagedDocument& document, int currentPage,
                          bool canSave)
{
    // The printers are read here, off the window's thread with a deadline, and only
    // offered by the dialog. With none there is nothing to print on: the guard is sent to
    // "Salvar" rather than to a dialog whose only choice would be a file.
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

    // The dialog offers the printers just read: it never asks the print server itself.
    const std::optional<PrintChoice> choice = ReportDialogs::instance().choosePrint(
        parent, printers, document.pageCount(), currentPage, proposedPdf());
    if (!choice)
        return;
    const QList<int> pages = chosenPages(*choice, document.pageCount(), currentPage);
    if (choice->file.isEmpty() && choice->printer.isEmpty())
        throw failure(QStringLiteral("Nenhuma impressora foi escolhida para imprimir o relatório."));

    SheetProgress progress(parent, QStringLiteral("Imprimir"));
    const QByteArray pdf = reports::pdfOfPages(
        document, pages, [&](int sheet, int sheets) { return progress.step(sheet, sheets); });
    if (pdf.isEmpty())
        return; // cancelled: nothing was sent or written
    if (!choice->file.isEmpty()) {
        printToFile(choice->file, pdf);
        return;
    }

    // A queue of the print server: the chosen pages go as one PDF job through our own
    // connection, so a refused or lost job is known, and the job is followed a few
    // seconds so a printer that stops on it is known too.
    CupsJob job;
    job.queue = choice->printer;
    job.title = QStringLiteral("Report");
    job.format = "application/pdf";
    job.document = pdf;
    job.options = {{"copies", QByteArray::number(std::max(choice->copies, 1))}};
    if (choice->copies > 1)
        job.options.append(qMakePair(QByteArray("multiple-document-handling"),
                                     QByteArray(choice->collate ? "separate-documents-collated-copies"
                                                                : "separate-documents-uncollated-copies")));
    if (choice->sides == PrintChoice::Sides::LongEdge)
        job.options.append(qMakePair(QByteArray("sides"), QByteArray("two-sided-long-edge")));
    else if (choice->sides == PrintChoice::Sides::ShortEdge)
        job.options.append(qMakePair(QByteArray("sides"), QByteArray("two-sided-short-edge")));
    CupsJob::Result result{CupsJob::Outcome::Printed, {}};
    runOffThread([&] { result = job.submit(Deadline(kPrintDeadline)); });
    switch (result.outcome) {
    case CupsJob::Outcome::Printed:
    case CupsJob::Outcome::Printing:
        break;
    case CupsJob::Outcome::Waiting:
        Messages::warning(
            QStringLiteral("O relatório foi enviado à fila \"%1\", mas ainda não foi impresso: %2.\n"
                           "Ele ficou aguardando na fila e será impresso quando isso for resolvido.")
                .arg(job.queue, withoutFinalStop(result.why)));
        break;
    case CupsJob::Outcome::Unconfirmed:
        Messages::warning(
            QStringLiteral("O relatório foi entregue à fila \"%1\", mas o servidor de impressão "
                           "(%2) não informou se ele foi impresso: %3")
                .arg(job.queue, CupsJob::serverName(), result.why));
        break;
    }
}

void PreviewOutput::save(QWidget* parent, const reports::PagedDocument& document)
{
    QString path =
        ReportDialogs::instance().saveFileName(parent, proposedPdf(), QStringLiteral("PDF (*.pdf)"));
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
