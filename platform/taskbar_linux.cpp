#include "platform/taskbar.h"

namespace kw::platform {

// Linux desktops have no taskbar overlay or thumbnail toolbar.
std::unique_ptr<TaskbarList3> CreateTaskbarList3()
{
    return nullptr;
}

} // namespace kw::platform
