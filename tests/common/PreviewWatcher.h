#pragma once

#include "widgets/PrintPreview.h"

#include <QApplication>
#include <QTimer>

#include <functional>

// Waits for the modal print preview the next action opens, runs the check on it while
// it is shown and closes it, so the action that opened it returns.
class PreviewWatcher
{
public:
    explicit PreviewWatcher(std::function<void(PrintPreview&)> check = {}) : m_check(std::move(check))
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* preview = qobject_cast<PrintPreview*>(w);
                if (!preview || !preview->isVisible())
                    continue;
                m_timer.stop();
                ++opened;
                if (m_check)
                    m_check(*preview);
                preview->reject();
                return;
            }
        });
        m_timer.start();
    }

    int opened = 0;

private:
    std::function<void(PrintPreview&)> m_check;
    QTimer m_timer;
};
