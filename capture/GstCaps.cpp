/*
 * Turns GStreamer caps into capture formats, each paired with fixed caps that select it.
 * capabilitiesOf walks every structure, keeps only raw video and JPEG, and expands the format
 * names and the width and height values into every combination. It drops repeats and pins format,
 * width and height in a copy of the structure for each entry that remains. formatOfCaps reads the
 * first structure of negotiated caps the same way. Both describe raw formats through describeRaw,
 * so an offered format and the same format once negotiated produce matching fields.
 */
#include "capture/GstCaps.h"

#include "capture/FourCC.h"

#include <gst/video/video.h>

namespace gstcapture {

namespace {

// Collects the integers a field allows: a single int, the int members of a list, or the two ends
// of a range. A missing field or any other value type gives an empty vector, and then
// capabilitiesOf makes no entry for that structure.
std::vector<int> intValues(const GstStructure* s, const char* field)
{
    std::vector<int> values;
    const GValue* v = gst_structure_get_value(s, field);
    if (!v)
        return values;
    if (G_VALUE_HOLDS_INT(v)) {
        values.push_back(g_value_get_int(v));
    } else if (GST_VALUE_HOLDS_LIST(v)) {
        for (guint i = 0; i < gst_value_list_get_size(v); ++i) {
            const GValue* item = gst_value_list_get_value(v, i);
            if (G_VALUE_HOLDS_INT(item))
                values.push_back(g_value_get_int(item));
        }
    } else if (GST_VALUE_HOLDS_INT_RANGE(v)) {
        // A stepwise device: offer its two ends.
        values.push_back(gst_value_get_int_range_min(v));
        // A range such as 640 to 640 gives one value, not the same width twice.
        if (gst_value_get_int_range_max(v) != gst_value_get_int_range_min(v))
            values.push_back(gst_value_get_int_range_max(v));
    }
    return values;
}

// Only string values count. A raw structure without a "format" field gives no names and so offers
// nothing.
std::vector<QByteArray> formatNames(const GstStructure* s)
{
    std::vector<QByteArray> names;
    const GValue* v = gst_structure_get_value(s, "format");
    if (!v)
        return names;
    if (G_VALUE_HOLDS_STRING(v)) {
        names.emplace_back(g_value_get_string(v));
    } else if (GST_VALUE_HOLDS_LIST(v)) {
        for (guint i = 0; i < gst_value_list_get_size(v); ++i) {
            const GValue* item = gst_value_list_get_value(v, i);
            if (G_VALUE_HOLDS_STRING(item))
                names.emplace_back(g_value_get_string(item));
        }
    }
    return names;
}

// GStreamer's 24-bit RGB formats are top row first; "BGR" has the blue-first byte order
// of the classic RGB24 frame, "RGB" the red-first one.
void describeRaw(const QByteArray& format, int width, int height, CaptureFormat& out)
{
    // For format "BGR" at 640x480 this gives width 640, height -480, FourCC_RGB24 and redFirst
    // false. The negated height carries the top-row-first order described above.
    const bool rgb24 = format == "RGB" || format == "BGR";
    out.width = width;
    out.height = rgb24 ? -height : height;
    out.fourCC = rgb24 ? FourCC_RGB24 : fourCCFromName(format);
    out.redFirst = format == "RGB";
    // sampleSize is written only when GStreamer knows the format name and can lay out a frame of
    // this size. Otherwise it keeps whatever the caller's structure held.
    GstVideoInfo info;
    const GstVideoFormat vf = gst_video_format_from_string(format.constData());
    if (vf != GST_VIDEO_FORMAT_UNKNOWN && gst_video_info_set_format(&info, vf, guint(width), guint(height)))
        out.sampleSize = std::uint32_t(info.size);
}

} // namespace

std::vector<Capability> capabilitiesOf(GstCaps* caps)
{
    std::vector<Capability> list;
    if (!caps)
        return list;
    for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
        const GstStructure* s = gst_caps_get_structure(caps, i);
        const QByteArray name = gst_structure_get_name(s);
        std::vector<QByteArray> formats;
        // JPEG gets one empty name so the loops below still run once. The empty name also stops
        // the "format" field being set on its fixed caps.
        if (name == "video/x-raw")
            formats = formatNames(s);
        else if (name == "image/jpeg")
            formats.emplace_back();
        else
            continue;
        for (const QByteArray& format : formats) {
            for (int w : intValues(s, "width")) {
                for (int h : intValues(s, "height")) {
                    CaptureFormat f;
                    if (name == "image/jpeg") {
                        f.width = w;
                        f.height = h;
                        f.fourCC = FourCC_MJPG;
                    } else {
                        describeRaw(format, w, h, f);
                    }
                    // Entries match on size, code and byte order, but not on index. A later
                    // structure offering YUY2 640x480 again is skipped, so the first one keeps its
                    // place.
                    bool seen = false;
                    for (const Capability& c : list)
                        seen = seen || (c.format.width == f.width && c.format.height == f.height &&
                                        c.format.fourCC == f.fourCC && c.format.redFirst == f.redFirst);
                    if (seen)
                        continue;
                    // The index is the entry's position in the list, which lets setFormat look up
                    // the capability directly by index.
                    f.index = std::int32_t(list.size());
                    // The copy keeps the structure's other fields, such as frame rate, while
                    // format, width and height are overwritten with single values. The new caps
                    // take ownership of the copied structure.
                    GstStructure* fixed = gst_structure_copy(s);
                    if (!format.isEmpty())
                        gst_structure_set(fixed, "format", G_TYPE_STRING, format.constData(), nullptr);
                    gst_structure_set(fixed, "width", G_TYPE_INT, w, "height", G_TYPE_INT, h, nullptr);
                    GstCapsPtr one(gst_caps_new_empty());
                    gst_caps_append_structure(one.get(), fixed);
                    list.push_back({f, std::move(one)});
                }
            }
        }
    }
    return list;
}

bool formatOfCaps(GstCaps* caps, CaptureFormat& out)
{
    // Only the first structure is read. Width and height must be plain ints, as in fixed caps, so
    // ranges or lists fail here.
    if (!caps || gst_caps_get_size(caps) == 0)
        return false;
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    const QByteArray name = gst_structure_get_name(s);
    int w = 0, h = 0;
    if (!gst_structure_get_int(s, "width", &w) || !gst_structure_get_int(s, "height", &h))
        return false;
    // Resetting first leaves no fields, such as sampleSize or index, from an earlier call.
    out = CaptureFormat{};
    if (name == "image/jpeg") {
        out.width = w;
        out.height = h;
        out.fourCC = FourCC_MJPG;
        return true;
    }
    const char* format = gst_structure_get_string(s, "format");
    // Any other media type, or raw video without a format string, counts as unknown.
    if (name != "video/x-raw" || !format)
        return false;
    describeRaw(format, w, h, out);
    return true;
}

} // namespace gstcapture
