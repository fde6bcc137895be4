#pragma once

#include <string>

#include "platform/com/ipicture.h"
#include "windowbars.h"

namespace mailhost {

// A window's bars as JSON, as tests see them: [{"name", "position", "rowIndex", "top", "left",
// "visible", "protection", "controls": [{"type", "caption", "tag", "style", "tooltip",
// "visible", "enabled", "picture", "mask", "controls": [...]}]}]. Every value but the
// control's type is text; a picture is PictureDigest's text, empty when unset.
std::string ListBars(const WindowBars& bars);

// "WIDTHxHEIGHT:" and a 64-bit FNV-1a digest of the pixels in hexadecimal; empty for none.
std::string PictureDigest(com::IPicture* picture);

}  // namespace mailhost
