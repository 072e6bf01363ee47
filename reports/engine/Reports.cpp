/*
 * Describes the printed reports as layouts of bands in millimetres, and pairs each layout with a
 * query to make a paged document. A layout has a header band, a detail band repeated for each row
 * and a footer. Their elements are literals, fields read from a named column, photographs, rules,
 * a header picture and a running count. The two period reports share one detail band that differs
 * only in its third row. The visitor sheet and the roll call of open badges are laid out on their
 * own.
 */
#include "reports/engine/Reports.h"

#include "config/RegionalFormats.h"
#include "reports/engine/BandedDocument.h"
#include "reports/engine/ReportLayouts.h"
#include "reports/engine/RowSource.h"

#include <QImage>

namespace reports {

namespace {

// Defaults to regular weight, Fixed sizing and left alignment; among the styles shown, only the
// footers' counts set alignRight.
TextStyle font(double pointSize, bool bold = false, Sizing sizing = Sizing::Fixed, bool alignRight = false)
{
    TextStyle s;
    s.pointSize = pointSize;
    s.bold = bold;
    s.sizing = sizing;
    s.alignRight = alignRight;
    return s;
}

// Left, top, width and height in millimetres within the band.
QRectF box(double left, double top, double width, double height)
{
    return QRectF(left, top, width, height);
}

// One caption over its value, both 10 pt, 4.763 mm high.
void captionAndValue(Band& band, const QString& caption, QRectF captionBox, const QString& column,
                     QRectF valueBox, FieldFormat format = FieldFormat::AsStored)
{
    band.elements.append(Element::literal(caption, captionBox, font(10)));
    band.elements.append(Element::field(column, valueBox, font(10), format));
}

// The detail block both period reports share but for the third row of captions.
Band periodDetail(bool withExitDate)
{
    constexpr double h = 4.763;
    Band d;
    // The rule ends at 38.100 + 1.588 = 39.688 mm, leaving about 1.85 mm before the next visit's
    // block.
    d.heightMm = 41.540;
    captionAndValue(d, QStringLiteral("Nome:"), box(2.646, 1.588, 13.494, h), QStringLiteral("NOME"),
                    box(2.646, 7.144, 88.900, h));
    captionAndValue(d, QStringLiteral("Entrada pela:"), box(93.663, 1.588, 28.840, h),
                    QStringLiteral("PORTARIA"), box(93.663, 7.144, 50.271, h));
    captionAndValue(d, withExitDate ? QStringLiteral("Local visitado:") : QStringLiteral("Local a visitar:"),
                    box(145.786, 1.588, 28.046, h), QStringLiteral("LOCALIDADE"),
                    box(145.786, 7.144, 50.536, h));
    captionAndValue(d, QStringLiteral("Empresa:"), box(2.646, 14.552, 21.960, h), QStringLiteral("EMPRESA"),
                    box(2.646, 19.579, 69.586, h));
    captionAndValue(d, QStringLiteral("Docto:"), box(75.671, 14.552, 9.790, h), QStringLiteral("CPF"),
                    box(75.671, 19.579, 41.275, h));
    captionAndValue(d, QStringLiteral("Pessoa visitada:"), box(119.856, 14.552, 29.369, h),
                    QStringLiteral("VISITADO"), box(119.856, 19.579, 49.742, h));
    // True for the period report, which prints entry date and time, exit date and time, notes and
    // a taller photo, and captions the locality "Local visitado:".
    if (withExitDate) {
        // Only the entry date and time get a date or time format; the exit columns print as
        // stored.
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
        d.elements.append(Element::photo(QStringLiteral("FOTO"), box(173.038, 12.435, 21.696, 25.058)));
    } else {
        // The locality report gives wider visit date and time boxes, places the notes further left
        // and narrower, and prints a shorter photo.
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
    // A 0.75-weight rule that spans almost the whole detail width.
    d.elements.append(Element::rule(box(2.646, 38.100, 192.088, 1.588), 0.75));
    return d;
}

// A literal caption with the running count beside it, right-aligned and bold; each report chooses
// the band's height and the text's top.
Band visitCountFooter(double height, double top)
{
    Band f;
    f.heightMm = height;
    f.elements.append(
        Element::literal(QStringLiteral("Total de visitas:"), box(2.646, top, 28.575, 4.763), font(12)));
    f.elements.append(
        Element::runningCount(box(32.279, top, 17.198, 4.498), font(12, true, Sizing::Fixed, true)));
    return f;
}

} // namespace

Layout periodLayout(const QString& periodText)
{
    Layout l;
    // The header holds the picture, the title and the period line passed in; the period text is
    // fixed when the layout is built.
    l.header.heightMm = 24.077;
    l.header.elements = {
        Element::headerPicture(box(2.646, 2.381, 22.567, 19.455)),
        Element::literal(QStringLiteral("Visitas por Período"), box(43.392, 6.350, 43.127, 5.821),
                         font(14, false, Sizing::FitToText)),
        Element::literal(periodText, box(43.392, 16.140, 18.256, 5.821), font(14, false, Sizing::GrowToText)),
    };
    // The period report's detail, with exit date and time.
    l.detail = periodDetail(true);
    l.footer = visitCountFooter(6.615, 1.058);
    return l;
}

Layout periodLocalityLayout()
{
    Layout l;
    // A taller header with a larger picture, and no period line.
    l.header.heightMm = 33.073;
    l.header.elements = {
        Element::headerPicture(box(2.646, 2.381, 31.485, 27.781)),
        Element::literal(QStringLiteral("Visitas por Período e Localidade"),
                         box(40.481, 5.027, 73.290, 5.821), font(14, false, Sizing::FitToText)),
    };
    l.detail = periodDetail(false);
    // A taller footer than the period report's, with its text lower down.
    l.footer = visitCountFooter(9.260, 3.704);
    return l;
}

Layout visitorSheetLayout()
{
    // The header holds the visitor's CPF, name and company in 12 pt, the photo at the right, and
    // the captions of the visit columns above a rule.
    const TextStyle columnCaption = font(10, false, Sizing::FitToText);
    Layout l;
    l.header.heightMm = 44.450;
    l.header.elements = {
        Element::literal(QStringLiteral("Relatório de Visitas do Visitante"),
                         box(2.646, 2.910, 70.908, 5.821), font(14, false, Sizing::FitToText)),
        Element::literal(QStringLiteral("CPF:"), box(2.646, 13.229, 9.790, 4.763), font(12)),
        Element::field(QStringLiteral("CPF"), box(15.081, 13.229, 64.558, 4.763), font(12, true)),
        Element::literal(QStringLiteral("NOME:"), box(2.646, 20.638, 13.494, 4.763), font(12)),
        Element::field(QStringLiteral("NOME"), box(18.521, 20.638, 101.600, 4.763), font(12, true)),
        Element::literal(QStringLiteral("EMPRESA:"), box(2.646, 27.252, 21.960, 4.763), font(12)),
        Element::field(QStringLiteral("EMPRESA"), box(25.665, 27.252, 94.456, 4.763), font(12)),
        Element::photo(QStringLiteral("FOTO"), box(160.602, 1.323, 33.867, 35.983)),
        Element::literal(QStringLiteral("Data Entrada:"), box(2.646, 38.100, 21.167, 4.233), columnCaption),
        Element::literal(QStringLiteral("Hora Entrada:"), box(27.517, 38.100, 21.167, 4.233), columnCaption),
        Element::literal(QStringLiteral("Data Saída:"), box(55.563, 38.100, 17.992, 4.233), columnCaption),
        Element::literal(QStringLiteral("Hora Saída:"), box(81.756, 38.100, 17.992, 4.233), columnCaption),
        Element::literal(QStringLiteral("Local:"), box(104.775, 38.100, 9.260, 4.233), columnCaption),
        Element::literal(QStringLiteral("Portaria:"), box(151.077, 38.100, 12.965, 4.233), columnCaption),
        Element::rule(box(2.646, 42.598, 191.590, 1.588), 0.75),
    };
    // One 5.821 mm line per visit, each column under the caption at the same left edge.
    l.detail.heightMm = 5.821;
    l.detail.elements = {
        Element::field(QStringLiteral("DATA_VISITA"), box(2.646, 0.555, 21.960, 4.763), font(12),
                       FieldFormat::Date),
        Element::field(QStringLiteral("HORA_VISITA"), box(27.517, 0.555, 23.548, 4.763), font(12),
                       FieldFormat::Time),
        Element::field(QStringLiteral("DATA_SAIDA"), box(55.563, 0.529, 23.190, 4.763), font(12)),
        Element::field(QStringLiteral("HORA_SAIDA"), box(81.756, 0.529, 21.011, 4.763), font(12)),
        Element::field(QStringLiteral("LOCALIDADE"), box(105.040, 0.529, 44.979, 4.763), font(12)),
        Element::field(QStringLiteral("PORTARIA"), box(151.077, 0.529, 42.863, 4.763), font(12)),
    };
    return l;
}

Layout openBadgesLayout(const QDateTime& printedAt)
{
    const RegionalFormats& formats = RegionalFormats::current();
    // The print time is formatted once, when the layout is built, in the regional date and time
    // formats, and printed as a literal.
    const QString printed =
        formats.dateToText(printedAt.date()) + QLatin1Char(' ') + formats.timeToText(printedAt.time());
    const TextStyle caption = font(9, true);
    constexpr double h = 4.763;
    Layout l;
    l.header.heightMm = 31.5;
    // Two rows of column captions at 22 and 26 mm line up by left edge with the detail's two lines
    // of fields at 1.2 and 6.4 mm.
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
    // A 17 mm block: photo at the left, badge number in bold, two lines of fields, then a thin
    // 0.25 rule.
    l.detail.heightMm = 17.0;
    l.detail.elements = {
        Element::photo(QStringLiteral("FOTO"), box(2.646, 1.0, 12.7, 14.8)),
        Element::field(QStringLiteral("CRACHA"), box(17.0, 1.0, 16.0, 5.3), font(12, true)),
        Element::field(QStringLiteral("NOME"), box(34.0, 1.2, 72.0, h), font(10, true)),
        Element::field(QStringLiteral("EMPRESA"), box(108.0, 1.2, 50.0, h), font(10)),
        Element::field(QStringLiteral("PORTARIA"), box(160.0, 1.2, 37.3, h), font(10)),
        Element::field(QStringLiteral("LOCALIDADE"), box(34.0, 6.4, 72.0, h), font(10)),
        Element::field(QStringLiteral("VISITADO"), box(108.0, 6.4, 50.0, h), font(10)),
        Element::field(QStringLiteral("DATA_VISITA"), box(160.0, 6.4, 18.0, h), font(10), FieldFormat::Date),
        Element::field(QStringLiteral("HORA_VISITA"), box(178.5, 6.4, 18.8, h), font(10), FieldFormat::Time),
        Element::rule(box(2.646, 16.4, 194.0, 0.6), 0.25),
    };
    l.footer.heightMm = 9.0;
    // The caption with the running count beside it.
    l.footer.elements = {
        Element::literal(QStringLiteral("Total de crachás em aberto:"), box(2.646, 2.5, 56.0, h),
                         font(12, false, Sizing::FitToText)),
        Element::runningCount(box(60.0, 2.5, 17.198, 4.498), font(12, true, Sizing::Fixed, true)),
    };
    return l;
}

std::unique_ptr<PagedDocument> periodReport(const db::Query& rows, const QString& periodText)
{
    // Each call builds a fresh layout. The document owns the row source wrapped around the query,
    // but the query itself is only referenced.
    return std::make_unique<BandedDocument>(periodLayout(periodText), std::make_unique<QueryRows>(rows));
}

std::unique_ptr<PagedDocument> periodLocalityReport(const db::Query& rows)
{
    return std::make_unique<BandedDocument>(periodLocalityLayout(), std::make_unique<QueryRows>(rows));
}

std::unique_ptr<PagedDocument> visitorSheet(const db::Query& rows)
{
    return std::make_unique<BandedDocument>(visitorSheetLayout(), std::make_unique<QueryRows>(rows));
}

std::unique_ptr<PagedDocument> openBadgesReport(const db::Query& rows, const QDateTime& printedAt)
{
    return std::make_unique<BandedDocument>(openBadgesLayout(printedAt), std::make_unique<QueryRows>(rows));
}

QImage siteBuildingsPicture()
{
    // Loaded from the resource and converted to 24-bit RGB on the first call only; later calls
    // return the same image, which QImage shares implicitly. A missing resource gives a null
    // image.
    static const QImage picture =
        QImage(QStringLiteral(":/reports/predios.png")).convertToFormat(QImage::Format_RGB888);
    return picture;
}

} // namespace reports
