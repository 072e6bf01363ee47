#include "widgets/PreviewOutput.h"

#include "printing/Render.h"
#include "widgets/ReportDialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QPrinter>
#include <QStandardPaths>

#include <algorithm>
#include <stdexcept>

namespace {

std::runtime_error failure(const QString& text)
{
    return std::runtime_error(text.toStdString());
}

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
    reports::renderDocument(document, printer, first, last);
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
    reports::writePdf(document, path);
}
