#pragma once

#include <filesystem>
#include <string>

namespace gui {

// The address of a local file as a file manager takes it: "file://" and the absolute path,
// every byte but the unreserved ones and "/" percent-escaped.
std::string FileUri(const std::filesystem::path& file);

// Opens the folder that holds `file` with the file selected: through the desktop's file manager
// (org.freedesktop.FileManager1.ShowItems on the session bus), else the folder in the default
// application for folders. False when neither took it. GUI thread.
bool ShowFileInFolder(const std::filesystem::path& file);

}  // namespace gui
