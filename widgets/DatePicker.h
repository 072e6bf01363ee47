#pragma once

#include <QDate>
#include <QWidget>

class MaskedDateEdit;
class QCalendarWidget;
class QToolButton;

// A date field with a calendar: the date is typed as in every other date field of the
// program (MaskedDateEdit), and the button beside it, or Alt+Down, opens a month
// calendar whose chosen day goes into the field.
class DatePicker : public QWidget
{
    Q_OBJECT

public:
    explicit DatePicker(QWidget* parent = nullptr);

    // The date in the field, read in the machine's short date format; throws
    // std::runtime_error ("'<text>' is not a valid date") when the text is no date.
    QDate date() const;
    void setDate(const QDate& date);

    MaskedDateEdit* edit() const { return m_edit; }
    QCalendarWidget* calendar() const { return m_calendar; }
    QToolButton* calendarButton() const { return m_button; }

    void showCalendar();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void chooseFromCalendar(const QDate& date);

    MaskedDateEdit* m_edit;
    QToolButton* m_button;
    QCalendarWidget* m_calendar;
};
