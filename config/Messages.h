#pragma once

#include <QString>

#include <exception>

// Every message box of the program goes through here, so tests can record and answer
// them without modal dialogs. The application installs the widget implementation.
// While a wait holds the boxes (see Hold), what is asked for is queued and shown, in
// order, as soon as nothing holds them: a box never opens inside a wait.
class Messages
{
public:
    // StandardError is the application's standard error box, for errors that escape a
    // handler; the others are the program's own message boxes.
    enum class Kind
    {
        Plain,
        Error,
        Warning,
        Information,
        Confirmation,
        StandardError
    };

    virtual ~Messages() = default;

    // Shows the box now, or queues it while boxes are held. Returns true when a
    // confirmation was answered Yes (and for every other kind). A confirmation asked
    // while boxes are held throws instead (see Messages.cpp).
    bool show(Kind kind, const QString& text, const QString& caption);

    static Messages& instance();
    // Installs a service; the caller keeps ownership. nullptr restores the silent default.
    static void install(Messages* service);

    static void error(const QString& text) { instance().show(Kind::Error, text, {}); }
    static void warning(const QString& text) { instance().show(Kind::Warning, text, {}); }
    static void information(const QString& text, const QString& caption = {})
    {
        instance().show(Kind::Information, text, caption);
    }
    static void plain(const QString& text) { instance().show(Kind::Plain, text, {}); }
    static bool confirm(const QString& text) { return instance().show(Kind::Confirmation, text, {}); }

    // While one lives (on the interface thread), boxes are queued instead of shown; when
    // the last one ends, the queue is shown from the event loop, once the code that held
    // them has returned to it. Nested holds count.
    class Hold
    {
    public:
        Hold();
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
    };
    // Boxes waiting to be shown.
    static int queued();
    // Shows the queued boxes now, in order, unless boxes are held (again).
    static void showQueued();

protected:
    // Shows one box: a modal dialog, a record in a test.
    virtual bool present(Kind kind, const QString& text, const QString& caption) = 0;
};

// The application's standard error box: the text of an error that escaped a handler.
void showStandardError(const QString& text);
void showStandardError(const std::exception& error);

// Runs an event handler; an exception that escapes it goes to the standard error box.
template <typename Handler> void guarded(Handler&& handler)
{
    try {
        handler();
    } catch (const std::exception& e) {
        showStandardError(e);
    }
}
