#pragma once

#include <string>
#include <vector>

namespace guitest {

// Notes the criticals GTK logs while it lives (a widget asked for something it cannot give: a
// destroyed one, or none at all), which GTK prints and carries on past; they still print. One at
// a time, on the GUI thread.
class GtkCriticals {
public:
    GtkCriticals();
    ~GtkCriticals();
    GtkCriticals(const GtkCriticals&) = delete;
    GtkCriticals& operator=(const GtkCriticals&) = delete;

    const std::vector<std::string>& Messages() const { return messages_; }

private:
    std::vector<std::string> messages_;
    unsigned handler_ = 0;
};

}  // namespace guitest
