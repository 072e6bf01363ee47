#pragma once

#include <QList>
#include <QMarginsF>
#include <QRectF>
#include <QSizeF>
#include <QString>

namespace reports {

// How a text box relates to its text.
enum class Sizing
{
    Fixed,           // the box as designed; a longer text is cut at its edge
    WholeCharacters, // the box as designed; a longer text keeps the characters that fit whole
    FitToText,       // the box takes the text's width
    GrowToText,      // the box widens when the text is longer, never narrows
};

// Where a text element's text comes from.
enum class TextSource
{
    Literal,      // the element's text
    Field,        // a column of the band's row
    RunningCount, // detail rows printed up to this page's last one
};

// How a field's value becomes text.
enum class FieldFormat
{
    AsStored, // text as the column holds it
    Date,     // the machine's short date
    Time,     // the machine's long time
};

struct TextStyle
{
    QString family = QStringLiteral("Arial");
    double pointSize = 10;
    bool bold = false;
    bool alignRight = false;
    Sizing sizing = Sizing::Fixed;
};

// One element of a band; its box is in millimetres from the band's top-left corner.
struct Element
{
    enum class Kind
    {
        Text,
        Picture, // a field's JPEG bytes or the header picture, stretched to the box
        Rule,    // a horizontal line along the top of the box
    };

    Kind kind = Kind::Text;
    QRectF boxMm;
    // Text
    TextSource source = TextSource::Literal;
    QString text; // the literal, or the column name of a field
    FieldFormat format = FieldFormat::AsStored;
    TextStyle style;
    // Picture: a column name, or empty for the header picture
    QString pictureField;
    // Rule
    double thicknessPt = 0.75;

    static Element literal(const QString& text, QRectF box, TextStyle style);
    static Element field(const QString& column, QRectF box, TextStyle style,
                         FieldFormat format = FieldFormat::AsStored);
    static Element runningCount(QRectF box, TextStyle style);
    static Element photo(const QString& column, QRectF box);
    static Element headerPicture(QRectF box);
    static Element rule(QRectF box, double thicknessPt);
};

struct Band
{
    double heightMm = 0;
    QList<Element> elements;
};

// A banded page layout: a page header at the top of every page, as many detail bands
// as fit below it, and a page footer at the bottom of every page. A band without height
// is absent.
struct Layout
{
    QSizeF paperMm{210, 297};
    QMarginsF marginsMm{6.35, 6.35, 6.35, 6.35};
    Band header;
    Band detail;
    Band footer;
};

// Shorthands for writing layouts.
inline TextStyle font(double pointSize, bool bold = false, Sizing sizing = Sizing::Fixed,
                      bool alignRight = false)
{
    TextStyle s;
    s.pointSize = pointSize;
    s.bold = bold;
    s.sizing = sizing;
    s.alignRight = alignRight;
    return s;
}

inline QRectF box(double left, double top, double width, double height)
{
    return QRectF(left, top, width, height);
}

} // namespace reports
