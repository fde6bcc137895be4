#pragma once

namespace mdl::presence {

// Between presence documents and the user interface: "true" is 1, "false" 2, nothing 0.
enum class Availability { None = 0, Available = 1, NotAvailable = 2 };

}  // namespace mdl::presence
