/*
 * Describes the printed history sheet of one visitor as a banded layout and pairs it with the
 * query that feeds it. The header band holds the title, the visitor's CPF, name and company, the
 * photograph at the right edge, and a row of column captions above a rule. The detail band repeats
 * once for each query row. visitorSheet passes the layout and a row source over the query to
 * BandedDocument, which lays the pages out from them.
 */
#include "desk/VisitorSheetReport.h"

#include "printing/BandedDocument.h"
#include "widgets/QueryRows.h"

namespace reports {

Layout visitorSheetLayout()
{
    // Column captions use this smaller style. Each caption shares its left edge with the detail
    // field beneath it (Data Entrada and DATA_VISITA both start at 2.646), so captions and values
    // line up in columns.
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
    // Each visit gets one detail row, 5.821 mm tall. The entry date and time go through the Date
    // and Time formats, while the exit date and time are printed as stored, with no format given.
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

// The query is held by reference, so it must outlive the returned document.
std::unique_ptr<PagedDocument> visitorSheet(db::Query& rows)
{
    return std::make_unique<BandedDocument>(visitorSheetLayout(), QueryRows::releasingLaidOut(rows));
}

} // namespace reports
