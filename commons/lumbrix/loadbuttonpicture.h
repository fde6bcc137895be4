#pragma once

#include <string>

#include "lumbrix/bitmappicture.h"

namespace lumbrix {

// The picture `fileName` from "resources/addin" in the add-in's folder. Raises
// com::_com_error: from the system's error when the folder cannot be told, else as
// BitmapPicture::ReadBmp does.
com::ComPtr<BitmapPicture> LoadButtonPicture(const std::string& fileName);

}  // namespace lumbrix
