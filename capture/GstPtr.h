#pragma once

#include <gst/gst.h>

#include <memory>

// Owning pointers for GStreamer objects, shared by the capture pipeline and the sound
// player. A null pointer is never unreferenced.
struct GstObjectUnref
{
    void operator()(gpointer object) const { gst_object_unref(object); }
};
struct GstCapsUnref
{
    void operator()(GstCaps* caps) const { gst_caps_unref(caps); }
};
struct GstSampleUnref
{
    void operator()(GstSample* sample) const { gst_sample_unref(sample); }
};
struct GstMessageUnref
{
    void operator()(GstMessage* message) const { gst_message_unref(message); }
};

template <class T> using GstPtr = std::unique_ptr<T, GstObjectUnref>;
using GstCapsPtr = std::unique_ptr<GstCaps, GstCapsUnref>;
using GstSamplePtr = std::unique_ptr<GstSample, GstSampleUnref>;
using GstMessagePtr = std::unique_ptr<GstMessage, GstMessageUnref>;
