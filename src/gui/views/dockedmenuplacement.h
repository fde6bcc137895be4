#pragma once

#include <glib-object.h>

typedef struct _GtkWidget GtkWidget;

namespace gui {

// Keeps the menus of a docked bar next to the items they open from. GTK fits every pop-up menu
// into the screen's work area, and a dock's strut takes the bar's own band out of that area: a
// menu opened from the bar's menu bar would slide past the band, hundreds of pixels below its
// title. While it exists, a menu whose chain of parent menus starts in `frame` goes back where
// GTK placed it before that slide, when it fits on the monitor there. GUI thread only.
class DockedMenuPlacement {
public:
    explicit DockedMenuPlacement(GtkWidget* frame);
    ~DockedMenuPlacement();
    DockedMenuPlacement(const DockedMenuPlacement&) = delete;
    DockedMenuPlacement& operator=(const DockedMenuPlacement&) = delete;

private:
    static gboolean OnPoppedUp(GSignalInvocationHint* hint, guint count, const GValue* values,
                               gpointer self);
    bool OpensFromFrame(GtkWidget* menu) const;

    GtkWidget* frame_;
    gpointer menuClass_;
    guint signal_;
    gulong hook_;
};

}  // namespace gui
