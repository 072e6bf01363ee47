/*
 * Wraps a source element in a pipeline of source, caps filter and appsink, and hands each frame's
 * bytes to a receiver callback on the streaming thread. The formats come once from the offered
 * caps. Choosing one sets its fixed caps on the filter, either at once or when build runs later. A
 * probe on the appsink's pad records each negotiated format under a mutex, which currentFormat
 * reads or waits for. It also decides whether padded rows must be repacked before delivery. Image
 * controls go through V4L2 ioctls while a v4l2src holds its device open, and otherwise through a
 * colour-balance element.
 */
#include "capture/GstPipelineSource.h"

#include "capture/FourCC.h"
#include "capture/GstCaps.h"
#include "capture/GstPtr.h"
#include "capture/PackedPlanes.h"
#include "capture/V4l2Controls.h"

#include <gst/app/gstappsink.h>
#include <gst/video/colorbalance.h>
#include <gst/video/video.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>

namespace gstcapture {

namespace {

// A buffer mapped for reading for the life of the object.
class MappedBuffer
{
public:
    // ok() is false when the buffer is null or mapping fails, and data and size mean nothing then.
    explicit MappedBuffer(GstBuffer* buffer) : m_buffer(buffer)
    {
        m_mapped = buffer && gst_buffer_map(buffer, &m_info, GST_MAP_READ);
    }
    ~MappedBuffer()
    {
        if (m_mapped)
            gst_buffer_unmap(m_buffer, &m_info);
    }
    // Copying is removed so a mapping is never unmapped twice.
    MappedBuffer(const MappedBuffer&) = delete;
    MappedBuffer& operator=(const MappedBuffer&) = delete;

    bool ok() const { return m_mapped; }
    const std::uint8_t* data() const { return m_info.data; }
    gsize size() const { return m_info.size; }

private:
    GstBuffer* m_buffer;
    GstMapInfo m_info{};
    bool m_mapped = false;
};

// Colour-balance labels differ by source ("BRIGHTNESS" for videobalance, the driver's
// "Brightness" for V4L2); matched by a lower-case part of the label.
const char* const controlLabels[] = {"brightness", "contrast", "hue",           "saturation", "sharpness",
                                     "gamma",      nullptr,    "white balance", "backlight",  "gain"};

// Source element ! caps filter ! appsink; frames reach the receiver in the device's own
// format. The appsink's callback runs on the streaming thread.
class GstPipelineSource : public CaptureSource
{
public:
    // ref_sink takes ownership of a floating element, such as one fresh from a device or a parsed
    // bin. Capabilities are computed once here and never change.
    GstPipelineSource(GstElement* source, GstCaps* offered)
        : m_source(GST_ELEMENT(gst_object_ref_sink(source))), m_capabilities(capabilitiesOf(offered))
    {
        GstElementFactory* factory = gst_element_get_factory(source);
        // Only the element itself is checked, so a v4l2src inside a bin is not detected and its
        // controls go through colour balance.
        m_isV4l2 = factory && QByteArray(GST_OBJECT_NAME(factory)) == "v4l2src";
        // A bin's colour balance is its first child implementing the interface. The reference that
        // lookup returns is held by the GstPtr.
        if (GST_IS_COLOR_BALANCE(source))
            m_balanceElement.reset(GST_ELEMENT(gst_object_ref(source)));
        else if (GST_IS_BIN(source))
            m_balanceElement.reset(gst_bin_get_by_interface(GST_BIN(source), GST_TYPE_COLOR_BALANCE));
    }

    // Going to NULL first stops the streaming thread, which calls back with this object as user
    // data, before any member is destroyed.
    ~GstPipelineSource() override
    {
        if (m_pipeline)
            gst_element_set_state(m_pipeline.get(), GST_STATE_NULL);
    }

    CaptureResult formats(std::vector<CaptureFormat>& out) override
    {
        out.clear();
        for (const Capability& c : m_capabilities)
            out.push_back(c.format);
        return CaptureCode::Ok;
    }

    CaptureResult setFormat(std::int32_t index) override
    {
        // Rejects indices outside the capability list. An empty list rejects every index.
        if (index < 0 || index >= std::int32_t(m_capabilities.size()))
            return CaptureCode::Fail;
        // The selection is kept so a later build can apply it. Clearing the negotiated flag makes
        // currentFormat report this choice until the probe sees the new caps.
        m_selected = index;
        if (m_filter)
            g_object_set(m_filter, "caps", m_capabilities[size_t(index)].caps.get(), nullptr);
        std::lock_guard lock(m_formatMutex);
        m_negotiatedValid = false;
        return CaptureCode::Ok;
    }

    // Prefers the negotiated format, then the selected capability, and only then runs the pipeline
    // to learn the device's default.
    CaptureResult currentFormat(CaptureFormat& out) override
    {
        {
            std::lock_guard lock(m_formatMutex);
            if (m_negotiatedValid) {
                out = m_negotiated;
                return CaptureCode::Ok;
            }
        }
        if (m_selected >= 0) {
            out = m_capabilities[size_t(m_selected)].format;
            return CaptureCode::Ok;
        }
        if (!m_pipeline)
            return CaptureCode::Fail;
        // Nothing chosen and nothing run yet: let the device negotiate its own default. A
        // live source sends nothing while paused, and an encoder behind it announces its
        // caps only with its first frame, so this has to play.
        if (gst_element_set_state(m_pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
            return CaptureCode::Fail;
        std::unique_lock lock(m_formatMutex);
        // Waits at most five seconds for the probe. The predicate guards against spurious wakeups.
        // The pipeline is left playing whether or not a format arrives.
        if (!m_formatChanged.wait_for(lock, std::chrono::seconds(5), [this] { return m_negotiatedValid; }))
            return CaptureCode::Fail;
        out = m_negotiated;
        return CaptureCode::Ok;
    }

    CaptureResult build(FrameReceiver receiver) override
    {
        // A second build keeps the first pipeline and ignores the new receiver.
        if (m_pipeline)
            return CaptureCode::Ok;
        m_receiver = std::move(receiver);
        GstPtr<GstElement> pipeline(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new("capture"))));
        GstElement* filter = gst_element_factory_make("capsfilter", "filter");
        GstElement* sink = gst_element_factory_make("appsink", "grabber");
        // Elements not yet in a bin are floating, so sinking and then unreffing them frees them.
        if (!pipeline || !filter || !sink) {
            if (filter)
                gst_object_unref(gst_object_ref_sink(filter));
            if (sink)
                gst_object_unref(gst_object_ref_sink(sink));
            return CaptureCode::Fail;
        }
        // The bin sinks the floating filter and sink, and adds its own reference to the source
        // alongside m_source's.
        gst_bin_add_many(GST_BIN(pipeline.get()), m_source.get(), filter, sink, nullptr);
        if (!gst_element_link_many(m_source.get(), filter, sink, nullptr))
            return CaptureCode::Fail;
        // Applies a format chosen by setFormat before the pipeline existed.
        if (m_selected >= 0)
            g_object_set(filter, "caps", m_capabilities[size_t(m_selected)].caps.get(), nullptr);
        // The appsink stands for grabber and null renderer: no clock sync, nothing kept.
        g_object_set(sink, "sync", FALSE, "max-buffers", 1u, "drop", TRUE, "enable-last-sample", FALSE,
                     "emit-signals", FALSE, nullptr);
        // The callbacks receive this object as user data, so it must outlive the pipeline's
        // streaming, which the destructor ensures.
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = &GstPipelineSource::onNewSample;
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
        // A CAPS event passes this pad before the first buffer, so the repacking layout is set
        // before the first sample arrives.
        GstPtr<GstPad> pad(gst_element_get_static_pad(sink, "sink"));
        gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &GstPipelineSource::onEvent, this,
                          nullptr);
        // The filter is kept so setFormat can change its caps after build.
        m_filter = filter;
        m_pipeline = std::move(pipeline);
        return CaptureCode::Ok;
    }

    // Before build these return False instead of failing.
    CaptureResult run() override { return setState(GST_STATE_PLAYING); }
    CaptureResult pause() override { return setState(GST_STATE_PAUSED); }
    // READY keeps the device open; reaching it deactivates the pads, which waits for the
    // streaming thread to leave the appsink callback.
    CaptureResult stop() override { return setState(GST_STATE_READY); }

    bool hasImageControls() const override { return m_isV4l2 || m_balanceElement != nullptr; }

    CaptureResult imageControlRange(std::int32_t control, ImageControlRange& out) override
    {
        // The V4L2 path needs an open descriptor and a control up to ImageControl_Gain. Otherwise
        // the call falls through to colour balance.
        if (const int fd = v4l2Fd(); fd >= 0 && control >= 0 && control <= ImageControl_Gain) {
            v4l2_queryctrl q;
            if (!v4l2Query(fd, v4l2Controls[control].id, q))
                return CaptureCode::PropIdUnsupported;
            v4l2_queryctrl a;
            out.min = q.minimum;
            out.max = q.maximum;
            out.step = q.step;
            out.defaultValue = q.default_value;
            // Auto is offered when the driver answers a query for the control's automatic
            // counterpart.
            out.flags =
                ImageControlManual | (v4l2Query(fd, v4l2Controls[control].autoId, a) ? ImageControlAuto : 0);
            return CaptureCode::Ok;
        }
        GstColorBalanceChannel* channel = channelFor(control);
        if (!channel)
            return CaptureCode::PropIdUnsupported;
        out.min = channel->min_value;
        out.max = channel->max_value;
        out.step = 1;
        // Colour balance reports no default, so the value read at the first query or first set is
        // cached and reported from then on.
        auto found = m_defaults.find(control);
        if (found == m_defaults.end())
            found = m_defaults.emplace(control, gst_color_balance_get_value(balance(), channel)).first;
        out.defaultValue = found->second;
        out.flags = ImageControlManual;
        return CaptureCode::Ok;
    }

    CaptureResult imageControl(std::int32_t control, std::int32_t& value, std::int32_t& flags) override
    {
        // Auto is reported only when an automatic control exists, can be read, and is nonzero.
        if (const int fd = v4l2Fd(); fd >= 0 && control >= 0 && control <= ImageControl_Gain) {
            if (!v4l2Get(fd, v4l2Controls[control].id, value))
                return CaptureCode::PropIdUnsupported;
            std::int32_t automatic = 0;
            const __u32 autoId = v4l2Controls[control].autoId;
            flags =
                autoId && v4l2Get(fd, autoId, automatic) && automatic ? ImageControlAuto : ImageControlManual;
            return CaptureCode::Ok;
        }
        GstColorBalanceChannel* channel = channelFor(control);
        if (!channel)
            return CaptureCode::PropIdUnsupported;
        value = gst_color_balance_get_value(balance(), channel);
        flags = ImageControlManual;
        return CaptureCode::Ok;
    }

    CaptureResult setImageControl(std::int32_t control, std::int32_t value, std::int32_t flags) override
    {
        if (const int fd = v4l2Fd(); fd >= 0 && control >= 0 && control <= ImageControl_Gain) {
            const V4l2Control& c = v4l2Controls[control];
            v4l2_queryctrl q;
            if (!v4l2Query(fd, c.id, q))
                return CaptureCode::PropIdUnsupported;
            // Only flags exactly equal to ImageControlAuto mean automatic; any other value is
            // manual. The result of switching the automatic control is not checked.
            const bool automatic = flags == ImageControlAuto;
            if (c.autoId)
                v4l2Set(fd, c.autoId, automatic ? 1 : 0);
            // While automatic the driver owns the value and may refuse it.
            if (!automatic && !v4l2Set(fd, c.id, value))
                return CaptureCode::Fail;
            return CaptureCode::Ok;
        }
        GstColorBalanceChannel* channel = channelFor(control);
        if (!channel)
            return CaptureCode::PropIdUnsupported;
        // Records the value from before the first change, so imageControlRange reports what the
        // device started with.
        if (m_defaults.find(control) == m_defaults.end())
            m_defaults.emplace(control, gst_color_balance_get_value(balance(), channel));
        gst_color_balance_set_value(balance(), channel, value);
        return CaptureCode::Ok;
    }

private:
    // The V4L2 device's descriptor while v4l2src holds it open (READY and above), else -1.
    int v4l2Fd() const
    {
        if (!m_isV4l2)
            return -1;
        gint fd = -1;
        g_object_get(m_source.get(), "device-fd", &fd, nullptr);
        return fd;
    }

    GstColorBalance* balance() const { return GST_COLOR_BALANCE(m_balanceElement.get()); }

    GstColorBalanceChannel* channelFor(std::int32_t control) const
    {
        // A null label has no colour-balance channel to match.
        if (!m_balanceElement || control < 0 || control > ImageControl_Gain || !controlLabels[control])
            return nullptr;
        for (const GList* l = gst_color_balance_list_channels(balance()); l; l = l->next) {
            auto* channel = static_cast<GstColorBalanceChannel*>(l->data);
            // Matches a lower-cased substring, so "BRIGHTNESS" and "Brightness" both match
            // "brightness". The first matching channel wins.
            if (QByteArray(channel->label).toLower().contains(controlLabels[control]))
                return channel;
        }
        return nullptr;
    }

    CaptureResult setState(GstState state)
    {
        if (!m_pipeline)
            return CaptureCode::False;
        const GstStateChangeReturn r = gst_element_set_state(m_pipeline.get(), state);
        // Nobody watches this bus; drop what state changes and errors left on it.
        GstPtr<GstBus> bus(gst_element_get_bus(m_pipeline.get()));
        while (GstMessage* m = gst_bus_pop(bus.get()))
            gst_message_unref(m);
        // Asynchronous and no-preroll results also count as success.
        return r == GST_STATE_CHANGE_FAILURE ? CaptureCode::Fail : CaptureCode::Ok;
    }

    // Streaming thread.
    static GstFlowReturn onNewSample(GstAppSink* sink, gpointer user)
    {
        auto* self = static_cast<GstPipelineSource*>(user);
        GstSamplePtr sample(gst_app_sink_pull_sample(sink));
        // A null sample ends streaming with EOS.
        if (!sample)
            return GST_FLOW_EOS;
        // m_planes is non-empty only when the probe found padded rows for this format.
        if (!self->m_planes.empty()) {
            self->deliverRepacked(gst_sample_get_buffer(sample.get()));
            return GST_FLOW_OK;
        }
        MappedBuffer map(gst_sample_get_buffer(sample.get()));
        // The size has to fit the receiver's 32-bit length.
        if (map.ok() && map.size() > 0 && map.size() <= gsize(std::numeric_limits<std::int32_t>::max())) {
            try {
                self->m_receiver(map.data(), std::int32_t(map.size()));
            } catch (...) {
                // Exceptions stop here, on the streaming thread's edge.
            }
        }
        return GST_FLOW_OK;
    }

    // Streaming thread: the frame's planes copied row by row into their packed layout.
    void deliverRepacked(GstBuffer* buffer)
    {
        GstVideoFrame frame;
        // The frame is mapped with the layout from the latest CAPS event.
        if (!buffer || !gst_video_frame_map(&frame, &m_videoInfo, buffer, GST_MAP_READ))
            return;
        size_t size = 0;
        for (const PlaneRows& plane : m_planes)
            size += plane.rowBytes * plane.rows;
        try {
            // m_packed is reused across frames and grows only when a frame needs more room. resize
            // can throw, which the catch below absorbs.
            m_packed.resize(size);
            std::uint8_t* out = m_packed.data();
            for (size_t p = 0; p < m_planes.size(); ++p) {
                const auto* in = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, p));
                const size_t stride = size_t(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, p));
                // Each row copies just rowBytes and then moves by the stride. With a stride of
                // 1984 and rowBytes of 1920, the 64 padding bytes per row are dropped.
                for (size_t row = 0; row < m_planes[p].rows; ++row, out += m_planes[p].rowBytes)
                    std::memcpy(out, in + row * stride, m_planes[p].rowBytes);
            }
        } catch (...) {
            // A frame that cannot be copied is lost; nothing unwinds into GStreamer.
            gst_video_frame_unmap(&frame);
            return;
        }
        gst_video_frame_unmap(&frame);
        // The frame is unmapped before the callback, but m_packed holds the copy until the next
        // frame.
        if (size > 0 && size <= size_t(std::numeric_limits<std::int32_t>::max())) {
            try {
                m_receiver(m_packed.data(), std::int32_t(size));
            } catch (...) {
            }
        }
    }

    // Streaming thread: remember the format the frames will come in.
    static GstPadProbeReturn onEvent(GstPad*, GstPadProbeInfo* info, gpointer user)
    {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (event && GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
            auto* self = static_cast<GstPipelineSource*>(user);
            GstCaps* caps = nullptr;
            gst_event_parse_caps(event, &caps);
            // Clearing first means caps with no video layout, such as JPEG, leave frames delivered
            // exactly as mapped.
            self->m_planes.clear();
            if (gst_video_info_from_caps(&self->m_videoInfo, caps)) {
                std::vector<PlaneRows> planes = packedPlanes(GST_VIDEO_INFO_FORMAT(&self->m_videoInfo),
                                                             GST_VIDEO_INFO_WIDTH(&self->m_videoInfo),
                                                             GST_VIDEO_INFO_HEIGHT(&self->m_videoInfo));
                if (needsRepacking(self->m_videoInfo, planes))
                    self->m_planes = std::move(planes);
            }
            CaptureFormat format;
            // The index comes from a capability with the same size and code, ignoring byte order.
            // When several match the last one wins, and when none match the default index stays.
            if (formatOfCaps(caps, format)) {
                for (const Capability& c : self->m_capabilities)
                    if (c.format.width == format.width && c.format.height == format.height &&
                        c.format.fourCC == format.fourCC)
                        format.index = c.format.index;
                {
                    std::lock_guard lock(self->m_formatMutex);
                    self->m_negotiated = format;
                    self->m_negotiatedValid = true;
                }
                // Notified after the lock is released, so the waiter can take it at once.
                self->m_formatChanged.notify_all();
            }
        }
        return GST_PAD_PROBE_OK;
    }

    GstPtr<GstElement> m_source;
    bool m_isV4l2 = false;
    GstPtr<GstElement> m_balanceElement;
    std::vector<Capability> m_capabilities;
    // -1 means no format has been chosen.
    std::int32_t m_selected = -1;
    // Colour-balance defaults, keyed by control, cached the first time each control is read or
    // set.
    std::map<std::int32_t, std::int32_t> m_defaults;
    GstPtr<GstElement> m_pipeline;
    GstElement* m_filter = nullptr; // owned by m_pipeline
    // Set in build() before the pipeline first leaves NULL; read only by the streaming thread.
    FrameReceiver m_receiver;
    // The streaming thread's own: the negotiated layout, and when GStreamer pads its rows,
    // the planes to repack and the buffer they are packed into.
    GstVideoInfo m_videoInfo{};
    std::vector<PlaneRows> m_planes;
    std::vector<std::uint8_t> m_packed;
    // Guards m_negotiated and m_negotiatedValid, written by the caps probe on the streaming
    // thread and read on the interface thread.
    std::mutex m_formatMutex;
    // Signalled each time the probe records a negotiated format.
    std::condition_variable m_formatChanged;
    CaptureFormat m_negotiated;
    bool m_negotiatedValid = false;
};

} // namespace

// The element may be floating or already owned. Null offered caps leave the source with no
// formats.
std::unique_ptr<CaptureSource> makePipelineSource(GstElement* source, GstCaps* offered)
{
    return std::make_unique<GstPipelineSource>(source, offered);
}

} // namespace gstcapture
