#pragma once

class wxBitmap;
class wxImage;

namespace gui {

// A contact photo as a square, scaled picture inside the skin image "frame.png": the photo's
// centred square, scaled to width x height, drawn at (4, 5) over the frame. The result always has
// the frame's size and scale (its logical size on a scaled screen). Throws std::invalid_argument
// when "frame.png" cannot be loaded.
wxBitmap CreateFramedPhoto(const wxImage& photo, int width, int height);

}  // namespace gui
