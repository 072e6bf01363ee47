/*
 * Offers GStreamer video sources as capture devices and binds each one into a pipeline source. One
 * kind comes from a device monitor filtered to video sources. The other is built from a pipeline
 * description whose output is held to a given caps string. Both constructors initialise GStreamer
 * once for the process before any other call. defaultCapturePlatform hands out one function-local
 * platform.
 */
#include "capture/GstCapturePlatform.h"

#include "capture/GstPipelineSource.h"
#include "capture/GstPtr.h"

#include <gst/gst.h>

#include <mutex>

namespace {

void ensureGstreamer()
{
    // call_once keeps gst_init to a single run even when several threads construct devices at
    // once.
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

class GstMonitorDevice : public CaptureDevice
{
public:
    // Takes over the device reference that the monitor's list held. enumerateDevices frees only
    // the list cells, not the devices.
    explicit GstMonitorDevice(GstDevice* device) : m_device(device) {}

    QString friendlyName() const override
    {
        // The display name is a newly allocated string, so it is freed after being copied into the
        // QString.
        gchar* name = gst_device_get_display_name(m_device.get());
        const QString text = QString::fromUtf8(name);
        g_free(name);
        return text;
    }

    CaptureResult bind(std::unique_ptr<CaptureSource>& out) override
    {
        // A new element is created on every bind. The device's caps, which may be null, become the
        // offered formats.
        GstElement* element = gst_device_create_element(m_device.get(), nullptr);
        if (!element)
            return CaptureCode::Fail;
        GstCapsPtr caps(gst_device_get_caps(m_device.get()));
        out = gstcapture::makePipelineSource(element, caps.get());
        return CaptureCode::Ok;
    }

private:
    GstPtr<GstDevice> m_device;
};

} // namespace

GstCapturePlatform::GstCapturePlatform()
{
    ensureGstreamer();
}

CaptureResult GstCapturePlatform::enumerateDevices(std::vector<std::shared_ptr<CaptureDevice>>& out)
{
    out.clear();
    GstPtr<GstDeviceMonitor> monitor(gst_device_monitor_new());
    if (!monitor)
        return CaptureCode::Fail;
    gst_device_monitor_add_filter(monitor.get(), "Video/Source", nullptr);
    GList* devices = gst_device_monitor_get_devices(monitor.get());
    for (GList* l = devices; l; l = l->next)
        out.push_back(std::make_shared<GstMonitorDevice>(static_cast<GstDevice*>(l->data)));
    g_list_free(devices);
    // An empty result is False rather than Fail, so a machine with no cameras can be told apart
    // from a monitor that could not be created.
    return out.empty() ? CaptureCode::False : CaptureCode::Ok;
}

GstDescribedDevice::GstDescribedDevice(QString friendlyName, QByteArray sourceDescription,
                                       QByteArray offeredCaps)
    : m_name(std::move(friendlyName)), m_description(std::move(sourceDescription)),
      m_caps(std::move(offeredCaps))
{
    ensureGstreamer();
}

CaptureResult GstDescribedDevice::bind(std::unique_ptr<CaptureSource>& out)
{
    // The bin ends in the offered caps, so an unconstrained start negotiates the first of
    // them, as a camera starts in its own default format.
    const QByteArray description = m_description + " ! capsfilter caps=\"" + m_caps + "\"";
    GError* error = nullptr;
    // TRUE ghosts the unlinked pads, so the bin exposes a source pad that build can link to its
    // caps filter.
    GstElement* bin = gst_parse_bin_from_description(description.constData(), TRUE, &error);
    if (error) {
        g_error_free(error);
        // A bin returned alongside an error is still floating. Sinking and then unreffing it
        // destroys it.
        if (bin)
            gst_object_unref(gst_object_ref_sink(bin));
        return CaptureCode::Fail;
    }
    // The same caps string is parsed again to list the formats the source offers.
    GstCapsPtr caps(gst_caps_from_string(m_caps.constData()));
    out = gstcapture::makePipelineSource(bin, caps.get());
    return CaptureCode::Ok;
}

CapturePlatform& defaultCapturePlatform()
{
    static GstCapturePlatform platform;
    return platform;
}
