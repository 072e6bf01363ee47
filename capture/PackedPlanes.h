#pragma once

#include <gst/video/video.h>

#include <cstddef>
#include <vector>

namespace gstcapture {

// Rows of each plane as the frame receiver expects them: packed without padding, 4:2:0
// chroma planes of ceil(W/2) x ceil(H/2) and 4:2:2 rows of ceil(W/2) pixel pairs.
// GStreamer pads rows to four bytes (and 4:2:0 luma to an even height), which changes a
// frame's size whenever the width is not a multiple of eight.
struct PlaneRows
{
    size_t rowBytes;
    size_t rows;
};

// The planes of a raw format the conversion knows, or none.
std::vector<PlaneRows> packedPlanes(GstVideoFormat format, size_t width, size_t height);

// Whether GStreamer's layout of the format differs from the packed one.
bool needsRepacking(const GstVideoInfo& info, const std::vector<PlaneRows>& planes);

} // namespace gstcapture
