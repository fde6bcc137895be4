#pragma once

#include <string>

#include <wx/dataobj.h>

namespace gui {

// The drag-and-drop payload by which a call row hands its call to a drop target: the call
// channel's id as UTF-8 text in the format "gui::TransferDataFormat". The drop target resolves
// the id among its own process's calls, so data any other program offers in this format names
// no call of ours and carries no pointer. GUI thread only.
class TransferDataObject : public wxDataObjectSimple {
public:
    static constexpr std::size_t kMaxIdBytes = 1024;

    // The drag source's side.
    explicit TransferDataObject(const std::wstring& channelId);
    // The drop target's side: the id arrives through SetData.
    TransferDataObject();

    const std::wstring& GetChannelId() const { return channelId_; }

    wxDataFormat GetPreferredFormat(Direction direction = Get) const override;
    size_t GetFormatCount(Direction direction = Get) const override;
    void GetAllFormats(wxDataFormat* formats, Direction direction = Get) const override;
    size_t GetDataSize(const wxDataFormat& format) const override;
    bool GetDataHere(const wxDataFormat& format, void* buffer) const override;
    // Refuses other formats and over-long data; the id is then unchanged.
    bool SetData(const wxDataFormat& format, size_t length, const void* buffer) override;

    size_t GetDataSize() const override;
    bool GetDataHere(void* buffer) const override;
    bool SetData(size_t length, const void* buffer) override;

private:
    std::wstring channelId_;
    std::string utf8_;
    wxDataFormat format_;
};

}  // namespace gui
