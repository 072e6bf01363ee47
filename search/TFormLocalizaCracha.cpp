/*
 * Searches the visits for a badge number and a date: the search reopens the data module's badge
 * query with both as parameters, the grid shows that query's rows, and a click makes the clicked
 * row current in the query and loads its photograph. The date field starts at the first day of the
 * current month.
 */
#include "search/TFormLocalizaCracha.h"
#include "ui_TFormLocalizaCracha.h"

#include "config/IntegerText.h"
#include "config/Messages.h"
#include "data/TDM.h"
#include "widgets/BuscaFoto.h"
#include "widgets/KeyPreview.h"
#include "widgets/MaskedDateEdit.h"
#include "widgets/UpperCaseValidator.h"

#include <QDate>
#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>

#include <stdexcept>

// Cleared by FormClose and by the destructor; the destructor clears it only while it still points
// at this window, so deleting an older window never empties the pointer to a newer one.
TFormLocalizaCracha* FormLocalizaCracha = nullptr;

TFormLocalizaCracha::TFormLocalizaCracha(QWidget* owner)
    : SecondaryDialog(owner), ui(std::make_unique<Ui::TFormLocalizaCracha>())
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setAttribute(Qt::WA_DeleteOnClose);

    makeUpperCase(ui->txtCracha);
    // The screen reader hears the caption from the field that takes the focus.
    ui->pData->edit()->setAccessibleName(ui->pData->accessibleName());

    ui->DBGrid1->setColumns({
        {QStringLiteral("CPF"), {}, 0},
        {QStringLiteral("NOME"), {}, 0},
        {QStringLiteral("RG"), {}, 0},
        {QStringLiteral("CRACHA"), {}, 0},
        {QStringLiteral("DATA_VISITA"), {}, 0},
        {QStringLiteral("HORA_VISITA"), {}, 0},
        {QStringLiteral("LIBERADO_POR"), {}, 0},
        {QStringLiteral("VISITADO"), {}, 0},
        {QStringLiteral("LOCALIDADE"), {}, 0},
    });
    // The grid reads the data module's dataset, so the last search's rows stay in the query after
    // this window is gone.
    ui->DBGrid1->setDataSource(&DM->dsBuscaCracha);

    connect(ui->btnBuscar, &QPushButton::clicked, this, [this] { guarded([&] { btnBuscarClick(); }); });
    connect(ui->DBGrid1, &QAbstractItemView::clicked, this,
            [this](const QModelIndex& index) { guarded([&] { DBGrid1CellClick(index); }); });
    // A double click on the grid does nothing.
    new KeyPreview(this, [this](QWidget* target, QKeyEvent* event) { return FormKeyPress(target, event); });
}

TFormLocalizaCracha::~TFormLocalizaCracha()
{
    if (FormLocalizaCracha == this)
        FormLocalizaCracha = nullptr;
}

void TFormLocalizaCracha::FormShow()
{
    // Centred on the desktop, not over the owner.
    if (const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    const QDate today = QDate::currentDate();
    // Any day of the month puts the first day of that month in the date field.
    ui->pData->setDate(QDate(today.year(), today.month(), 1));
}

void TFormLocalizaCracha::FormClose()
{
    FormLocalizaCracha = nullptr;
}

bool TFormLocalizaCracha::FormKeyPress(QWidget* target, QKeyEvent* event)
{
    return enterAsTab(target, event);
}

void TFormLocalizaCracha::btnBuscarClick()
{
    db::Query& query = DM->qryBuscaCracha;
    // Closed first, so a badge text that is no number leaves an empty grid.
    query.close();
    query.setParam(QStringLiteral("CRACHA"), integerFromText(ui->txtCracha->text()));
    query.setParam(QStringLiteral("DATA"), ui->pData->date());
    query.open();
    // Painting of the grid is held off while the query moves to its first row, then turned back
    // on.
    ui->DBGrid1->setUpdatesEnabled(false);
    query.first();
    ui->DBGrid1->setUpdatesEnabled(true);
    // recordCount is read after the open, so both an unmatched number and a badge text that is no
    // number bring this message.
    if (query.recordCount() == 0)
        Messages::information(
            QStringLiteral("Não existe Visitantes que que utilizaram esse crachás/placa no período !!!"));
}

void TFormLocalizaCracha::DBGrid1CellClick(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    db::Query& query = DM->qryBuscaCracha;
    // Grid rows follow the query's rows one to one, so the clicked index becomes the query's
    // current row before its FOTO field is read.
    query.setCurrentRow(index.row());
    BuscaFoto(query.field(QStringLiteral("FOTO")), *ui->Foto);
}
