/*
 * Combines a MaskedDateEdit, a drop-down button and a popup QCalendarWidget into one date field.
 * Text and dates are converted both ways through RegionalFormats::current(). The calendar opens
 * from the button, or from Alt+Down or F4 caught by an event filter on the edit. A chosen day
 * hides the calendar, is written into the edit and gives the focus back to it.
 */
#include "widgets/DatePicker.h"

#include "config/RegionalFormats.h"
#include "widgets/MaskedDateEdit.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QToolButton>

DatePicker::DatePicker(QWidget* parent)
    : QWidget(parent), m_edit(new MaskedDateEdit(this)), m_button(new QToolButton(this)),
      m_calendar(new QCalendarWidget(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_edit, 1);
    layout->addWidget(m_button);

    m_edit->setObjectName(QStringLiteral("edit"));
    // The edit is the focus proxy, so tabbing to the picker lands in the edit.
    setFocusProxy(m_edit);
    setFocusPolicy(Qt::StrongFocus);

    // The button is for the mouse; the keyboard opens the calendar with Alt+Down.
    m_button->setObjectName(QStringLiteral("calendarButton"));
    m_button->setArrowType(Qt::DownArrow);
    // With no focus policy, Tab passes the button by.
    m_button->setFocusPolicy(Qt::NoFocus);
    m_button->setAccessibleName(QStringLiteral("Abrir calendário"));
    connect(m_button, &QToolButton::clicked, this, &DatePicker::showCalendar);

    m_calendar->setObjectName(QStringLiteral("calendar"));
    // The Popup flag makes the calendar a separate top-level window that closes on a click outside
    // it.
    m_calendar->setWindowFlags(Qt::Popup);
    m_calendar->setGridVisible(true);
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_calendar->setAccessibleName(QStringLiteral("Calendário"));
    m_calendar->hide();
    connect(m_calendar, &QCalendarWidget::clicked, this, &DatePicker::chooseFromCalendar);
    // Both a click and activation by Enter or double-click choose the day.
    connect(m_calendar, &QCalendarWidget::activated, this, &DatePicker::chooseFromCalendar);

    m_edit->installEventFilter(this);
}

QDate DatePicker::date() const
{
    return RegionalFormats::current().textToDate(m_edit->maskedText());
}

void DatePicker::setDate(const QDate& date)
{
    m_edit->setMaskedText(RegionalFormats::current().dateToText(date));
}

void DatePicker::showCalendar()
{
    // Opens on the typed day when there is one, else on today.
    const QDate typed = QDate::fromString(m_edit->maskedText(), RegionalFormats::current().shortDateFormat());
    // Incomplete text such as "12/__/____" gives an invalid date, so the calendar falls back to
    // today.
    m_calendar->setSelectedDate(typed.isValid() ? typed : QDate::currentDate());
    m_calendar->adjustSize();
    // Placed just below the picker's lower-left corner, in screen coordinates.
    m_calendar->move(mapToGlobal(QPoint(0, height())));
    m_calendar->show();
    m_calendar->setFocus(Qt::PopupFocusReason);
}

void DatePicker::chooseFromCalendar(const QDate& date)
{
    m_calendar->hide();
    setDate(date);
    m_edit->setFocus(Qt::PopupFocusReason);
}

bool DatePicker::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_edit && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Alt must be the only modifier held; F4 opens the calendar with any modifiers. Returning
        // true keeps the key from reaching the edit.
        if ((key->key() == Qt::Key_Down && key->modifiers() == Qt::AltModifier) || key->key() == Qt::Key_F4) {
            showCalendar();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
