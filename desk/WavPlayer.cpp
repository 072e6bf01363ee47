/*
 * Plays a WAV file through a GStreamer pipeline of file source, WAV parser, converter, resampler
 * and the given sink, and blocks until the stream ends, fails or the timeout passes. It returns
 * true only when end of stream arrives within the timeout. Every setup failure returns false.
 */
#include "desk/WavPlayer.h"

#include "capture/GstPtr.h"

#include <QFile>
#include <QFileInfo>

namespace {

using PipelinePtr = GstPtr<GstElement>;
using BusPtr = GstPtr<GstBus>;

// The bin owns what is added to it; null when the plugin is not installed.
GstElement* addElement(GstElement* bin, const char* factory)
{
    GstElement* element = gst_element_factory_make(factory, nullptr);
    if (element && !gst_bin_add(GST_BIN(bin), element))
        return nullptr;
    return element;
}

} // namespace

bool playWavAndWait(const QString& path, std::chrono::milliseconds timeout, const char* sinkFactory)
{
    // A missing path or a folder fails here, before GStreamer is initialised.
    if (!QFileInfo(path).isFile())
        return false;
    if (!gst_init_check(nullptr, nullptr, nullptr))
        return false;

    PipelinePtr pipeline(gst_pipeline_new("vexorin-sound"));
    if (!pipeline)
        return false;
    GstElement* source = addElement(pipeline.get(), "filesrc");
    GstElement* parser = addElement(pipeline.get(), "wavparse");
    GstElement* convert = addElement(pipeline.get(), "audioconvert");
    GstElement* resample = addElement(pipeline.get(), "audioresample");
    GstElement* sink = addElement(pipeline.get(), sinkFactory);
    // Any missing plugin, or an element the bin refused, stops playback here with false.
    if (!source || !parser || !convert || !resample || !sink)
        return false;
    if (!gst_element_link_many(source, parser, convert, resample, sink, nullptr))
        return false;
    g_object_set(source, "location", QFile::encodeName(path).constData(), nullptr);

    bool finished = false;
    if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE) {
        BusPtr bus(gst_element_get_bus(pipeline.get()));
        // GStreamer waits in nanoseconds, so a 3000 ms timeout becomes 3000 × GST_MSECOND, which
        // is three seconds.
        const GstClockTime wait = GstClockTime(timeout.count()) * GST_MSECOND;
        GstMessagePtr message(
            gst_bus_timed_pop_filtered(bus.get(), wait, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
        // An error message, or no message before the wait ends, leaves finished false.
        finished = message && GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_EOS;
    }
    // Back to NULL before the last reference goes, as GStreamer requires.
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return finished;
}
