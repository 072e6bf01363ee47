/*
 * Defines the two visits-by-period layouts and pairs each one with query rows. Both layouts take
 * their detail band from periodDetail and their footer from visitCountFooter, and differ in
 * header, footer spacing and the third row of captions. periodReport and periodLocalityReport wrap
 * a layout and QueryRows::releasingLaidOut over the given query in a BandedDocument.
 * periodExportFields lists the period report's columns for a table export, with a heading, a cell
 * type and a width for each.
 */
#include "reports/PeriodReports.h"

#include "printing/BandedDocument.h"
#include "widgets/QueryRows.h"

namespace reports {

namespace {

// One caption over its value, both 10 pt, 4.763 mm high.
void captionAndValue(Band& band, const QString& caption, QRectF captionBox, const QString& column,
                     QRectF valueBox, FieldFormat format = FieldFormat::AsStored)
{
    // Both use font(10) with Fixed sizing, so a value longer than its box is cut at the box's
    // edge.
    band.elements.append(Element::literal(caption, captionBox, font(10)));
    band.elements.append(Element::field(column, valueBox, font(10), format));
}

// The detail block both period reports share but for the third row of captions.
Band periodDetail(bool withExitDate)
{
    // Every caption and value is h high. Captions of the first row stand at 1.588 mm and their
    // values at 7.144 mm, each directly under its caption at the same left edge.
    constexpr double h = 4.763;
    Band d;
    // Tall enough for the rule, which runs from 38.100 to 39.688 mm.
    d.heightMm = 41.540;
    captionAndValue(d, QStringLiteral("Nome:"), box(2.646, 1.588, 13.494, h), QStringLiteral("NOME"),
                    box(2.646, 7.144, 88.900, h));
    captionAndValue(d, QStringLiteral("Entrada pela:"), box(93.663, 1.588, 28.840, h),
                    QStringLiteral("PORTARIA"), box(93.663, 7.144, 50.271, h));
    // Only the caption changes with the flag; the column is LOCALIDADE either way.
    captionAndValue(d, withExitDate ? QStringLiteral("Local visitado:") : QStringLiteral("Local a visitar:"),
                    box(145.786, 1.588, 28.046, h), QStringLiteral("LOCALIDADE"),
                    box(145.786, 7.144, 50.536, h));
    captionAndValue(d, QStringLiteral("Empresa:"), box(2.646, 14.552, 21.960, h), QStringLiteral("EMPRESA"),
                    box(2.646, 19.579, 69.586, h));
    captionAndValue(d, QStringLiteral("Docto:"), box(75.671, 14.552, 9.790, h), QStringLiteral("CPF"),
                    box(75.671, 19.579, 41.275, h));
    captionAndValue(d, QStringLiteral("Pessoa visitada:"), box(119.856, 14.552, 29.369, h),
                    QStringLiteral("VISITADO"), box(119.856, 19.579, 49.742, h));
    // With the exit date, the third row has entry date and time, exit date and time and
    // observations, each narrower than its counterpart in the other branch, and the photo is
    // taller.
    if (withExitDate) {
        // Only the visit date and time are formatted; DATA_SAIDA and HORA_SAIDA below print as the
        // columns hold them.
        captionAndValue(d, QStringLiteral("Data entrada:"), box(2.646, 26.988, 21.322, h),
                        QStringLiteral("DATA_VISITA"), box(2.646, 31.750, 21.322, h), FieldFormat::Date);
        captionAndValue(d, QStringLiteral("Hora entrada:"), box(25.135, 26.723, 21.478, h),
                        QStringLiteral("HORA_VISITA"), box(25.135, 31.750, 23.346, h), FieldFormat::Time);
        captionAndValue(d, QStringLiteral("Data saída:"), box(57.944, 26.723, 17.992, h),
                        QStringLiteral("DATA_SAIDA"), box(57.944, 31.750, 22.490, h));
        captionAndValue(d, QStringLiteral("Hora saída:"), box(80.698, 26.723, 19.844, h),
                        QStringLiteral("HORA_SAIDA"), box(80.698, 31.750, 23.968, h));
        captionAndValue(d, QStringLiteral("Obsrvações:"), box(107.156, 25.929, 28.046, h),
                        QStringLiteral("OBS"), box(107.156, 31.750, 64.278, h));
        // Stands right of every text box and spans the second and third rows, from 12.435 to
        // 37.493 mm, just above the rule at 38.100.
        d.elements.append(Element::photo(QStringLiteral("FOTO"), box(173.038, 12.435, 21.696, 25.058)));
    } else {
        captionAndValue(d, QStringLiteral("Data visita:"), box(2.646, 26.988, 27.517, h),
                        QStringLiteral("DATA_VISITA"), box(2.646, 31.750, 32.808, h), FieldFormat::Date);
        captionAndValue(d, QStringLiteral("Hora visita:"), box(40.481, 26.988, 28.046, h),
                        QStringLiteral("HORA_VISITA"), box(40.481, 31.750, 32.808, h), FieldFormat::Time);
        // This report prints the exit time, and no exit date, under "Saída visita:".
        captionAndValue(d, QStringLiteral("Saída visita:"), box(75.671, 26.988, 28.046, h),
                        QStringLiteral("HORA_SAIDA"), box(75.671, 31.750, 32.808, h));
        captionAndValue(d, QStringLiteral("Obsrvações:"), box(112.184, 25.929, 28.046, h),
                        QStringLiteral("OBS"), box(112.184, 31.750, 50.800, h));
        d.elements.append(Element::photo(QStringLiteral("FOTO"), box(173.038, 12.965, 21.696, 23.548)));
    }
    // Runs from 2.646 to 194.734 mm, separating one visit from the next.
    d.elements.append(Element::rule(box(2.646, 38.100, 192.088, 1.588), 0.75));
    return d;
}

// Callers give the height and the top of the text because the two layouts space their footers
// differently.
Band visitCountFooter(double height, double top)
{
    Band f;
    f.heightMm = height;
    f.elements.append(
        Element::literal(QStringLiteral("Total de visitas:"), box(2.646, top, 28.575, 4.763), font(12)));
    // Right-aligned, bold, starting at 32.279 mm, just past the caption's right edge at 31.221 mm
    // (2.646 + 28.575).
    f.elements.append(
        Element::runningCount(box(32.279, top, 17.198, 4.498), font(12, true, Sizing::Fixed, true)));
    return f;
}

} // namespace

Layout periodLayout(const QString& periodText)
{
    Layout l;
    l.header.heightMm = 24.077;
    // The title takes its text's width. The period text widens past 18.256 mm when longer and
    // never narrows, so a long period is never cut.
    l.header.elements = {
        Element::headerPicture(box(2.646, 2.381, 22.567, 19.455)),
        Element::literal(QStringLiteral("Visitas por Período"), box(43.392, 6.350, 43.127, 5.821),
                         font(14, false, Sizing::FitToText)),
        Element::literal(periodText, box(43.392, 16.140, 18.256, 5.821), font(14, false, Sizing::GrowToText)),
    };
    l.detail = periodDetail(true);
    // Text from 1.058 to 5.821 mm, inside the 6.615 mm band.
    l.footer = visitCountFooter(6.615, 1.058);
    return l;
}

Layout periodLocalityLayout()
{
    Layout l;
    // Taller than the period layout's header, to hold a 27.781 mm picture from 2.381 mm, ending at
    // 30.162.
    l.header.heightMm = 33.073;
    l.header.elements = {
        Element::headerPicture(box(2.646, 2.381, 31.485, 27.781)),
        Element::literal(QStringLiteral("Visitas por Período e Localidade"),
                         box(40.481, 5.027, 73.290, 5.821), font(14, false, Sizing::FitToText)),
    };
    // The third row shows visit date, visit time, exit time and observations; no exit date.
    l.detail = periodDetail(false);
    // Text from 3.704 to 8.467 mm, inside the 9.260 mm band.
    l.footer = visitCountFooter(9.260, 3.704);
    return l;
}

std::unique_ptr<PagedDocument> periodReport(db::Query& rows, const QString& periodText)
{
    // The query is passed by reference; the document is given what releasingLaidOut returns for
    // it.
    return std::make_unique<BandedDocument>(periodLayout(periodText), QueryRows::releasingLaidOut(rows));
}

QList<TableExport::Field> periodExportFields()
{
    using exports::CellType;
    // Order here is the export's column order: dates and times first, unlike the detail band,
    // which starts with the name.
    return {
        {QStringLiteral("DATA_VISITA"), {QStringLiteral("Data entrada"), CellType::Date, 12}},
        {QStringLiteral("HORA_VISITA"), {QStringLiteral("Hora entrada"), CellType::Time, 11}},
        {QStringLiteral("DATA_SAIDA"), {QStringLiteral("Data saída"), CellType::Date, 12}},
        {QStringLiteral("HORA_SAIDA"), {QStringLiteral("Hora saída"), CellType::Time, 11}},
        {QStringLiteral("NOME"), {QStringLiteral("Nome"), CellType::Text, 40}},
        {QStringLiteral("CPF"), {QStringLiteral("Docto"), CellType::Text, 16}},
        {QStringLiteral("EMPRESA"), {QStringLiteral("Empresa"), CellType::Text, 30}},
        {QStringLiteral("PORTARIA"), {QStringLiteral("Entrada pela"), CellType::Text, 22}},
        {QStringLiteral("LOCALIDADE"), {QStringLiteral("Local visitado"), CellType::Text, 26}},
        {QStringLiteral("VISITADO"), {QStringLiteral("Pessoa visitada"), CellType::Text, 26}},
        {QStringLiteral("OBS"), {QStringLiteral("Observações"), CellType::Text, 40}},
    };
}

// Takes no period text, because this layout's header has no line for it.
std::unique_ptr<PagedDocument> periodLocalityReport(db::Query& rows)
{
    return std::make_unique<BandedDocument>(periodLocalityLayout(), QueryRows::releasingLaidOut(rows));
}

} // namespace reports
