/*
 * Builds band elements through named constructors. field and runningCount start from literal, so
 * they share its box and style handling and change only where the text comes from. photo,
 * headerPicture and rule start from a default Element and set just the kind, the box and their own
 * member.
 */
#include "printing/Layout.h"

namespace reports {

Element Element::literal(const QString& text, QRectF box, TextStyle style)
{
    Element e;
    e.boxMm = box;
    e.text = text;
    e.style = std::move(style);
    return e;
}

Element Element::field(const QString& column, QRectF box, TextStyle style, FieldFormat format)
{
    // The column name goes into text, the same member literal fills with its words; source tells
    // the two apart when the text is produced.
    Element e = literal(column, box, std::move(style));
    e.source = TextSource::Field;
    e.format = format;
    return e;
}

Element Element::runningCount(QRectF box, TextStyle style)
{
    Element e = literal(QString(), box, std::move(style));
    e.source = TextSource::RunningCount;
    return e;
}

Element Element::photo(const QString& column, QRectF box)
{
    Element e;
    // A picture has no text or style; its column name alone tells it apart from headerPicture,
    // which leaves pictureField empty.
    e.kind = Kind::Picture;
    e.boxMm = box;
    e.pictureField = column;
    return e;
}

Element Element::headerPicture(QRectF box)
{
    Element e;
    e.kind = Kind::Picture;
    e.boxMm = box;
    return e;
}

Element Element::rule(QRectF box, double thicknessPt)
{
    Element e;
    e.kind = Kind::Rule;
    e.boxMm = box;
    e.thicknessPt = thicknessPt;
    return e;
}

} // namespace reports
