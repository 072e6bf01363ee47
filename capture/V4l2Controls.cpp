/*
 * Maps the ten image controls to V4L2 control IDs and queries, reads and writes them with ioctl on
 * an open device descriptor. Each function reports success as a bool.
 */
#include "capture/V4l2Controls.h"

#include <sys/ioctl.h>

#include <cerrno>

namespace gstcapture {

namespace {

// Retries while a signal interrupts the call, so EINTR is never reported as a failure.
int xioctl(int fd, unsigned long request, void* arg)
{
    int r;
    do
        r = ioctl(fd, request, arg);
    while (r == -1 && errno == EINTR);
    return r;
}

} // namespace

// An entry with id 0 has no V4L2 control, and v4l2Query answers false for it without an ioctl.
const V4l2Control v4l2Controls[10] = {
    {V4L2_CID_BRIGHTNESS, 0},
    {V4L2_CID_CONTRAST, 0},
    {V4L2_CID_HUE, V4L2_CID_HUE_AUTO},
    {V4L2_CID_SATURATION, 0},
    {V4L2_CID_SHARPNESS, 0},
    {V4L2_CID_GAMMA, 0},
    {0, 0}, // no V4L2 counterpart of the colour-enable switch
    {V4L2_CID_WHITE_BALANCE_TEMPERATURE, V4L2_CID_AUTO_WHITE_BALANCE},
    {V4L2_CID_BACKLIGHT_COMPENSATION, 0},
    {V4L2_CID_GAIN, V4L2_CID_AUTOGAIN},
};

bool v4l2Query(int fd, __u32 id, v4l2_queryctrl& out)
{
    out = v4l2_queryctrl{};
    out.id = id;
    // A disabled control counts as absent.
    return id != 0 && xioctl(fd, VIDIOC_QUERYCTRL, &out) == 0 && !(out.flags & V4L2_CTRL_FLAG_DISABLED);
}

bool v4l2Get(int fd, __u32 id, std::int32_t& value)
{
    v4l2_control c{id, 0};
    if (xioctl(fd, VIDIOC_G_CTRL, &c) != 0)
        return false;
    value = c.value;
    return true;
}

bool v4l2Set(int fd, __u32 id, std::int32_t value)
{
    v4l2_control c{id, value};
    return xioctl(fd, VIDIOC_S_CTRL, &c) == 0;
}

} // namespace gstcapture
