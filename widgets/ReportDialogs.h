#pragma once

#include "widgets/PrintChoice.h"

#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

// The file and print dialogs of the report preview, behind one service so tests can
// script the answers instead of blocking on a modal dialog. The default shows the
// program's dialogs; a test installs its own for its lifetime.
class ReportDialogs
{
public:
    virtual ~ReportDialogs() = default;

    // The file to save to, proposing `proposedPath`; empty when the guard cancels.
    virtual QString saveFileName(QWidget* parent, const QString& proposedPath, const QString& filter) = 0;
    // Lets the guard choose among `printers` (read beforehand by printers()), the pages of
    // a report of `pageCount` pages shown at `currentPage` (from 0), copies and sides, or
    // a PDF file, proposing `proposedFile`; nothing when cancelled. Never asks the print
    // server: it runs on the window's thread.
    virtual std::optional<PrintChoice> choosePrint(QWidget* parent, const QStringList& printers,
                                                   int pageCount, int currentPage,
                                                   const QString& proposedFile) = 0;
    // Where to export a table, proposing `proposedPath`, offering XLSX and CSV; empty
    // when the guard cancels. The chosen name's extension says the format.
    virtual QString exportFileName(QWidget* parent, const QString& proposedPath) = 0;
    // The print server's printers, asked before the print dialog opens; throws
    // std::runtime_error when the server cannot be reached or does not answer in time.
    virtual QStringList printers() = 0;

    // The system's answer to printers(): the print server asked off the window's thread,
    // the windows kept painted meanwhile.
    static QStringList systemPrinters();

    static ReportDialogs& instance();
    // The program's own dialogs, whatever is installed (a test drives them through this).
    static ReportDialogs& program();
    // The caller keeps ownership; nullptr restores the program's dialogs.
    static void install(ReportDialogs* service);
};
