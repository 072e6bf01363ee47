#pragma once

#include "widgets/ReportDialogs.h"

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

    std::optional<PrintChoice> choosePrint(QWidget* parent, const QStringList& printers, int pageCount,
                                           int currentPage, const QString& proposedFile) override
    {
        ++printAsked;
        offeredPrinters = printers;
        offeredPageCount = pageCount;
        offeredCurrentPage = currentPage;
        offeredFile = proposedFile;
        if (!acceptPrint)
            return std::nullopt;
        if (answerPrint)
            return answerPrint(parent);
        PrintChoice choice;
        choice.printer = printers.value(0);
        choice.file = printToFile;
        if (setUpPrint)
            setUpPrint(choice);
        return choice;
    }

    QStringList printers() override
    {
        return askPrintServer ? ReportDialogs::systemPrinters() : printerNames;
    }

    QString nextFileName;       // empty: the guard cancels
    QString nextExportFileName; // empty: the guard cancels
    QStringList printerNames{QStringLiteral("impressora-de-teste")};
    bool askPrintServer = false; // printers() asks the print server in CUPS_SERVER
    QString printToFile;         // "Imprimir em arquivo" to this PDF
    bool acceptPrint = true;
    // Changes the answer (first printer offered, all pages) before it is given.
    std::function<void(PrintChoice&)> setUpPrint;
    // Answers instead, e.g. through the program's own dialog driven by the test.
    std::function<std::optional<PrintChoice>(QWidget* parent)> answerPrint;

    int saveAsked = 0;
    int exportAsked = 0;
    QString lastExportProposedPath;
    int printAsked = 0;
    QString lastProposedPath;
    QString lastFilter;
    QStringList offeredPrinters;
    int offeredPageCount = 0;
    int offeredCurrentPage = -1;
    QString offeredFile;
};
