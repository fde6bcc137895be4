#include "toolkit/staticbitmap.h"

#include "toolkit/propagationhandler.h"

namespace orlisk {

StaticBitmap::StaticBitmap(wxWindow* parent, wxWindowID id, const wxBitmap& bitmap,
                           const wxPoint& position, const wxSize& size, long style,
                           const wxString& name)
    : wxGenericStaticBitmap(parent, id, bitmap, position, size, style, name),
      handler_(std::make_unique<PropagationHandler>(PropagationHandler::kMouse)) {
    PushEventHandler(handler_.get());
}

StaticBitmap::~StaticBitmap() { RemoveEventHandler(handler_.get()); }

}  // namespace orlisk
