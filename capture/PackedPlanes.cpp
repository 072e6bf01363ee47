/*
 * Works out the row length and row count of each plane the frame receiver expects for a known raw
 * format. It then compares them with GStreamer's strides and offsets to decide whether a frame
 * must be repacked.
 */
#include "capture/PackedPlanes.h"

namespace gstcapture {

std::vector<PlaneRows> packedPlanes(GstVideoFormat format, size_t width, size_t height)
{
    // Chroma sizes round up, so a 5x3 frame gets 3x2 chroma planes.
    const size_t cw = (width + 1) / 2, ch = (height + 1) / 2;
    switch (format) {
    case GST_VIDEO_FORMAT_I420:
    case GST_VIDEO_FORMAT_YV12:
        return {{width, height}, {cw, ch}, {cw, ch}};
    case GST_VIDEO_FORMAT_YUY2:
        // YUY2 rows hold whole 4-byte pixel pairs: width 5 gives 12 bytes.
        return {{4 * cw, height}};
    case GST_VIDEO_FORMAT_RGB:
    case GST_VIDEO_FORMAT_BGR:
        return {{3 * width, height}};
    default:
        return {};
    }
}

bool needsRepacking(const GstVideoInfo& info, const std::vector<PlaneRows>& planes)
{
    // An unknown format or a different plane count is left as it is.
    if (planes.empty() || planes.size() != GST_VIDEO_INFO_N_PLANES(&info))
        return false;
    size_t offset = 0;
    for (size_t p = 0; p < planes.size(); ++p) {
        if (size_t(GST_VIDEO_INFO_PLANE_STRIDE(&info, p)) != planes[p].rowBytes ||
            size_t(GST_VIDEO_INFO_PLANE_OFFSET(&info, p)) != offset)
            return true;
        // Packed planes follow each other directly: for I420 at 640x480 the U plane starts at
        // 307200 and the V plane at 384000.
        offset += planes[p].rowBytes * planes[p].rows;
    }
    return false;
}

} // namespace gstcapture
