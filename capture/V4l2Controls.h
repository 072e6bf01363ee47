#pragma once

#include <linux/videodev2.h>

#include <cstdint>

// A V4L2 camera's image controls, through the descriptor its source holds open.
namespace gstcapture {

// The V4L2 control of each image control (indexed by ImageControl_*), with the control
// that switches it to automatic (0: none).
struct V4l2Control
{
    __u32 id;
    __u32 autoId;
};
extern const V4l2Control v4l2Controls[10];

// The control's description; false when the device has no such control or it is disabled.
bool v4l2Query(int fd, __u32 id, v4l2_queryctrl& out);
bool v4l2Get(int fd, __u32 id, std::int32_t& value);
bool v4l2Set(int fd, __u32 id, std::int32_t value);

} // namespace gstcapture
