// What one frame of the toolkit gives the renderer, as bytes: two frames
// that paint the same picture give the same bytes. The window presents a
// frame only when its picture differs from the one on the screen, so a view
// whose bar and glow stand still costs no drawing at all, and one that
// moves costs a frame per visible step.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <vector>

#include "platform/window_values.h"

namespace corvane {

std::vector<std::byte> frame_picture(const ImDrawData& draw_data, ClearColour clear);

}  // namespace corvane
