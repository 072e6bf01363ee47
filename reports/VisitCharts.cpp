/*
 * Builds a print-preview document of bar and line charts from visit counts that were gathered
 * beforehand. The constructor lays everything out once. Each chart goes into its own graphics
 * scene, sized to its box in text units, and every chart or text becomes a Placed entry tagged
 * with a page. paintPage draws only the entries of the page asked for, scaling each chart's scene
 * into its millimetre box. find searches the same entries' texts, so a chart is found by its title
 * or its category labels.
 */
#include "reports/VisitCharts.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QDateTimeAxis>
#include <QFont>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QHorizontalBarSeries>
#include <QLineSeries>
#include <QPainter>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace reports {

namespace {

// As the banded reports: texts on a grid of 720 units to the inch (tenths of a point)
// in pixel-sized fonts, so that the preview, the printer and the PDF lay a chart out
// alike whatever their resolution.
constexpr double kUnitsPerMm = 720 / 25.4;
// A4 portrait in millimetres. Charts fill the space from the header to the bottom margin: 297 − 15
// − (15 + 22) = 245 mm.
const QSizeF kPaperMm(210, 297);
constexpr double kMarginMm = 15;
constexpr double kHeaderMm = 22; // the title and the period above the charts

QFont font(double points, bool bold = false)
{
    QFont f(QStringLiteral("Arial"));
    // The pixel size is the size in tenths of a point, so 8 pt is 80 units, which is 80/720 inch
    // on the text grid. Outline glyphs without hinting keep text widths the same on every device.
    f.setPixelSize(int(std::lround(points * 10)));
    f.setBold(bold);
    f.setStyleStrategy(QFont::PreferOutline);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

// A count axis in whole numbers: about five steps of a whole size, past the largest so
// that its bar's count has room above it.
QValueAxis* countAxis(qint64 largest)
{
    auto* axis = new QValueAxis;
    // One past the largest, split into about five whole steps. For largest 7: top 8, step (8+4)/5
    // = 2, steps (8+1)/2 = 4, giving a range of 0 to 8 with 5 ticks. For largest 0: step 1, range
    // 0 to 1, 2 ticks.
    const qint64 top = largest + 1;
    const qint64 step = std::max<qint64>(1, (top + 4) / 5);
    const qint64 steps = (top + step - 1) / step;
    axis->setRange(0, double(step * steps));
    axis->setTickCount(int(steps) + 1);
    axis->setLabelFormat(QStringLiteral("%.0f"));
    axis->setLabelsFont(font(8));
    return axis;
}

QChart* newChart(const QString& title)
{
    // A flat white chart with no legend, shadow, rounding, animation or margins, so its scene
    // renders as a plain picture that fills its box.
    auto* chart = new QChart;
    chart->setTitle(title);
    chart->setTitleFont(font(11, true));
    chart->legend()->hide();
    chart->setDropShadowEnabled(false);
    chart->setBackgroundRoundness(0);
    chart->setBackgroundPen(Qt::NoPen);
    chart->setBackgroundBrush(Qt::white);
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    return chart;
}

QBarSet* barSet(const QList<qreal>& values)
{
    // A single set whose bars and borders share one colour, with each bar's count labelled in
    // black.
    auto* set = new QBarSet(QStringLiteral("Visitas"));
    set->append(values);
    set->setColor(QColor(0x2f, 0x5d, 0x8a));
    set->setBorderColor(QColor(0x2f, 0x5d, 0x8a));
    set->setLabelFont(font(7));
    set->setLabelColor(Qt::black);
    return set;
}

// Bars over named categories: standing (hours, days) or lying (localities, whose names
// are long).
QChart* barChart(const QString& title, const QStringList& categories, const QList<qreal>& values,
                 qint64 largest, Qt::Orientation bars, bool uprightLabels = false)
{
    // Standing bars put the categories at the bottom and the counts at the left; lying bars swap
    // the two axes.
    const bool standing = bars == Qt::Vertical;
    QChart* chart = newChart(title);
    QAbstractBarSeries* series = standing ? static_cast<QAbstractBarSeries*>(new QBarSeries)
                                          : static_cast<QAbstractBarSeries*>(new QHorizontalBarSeries);
    series->append(barSet(values));
    series->setLabelsVisible(true);
    // Labels sit past the bar's end, which is why countAxis leaves room above the largest count.
    series->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    chart->addSeries(series);
    auto* names = new QBarCategoryAxis;
    names->append(categories);
    names->setLabelsFont(font(8));
    if (uprightLabels)
        names->setLabelsAngle(-90);
    chart->addAxis(names, standing ? Qt::AlignBottom : Qt::AlignLeft);
    series->attachAxis(names);
    QValueAxis* counts = countAxis(largest);
    chart->addAxis(counts, standing ? Qt::AlignLeft : Qt::AlignBottom);
    series->attachAxis(counts);
    return chart;
}

// One drawn item: a chart or a text in a millimetre box on one page. The text also serves as what
// find searches.
struct Placed
{
    int page;
    QRectF boxMm;
    QChart* chart = nullptr; // null: a text drawn by the document itself
    QString text;            // the text, or every text the chart shows, one per line
    QFont font;
};

class VisitChartsDocument final : public PagedDocument
{
public:
    VisitChartsDocument(const VisitCounts& counts, const QString& periodText)
    {
        const double width = kPaperMm.width() - 2 * kMarginMm;
        const double top = kMarginMm + kHeaderMm;
        const double bottom = kPaperMm.height() - kMarginMm;

        // Hours and days share the first page.
        QStringList hours;
        QList<qreal> perHour;
        for (int h = 0; h < 24; ++h) {
            hours << QString::number(h);
            perHour << qreal(counts.perHour[size_t(h)]);
        }
        // The largest hourly count sets the hour chart's axis; perHour is indexed by hour from 0
        // to 23.
        const qint64 hourMax = *std::max_element(counts.perHour.begin(), counts.perHour.end());
        QString hourTitle = QStringLiteral("Visitas por Hora do Dia");
        if (counts.withoutHour > 0)
            hourTitle += QStringLiteral(" (%1 sem hora de entrada)").arg(counts.withoutHour);
        // The two charts share the 245 mm with an 8 mm gap between them: (245 − 8) / 2 = 118.5 mm
        // each.
        const double half = (bottom - top - 8) / 2;
        addChart(0, QRectF(kMarginMm, top, width, half),
                 barChart(hourTitle, hours, perHour, hourMax, Qt::Vertical), hours);
        addChart(0, QRectF(kMarginMm, top + half + 8, width, half), dayChart(counts.perDay), {});

        // The localities, most visited on top, kLocalitiesPerPage a page.
        const auto& places = counts.perLocality;
        // Ceiling division with at least one page, so the locality chart appears even with no
        // locality. 61 localities at 30 a page give 3 pages; none gives 1.
        const int localityPages =
            std::max(1, int((places.size() + kLocalitiesPerPage - 1) / kLocalitiesPerPage));
        // One maximum over every locality, so all locality pages share the same count scale.
        qint64 placeMax = 0;
        for (const auto& p : places)
            placeMax = std::max(placeMax, p.second);
        for (int page = 0; page < localityPages; ++page) {
            // Slice bounds are clamped to the list size. With 61 localities, page index 2 covers
            // index 60 alone.
            const auto from =
                places.begin() + std::min<qsizetype>(qsizetype(places.size()), page * kLocalitiesPerPage);
            const auto to = places.begin() +
                            std::min<qsizetype>(qsizetype(places.size()), (page + 1) * kLocalitiesPerPage);
            QStringList names;
            QList<qreal> values;
            // A horizontal chart draws its first category at the bottom.
            for (auto it = to; it != from;) {
                --it;
                names << it->first;
                values << qreal(it->second);
            }
            QString title = QStringLiteral("Visitas por Localidade");
            if (localityPages > 1)
                title += QStringLiteral(" (%1 de %2)").arg(page + 1).arg(localityPages);
            // Every page's bars are as thick as on a full page.
            const double rowMm = (bottom - top - 20) / kLocalitiesPerPage;
            // With rowMm = (245 − 20) / 30 = 7.5 mm, one locality gives 20 + 7.5 × 3 = 42.5 mm,
            // since a chart is never shorter than three rows. Thirty localities give the full 245
            // mm.
            const double heightMm = std::min(bottom - top, 20 + rowMm * std::max<qsizetype>(3, names.size()));
            addChart(1 + page, QRectF(kMarginMm, top, width, heightMm),
                     barChart(title, names, values, placeMax, Qt::Horizontal), names);
        }
        // One page for hours and days plus the locality pages; pageCount, the header loop and find
        // all read this.
        m_pages = 1 + localityPages;

        const QString visits =
            counts.total == 1 ? QStringLiteral("1 visita") : QStringLiteral("%1 visitas").arg(counts.total);
        // Every page repeats the title and the period with its total, which reads "1 visita" for
        // one and "N visitas" otherwise.
        for (int page = 0; page < m_pages; ++page) {
            addText(page, QRectF(kMarginMm, kMarginMm, width, 9), QStringLiteral("Gráficos de Visitas"),
                    font(14, true));
            addText(page, QRectF(kMarginMm, kMarginMm + 10, width, 7),
                    periodText + QStringLiteral(" - ") + visits, font(10));
        }
    }

    int pageCount() const override { return m_pages; }
    QSizeF pageSizeMm() const override { return kPaperMm; }

    // Walks every entry and draws those on this page, in the order they were added. Each text is
    // drawn in a painter scaled to 1/720 inch, so its pixel-sized font prints at its point size.
    void paintPage(int page, QPainter& painter) const override
    {
        for (const Placed& p : m_placed) {
            if (p.page != page)
                continue;
            if (p.chart) {
                // The chart's geometry was set in addChart, so this source rectangle and the box
                // have the same proportions and nothing is distorted.
                const QRectF source(QPointF(0, 0), p.chart->size());
                p.chart->scene()->render(&painter, p.boxMm, source, Qt::IgnoreAspectRatio);
                continue;
            }
            // Save and restore keep this text's transform and font from reaching the next entry.
            painter.save();
            painter.translate(p.boxMm.topLeft());
            painter.scale(1 / kUnitsPerMm, 1 / kUnitsPerMm);
            painter.setFont(p.font);
            painter.setPen(Qt::black);
            painter.drawText(QRectF(0, 0, p.boxMm.width() * kUnitsPerMm, p.boxMm.height() * kUnitsPerMm),
                             Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, p.text);
            painter.restore();
        }
    }

    QList<TextHit> find(const QString& text) const override
    {
        QList<TextHit> hits;
        // An empty search finds nothing. Otherwise hits come page by page and mark the whole box
        // of the chart or text.
        if (text.isEmpty())
            return hits;
        for (int page = 0; page < m_pages; ++page)
            for (const Placed& p : m_placed)
                if (p.page == page && p.text.contains(text, Qt::CaseInsensitive))
                    hits.append(TextHit{page, p.boxMm});
        return hits;
    }

private:
    // The chart is laid out at its box's size in text units, once, here.
    void addChart(int page, const QRectF& boxMm, QChart* chart, const QStringList& labels)
    {
        auto scene = std::make_unique<QGraphicsScene>();
        scene->addItem(chart);
        // The geometry is in text units, so fonts sized in tenths of a point fit as they will on
        // paper; activating the layout now places the axes and labels before any painting.
        chart->setGeometry(QRectF(0, 0, boxMm.width() * kUnitsPerMm, boxMm.height() * kUnitsPerMm));
        chart->layout()->activate();
        m_placed.push_back(
            Placed{page, boxMm, chart, (QStringList{chart->title()} + labels).join(QLatin1Char('\n')), {}});
        m_scenes.push_back(std::move(scene));
    }

    void addText(int page, const QRectF& boxMm, const QString& text, const QFont& f)
    {
        m_placed.push_back(Placed{page, boxMm, nullptr, text, f});
    }

    static QChart* dayChart(const std::vector<std::pair<QDate, qint64>>& days)
    {
        const QString title = QStringLiteral("Visitas por Dia");
        qint64 largest = 0;
        for (const auto& d : days)
            largest = std::max(largest, d.second);
        // Up to kDayBarsAtMost days are bars labelled dd/MM, turned upright past 12 days. An empty
        // list also takes this path, so front and back below are read only with at least 32 days.
        if (days.size() <= size_t(kDayBarsAtMost)) {
            QStringList names;
            QList<qreal> values;
            for (const auto& d : days) {
                names << d.first.toString(QStringLiteral("dd/MM"));
                values << qreal(d.second);
            }
            return barChart(title, names, values, largest, Qt::Vertical, days.size() > 12);
        }
        QChart* chart = newChart(title);
        auto* series = new QLineSeries;
        for (const auto& d : days)
            series->append(qreal(QDateTime(d.first, QTime(12, 0)).toMSecsSinceEpoch()), qreal(d.second));
        // The pen is 12 text units wide, that is 12/720 inch.
        series->setPen(QPen(QColor(0x2f, 0x5d, 0x8a), 12));
        chart->addSeries(series);
        auto* x = new QDateTimeAxis;
        x->setFormat(QStringLiteral("dd/MM/yy"));
        x->setRange(QDateTime(days.front().first, QTime(12, 0)), QDateTime(days.back().first, QTime(12, 0)));
        x->setTickCount(7);
        x->setLabelsFont(font(8));
        chart->addAxis(x, Qt::AlignBottom);
        series->attachAxis(x);
        QValueAxis* y = countAxis(largest);
        chart->addAxis(y, Qt::AlignLeft);
        series->attachAxis(y);
        return chart;
    }

    // Each scene owns its chart.
    std::vector<std::unique_ptr<QGraphicsScene>> m_scenes;
    std::vector<Placed> m_placed;
    int m_pages = 1;
};

} // namespace

std::unique_ptr<PagedDocument> visitCharts(const VisitCounts& counts, const QString& periodText)
{
    // The caller owns the document. Counts and text are read only by the constructor, so neither
    // needs to outlive this call.
    return std::make_unique<VisitChartsDocument>(counts, periodText);
}

} // namespace reports
