#pragma once

#include "capture/CapturePlatform.h"
#include "capture/GstPtr.h"

#include <gst/gst.h>

#include <vector>

// Reading GStreamer caps as the capture formats the program offers.
namespace gstcapture {

// One format a source offers.
struct Capability
{
    CaptureFormat format;
    GstCapsPtr caps; // the fixed caps that select it on the caps filter
};

// Every format of the caps the frame conversion knows, in the caps' order.
std::vector<Capability> capabilitiesOf(GstCaps* caps);
// The format of the first structure of fixed caps; false when it is none the program knows.
bool formatOfCaps(GstCaps* caps, CaptureFormat& out);

} // namespace gstcapture
