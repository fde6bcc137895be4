#include "kit/gtkcriticals.h"

#include <glib.h>

namespace guitest {

namespace {

constexpr auto kLevels =
    static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION);

void Note(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer messages) {
    static_cast<std::vector<std::string>*>(messages)->push_back(message);
    g_log_default_handler(domain, level, message, nullptr);
}

}  // namespace

GtkCriticals::GtkCriticals() : handler_(g_log_set_handler("Gtk", kLevels, Note, &messages_)) {}

GtkCriticals::~GtkCriticals() { g_log_remove_handler("Gtk", handler_); }

}  // namespace guitest
