/*
 * Builds the open-badges printout and its spreadsheet columns. OverstayRows wraps a row source and
 * adds one computed column: it answers that column's name with an index no real column reaches and
 * forwards every other lookup to the wrapped rows. openBadgesLayout gives the header, detail and
 * footer bands in millimetres. openBadgesReport puts that layout over the query's rows wrapped in
 * OverstayRows, so the detail band's kOverstayColumn field reads the mark. openBadgesExportFields
 * lists the same mark as the export's last column.
 */
#include "badges/OpenBadgesReport.h"

#include "config/RegionalFormats.h"
#include "printing/BandedDocument.h"
#include "widgets/QueryRows.h"

namespace reports {

// The date and time columns are looked up once here; overstays treats a negative index as a
// missing column.
OverstayRows::OverstayRows(std::unique_ptr<RowSource> rows, const QDateTime& serverNow, int limitHours)
    : m_rows(std::move(rows)), m_serverNow(serverNow), m_limitHours(limitHours),
      m_date(m_rows->columnIndex(QStringLiteral("DATA_VISITA"))),
      m_time(m_rows->columnIndex(QStringLiteral("HORA_VISITA")))
{}

int OverstayRows::columnIndex(const QString& name) const
{
    // The name is matched without regard to case; every other name goes to the wrapped rows.
    return name.compare(kOverstayColumn, Qt::CaseInsensitive) == 0 ? kOverstayIndex
                                                                   : m_rows->columnIndex(name);
}

QVariant OverstayRows::value(int row, int column) const
{
    // Any real column is read from the wrapped rows unchanged.
    if (column != kOverstayIndex)
        return m_rows->value(row, column);
    return overstays(row) ? QStringLiteral("*") : QString();
}

bool OverstayRows::overstays(int row) const
{
    // Without a date column no row is marked; without a time column the date is compared with a
    // default QTime.
    if (m_date < 0)
        return false;
    return StayLimit::overstays(m_rows->value(row, m_date).toDate(),
                                m_time >= 0 ? m_rows->value(row, m_time).toTime() : QTime(), m_serverNow,
                                m_limitHours);
}

// The printed-at stamp uses the regional formats current when the layout is built.
Layout openBadgesLayout(const QDateTime& printedAt, int limitHours)
{
    const RegionalFormats& formats = RegionalFormats::current();
    const QString printed =
        formats.dateToText(printedAt.date()) + QLatin1Char(' ') + formats.timeToText(printedAt.time());
    const TextStyle caption = font(9, true);
    // Shared height of the single-line text boxes.
    constexpr double h = 4.763;
    Layout l;
    l.header.heightMm = 31.5;
    // The header is 31.5 high, and its closing rule at 30.6 with a thickness of 0.9 ends exactly
    // at that edge.
    l.header.elements = {
        Element::headerPicture(box(2.646, 1.0, 22.567, 19.455)),
        Element::literal(QStringLiteral("Crachás em Aberto"), box(30.0, 4.0, 60.0, 5.821),
                         font(14, true, Sizing::FitToText)),
        Element::literal(QStringLiteral("Impresso em:"), box(30.0, 12.5, 22.0, h),
                         font(10, false, Sizing::FitToText)),
        Element::literal(printed, box(53.0, 12.5, 40.0, h), font(10, true, Sizing::GrowToText)),
        Element::literal(QStringLiteral("Crachá"), box(17.0, 22.0, 16.0, 4.0), caption),
        Element::literal(QStringLiteral("Nome"), box(34.0, 22.0, 72.0, 4.0), caption),
        Element::literal(QStringLiteral("Empresa"), box(108.0, 22.0, 50.0, 4.0), caption),
        Element::literal(QStringLiteral("Portaria"), box(160.0, 22.0, 37.0, 4.0), caption),
        Element::literal(QStringLiteral("Localidade"), box(34.0, 26.0, 72.0, 4.0), caption),
        Element::literal(QStringLiteral("Pessoa visitada"), box(108.0, 26.0, 50.0, 4.0), caption),
        Element::literal(QStringLiteral("Entrada"), box(160.0, 26.0, 37.0, 4.0), caption),
        Element::rule(box(2.646, 30.6, 194.0, 0.9), 0.75),
    };
    // This layout is ours: a value longer than its column keeps only whole letters.
    l.detail.heightMm = 17.0;
    // The detail band is 17.0 high; its bottom rule at 16.4 plus 0.6 ends on the band's edge, and
    // the photo (1.0 plus 14.8) ends above it at 15.8.
    l.detail.elements = {
        Element::photo(QStringLiteral("FOTO"), box(2.646, 1.0, 12.7, 14.8)),
        Element::field(QStringLiteral("CRACHA"), box(17.0, 1.0, 16.0, 5.3), font(12, true)),
        // Under the badge number: the mark of a visit open longer than the limit.
        Element::field(kOverstayColumn, box(17.0, 6.4, 16.0, 5.3), font(12, true)),
        Element::field(QStringLiteral("NOME"), box(34.0, 1.2, 72.0, h),
                       font(10, true, Sizing::WholeCharacters)),
        Element::field(QStringLiteral("EMPRESA"), box(108.0, 1.2, 50.0, h),
                       font(10, false, Sizing::WholeCharacters)),
        Element::field(QStringLiteral("PORTARIA"), box(160.0, 1.2, 37.3, h),
                       font(10, false, Sizing::WholeCharacters)),
        Element::field(QStringLiteral("LOCALIDADE"), box(34.0, 6.4, 72.0, h),
                       font(10, false, Sizing::WholeCharacters)),
        Element::field(QStringLiteral("VISITADO"), box(108.0, 6.4, 50.0, h),
                       font(10, false, Sizing::WholeCharacters)),
        Element::field(QStringLiteral("DATA_VISITA"), box(160.0, 6.4, 18.0, h), font(10), FieldFormat::Date),
        Element::field(QStringLiteral("HORA_VISITA"), box(178.5, 6.4, 18.8, h), font(10), FieldFormat::Time),
        Element::rule(box(2.646, 16.4, 194.0, 0.6), 0.25),
    };
    l.footer.heightMm = 9.0;
    // The running count sits between the total's caption, which spans 2.646 to 58.646, and the
    // legend that starts at 100.0; the count's box spans 60.0 to 77.198.
    l.footer.elements = {
        Element::literal(QStringLiteral("Total de crachás em aberto:"), box(2.646, 2.5, 56.0, h),
                         font(12, false, Sizing::FitToText)),
        Element::literal(QStringLiteral("* ") + StayLimit::legend(limitHours), box(100.0, 2.5, 96.0, h),
                         font(10, false, Sizing::FitToText)),
        Element::runningCount(box(60.0, 2.5, 17.198, 4.498), font(12, true, Sizing::Fixed, true)),
    };
    return l;
}

std::unique_ptr<PagedDocument> openBadgesReport(const db::Query& rows, const QDateTime& printedAt,
                                                const QDateTime& serverNow, int limitHours)
{
    // The layout and the rows take the same limit, so the "*" marks and the footer's legend agree.
    return std::make_unique<BandedDocument>(
        openBadgesLayout(printedAt, limitHours),
        std::make_unique<OverstayRows>(std::make_unique<QueryRows>(rows), serverNow, limitHours));
}

QList<TableExport::Field> openBadgesExportFields(int limitHours)
{
    using exports::CellType;
    // Keys are query column names, each with its heading, cell type and a number; the overstay
    // column's heading is the legend itself.
    return {
        {QStringLiteral("CRACHA"), {QStringLiteral("Crachá"), CellType::Integer, 8}},
        {QStringLiteral("NOME"), {QStringLiteral("Nome"), CellType::Text, 40}},
        {QStringLiteral("CPF"), {QStringLiteral("Docto"), CellType::Text, 16}},
        {QStringLiteral("EMPRESA"), {QStringLiteral("Empresa"), CellType::Text, 30}},
        {QStringLiteral("LOCALIDADE"), {QStringLiteral("Localidade"), CellType::Text, 26}},
        {QStringLiteral("VISITADO"), {QStringLiteral("Pessoa visitada"), CellType::Text, 26}},
        {QStringLiteral("DATA_VISITA"), {QStringLiteral("Data entrada"), CellType::Date, 12}},
        {QStringLiteral("HORA_VISITA"), {QStringLiteral("Hora entrada"), CellType::Time, 11}},
        {QStringLiteral("PORTARIA"), {QStringLiteral("Portaria"), CellType::Text, 22}},
        {kOverstayColumn, {StayLimit::legend(limitHours), CellType::Text, 30}},
    };
}

} // namespace reports
