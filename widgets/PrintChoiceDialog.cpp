/*
 * Builds the print dialog from a printer list, a page count, the current page and a proposed file.
 * It keeps the controls consistent while the guard edits them and reads them back into a
 * PrintChoice. Editing the range spin boxes or the page list checks the matching radio button.
 * updateEnabled recomputes which controls apply whenever the file box, the file name or the copy
 * count changes. choice() only copies the widgets' state: the page list text goes on unparsed and
 * is checked when printing.
 */
#include "widgets/PrintChoiceDialog.h"

#include "ui_PrintChoiceDialog.h"

#include <QFileDialog>
#include <QPushButton>
#include <QRegularExpressionValidator>

PrintChoiceDialog::PrintChoiceDialog(const QStringList& printers, int pageCount, int currentPage,
                                     const QString& proposedFile, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::PrintChoiceDialog>())
{
    ui->setupUi(this);
    ui->buttonBox->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Imprimir"));
    ui->buttonBox->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
    ui->cboImpressora->addItems(printers);
    ui->edtArquivo->setText(proposedFile);
    // currentPage counts from 0, so a currentPage of 2 labels the button "Página atual (3)".
    ui->rbAtual->setText(QStringLiteral("Página at&ual (%1)").arg(currentPage + 1));
    // std::max keeps each maximum at least 1 when pageCount is 0.
    for (QSpinBox* box : {ui->spnDe, ui->spnAte})
        box->setMaximum(std::max(pageCount, 1));
    // This is set before the valueChanged connections below, so this starting value does not check
    // the range button.
    ui->spnAte->setValue(pageCount);
    // Only what a page list can hold; whether it makes sense is checked on printing.
    ui->edtPaginas->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9,\\- ]*")), ui->edtPaginas));

    // Typing a range or a list chooses it.
    connect(ui->spnDe, &QSpinBox::valueChanged, this, [this] { ui->rbIntervalo->setChecked(true); });
    connect(ui->spnAte, &QSpinBox::valueChanged, this, [this] { ui->rbIntervalo->setChecked(true); });
    connect(ui->edtPaginas, &QLineEdit::textEdited, this, [this] { ui->rbLista->setChecked(true); });
    connect(ui->chkArquivo, &QCheckBox::toggled, this, &PrintChoiceDialog::chkArquivoToggled);
    connect(ui->btnArquivo, &QToolButton::clicked, this, &PrintChoiceDialog::btnArquivoClick);
    connect(ui->edtArquivo, &QLineEdit::textChanged, this, &PrintChoiceDialog::updateEnabled);
    connect(ui->spnCopias, &QSpinBox::valueChanged, this, &PrintChoiceDialog::updateEnabled);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // This runs once so the starting state matches the file box and copy count, because the
    // signals connected above only fire on later changes.
    updateEnabled();
    ui->cboImpressora->setFocus();
}

PrintChoiceDialog::~PrintChoiceDialog() = default;

// The from, to and list values are copied whatever page mode is checked; chosenPages decides which
// of them counts. If no radio button is checked, pages stays All.
PrintChoice PrintChoiceDialog::choice() const
{
    PrintChoice c;
    // The file name is trimmed, so a name of spaces counts as empty, as in updateEnabled.
    if (ui->chkArquivo->isChecked())
        c.file = ui->edtArquivo->text().trimmed();
    else
        c.printer = ui->cboImpressora->currentText();
    if (ui->rbAtual->isChecked())
        c.pages = PrintChoice::Pages::Current;
    else if (ui->rbIntervalo->isChecked())
        c.pages = PrintChoice::Pages::FromTo;
    else if (ui->rbLista->isChecked())
        c.pages = PrintChoice::Pages::List;
    c.from = ui->spnDe->value();
    c.to = ui->spnAte->value();
    c.list = ui->edtPaginas->text();
    c.copies = ui->spnCopias->value();
    c.collate = ui->chkAgrupar->isChecked();
    // The combo's items must be in the enum's order: 0 OneSided, 1 LongEdge, 2 ShortEdge.
    c.sides = PrintChoice::Sides(ui->cboFrenteVerso->currentIndex());
    return c;
}

void PrintChoiceDialog::chkArquivoToggled()
{
    updateEnabled();
    // Focus goes to the file name only when the box is checked.
    if (ui->chkArquivo->isChecked())
        ui->edtArquivo->setFocus();
}

void PrintChoiceDialog::btnArquivoClick()
{
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Imprimir em arquivo"),
                                                      ui->edtArquivo->text(), QStringLiteral("PDF (*.pdf)"));
    // An empty path means the file dialog was cancelled, so the name already typed stays.
    if (!path.isEmpty())
        ui->edtArquivo->setText(path);
}

void PrintChoiceDialog::updateEnabled()
{
    // A file takes one copy of the pages as they are: what only a printer does is off.
    const bool toFile = ui->chkArquivo->isChecked();
    ui->cboImpressora->setEnabled(!toFile);
    ui->edtArquivo->setEnabled(toFile);
    ui->btnArquivo->setEnabled(toFile);
    ui->spnCopias->setEnabled(!toFile);
    // Collating needs more than one copy: with 1 copy the box is off, though choice() still reads
    // it.
    ui->chkAgrupar->setEnabled(!toFile && ui->spnCopias->value() > 1);
    ui->cboFrenteVerso->setEnabled(!toFile);
    // OK needs a non-blank file name when printing to a file, or else at least one printer. With
    // an empty printer list, only file output can be accepted.
    ui->buttonBox->button(QDialogButtonBox::Ok)
        ->setEnabled(toFile ? !ui->edtArquivo->text().trimmed().isEmpty() : ui->cboImpressora->count() > 0);
}
