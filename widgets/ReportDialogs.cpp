#include "widgets/ReportDialogs.h"

#include "printing/CupsJob.h"
#include "widgets/OffThread.h"

#include <QFileDialog>
#include <QPrintDialog>
#include <QPrinter>

namespace {

class SystemDialogs final : public ReportDialogs
{
public:
    QString saveFileName(QWidget* parent, const QString& proposedPath, const QString& filter) override
    {
        return QFileDialog::getSaveFileName(parent, QStringLiteral("Salvar relatório"), proposedPath, filter);
    }

    bool choosePrinter(QWidget* parent, QPrinter& printer) override
    {
        QPrintDialog dialog(&printer, parent);
        return dialog.exec() == QDialog::Accepted;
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
