#include "toolkit/framedphoto.h"

#include <memory>

#include <wx/dcmemory.h>
#include <wx/graphics.h>
#include <wx/image.h>

#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"
#include "toolkit/palette.h"

namespace gui {

wxBitmap CreateFramedPhoto(const wxImage& photo, int width, int height) {
    const wxBitmap& frame = GetResourceLoader().GetBitmap(L"frame.png", wxBITMAP_TYPE_PNG);
    // Composed in the frame's own pixels and marked with its scale: on a scaled screen the photo
    // keeps every screen pixel instead of being doubled from a plain-size picture.
    const double scale = frame.GetScaleFactor();
    const auto pixels = [scale](double logical) { return static_cast<int>(logical * scale); };
    const int w = photo.GetWidth();
    const int h = photo.GetHeight();
    wxRect square(0, 0, w, h);
    if (w > h) square = wxRect(static_cast<int>(w / 2.0 - h / 2.0), 0, h, h);
    if (h > w) square = wxRect(0, static_cast<int>(h / 2.0 - w / 2.0), w, w);
    const wxImage scaled =
        photo.GetSubImage(square).Scale(pixels(width), pixels(height), wxIMAGE_QUALITY_HIGH);

    wxBitmap result(frame.GetSize(), 32);
    result.UseAlpha();
    wxMemoryDC memory(result);
    memory.SetBackground(*wxTRANSPARENT_BRUSH);
    memory.Clear();
    {
        const std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(memory));
        if (gc) {
            // The frame is drawn for a light window: a dark theme gets it in its own shades.
            gc->DrawBitmap(wxBitmap(Palette::Current().Shaded(frame.ConvertToImage())), 0, 0,
                           frame.GetWidth(), frame.GetHeight());
            gc->DrawBitmap(wxBitmap(scaled), pixels(4), pixels(5), scaled.GetWidth(),
                           scaled.GetHeight());
        }
    }
    memory.SelectObject(wxNullBitmap);
    result.SetScaleFactor(scale);
    return result;
}

}  // namespace gui
