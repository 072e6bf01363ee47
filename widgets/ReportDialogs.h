#pragma once

#include <QString>
#include <QStringList>

class QPrinter;
class QWidget;

// The file and print dialogs of the report preview, behind one service so tests can
// script the answers instead of blocking on a modal dialog. The default shows the
// system's dialogs; a test installs its own for its lifetime.
class ReportDialogs
{
public:
    virtual ~ReportDialogs() = default;

    // The file to save to, proposing `proposedPath`; empty when the guard cancels.
    virtual QString saveFileName(QWidget* parent, const QString& proposedPath, const QString& filter) = 0;
    // Where to export a table, proposing `proposedPath`, offering XLSX and CSV; empty
    // when the guard cancels. The chosen name's extension says the format.
    virtual QString exportFileName(QWidget* parent, const QString& proposedPath) = 0;
    // Lets the guard choose and set up the printer; false when cancelled.
    virtual bool choosePrinter(QWidget* parent, QPrinter& printer) = 0;
    // The print server's printers, asked before the print dialog opens; throws
    // std::runtime_error when the server cannot be reached or does not answer in time.
    virtual QStringList printers() = 0;

    // The system's answer to printers(): the print server asked off the window's thread,
    // the windows kept painted meanwhile.
    static QStringList systemPrinters();

    static ReportDialogs& instance();
    // The caller keeps ownership; nullptr restores the system's dialogs.
    static void install(ReportDialogs* service);
};
