/*
 * Supplies the data and pixel checks that report tests share. visitRows builds a table by asking
 * visitValue for each named column of each row, so the column list alone fixes the order of values
 * in a row, and every row carries the same twoColourPhoto bytes. render draws one page of a
 * PagedDocument onto white paper at a chosen scale. pixelAt and hasInk read that image back in
 * millimetres, but always through the fixed pxPerMm, so they agree with an image only when it was
 * rendered at the default scale.
 */
#pragma once

#include "imaging/Jpeg.h"
#include "printing/PagedDocument.h"

#include <QColor>
#include <QDate>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QStringList>
#include <QTime>
#include <QVariant>

#include <cmath>
#include <vector>

// Shared by the engine and PDF tests: the visit values the fixtures print, a photograph
// whose halves tell a stretched picture from one that kept its aspect, and a page
// rendered to pixels.
namespace fixtures {

// 64 × 32: red on the left half, blue on the right.
inline QByteArray twoColourPhoto()
{
    // An RGB888 image has no alpha, and the two fills together cover all 64 × 32 pixels, so no
    // pixel is left unset before encoding.
    QImage image(64, 32, QImage::Format_RGB888);
    QPainter painter(&image);
    painter.fillRect(0, 0, 32, 32, Qt::red);
    painter.fillRect(32, 0, 32, 32, Qt::blue);
    // Painting is ended before the image is handed to the encoder, so it reads the finished
    // pixels.
    painter.end();
    return Jpeg::encode(image, 95);
}

// The value a visit fixture holds in a column; sameVisitor gives every row one visitor
// (a history sheet), newest visit first.
inline QVariant visitValue(const QString& column, int i, bool sameVisitor, const QByteArray& photo)
{
    // Worked example for row i = 4 when visitors differ: CPF "10004", NOME "VISITANTE 05"
    // (two-digit minimum with zero padding, so i = 99 gives "VISITANTE 100"), visit date
    // 10/03/2026 because 4 / 3 = 1 day, and entry time 08:09:09.
    if (column == QLatin1String("CPF"))
        return sameVisitor ? QStringLiteral("31415926535") : QStringLiteral("1000%1").arg(i);
    if (column == QLatin1String("NOME"))
        return sameVisitor ? QStringLiteral("MARIA DA CONCEIÇÃO")
                           : QStringLiteral("VISITANTE %1").arg(i + 1, 2, 10, QLatin1Char('0'));
    if (column == QLatin1String("EMPRESA"))
        return QStringLiteral("CONSTRUTORA ALFA LTDA");
    if (column == QLatin1String("VISITADO"))
        return QStringLiteral("CARLOS");
    if (column == QLatin1String("DATA_VISITA"))
        return QDate(2026, 3, 9).addDays(sameVisitor ? -i : i / 3);
    if (column == QLatin1String("HORA_VISITA"))
        return QTime(8, 5, 9).addSecs(i * 60);
    if (column == QLatin1String("DATA_SAIDA"))
        return i % 2 ? QString() : QStringLiteral("09/03/2026");
    if (column == QLatin1String("HORA_SAIDA"))
        return i % 2 ? QString() : QStringLiteral("17:45:00");
    if (column == QLatin1String("PORTARIA"))
        return QStringLiteral("PORTARIA NORTE");
    if (column == QLatin1String("LIBERADO_POR"))
        return QStringLiteral("RECEPÇÃO");
    if (column == QLatin1String("ID_LOCAL_VISITADO"))
        return 1;
    if (column == QLatin1String("TIPO"))
        return 0;
    if (column == QLatin1String("FOTO"))
        return photo;
    if (column == QLatin1String("OBS"))
        return QStringLiteral("ENTREGA DE MATERIAL");
    if (column == QLatin1String("LOCALIDADE"))
        return QStringLiteral("ADMINISTRAÇÃO");
    if (column == QLatin1String("CRACHA"))
        return 100 + i;
    // Any column not matched above gets a null QVariant.
    return QVariant(); // VECTO_INTEGRACAO
}

inline const QStringList& periodColumns()
{
    // A function-local static is built once, on the first call, so the returned reference stays
    // valid. Splitting on single spaces gives sixteen names here.
    static const QStringList c =
        QStringLiteral("CPF VISITADO DATA_VISITA HORA_VISITA DATA_SAIDA HORA_SAIDA PORTARIA "
                       "LIBERADO_POR ID_LOCAL_VISITADO TIPO VECTO_INTEGRACAO NOME FOTO "
                       "EMPRESA OBS LOCALIDADE")
            .split(QLatin1Char(' '));
    return c;
}

inline const QStringList& sheetColumns()
{
    static const QStringList c =
        QStringLiteral("CPF NOME FOTO EMPRESA OBS TIPO VECTO_INTEGRACAO ID_LOCAL_VISITADO "
                       "LOCALIDADE VISITADO DATA_VISITA HORA_VISITA DATA_SAIDA HORA_SAIDA "
                       "LIBERADO_POR PORTARIA")
            .split(QLatin1Char(' '));
    return c;
}

inline const QStringList& openBadgeColumns()
{
    static const QStringList c =
        QStringLiteral("CRACHA CPF NOME EMPRESA FOTO LOCALIDADE VISITADO DATA_VISITA HORA_VISITA PORTARIA")
            .split(QLatin1Char(' '));
    return c;
}

// Returns count rows, each holding one value per column in the order of columns. A count of zero
// gives an empty table.
inline std::vector<std::vector<QVariant>> visitRows(const QStringList& columns, int count, bool sameVisitor,
                                                    const QByteArray& photo)
{
    std::vector<std::vector<QVariant>> rows;
    for (int i = 0; i < count; ++i) {
        std::vector<QVariant> row;
        for (const QString& c : columns)
            row.push_back(visitValue(c, i, sameVisitor, photo));
        rows.push_back(std::move(row));
    }
    return rows;
}

// At 4 px per mm, a 210 mm wide page renders 840 pixels wide.
constexpr double pxPerMm = 4;

// A page on white paper, 4 pixels to the millimetre unless told.
inline QImage render(const reports::PagedDocument& document, int page, double pxPerMm = fixtures::pxPerMm)
{
    // The image size is the paper size in millimetres times the scale, rounded to the nearest
    // pixel. For example, 297 mm at 4 px/mm gives 1188 rows.
    const QSizeF paper = document.pageSizeMm();
    QImage image(int(std::lround(paper.width() * pxPerMm)), int(std::lround(paper.height() * pxPerMm)),
                 QImage::Format_RGB32);
    // Dots per metre are px per mm times 1000, so the default scale records 4000, which lets
    // readers of the image see the same resolution the page was drawn at.
    image.setDotsPerMeterX(int(pxPerMm * 1000));
    image.setDotsPerMeterY(int(pxPerMm * 1000));
    image.fill(Qt::white);
    QPainter painter(&image);
    // Scaling the painter lets paintPage draw in millimetres.
    painter.scale(pxPerMm, pxPerMm);
    document.paintPage(page, painter);
    return image;
}

inline QColor pixelAt(const QImage& image, double xMm, double yMm)
{
    // Coordinates are truncated toward zero. For example, 10.3 mm gives 41.2 and reads pixel 41.
    return image.pixelColor(int(xMm * pxPerMm), int(yMm * pxPerMm));
}

// JPEG keeps colours within a few levels.
inline bool isRed(const QColor& c)
{
    return c.red() > 220 && c.green() < 40 && c.blue() < 40;
}
inline bool isBlue(const QColor& c)
{
    return c.blue() > 220 && c.red() < 40 && c.green() < 40;
}

// Whether any pixel of the area (in millimetres) is darker than paper.
inline bool hasInk(const QImage& image, const QRectF& mm)
{
    // The start is rounded up and the end truncated, so only pixels starting inside the area are
    // scanned. For example, top 6.35 mm gives 25.4 → row 26. It returns on the first pixel with
    // gray below 230, and an empty area gives false.
    for (int y = int(std::ceil(mm.top() * pxPerMm)); y < int(mm.bottom() * pxPerMm); ++y)
        for (int x = int(std::ceil(mm.left() * pxPerMm)); x < int(mm.right() * pxPerMm); ++x)
            if (qGray(image.pixel(x, y)) < 230)
                return true;
    return false;
}

} // namespace fixtures
