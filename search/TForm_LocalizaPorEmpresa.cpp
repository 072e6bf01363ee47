/*
 * Reuses the name search for the company column, handing the base the data module's company result
 * and its wEmpresa pattern parameter, then moving a few controls and narrowing two grid columns.
 */
#include "search/TForm_LocalizaPorEmpresa.h"
#include "ui_TForm_LocalizaPorNome.h"

#include "data/TDM.h"

TForm_LocalizaPorEmpresa* Form_LocalizaPorEmpresa = nullptr;

namespace {
void moveTop(QWidget* widget, int top)
{
    widget->move(widget->x(), top);
}
} // namespace

TForm_LocalizaPorEmpresa::TForm_LocalizaPorEmpresa(QWidget* owner)
    : TForm_LocalizaPorNome(owner, DM->DS_LocalizaPorEmpresa, QStringLiteral("wEmpresa"))
{
    setWindowTitle(QStringLiteral("Localiza por Empresa"));
    moveTop(ui->Label1, 24);
    moveTop(ui->Localiza, 40);
    moveTop(ui->btProcurar, 39);
    moveTop(ui->Label5, 418);

    // columns() is copied, changed and set back whole; only TELEFONE and URL_FOTO become 64 wide.
    QList<DBGrid::Column> columns = ui->DBGrid1->columns();
    for (DBGrid::Column& column : columns) {
        if (column.field == QLatin1String("TELEFONE") || column.field == QLatin1String("URL_FOTO"))
            column.width = 64;
    }
    ui->DBGrid1->setColumns(columns);
}

TForm_LocalizaPorEmpresa::~TForm_LocalizaPorEmpresa()
{
    if (Form_LocalizaPorEmpresa == this)
        Form_LocalizaPorEmpresa = nullptr;
}

// Overriding FormClose means closing this window leaves Form_LocalizaPorNome untouched.
void TForm_LocalizaPorEmpresa::FormClose()
{
    Form_LocalizaPorEmpresa = nullptr;
}
