#include "toolkit/textlayout.h"

#include <utility>

#include <pango/pangocairo.h>
#include <wx/colour.h>
#include <wx/dc.h>
#include <wx/fontutil.h>
#include <wx/graphics.h>

#include "orliskutils/stringutils.h"

namespace gui {

namespace {

// The context of every layout, as a device context's own text is laid out in: the default Cairo
// font map's, brought to the rendering options of the surface drawn on last. Lives as long as
// the program.
PangoContext* SharedContext() {
    static PangoContext* const context =
        pango_font_map_create_context(pango_cairo_font_map_get_default());
    return context;
}

}  // namespace

TextLayout::~TextLayout() { Clear(); }

TextLayout::TextLayout(TextLayout&& other) noexcept { *this = std::move(other); }

TextLayout& TextLayout::operator=(TextLayout&& other) noexcept {
    std::swap(layout_, other.layout_);
    std::swap(text_, other.text_);
    std::swap(shown_, other.shown_);
    std::swap(font_, other.font_);
    std::swap(width_, other.width_);
    std::swap(serial_, other.serial_);
    std::swap(kind_, other.kind_);
    return *this;
}

void TextLayout::Clear() {
    if (layout_ != nullptr) g_object_unref(layout_);
    layout_ = nullptr;
}

bool TextLayout::Set(const wxString& text, const wxFont& font) { return Fit(text, font, -1); }

bool TextLayout::Fit(const wxString& text, const wxFont& font, int width) {
    if (Holds(text, font, width)) return false;
    LayOut(text, font, width);
    return true;
}

bool TextLayout::Holds(const wxString& text, const wxFont& font, int width) const {
    return layout_ != nullptr && width == width_ &&
           serial_ == pango_context_get_serial(SharedContext()) && text == text_ &&
           (font.IsSameAs(font_) || font == font_);
}

void TextLayout::LayOut(const wxString& text, const wxFont& font, int width) {
    if (layout_ == nullptr) layout_ = pango_layout_new(SharedContext());
    pango_layout_set_font_description(layout_, font.GetNativeFontInfo()->description);
    pango_layout_set_attributes(layout_, nullptr);
    font.GTKSetPangoAttrs(layout_);
    text_ = text;
    font_ = font;
    width_ = width;
    serial_ = pango_context_get_serial(SharedContext());
    // Rows draw peers' texts: their direction controls may not turn them round.
    const wxString safe = orlisk::NeutraliseBidiControls(text.ToStdWstring());
    const FittedText fitted =
        width < 0 ? FittedText{FittedText::Kind::Whole, safe}
                  : FittedText::Fit([this](const wxString& tried) { return WidthOf(tried); }, safe,
                                    width);
    kind_ = fitted.kind;
    shown_ = fitted.text;
    const wxScopedCharBuffer utf8 = shown_.utf8_str();
    pango_layout_set_text(layout_, utf8.data(), static_cast<int>(utf8.length()));
}

int TextLayout::WidthOf(const wxString& text) const {
    const wxScopedCharBuffer utf8 = text.utf8_str();
    pango_layout_set_text(layout_, utf8.data(), static_cast<int>(utf8.length()));
    int width = 0;
    pango_layout_get_pixel_size(layout_, &width, nullptr);
    return width;
}

wxSize TextLayout::GetSize() const {
    // An empty text measures nothing, as the device contexts have it.
    if (layout_ == nullptr || shown_.empty()) return wxSize(0, 0);
    int width = 0;
    int height = 0;
    pango_layout_get_pixel_size(layout_, &width, &height);
    return wxSize(width, height);
}

void TextLayout::Draw(wxDC& dc, const wxPoint& at, const wxColour& colour) {
    if (layout_ == nullptr || shown_.empty()) return;
    wxGraphicsContext* graphics = dc.GetGraphicsContext();
    auto* cairo =
        graphics != nullptr ? static_cast<cairo_t*>(graphics->GetNativeContext()) : nullptr;
    if (cairo == nullptr) {
        // A device context without a Cairo context (an SVG file's) draws the text itself.
        dc.SetFont(font_);
        dc.SetTextForeground(colour);
        dc.DrawText(shown_, at);
        return;
    }
    // A surface with other rendering options measures differently: the fit is made again.
    pango_cairo_update_context(cairo, SharedContext());
    if (serial_ != pango_context_get_serial(SharedContext())) LayOut(text_, font_, width_);
    cairo_save(cairo);
    cairo_set_source_rgba(cairo, colour.Red() / 255.0, colour.Green() / 255.0,
                          colour.Blue() / 255.0, colour.Alpha() / 255.0);
    cairo_move_to(cairo, at.x, at.y);
    pango_cairo_show_layout(cairo, layout_);
    cairo_new_path(cairo);
    cairo_restore(cairo);
}

}  // namespace gui
