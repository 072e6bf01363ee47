#include "config/Messages.h"

#include <QCoreApplication>
#include <QDebug>

#include <deque>
#include <stdexcept>

namespace {
class SilentMessages final : public Messages
{
protected:
    bool present(Kind, const QString& text, const QString&) override
    {
        qWarning().noquote() << text;
        return false;
    }
};

Messages*& installed()
{
    static Messages* service = nullptr;
    return service;
}

struct Queued
{
    Messages::Kind kind;
    QString text;
    QString caption;
};

// The interface thread only, like the boxes themselves.
int g_holds = 0;
std::deque<Queued>& queue()
{
    static std::deque<Queued> boxes;
    return boxes;
}
bool g_showPosted = false; // a showQueued() is posted to the event loop
} // namespace

Messages& Messages::instance()
{
    static SilentMessages silent;
    return installed() ? *installed() : silent;
}

void Messages::install(Messages* service)
{
    installed() = service;
}

bool Messages::show(Kind kind, const QString& text, const QString& caption)
{
    if (g_holds > 0) {
        // A question needs its answer now, and the wait that holds the boxes cannot end
        // while a box's own loop runs above it: refused, not answered for the guard.
        if (kind == Kind::Confirmation)
            throw std::runtime_error(
                QStringLiteral("Aguarde: uma operação no banco de dados ainda está em andamento; a pergunta "
                               "\"%1\" não pôde ser feita. Tente novamente.")
                    .arg(text)
                    .toStdString());
        queue().push_back({kind, text, caption});
        return true;
    }
    // Boxes asked for earlier come first. (A wait started from one of them has ended
    // by the time it closes: holds live on the stack.)
    showQueued();
    return present(kind, text, caption);
}

Messages::Hold::Hold()
{
    ++g_holds;
}

Messages::Hold::~Hold()
{
    if (--g_holds > 0 || queue().empty() || g_showPosted)
        return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        showQueued();
        return;
    }
    // Shown once the handler that waited has finished, not from inside its wait's end.
    g_showPosted = true;
    QMetaObject::invokeMethod(
        app,
        [] {
            g_showPosted = false;
            showQueued();
        },
        Qt::QueuedConnection);
}

int Messages::queued()
{
    return int(queue().size());
}

void Messages::showQueued()
{
    // A box's own loop may start a wait (holding the boxes again) or ask for more boxes.
    while (g_holds == 0 && !queue().empty()) {
        const Queued box = queue().front();
        queue().pop_front();
        instance().present(box.kind, box.text, box.caption);
    }
}

void showStandardError(const QString& text)
{
    Messages::instance().show(Messages::Kind::StandardError, text, QStringLiteral("Vexorin"));
}

void showStandardError(const std::exception& error)
{
    showStandardError(QString::fromUtf8(error.what()));
}
