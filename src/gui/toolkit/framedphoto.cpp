#include "toolkit/framedphoto.h"

#include <memory>

#include <wx/dcmemory.h>
#include <wx/graphics.h>
#include <wx/image.h>

#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"

namespace gui {

wxBitmap CreateFramedPhoto(const wxImage& photo, int width, int height) {
    const wxBitmap& frame = GetResourceLoader().GetBitmap(L"frame.png", wxBITMAP_TYPE_PNG);
    const int w = photo.GetWidth();
    const int h = photo.GetHeight();
    wxRect square(0, 0, w, h);
    if (w > h) square = wxRect(static_cast<int>(w / 2.0 - h / 2.0), 0, h, h);
    if (h > w) square = wxRect(0, static_cast<int>(h / 2.0 - w / 2.0), w, w);
    const wxImage scaled = photo.GetSubImage(square).Scale(width, height, wxIMAGE_QUALITY_HIGH);

    wxBitmap result(frame.GetLogicalSize(), 32);
    result.UseAlpha();
    wxMemoryDC memory(result);
    memory.SetBackground(*wxTRANSPARENT_BRUSH);
    memory.Clear();
    {
        const std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(memory));
        if (gc) {
            gc->DrawBitmap(frame, 0, 0, frame.GetLogicalSize().x, frame.GetLogicalSize().y);
            gc->DrawBitmap(wxBitmap(scaled), 4, 5, scaled.GetWidth(), scaled.GetHeight());
        }
    }
    memory.SelectObject(wxNullBitmap);
    return result;
}

}  // namespace gui
