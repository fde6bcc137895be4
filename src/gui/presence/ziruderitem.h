#pragma once

#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/signal.hpp>
#include <boost/weak_ptr.hpp>

#include "presence/iziruderitem.h"

namespace mdl {

class AsyncExec;
class IZiruDerManager;
class ZiruDerItemMember;

// A status card. Its poster fills it with elements and publishes it to the registry; the side
// panels show it until it is withdrawn. Either its poster owns it (Close only withdraws it) or,
// after SetAutoClose, it owns itself and deletes itself on Close, on a closing click or when its
// timer runs out. GUI thread only.
class ZiruDerItem : public IZiruDerItem {
public:
    // Registers with the application's registry.
    ZiruDerItem(int type, int closeMode);
    ZiruDerItem(boost::weak_ptr<IZiruDerManager> manager, int type, int closeMode);
    // Withdraws the card first, so observers see Closed while it is still whole.
    ~ZiruDerItem() override;
    ZiruDerItem(const ZiruDerItem&) = delete;
    ZiruDerItem& operator=(const ZiruDerItem&) = delete;

    int GetType() const override { return type_; }
    int GetIcon() const override { return icon_; }
    wxDateTime GetTime() const override { return time_; }
    std::wstring GetTimeText() const override;
    std::vector<IZiruDerItemMember*> GetMembers() const override;
    bool IsClosable() const override;
    void RequestClose() override;
    boost::signals2::connection ConnectChanged(const boost::function<void()>& slot) override;
    boost::signals2::connection ConnectClosed(const boost::function<void()>& slot) override;

    // The returned elements live until ClearMembers or the card's end. Their setters do not
    // mark the card changed: touch it before publishing again.
    IZiruDerItemMember* AddTextMember(const std::wstring& text);
    IZiruDerItemMember* AddImageMember(const std::wstring& image, const std::wstring& focusImage);
    IZiruDerItemMember* AddEditableTextMember(const std::wstring& text, const std::wstring& image);
    void ClearMembers();
    void SetIcon(int icon);
    // Restamps the card with the present time.
    void Touch();

    // Registers the card, or announces a change of a registered one.
    void Publish();
    void Unpublish();
    bool IsPublished() const { return published_; }
    // Deletes a self-owned card, withdraws any other.
    void Close();
    // Hands the card its own lifetime, publishes it and, for Short or Long, (re)starts the
    // countdown to its deletion. After this nobody else may delete or keep the card.
    void SetAutoClose(int mode);

private:
    IZiruDerItemMember* AddMember(std::unique_ptr<ZiruDerItemMember> member);

    boost::weak_ptr<IZiruDerManager> manager_;
    int type_;
    int icon_ = 0;
    int closeMode_;
    bool dirty_ = false;
    wxDateTime time_;
    bool ownsItself_ = false;
    // Shared so that a slot that deletes the card does not pull the signal from under its own
    // emission.
    std::shared_ptr<boost::signals2::signal<void()>> changed_;
    std::shared_ptr<boost::signals2::signal<void()>> closed_;
    bool published_ = false;
    std::vector<std::unique_ptr<ZiruDerItemMember>> members_;
    std::unique_ptr<AsyncExec> autoClose_;
    // Expires with the card; the countdown checks it before deleting.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace mdl
