#pragma once

#include "link/monitor/Job.h"
#include "link/monitor/WindowRecord.h"

namespace rc::link {

// What the monitoring cycle needs to know about each activity, as data.
struct ActivityInfo
{
    LinkMode mode = LinkMode::None;
    // The window that requested it (and receives its job end and break records).
    WindowKind window = WindowKind::Ring;
    bool hasWindow = false;
    // Break handling shows "Нет связи с оборудованием." (caption "Ошибка").
    bool breakMessage = false;
    // The script builder sets the frame's cycle progress bar to 0 with the number of commands as maximum.
    bool frameProgressOnBuild = false;
    // Each reply marker moves the frame's cycle progress bar to the script position.
    bool frameProgressOnMarker = false;
    // The script builder prepares the status bar texts.
    bool statusTexts = false;
    // A write in progress: windows refuse to post another write.
    bool write = false;
    // The replies must be read by the activity's own parser (its job end alone cannot finish the request):
    // without one registered, a request of the activity is refused.
    bool needsParser = false;
};

const ActivityInfo& activityInfo(LinkMode mode);

} // namespace rc::link
