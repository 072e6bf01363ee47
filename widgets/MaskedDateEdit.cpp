#include "widgets/MaskedDateEdit.h"

#include "config/Messages.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>

MaskedDateEdit::MaskedDateEdit(QWidget* parent) : QLineEdit(parent)
{
    // Qt's "0" is an optional digit and "9" a required one, the other way round from
    // the mask's own notation; whether the text is a real date is decided when read.
    setInputMask(QStringLiteral("00/00/9999;_"));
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
