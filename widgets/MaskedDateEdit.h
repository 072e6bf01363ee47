#pragma once

#include <QLineEdit>

// A date typed through the mask "!99/99/0000;1;_": two optional digits, "/", two
// optional digits, "/", four required digits. The slashes are part of the text and "_"
// marks an empty position, so maskedText() of a half-typed date reads "12/__/____".
// Leaving the field after changing it with the year incomplete is refused: the focus
// stays and the standard error box says so; Esc restores the text the field had when
// the guard entered it.
class MaskedDateEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit MaskedDateEdit(QWidget* parent = nullptr);

    QString maskedText() const;
    void setMaskedText(const QString& text);
    // True while the guard's change leaves the year incomplete: the field cannot be left.
    bool refusesExit() const { return isModified() && !hasAcceptableInput(); }

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString m_textOnEntry;
};
