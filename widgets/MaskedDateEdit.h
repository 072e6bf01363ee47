#pragma once

#include <QLineEdit>

// A date typed through the mask "!99/99/0000;1;_": two optional digits, "/", two
// optional digits, "/", four required digits. The slashes are part of the text and "_"
// marks an empty position, so maskedText() of a half-typed date reads "12/__/____".
// Only ASCII digits go in (no superscripts from AltGr, no fullwidth or Arabic-Indic
// digits). Leaving the field after changing it with a date that cannot be read (the
// year incomplete, a day or month half blank) is refused: the focus stays and the
// standard error box says so; Esc restores the text the field had when the guard
// entered it. A click selects the day, month or year under it; after select-all the
// whole date is typed over, with or without its slashes.
class MaskedDateEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit MaskedDateEdit(QWidget* parent = nullptr);

    QString maskedText() const;
    void setMaskedText(const QString& text);
    // True while the guard's change leaves a date that cannot be read: the field cannot
    // be left.
    bool refusesExit() const { return isModified() && !readable(); }

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    bool readable() const;

    QString m_textOnEntry;
};
