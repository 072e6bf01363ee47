#pragma once

#include "capture/CapturePlatform.h"

#include <gst/gst.h>

#include <memory>

namespace gstcapture {

// A camera as "source ! caps filter ! appsink", offering the formats of `offered`; frames
// reach the receiver in the device's own format, from the streaming thread. Takes the
// (floating) source element.
std::unique_ptr<CaptureSource> makePipelineSource(GstElement* source, GstCaps* offered);

} // namespace gstcapture
