/*
 * Declares the scripted capture fakes used by the VideoSample tests. ScriptedCamera is plain state
 * shared between a test and the source the sample binds. ScriptedDevice and ScriptedPlatform
 * expose their scripted results and counters as public fields, so a test can set them or read them
 * directly.
 */
#pragma once

#include "capture/CapturePlatform.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

// A camera whose answers the test writes down beforehand and whose calls it reads back.
struct ScriptedCamera
{
    std::vector<CaptureFormat> capabilities;
    CaptureFormat current;
    CaptureResult runResult = CaptureCode::Ok;
    CaptureResult pauseResult = CaptureCode::Ok;
    CaptureResult stopResult = CaptureCode::Ok;
    CaptureResult formatResult = CaptureCode::Ok;
    bool hasControls = false;
    // The presence of a key here decides whether a control is supported at all.
    std::map<std::int32_t, ImageControlRange> ranges;
    std::map<std::int32_t, std::int32_t> values;
    std::map<std::int32_t, std::int32_t> lastSetFlags;

    // Names of the source calls in the order they were made, with setFormat carrying its index.
    std::vector<std::string> calls;
    FrameReceiver receiver;
    // True only while a ScriptedSource built on this camera exists.
    bool sourceAlive = false;

    // Plays the streaming thread: hands one frame to the graph's receiver.
    void deliver(const std::vector<std::uint8_t>& frame) const
    {
        // Frames delivered while no graph receiver is stored are dropped without a trace.
        if (receiver)
            receiver(frame.data(), std::int32_t(frame.size()));
    }
};

class ScriptedDevice : public CaptureDevice
{
public:
    ScriptedDevice(QString name, std::shared_ptr<ScriptedCamera> camera)
        : m_name(std::move(name)), m_camera(std::move(camera))
    {}
    QString friendlyName() const override { return m_name; }
    CaptureResult bind(std::unique_ptr<CaptureSource>& out) override;

    // Returned by bind. Any value other than Ok makes bind produce no source.
    CaptureResult bindResult = CaptureCode::Ok;
    // Read by tests to find which device the sample bound.
    int bindCount = 0;

private:
    QString m_name;
    std::shared_ptr<ScriptedCamera> m_camera;
};

class ScriptedPlatform : public CapturePlatform
{
public:
    std::shared_ptr<ScriptedCamera> addDevice(const QString& name);
    CaptureResult enumerateDevices(std::vector<std::shared_ptr<CaptureDevice>>& out) override;

    // Enumeration returns the devices in this order, which is the order of the addDevice calls.
    std::vector<std::shared_ptr<ScriptedDevice>> devices;
    CaptureResult enumerateResult = CaptureCode::Ok;
};

// index defaults to 0 for formats whose device position is irrelevant to a test.
CaptureFormat scriptedFormat(int width, int height, std::uint32_t fourCC, int index = 0);
