/*
 * Drives the reports window. The radio group chooses between the period report and the
 * period-and-locality report, the two date fields give the period, and the lookup combo gives the
 * locality. Print and export each close one of the data module's shared queries, set its
 * parameters and reopen it, then hand it to a print preview or a spreadsheet export that reads
 * rows from it; scope guards close it once the method returns. Charts instead count the visits up
 * front and need no open query. Every action first lets a date field that refuses to lose focus
 * cancel it.
 */
#include "reports/TForm_Relatorios.h"
#include "ui_TForm_Relatorios.h"

#include "config/Messages.h"
#include "config/RegionalFormats.h"
#include "data/TDM.h"
#include "reports/PeriodReports.h"
#include "reports/VisitCharts.h"
#include "widgets/PrintPreview.h"
#include "widgets/QueryRows.h"
#include "widgets/TableExport.h"

#include <QButtonGroup>
#include <QScopeGuard>
#include <QShowEvent>
#include <QStyle>

// Cleared by FormClose and by the destructor, each only when it still points at this window.
TForm_Relatorios* Form_Relatorios = nullptr;

namespace {

// Shown by the print and chart actions, and by abreVisitas, when the period (and locality) holds
// no visit.
const QString kSemVisitas = QStringLiteral("Não existe Visitas nesse Período !!!");
// A year of visits is exported in a few hundred fetches rather than thousands.
constexpr int kExportBatch = 500;

} // namespace

// Builds the window from the designer form and connects the radio group and the three buttons,
// each handler run through guarded.
TForm_Relatorios::TForm_Relatorios(QWidget* owner)
    : SecondaryDialog(owner), ui(std::make_unique<Ui::TForm_Relatorios>())
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    // Closing deletes the window, so the destructor runs and clears Form_Relatorios.
    setAttribute(Qt::WA_DeleteOnClose);
    for (QLabel* label : {ui->Label1, ui->Label2, ui->Label7})
        label->adjustSize();
    ui->btImprimir->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));

    // The group is a named child of the radio frame because radioGroupIndex finds it by that name
    // rather than through a member. Ids 0 and 1 are the report indexes that btImprimirClick and
    // abreVisitas test.
    auto* group = new QButtonGroup(ui->RadioGroup1);
    group->setObjectName(QStringLiteral("RadioGroup1Buttons"));
    group->addButton(ui->RadioGroup1Item0, 0);
    group->addButton(ui->RadioGroup1Item1, 1);

    // The combo lists LOCALIDADE from the data module's localities and gives the chosen row's ID
    // as keyValue, which becomes the locality query's WID parameter.
    ui->DBLookupComboBox_LocalVisitado->setListSource(&DM->DS_Localidades, QStringLiteral("LOCALIDADE"),
                                                      QStringLiteral("ID"));

    connect(group, &QButtonGroup::idClicked, this, [this] { guarded([&] { RadioGroup1Click(); }); });
    connect(ui->btImprimir, &QPushButton::clicked, this, [this] { guarded([&] { btImprimirClick(); }); });
    connect(ui->btExportar, &QPushButton::clicked, this, [this] { guarded([&] { btExportarClick(); }); });
    connect(ui->btGraficos, &QPushButton::clicked, this, [this] { guarded([&] { btGraficosClick(); }); });
}

TForm_Relatorios::~TForm_Relatorios()
{
    if (Form_Relatorios == this)
        Form_Relatorios = nullptr;
}

void TForm_Relatorios::showEvent(QShowEvent* event)
{
    SecondaryDialog::showEvent(event);
    // Only a show the application asked for moves the focus to the first report choice. A
    // spontaneous show, one the window system sends, leaves the focus where it was.
    if (!event->spontaneous())
        ui->RadioGroup1Item0->setFocus();
}

// Prefills the current month to date: on the 17th the fields read the 1st and the 17th of this
// month in the regional date format.
void TForm_Relatorios::FormShow()
{
    const RegionalFormats& formats = RegionalFormats::current();
    const QDate today = QDate::currentDate();
    ui->MaskEdit1->setMaskedText(formats.dateToText(QDate(today.year(), today.month(), 1)));
    ui->MaskEdit2->setMaskedText(formats.dateToText(today));
}

void TForm_Relatorios::FormClose()
{
    if (Form_Relatorios == this)
        Form_Relatorios = nullptr;
}

int TForm_Relatorios::radioGroupIndex() const
{
    // Gives 0 or 1, or -1 while no button is checked; with -1 the switch in btImprimirClick prints
    // nothing.
    return ui->RadioGroup1->findChild<QButtonGroup*>(QStringLiteral("RadioGroup1Buttons"))->checkedId();
}

void TForm_Relatorios::RadioGroup1Click()
{
    // The locality label and combo show only for the locality report; the date captions and fields
    // show for both choices.
    const bool porLocalidade = radioGroupIndex() == 1;
    ui->Label1->setVisible(porLocalidade);
    ui->DBLookupComboBox_LocalVisitado->setVisible(porLocalidade);
    for (QWidget* w : {static_cast<QWidget*>(ui->Label2), static_cast<QWidget*>(ui->Label7),
                       static_cast<QWidget*>(ui->MaskEdit1), static_cast<QWidget*>(ui->MaskEdit2)})
        w->setVisible(true);
}

void TForm_Relatorios::btImprimirClick()
{
    // A click that took the focus from a refused date field prints nothing: the field
    // has already said why and keeps the focus.
    if (ui->MaskEdit1->refusesExit() || ui->MaskEdit2->refusesExit())
        return;
    switch (radioGroupIndex()) {
    case 0:
        ImprimeVisitantePorData();
        break;
    case 1:
        ImprimeVisitantePorDataELocalidade();
        break;
    default:
        break;
    }
}

void TForm_Relatorios::btExportarClick()
{
    if (ui->MaskEdit1->refusesExit() || ui->MaskEdit2->refusesExit())
        return;
    // A null query means abreVisitas found no visit and has already told the user, so nothing is
    // exported.
    db::Query* query = abreVisitas(kExportBatch);
    if (!query)
        return;
    // The rows go as they are written: a year of visits is not held in memory.
    const auto release = qScopeGuard([query] {
        // Runs on every way out of the export: the query is closed and its batch size set back,
        // since abreVisitas leaves a successful query at kExportBatch.
        query->close();
        query->setBatchSize(db::Query::kDefaultBatchSize);
    });
    const bool porLocalidade = radioGroupIndex() == 1;
    QString name = QStringLiteral("Visitas");
    if (porLocalidade)
        name += QLatin1Char(' ') + ui->DBLookupComboBox_LocalVisitado->text();
    // The name ends with the two typed dates. Their slashes become dashes, since a slash cannot
    // appear in a file name.
    name += QStringLiteral(" %1 a %2.xlsx").arg(ui->MaskEdit1->maskedText(), ui->MaskEdit2->maskedText());
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    // This row source lets go of each row's values once the row is written, so the whole period is
    // never held at once.
    const auto rows = reports::QueryRows::releasingLaidOut(*query);
    TableExport::askAndRun(this, *rows, reports::periodExportFields(), name,
                           porLocalidade ? QStringLiteral("Visitas por Localidade")
                                         : QStringLiteral("Visitas por Período"));
}

void TForm_Relatorios::btGraficosClick()
{
    if (ui->MaskEdit1->refusesExit() || ui->MaskEdit2->refusesExit())
        return;
    // Every visit of the period, whichever report is chosen: the locality chart
    // compares the localities.
    const RegionalFormats& formats = RegionalFormats::current();
    const QDate first = formats.textToDate(ui->MaskEdit1->maskedText());
    const QDate last = formats.textToDate(ui->MaskEdit2->maskedText());
    // Counted here, before the preview opens: its pages are drawn from these counts.
    const VisitCounts counts = DM->countVisits(first, last);
    // With no visit in the period only the message is shown; no preview opens.
    if (counts.total == 0) {
        Messages::information(kSemVisitas);
        return;
    }
    const QString lblPeriodo = QStringLiteral("Dê: ") + ui->MaskEdit1->maskedText() + QStringLiteral(" a ") +
                               ui->MaskEdit2->maskedText();
    PrintPreview::run(reports::visitCharts(counts, lblPeriodo), PrintPreview::Options{true}, this);
}

db::Query* TForm_Relatorios::abreVisitas(int batchSize)
{
    // The two queries name their parameters differently: WDATA_INI, WDATA_FIN and WID for the
    // locality query, D1 and D2 for the period query.
    const bool porLocalidade = radioGroupIndex() == 1;
    db::Query& query = porLocalidade ? DM->qryVisitasPorDataPorLocalidade : DM->qryVisitasPorData;
    // Closed before its parameters change, so the rows of an earlier run are not what gets read.
    query.close();
    const RegionalFormats& formats = RegionalFormats::current();
    const QDate first = formats.textToDate(ui->MaskEdit1->maskedText());
    const QDate last = formats.textToDate(ui->MaskEdit2->maskedText());
    if (porLocalidade) {
        query.setParam(QStringLiteral("WDATA_INI"), first);
        query.setParam(QStringLiteral("WDATA_FIN"), last);
        query.setParam(QStringLiteral("WID"), ui->DBLookupComboBox_LocalVisitado->keyValue());
    } else {
        query.setParam(QStringLiteral("D1"), first);
        query.setParam(QStringLiteral("D2"), last);
    }
    query.setBatchSize(batchSize);
    // Until it is dismissed, this guard restores the default batch size on every way out,
    // including the empty case and anything that open or first throws. Only a successful return
    // keeps the requested size, and the caller's own guard restores it.
    auto restore = qScopeGuard([&] { query.setBatchSize(db::Query::kDefaultBatchSize); });
    query.open();
    query.first();
    // An empty result is closed here, so a null return never leaves the query open.
    if (query.isEmpty()) {
        query.close();
        Messages::information(kSemVisitas);
        return nullptr;
    }
    restore.dismiss();
    return &query;
}

void TForm_Relatorios::ImprimeVisitantePorData()
{
    // Unlike abreVisitas, this keeps the query's current batch size. It leaves the query open
    // while the preview runs, because pages are laid out from it.
    db::Query& query = DM->qryVisitasPorData;
    query.close();
    // A text that is not a date stops here, with the query closed and nothing printed.
    const RegionalFormats& formats = RegionalFormats::current();
    query.setParam(QStringLiteral("D1"), formats.textToDate(ui->MaskEdit1->maskedText()));
    query.setParam(QStringLiteral("D2"), formats.textToDate(ui->MaskEdit2->maskedText()));
    query.open();
    query.first();
    // The first batch of rows is in once the query opens: a long period is read as its
    // pages are laid out, not before the preview opens.
    if (query.isEmpty()) {
        Messages::information(kSemVisitas);
        return;
    }
    // The period's rows are not kept once the preview is closed.
    const auto release = qScopeGuard([&] { query.close(); });
    // Gives the period line as "Dê: first a last", using the texts exactly as typed.
    const QString lblPeriodo = QStringLiteral("Dê: ") + ui->MaskEdit1->maskedText() + QStringLiteral(" a ") +
                               ui->MaskEdit2->maskedText();
    // The query must keep the same rows while the preview lays out pages; release closes it only
    // once this method returns.
    PrintPreview::run(reports::periodReport(query, lblPeriodo), PrintPreview::Options{true}, this);
}

void TForm_Relatorios::ImprimeVisitantePorDataELocalidade()
{
    db::Query& query = DM->qryVisitasPorDataPorLocalidade;
    query.close();
    const RegionalFormats& formats = RegionalFormats::current();
    query.setParam(QStringLiteral("WDATA_INI"), formats.textToDate(ui->MaskEdit1->maskedText()));
    query.setParam(QStringLiteral("WDATA_FIN"), formats.textToDate(ui->MaskEdit2->maskedText()));
    // No locality chosen is a null key, which no visit has.
    query.setParam(QStringLiteral("WID"), ui->DBLookupComboBox_LocalVisitado->keyValue());
    query.open();
    query.first();
    if (query.isEmpty()) {
        Messages::information(kSemVisitas);
        return;
    }
    // Closes the query once the preview call returns, as in the period report.
    const auto release = qScopeGuard([&] { query.close(); });
    // This report is printed only, never saved.
    PrintPreview::run(reports::periodLocalityReport(query), PrintPreview::Options{false}, this);
}
