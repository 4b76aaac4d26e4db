#pragma once
// What draws GL on this display: a graphics processor, or the processor itself (a software
// rasteriser such as llvmpipe, as under Xvfb or in many virtual machines). On a software GL the
// terminal's WebGL renderer costs far more than it saves (bench/README, renderer choice), so the
// page is told to draw its terminals with their DOM renderer there.
#include <string_view>

namespace mk {

enum class DisplayGl { Hardware, Software };

// The kind of GL a GL_RENDERER text names (no renderer at all counts as software).
DisplayGl gl_kind_of(std::string_view renderer);

// UI thread, after GTK is initialised: asks a GL context on an unmapped window once and keeps
// the answer. MIRELKOVAN_RENDERING=gpu or =cpu in the environment decides instead.
DisplayGl display_gl();

}  // namespace mk
