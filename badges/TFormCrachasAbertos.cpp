#include "badges/TFormCrachasAbertos.h"
#include "ui_TFormCrachasAbertos.h"

#include "badges/OpenBadgesReport.h"
#include "config/Messages.h"
#include "config/ProgramFolder.h"
#include "config/RegionalFormats.h"
#include "config/StayLimit.h"
#include "data/DatabaseError.h"
#include "data/TDM.h"
#include "widgets/BuscaFoto.h"
#include "widgets/KeyPreview.h"
#include "widgets/PrintPreview.h"
#include "widgets/QueryRows.h"
#include "widgets/ShadedRowDelegate.h"
#include "widgets/TableExport.h"

#include <QFocusEvent>
#include <QHeaderView>
#include <QStyle>

TFormCrachasAbertos* FormCrachasAbertos = nullptr;
int wcracha = 0;
QString wcpf;

TFormCrachasAbertos::TFormCrachasAbertos(QWidget* owner)
    : SecondaryDialog(owner), ui(std::make_unique<Ui::TFormCrachasAbertos>())
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setAttribute(Qt::WA_DeleteOnClose);

    ui->BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
    ui->btnImpressao->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));

    // Cells are bold, the title row keeps the window's regular font.
    ui->DBGrid1->horizontalHeader()->setFont(font());
    ui->DBGrid1->setColumns({
        {QStringLiteral("CRACHA"), QStringLiteral("CRACHA"), 50},
        {QStringLiteral("CPF"), QStringLiteral("CPF"), 90},
        {QStringLiteral("NOME"), QStringLiteral("NOME"), 220},
        {QStringLiteral("LOCALIDADE"), QStringLiteral("LOCALIDADE"), 160},
        {QStringLiteral("VISITADO"), QStringLiteral("VISITADO"), 90},
        {QStringLiteral("DATA_VISITA"), QStringLiteral("DATA VISITA"), 0},
        {QStringLiteral("HORA_VISITA"), QStringLiteral("HORA VISITA"), 0},
        {QStringLiteral("PORTARIA"), QStringLiteral("PORTARIA"), 200},
    });
    ui->DBGrid1->setDataSource(&DM->DS_CrachasAbertos);
    // Painting reads the row's entry stamp as fetched and the clock read at opening.
    if (auto* delegate = qobject_cast<ShadedRowDelegate*>(ui->DBGrid1->itemDelegate()))
        delegate->setAlert([this](int row) { return overstays(row); });
    ui->lblPermanencia->setStyleSheet(
        QStringLiteral("background-color: %1; padding-left: 4px;").arg(ShadedRowDelegate::kAlert.name()));
    ui->lblPermanencia->setText(StayLimit::legend(m_limitHours));

    connect(ui->DBGrid1, &QAbstractItemView::clicked, this,
            [this](const QModelIndex& index) { guarded([&] { DBGrid1CellClick(index); }); });
    connect(ui->BitBtn1, &QPushButton::clicked, this, [this] { guarded([&] { BitBtn1Click(); }); });
    connect(ui->btnImpressao, &QPushButton::clicked, this, [this] { guarded([&] { btnImpressaoClick(); }); });
    connect(ui->btnExportar, &QPushButton::clicked, this, [this] { guarded([&] { btnExportarClick(); }); });
    ui->Localiza->installEventFilter(this);
    new KeyPreview(this, [this](QWidget* target, QKeyEvent* event) { return FormKeyPress(target, event); });
}

TFormCrachasAbertos::~TFormCrachasAbertos()
{
    // The box loses the focus while the children go; that is no exit of the guard's.
    ui->Localiza->removeEventFilter(this);
    if (FormCrachasAbertos == this)
        FormCrachasAbertos = nullptr;
}

void TFormCrachasAbertos::done(int result)
{
    m_closing = true;
    SecondaryDialog::done(result);
}

bool TFormCrachasAbertos::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->Localiza && event->type() == QEvent::FocusOut && !m_closing) {
        // Only a move to another control of this window is an exit; the window losing
        // activation (a message box, another program) is not.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            guarded([&] { LocalizaExit(); });
    }
    return QDialog::eventFilter(watched, event);
}

void TFormCrachasAbertos::FormShow()
{
    db::Query& query = DM->qryCrachasEmAberto;
    query.close();
    query.open();
    ui->Localiza->setText(QStringLiteral("0"));
    if (query.recordCount() == 0)
        ui->DBGrid1->setEnabled(false);
    ui->Localiza->setFocus();
    ui->Localiza->selectAll();
    // The server's clock is read once the window's own loop runs: a wait inside the
    // showing (this one runs within exec()'s show()) is one more chance for the window
    // to be closed before that loop exists.
    QMetaObject::invokeMethod(
        this, [this] { guarded([&] { readServerClock(); }); }, Qt::QueuedConnection);
}

void TFormCrachasAbertos::readServerClock()
{
    // Read once: how long each visit has been open is measured against it while the
    // window stays open.
    DM->SP_DataHora_Server.execute();
    m_serverNow = QDateTime(DM->SP_DataHora_Server.output(QStringLiteral("DATA")).toDate(),
                            DM->SP_DataHora_Server.output(QStringLiteral("HORA")).toTime());
    showOverstays();
}

bool TFormCrachasAbertos::overstays(int row) const
{
    const db::Query& query = DM->qryCrachasEmAberto;
    if (!m_serverNow.isValid() || !query.isOpen() || row < 0 || row >= query.fetchedCount())
        return false;
    const int date = query.columnIndex(QStringLiteral("DATA_VISITA"));
    const int time = query.columnIndex(QStringLiteral("HORA_VISITA"));
    return date >= 0 && time >= 0 &&
           StayLimit::overstays(query.value(row, date).toDate(), query.value(row, time).toTime(), m_serverNow,
                                m_limitHours);
}

void TFormCrachasAbertos::showOverstays()
{
    const db::Query& query = DM->qryCrachasEmAberto;
    int count = 0;
    for (int row = 0; query.isOpen() && query.hasRow(row); ++row)
        count += overstays(row) ? 1 : 0;
    // The count says in words what the shade shows, for a screen reader too.
    ui->lblPermanencia->setText(StayLimit::legend(m_limitHours) + QStringLiteral(": %1").arg(count));
    ui->lblPermanencia->setAccessibleName(ui->lblPermanencia->text());
    ui->DBGrid1->viewport()->update();
}

void TFormCrachasAbertos::FormClose()
{
    FormCrachasAbertos = nullptr;
}

bool TFormCrachasAbertos::FormKeyPress(QWidget* target, QKeyEvent* event)
{
    return enterAsTab(target, event);
}

void TFormCrachasAbertos::DBGrid1CellClick(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    const db::Query& query = DM->qryCrachasEmAberto;
    wcracha = query.field(QStringLiteral("CRACHA")).asInteger();
    wcpf = query.field(QStringLiteral("CPF")).asString();
    BuscaFoto(query.field(QStringLiteral("FOTO")));
    ui->lblNome->setText(query.field(QStringLiteral("NOME")).asString());
    ui->Localiza->setText(QString::number(wcracha));
}

void TFormCrachasAbertos::LocalizaExit()
{
    db::Query& query = DM->qryCrachasEmAberto;
    // A text that is no whole number matches no badge, so the current row stays.
    bool isNumber = false;
    const int number = ui->Localiza->text().trimmed().toInt(&isNumber);
    if (isNumber)
        query.locate(QStringLiteral("CRACHA"), number);

    ui->Localiza->setText(query.field(QStringLiteral("CRACHA")).asString());
    ui->lblNome->setText(query.field(QStringLiteral("NOME")).asString());
    wcpf = query.field(QStringLiteral("CPF")).asString();
    wcracha = query.field(QStringLiteral("CRACHA")).asInteger();
    BuscaFoto(query.field(QStringLiteral("FOTO")));
}

void TFormCrachasAbertos::BitBtn1Click()
{
    if (ui->Localiza->text().isEmpty()) {
        Messages::error(QStringLiteral("Escolha ou digite o Número do Crachá para Baixa !!!"));
        return;
    }
    if (!Messages::confirm(QStringLiteral("Confirma o Retorno do Cracha ?")))
        return;

    bool returned = false;
    try {
        DM->SP_DataHora_Server.execute();
        const RegionalFormats& formats = RegionalFormats::current();
        const QString horaSaida =
            formats.timeToText(DM->SP_DataHora_Server.output(QStringLiteral("HORA")).toTime());
        const QString dataSaida =
            formats.dateToText(DM->SP_DataHora_Server.output(QStringLiteral("DATA")).toDate());

        db::StoredProc& baixa = DM->SP_BaixaCracha;
        baixa.setParam(QStringLiteral("CPF"), wcpf);
        baixa.setParam(QStringLiteral("CRACHA"), wcracha);
        baixa.setParam(QStringLiteral("SITUACAO_CRACHA"), QStringLiteral("FECHADO"));
        baixa.setParam(QStringLiteral("DATA_SAIDA"), dataSaida);
        baixa.setParam(QStringLiteral("HORA_SAIDA"), horaSaida);
        returned = DM->executeBadgeReturn();

        DM->qryCrachasEmAberto.refresh();
        showOverstays();
    } catch (const db::DatabaseError& e) {
        // Only the server can tell whether the return was stored; the guard is told so.
        Messages::error(e.inDoubt() ? QString::fromStdString(e.what())
                                    : QStringLiteral("Erro na Gravação e Baixa do Crachás."));
        return;
    } catch (const std::exception&) {
        Messages::error(QStringLiteral("Erro na Gravação e Baixa do Crachás."));
        return;
    }
    if (!returned) {
        // Another desk returned it since the list was read; the list now shows that.
        Messages::warning(
            QStringLiteral("Este crachá já havia sido baixado por outra portaria; nada foi gravado. "
                           "A lista de crachás em aberto foi lida novamente."));
        return;
    }

    ui->Localiza->setText(QStringLiteral("0"));
    ui->Localiza->setFocus();
    ui->Localiza->selectAll();
    ui->lblNome->clear();
    ui->Foto->clear();
}

void TFormCrachasAbertos::BuscaFoto(const db::Field& field)
{
    if (field.isNull() || field.asBytes().isEmpty()) {
        ui->Foto->loadFromFile(ProgramFolder::file(QStringLiteral("SemFoto.jpg")));
        return;
    }
    ::BuscaFoto(field, *ui->Foto);
}

void TFormCrachasAbertos::btnImpressaoClick()
{
    // Who is on site: the open badges as the list shows them, in its order. The list is
    // not read again here, so the printout matches what the guard sees.
    const db::Query& query = DM->qryCrachasEmAberto;
    if (!query.isOpen() || query.recordCount() == 0) {
        Messages::information(QStringLiteral("Não há crachás em aberto."));
        return;
    }
    PrintPreview::run(
        reports::openBadgesReport(query, QDateTime::currentDateTime(), m_serverNow, m_limitHours),
        PrintPreview::Options{true}, this);
}

void TFormCrachasAbertos::btnExportarClick()
{
    // The list as the guard sees it, not read again, without photographs.
    const db::Query& query = DM->qryCrachasEmAberto;
    if (!query.isOpen() || query.recordCount() == 0) {
        Messages::information(QStringLiteral("Não há crachás em aberto."));
        return;
    }
    const reports::OverstayRows rows(std::make_unique<reports::QueryRows>(query), m_serverNow, m_limitHours);
    const QDateTime now = QDateTime::currentDateTime();
    TableExport::askAndRun(
        this, rows, reports::openBadgesExportFields(m_limitHours),
        QStringLiteral("Crachás em aberto %1.xlsx").arg(now.toString(QStringLiteral("dd-MM-yyyy hh-mm"))),
        QStringLiteral("Crachás em Aberto"));
}
