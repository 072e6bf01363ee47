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

    std::optional<PrintChoice> choosePrint(QWidget* parent, const QStringList& printers, int pageCount,
                                           int currentPage, const QString& proposedFile) override
    {
        PrintChoiceDialog dialog(printers, pageCount, currentPage, proposedFile, parent);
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
    runOffThread([&] { names = CupsJob::queues(Deadline(std::chrono::seconds(10))); });
    return names;
}
