// Which GL_RENDERER texts name a software rasteriser: there the window draws without
// accelerated compositing and the page's terminals without WebGL.
#include "platform/display_gl.hpp"

#include <gtest/gtest.h>

namespace mk {
namespace {

TEST(DisplayGl, SoftwareRenderersAreToldFromGraphicsProcessors) {
  struct Case {
    const char* renderer;
    DisplayGl kind;
  };
  for (const Case& c : {
           Case{"llvmpipe (LLVM 15.0.6, 256 bits)", DisplayGl::Software},
           Case{"Mesa OffScreen SoftPipe", DisplayGl::Software},
           Case{"Google SwiftShader", DisplayGl::Software},
           Case{"Software Rasterizer", DisplayGl::Software},
           Case{"", DisplayGl::Software},  // no GL context at all
           Case{"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", DisplayGl::Hardware},
           Case{"NVIDIA GeForce RTX 3060/PCIe/SSE2", DisplayGl::Hardware},
           Case{"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)",
                DisplayGl::Hardware},
       }) {
    EXPECT_EQ(gl_kind_of(c.renderer), c.kind) << c.renderer;
  }
}

}  // namespace
}  // namespace mk
