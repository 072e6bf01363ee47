#include "widgets/MaskedDateEdit.h"

#include "config/Messages.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QValidator>

namespace {

// The mask takes any Unicode number for a digit ("²" is AltGr+2 on a Brazilian
// keyboard); the date reader takes ASCII digits only. This refuses the rest on every
// road in: keys, input methods, paste.
class AsciiDigits final : public QValidator
{
public:
    using QValidator::QValidator;
    State validate(QString& text, int&) const override
    {
        for (const QChar c : text) {
            if (c.isNumber() && !(c >= QLatin1Char('0') && c <= QLatin1Char('9')))
                return Invalid;
        }
        return Acceptable;
    }
};

} // namespace

MaskedDateEdit::MaskedDateEdit(QWidget* parent) : QLineEdit(parent)
{
    // Qt's "0" is an optional digit and "9" a required one, the other way round from
    // the mask's own notation; whether the text is a real date is decided when read.
    setInputMask(QStringLiteral("00/00/9999;_"));
    setValidator(new AsciiDigits(this));
}

bool MaskedDateEdit::readable() const
{
    // A day or month is either typed in full or left blank (the reader then names the
    // text in its error); "_1" can be read by nobody.
    static const QRegularExpression shape(
        QRegularExpression::anchoredPattern(QStringLiteral("([0-9]{2}|__)/([0-9]{2}|__)/[0-9]{4}")));
    return hasAcceptableInput() && shape.match(maskedText()).hasMatch();
}

QString MaskedDateEdit::maskedText() const
{
    // text() drops the blank characters; the shown text keeps them in their places.
    return displayText();
}

void MaskedDateEdit::setMaskedText(const QString& text)
{
    setText(text);
    setModified(false);
}

void MaskedDateEdit::focusInEvent(QFocusEvent* event)
{
    // Coming back from the refusal keeps the text the guard started from.
    if (!isModified())
        m_textOnEntry = maskedText();
    QLineEdit::focusInEvent(event);
}

void MaskedDateEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // Another window taking the focus (a message box, a menu) is no exit of the field.
    const Qt::FocusReason reason = event->reason();
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason || !refusesExit())
        return;
    setFocus(Qt::OtherFocusReason);
    // The box is shown once the focus change has finished, not from inside it.
    QTimer::singleShot(0, this, [] {
        showStandardError(QStringLiteral("Invalid input value.  Use escape key to abandon changes"));
    });
}

void MaskedDateEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && isModified()) {
        setMaskedText(m_textOnEntry);
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void MaskedDateEdit::mousePressEvent(QMouseEvent* event)
{
    QLineEdit::mousePressEvent(event);
    if (event->button() != Qt::LeftButton || event->modifiers() != Qt::NoModifier)
        return;
    // The part under the click is selected, so what is typed next replaces it.
    const int at = cursorPositionAt(event->position().toPoint());
    const int start = at <= 2 ? 0 : (at <= 5 ? 3 : 6);
    setSelection(start, start == 6 ? 4 : 2);
}
