#pragma once

namespace mdl::webserver {

// The content type of a reply; None writes no header.
enum class ContentType { None = 0, Xml = 1, Json = 2, Text = 3 };

}  // namespace mdl::webserver
