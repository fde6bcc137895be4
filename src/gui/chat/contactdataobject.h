#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include <wx/dataobj.h>

namespace mdl {
class Contact;
}

namespace gui {

// The drag-and-drop payload by which a contact row hands its contact to a drop target (the SMS
// window): 8 bytes in the format "gui::ContactDataFormat", a random token that names the contact
// in this process's registry of dragged contacts. No address travels, so data another program
// offers in this format names no contact of ours, and a contact that went away during the drag
// is simply gone. GUI thread only.
class ContactDataObject : public wxDataObjectSimple {
public:
    static constexpr std::size_t kTokenBytes = 8;

    // The drag source's side: registers `contact` under a new token for the object's lifetime.
    explicit ContactDataObject(const std::shared_ptr<mdl::Contact>& contact);
    // The drop target's side: the token arrives through SetData.
    ContactDataObject();
    ~ContactDataObject() override;
    ContactDataObject(const ContactDataObject&) = delete;
    ContactDataObject& operator=(const ContactDataObject&) = delete;

    // The contact the token names; none before data arrived or once the contact is gone.
    std::shared_ptr<mdl::Contact> GetContact() const;

    wxDataFormat GetPreferredFormat(Direction direction = Get) const override;
    size_t GetFormatCount(Direction direction = Get) const override;
    void GetAllFormats(wxDataFormat* formats, Direction direction = Get) const override;
    size_t GetDataSize(const wxDataFormat& format) const override;
    bool GetDataHere(const wxDataFormat& format, void* buffer) const override;
    // Refuses other formats, any length but 8 bytes and tokens of no registered contact; the
    // object is then unchanged.
    bool SetData(const wxDataFormat& format, size_t length, const void* buffer) override;

    size_t GetDataSize() const override;
    bool GetDataHere(void* buffer) const override;
    bool SetData(size_t length, const void* buffer) override;

private:
    std::uint64_t token_ = 0;  // 0: none
    bool registered_ = false;  // whether this object's lifetime holds the registry entry
    wxDataFormat format_;
};

}  // namespace gui
