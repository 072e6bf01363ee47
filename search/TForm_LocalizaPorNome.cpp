/*
 * Searches visitors by a typed text: Procurar closes the result query, sets its LIKE parameter and
 * reopens it, and the grid shows the result model's rows. Grid mouse and Enter events pass through
 * eventFilter, which maps them to a row; a click loads the photograph and a summary line, and a
 * double click emits lookUpVisitor with the row's CPF. The protected constructor takes the result
 * and parameter name, so the company window reuses the whole flow.
 */
#include "search/TForm_LocalizaPorNome.h"
#include "ui_TForm_LocalizaPorNome.h"

#include "config/Messages.h"
#include "config/RegionalFormats.h"
#include "data/TDM.h"
#include "widgets/BuscaFoto.h"
#include "widgets/UpperCaseValidator.h"

#include <QDate>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QShowEvent>
#include <QStyle>

TForm_LocalizaPorNome* Form_LocalizaPorNome = nullptr;

TForm_LocalizaPorNome::TForm_LocalizaPorNome(QWidget* owner)
    : TForm_LocalizaPorNome(owner, DM->DS_LocalizaPorNome, QStringLiteral("pNome"))
{}

TForm_LocalizaPorNome::TForm_LocalizaPorNome(QWidget* owner, db::QueryModel& result,
                                             const QString& patternParam)
    : SecondaryDialog(owner), ui(std::make_unique<Ui::TForm_LocalizaPorNome>()), m_result(result),
      m_patternParam(patternParam)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setAttribute(Qt::WA_DeleteOnClose);

    makeUpperCase(ui->Localiza);
    ui->btFechar->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));

    // cellText reads columns 0 to 4 by position, so CPF, NOME, EMPRESA, VISITADO and TELEFONE must
    // stay first and in this order.
    ui->DBGrid1->setColumns({
        {QStringLiteral("CPF"), {}, 100},
        {QStringLiteral("NOME"), {}, 240},
        {QStringLiteral("EMPRESA"), {}, 240},
        {QStringLiteral("VISITADO"), {}, 0},
        {QStringLiteral("TELEFONE"), {}, 0},
        {QStringLiteral("URL_FOTO"), {}, 0},
    });
    ui->DBGrid1->setDataSource(&m_result);

    // Typing in the search field searches nothing; only "Procurar" does.
    connect(ui->btProcurar, &QPushButton::clicked, this, [this] { guarded([&] { btProcurarClick(); }); });
    connect(ui->btFechar, &QPushButton::clicked, this, [this] { guarded([&] { btFecharClick(); }); });
    // Clicks are read from the viewport rather than the view's clicked(), which an
    // empty result's blank row never sends.
    ui->DBGrid1->viewport()->installEventFilter(this);
    ui->DBGrid1->installEventFilter(this);
}

TForm_LocalizaPorNome::~TForm_LocalizaPorNome()
{
    // The filters come off before ui is released, so an event on the grid during teardown cannot
    // reach eventFilter, which reads ui.
    ui->DBGrid1->viewport()->removeEventFilter(this);
    ui->DBGrid1->removeEventFilter(this);
    if (Form_LocalizaPorNome == this)
        Form_LocalizaPorNome = nullptr;
}

bool TForm_LocalizaPorNome::eventFilter(QObject* watched, QEvent* event)
{
    // Qt sends a release before the double-click event and another after it, so a double click on
    // a row runs the click handler, then the double-click handler, then the click handler again.
    const bool click = event->type() == QEvent::MouseButtonRelease;
    const bool doubleClick = event->type() == QEvent::MouseButtonDblClick;
    if (watched == ui->DBGrid1->viewport() && (click || doubleClick)) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // On a release the view has already made the clicked row current.
        const std::optional<int> row =
            mouse->button() == Qt::LeftButton ? rowAt(mouse->position().toPoint()) : std::nullopt;
        if (row && click)
            guarded([&] { DBGrid1CellClick(*row); });
        else if (row)
            guarded([&] { DBGrid1DblClick(*row); });
    } else if (watched == ui->DBGrid1 && event->type() == QEvent::KeyPress) {
        // Enter on a row does what a click and a double click on it do, so the window
        // serves a guard who works by keyboard alone.
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            key->modifiers() == Qt::NoModifier) {
            const QModelIndex current = ui->DBGrid1->currentIndex();
            if (current.isValid()) {
                guarded([&] {
                    DBGrid1CellClick(current.row());
                    DBGrid1DblClick(current.row());
                });
            }
            // Enter without modifiers is consumed even when no row is current, so the grid never
            // gets it.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

db::Query& TForm_LocalizaPorNome::query() const
{
    return m_result.query();
}

std::optional<int> TForm_LocalizaPorNome::rowAt(const QPoint& viewportPos) const
{
    // Before any search the query is closed and no click maps to a row.
    if (!query().isOpen())
        return std::nullopt;
    const int row = ui->DBGrid1->rowAt(viewportPos.y());
    if (row >= 0)
        return ui->DBGrid1->columnAt(viewportPos.x()) >= 0 ? std::optional<int>(row) : std::nullopt;
    // An open result without rows still shows one blank row under the titles.
    if (ui->DBGrid1->model()->rowCount() == 0 && query().recordCount() == 0 &&
        viewportPos.y() < ui->DBGrid1->verticalHeader()->defaultSectionSize())
        return -1;
    return std::nullopt;
}

QString TForm_LocalizaPorNome::cellText(int row, int column) const
{
    if (row < 0)
        return {};
    // Reads the model's display data, so the text is what the grid shows in that cell.
    return ui->DBGrid1->model()->index(row, column).data().toString();
}

void TForm_LocalizaPorNome::FormShow()
{
    const RegionalFormats& formats = RegionalFormats::current();
    const QDate today = QDate::currentDate();
    const QDate first(today.year(), today.month(), 1);
    ui->mskDataInicial->setMaskedText(formats.dateToText(first));
    // The first of the next month minus one day gives the last day, so a 30-day month ends on the
    // 30th and February on the 28th or 29th.
    ui->mskDataFinal->setMaskedText(formats.dateToText(first.addMonths(1).addDays(-1)));
}

void TForm_LocalizaPorNome::FormClose()
{
    Form_LocalizaPorNome = nullptr;
}

void TForm_LocalizaPorNome::btProcurarClick()
{
    db::Query& result = query();
    result.close();
    // The guard's text goes in as typed: "%" and "_" stay wildcards.
    result.setParam(m_patternParam, QStringLiteral("%") + ui->Localiza->text() + QStringLiteral("%"));
    result.open();
    ui->DBGrid1->setUpdatesEnabled(false);
    result.first();
    ui->DBGrid1->setUpdatesEnabled(true);
}

void TForm_LocalizaPorNome::DBGrid1CellClick(int row)
{
    // On the blank row -1 the query and photograph stay as they were; only the summary line is
    // rewritten, with empty values.
    if (row >= 0) {
        query().setCurrentRow(row);
        BuscaFoto(query().field(QStringLiteral("FOTO")), *ui->Foto);
    }
    ui->lblNome->setText(QStringLiteral("Nome: ") + cellText(row, 1) + QStringLiteral("  Empresa: ") +
                         cellText(row, 2) + QStringLiteral("  Visitado: ") + cellText(row, 3) +
                         QStringLiteral("  Telefone: ") + cellText(row, 4));
}

void TForm_LocalizaPorNome::DBGrid1DblClick(int row)
{
    // Column 0 is CPF; on the blank row the key sent is empty.
    Q_EMIT lookUpVisitor(cellText(row, 0));
}

void TForm_LocalizaPorNome::btFecharClick()
{
    close();
}
