#pragma once

#include <QString>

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
    // Lets the guard choose and set up the printer; false when cancelled.
    virtual bool choosePrinter(QWidget* parent, QPrinter& printer) = 0;

    static ReportDialogs& instance();
    // The caller keeps ownership; nullptr restores the system's dialogs.
    static void install(ReportDialogs* service);
};
