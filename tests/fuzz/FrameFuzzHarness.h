#pragma once

#include "tests/capturesupport/ScriptedCapture.h"

#include "capture/TVideoImage.h"

#include <QGuiApplication>

#include <memory>

// A video image started on a scripted camera whose format each input chooses, so the
// conversion runs exactly as it does behind a real camera. Painting the "Unknown
// compression" text needs a GUI application (offscreen).
class FrameFuzzHarness
{
public:
    FrameFuzzHarness()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "fuzz";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QGuiApplication>(argc, argv);
        m_camera = m_platform.addDevice(QStringLiteral("Fuzz"));
        m_image = std::make_unique<TVideoImage>(&m_platform);
    }

    // Starts the stream in the given format; false when the start failed.
    bool start(int width, int height, std::uint32_t fourCC, bool redFirst)
    {
        CaptureFormat format = scriptedFormat(width, height, fourCC);
        format.redFirst = redFirst;
        m_camera->capabilities = {format};
        m_camera->current = format;
        return m_image->VideoStart(QString()) == 0;
    }

    TVideoImage& image() { return *m_image; }

private:
    std::unique_ptr<QGuiApplication> m_app;
    ScriptedPlatform m_platform;
    std::shared_ptr<ScriptedCamera> m_camera;
    std::unique_ptr<TVideoImage> m_image;
};
