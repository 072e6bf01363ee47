/*
 * Supplies the dialogs reports use through ReportDialogs: save and export file names, the print
 * choice and the printer list. SystemDialogs opens the program's own Qt dialogs. instance()
 * returns the service given to install() if there is one, otherwise the built-in service;
 * program() always returns the built-in one. install(nullptr) goes back to the built-in service.
 */
#include "widgets/ReportDialogs.h"

#include "printing/CupsJob.h"
#include "widgets/OffThread.h"
#include "widgets/PrintChoiceDialog.h"

#include <QFileDialog>

namespace {

class SystemDialogs final : public ReportDialogs
{
public:
    QString saveFileName(QWidget* parent, const QString& proposedPath, const QString& filter) override
    {
        return QFileDialog::getSaveFileName(parent, QStringLiteral("Salvar relatório"), proposedPath, filter);
    }

    QString exportFileName(QWidget* parent, const QString& proposedPath) override
    {
        const QString xlsx = QStringLiteral("Planilha do Excel (*.xlsx)");
        const QString csv = QStringLiteral("CSV separado por ponto e vírgula (*.csv)");
        QFileDialog dialog(parent, QStringLiteral("Exportar"), proposedPath,
                           xlsx + QStringLiteral(";;") + csv);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("xlsx"));
        // A name typed without an extension takes the type chosen in the list.
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString& filter) {
            // The filter strings are compared as built above, so only the CSV entry switches the
            // suffix.
            dialog.setDefaultSuffix(filter == csv ? QStringLiteral("csv") : QStringLiteral("xlsx"));
        });
        // A cancelled dialog, or one with no selected file, gives an empty string.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        return dialog.selectedFiles().constFirst();
    }

    std::optional<PrintChoice> choosePrint(QWidget* parent, const QStringList& printers, int pageCount,
                                           int currentPage, const QString& proposedFile) override
    {
        PrintChoiceDialog dialog(printers, pageCount, currentPage, proposedFile, parent);
        // A rejected dialog gives no choice at all, so callers can tell Cancel from any settings.
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return dialog.choice();
    }

    QStringList printers() override { return systemPrinters(); }
};

SystemDialogs systemDialogs;
ReportDialogs* installed = nullptr;

} // namespace

ReportDialogs& ReportDialogs::instance()
{
    // Whatever install() last set wins; a null one falls back to the built-in service.
    return installed ? *installed : systemDialogs;
}

ReportDialogs& ReportDialogs::program()
{
    return systemDialogs;
}

void ReportDialogs::install(ReportDialogs* service)
{
    installed = service;
}

QStringList ReportDialogs::systemPrinters()
{
    QStringList names;
    // names is captured by reference, filled by CupsJob::queues with a ten-second Deadline, and
    // read after runOffThread returns.
    runOffThread([&] { names = CupsJob::queues(Deadline(std::chrono::seconds(10))); });
    return names;
}
