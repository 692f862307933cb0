#pragma once

namespace kwillwatch {

// Settings of the browser engine that must be in place before the
// application object exists: the graphics set-up and the Chromium switches
// that keep the embedded browser light.
void PrepareBrowserEngine();

} // namespace kwillwatch
