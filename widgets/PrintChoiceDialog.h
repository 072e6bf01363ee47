#pragma once

#include "widgets/PrintChoice.h"

#include <QDialog>
#include <QStringList>

#include <memory>

namespace Ui {
class PrintChoiceDialog;
}

// The print dialog of the report preview: the printers come from a list already read
// from the print server off the window's thread, so nothing here talks to the server and
// a server that hangs cannot freeze the window while the guard chooses.
class PrintChoiceDialog : public QDialog
{
    Q_OBJECT

public:
    // currentPage from 0; `proposedFile` is offered for "Imprimir em arquivo".
    PrintChoiceDialog(const QStringList& printers, int pageCount, int currentPage,
                      const QString& proposedFile, QWidget* parent = nullptr);
    ~PrintChoiceDialog() override;

    PrintChoice choice() const;

private:
    void chkArquivoToggled();
    void btnArquivoClick();
    void updateEnabled();

    const std::unique_ptr<Ui::PrintChoiceDialog> ui;
};
