#pragma once

#include "widgets/ReportDialogs.h"

#include <QPrinter>
#include <QString>

#include <functional>

// Answers the preview's save and print dialogs from the test instead of showing
// them. Installed for its lifetime.
class ScriptedReportDialogs final : public ReportDialogs
{
public:
    ScriptedReportDialogs() { ReportDialogs::install(this); }
    ~ScriptedReportDialogs() override { ReportDialogs::install(nullptr); }

    QString saveFileName(QWidget*, const QString& proposedPath, const QString& filter) override
    {
        ++saveAsked;
        lastProposedPath = proposedPath;
        lastFilter = filter;
        return nextFileName;
    }

    QString exportFileName(QWidget*, const QString& proposedPath) override
    {
        ++exportAsked;
        lastExportProposedPath = proposedPath;
        return nextExportFileName;
    }

    bool choosePrinter(QWidget*, QPrinter& printer) override
    {
        ++printAsked;
        lastDocName = printer.docName();
        if (!printToFile.isEmpty()) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(printToFile);
        }
        if (setUpPrinter)
            setUpPrinter(printer);
        return acceptPrint;
    }

    QStringList printers() override
    {
        return askPrintServer ? ReportDialogs::systemPrinters() : printerNames;
    }

    QString nextFileName;       // empty: the guard cancels
    QString nextExportFileName; // empty: the guard cancels
    QStringList printerNames{QStringLiteral("impressora-de-teste")};
    bool askPrintServer = false; // printers() asks the print server in CUPS_SERVER
    QString printToFile;         // the "printer" writes a PDF here
    bool acceptPrint = true;
    std::function<void(QPrinter&)> setUpPrinter;

    int saveAsked = 0;
    int exportAsked = 0;
    QString lastExportProposedPath;
    int printAsked = 0;
    QString lastProposedPath;
    QString lastFilter;
    QString lastDocName;
};
