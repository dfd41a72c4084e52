#pragma once
// How the web views draw: with no GPU the GL that WebKit would composite through is a software
// rasteriser, which only adds memory and CPU over drawing without compositing.

namespace kova::platform {

// True when the views should draw without accelerated compositing: no GPU render node can be opened
// in `dri_dir` (/dev/dri), or Mesa is told to render in software (`libgl_always_software`, the value
// of LIBGL_ALWAYS_SOFTWARE, or null).
bool draw_without_compositing(const char* dri_dir, const char* libgl_always_software);

// The same for this machine, decided once.
bool draw_without_compositing();

}  // namespace kova::platform
