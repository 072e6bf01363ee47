#pragma once

#include <QDialog>

// What every secondary window does around its own handlers: FormShow when the program
// shows it (not when the window system shows it again), with its errors in the standard
// error box, and FormClose on every way of closing (its button, Esc, the title bar).
class SecondaryDialog : public QDialog
{
    Q_OBJECT

public:
    void done(int result) override;

protected:
    explicit SecondaryDialog(QWidget* owner);

    void showEvent(QShowEvent* event) override;

    virtual void FormShow() = 0;
    virtual void FormClose() = 0;

private:
    bool m_showing = false; // FormShow runs, inside exec()'s show(), before its loop starts
};
