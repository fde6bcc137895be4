/*
 * Holds a card's elements, icon and time and carries it from its first publishing to its
 * withdrawal. Changes only mark the card dirty; the first Publish registers it with the manager,
 * and later ones emit the changed signal if it is dirty. Unpublish emits the closed signal and
 * then takes the card out of the manager. After SetAutoClose the card deletes itself, so such a
 * card must have been made with new.
 */
#include "presence/ziruderitem.h"

#include "platform/asyncexec.h"
#include "presence/ziruderitemmember.h"
#include "presence/zirudermanager.h"
#include "presence/zirudertimetext.h"

namespace mdl {

namespace {

constexpr int kShortAutoCloseMs = 30'000;
constexpr int kLongAutoCloseMs = 1'800'000;

}  // namespace

ZiruDerItem::ZiruDerItem(int type, int closeMode)
    : ZiruDerItem(ZiruDerManager::OfApplication(), type, closeMode) {}

ZiruDerItem::ZiruDerItem(boost::weak_ptr<IZiruDerManager> manager, int type, int closeMode)
    : manager_(std::move(manager)),
      type_(type),
      closeMode_(closeMode),
      time_(wxDateTime::Now()),
      changed_(std::make_shared<boost::signals2::signal<void()>>()),
      closed_(std::make_shared<boost::signals2::signal<void()>>()) {}

ZiruDerItem::~ZiruDerItem() {
    Unpublish();
    autoClose_.reset();
    members_.clear();
    // The card may be deleted by one of these signals' own slots; the rest must not run.
    changed_->disconnect_all_slots();
    closed_->disconnect_all_slots();
}

std::wstring ZiruDerItem::GetTimeText() const {
    return FormatZiruDerTime(time_, wxDateTime::Now());
}

std::vector<IZiruDerItemMember*> ZiruDerItem::GetMembers() const {
    std::vector<IZiruDerItemMember*> members;
    members.reserve(members_.size());
    for (const auto& member : members_) members.push_back(member.get());
    return members;
}

// By default only a Notice can be closed by the user; a mode other than Default and Closable makes
// any card unclosable.
bool ZiruDerItem::IsClosable() const {
    switch (closeMode_) {
        case ZiruDerCloseMode::Default: return type_ == ZiruDerItemType::Notice;
        case ZiruDerCloseMode::Closable: return true;
        default: return false;
    }
}

// The way in for a user's click, which obeys the close mode; Close itself does not ask.
void ZiruDerItem::RequestClose() {
    if (IsClosable()) Close();
}

boost::signals2::connection ZiruDerItem::ConnectChanged(const boost::function<void()>& slot) {
    return changed_->connect(slot);
}

boost::signals2::connection ZiruDerItem::ConnectClosed(const boost::function<void()>& slot) {
    return closed_->connect(slot);
}

IZiruDerItemMember* ZiruDerItem::AddTextMember(const std::wstring& text) {
    return AddMember(std::make_unique<ZiruDerItemMember>(this, ZiruDerItemMemberKind::Text, text));
}

IZiruDerItemMember* ZiruDerItem::AddImageMember(const std::wstring& image,
                                                const std::wstring& focusImage) {
    auto member = std::make_unique<ZiruDerItemMember>(this, ZiruDerItemMemberKind::Image, image);
    member->SetImage(image);
    // Without a focus image the element answers with its plain image instead.
    if (!focusImage.empty()) member->SetStateImages(focusImage, L"", L"", L"");
    return AddMember(std::move(member));
}

IZiruDerItemMember* ZiruDerItem::AddEditableTextMember(const std::wstring& text,
                                                       const std::wstring& image) {
    auto member =
        std::make_unique<ZiruDerItemMember>(this, ZiruDerItemMemberKind::EditableText, text);
    member->SetImage(image);
    return AddMember(std::move(member));
}

// Only marks the card, so a poster can add several elements and announce them with one Publish.
IZiruDerItemMember* ZiruDerItem::AddMember(std::unique_ptr<ZiruDerItemMember> member) {
    members_.push_back(std::move(member));
    dirty_ = true;
    return members_.back().get();
}

void ZiruDerItem::ClearMembers() {
    // Destroying the elements also cuts their connections to a view's controls: a click on an old
    // control reaches nothing until a new element is attached to it.
    members_.clear();
    dirty_ = true;
}

void ZiruDerItem::SetIcon(int icon) {
    icon_ = icon;
    dirty_ = true;
}

void ZiruDerItem::Touch() {
    time_ = wxDateTime::Now();
    dirty_ = true;
}

void ZiruDerItem::Publish() {
    if (!published_) {
        // Both flags are set before the manager hears of the card, so a Publish called during the
        // registration counts as a change and not as a second registration.
        published_ = true;
        dirty_ = false;
        if (auto manager = manager_.lock()) manager->AddItem(this);
        return;
    }
    if (!dirty_) return;
    // Cleared before the slots run, so a change made by a slot marks the card again for the next
    // Publish.
    dirty_ = false;
    auto signal = changed_;
    (*signal)();
}

void ZiruDerItem::Unpublish() {
    if (!published_) return;
    // Cleared first, so an Unpublish called again from a closed slot returns at once.
    published_ = false;
    auto signal = closed_;
    (*signal)();
    if (auto manager = manager_.lock()) manager->RemoveItem(this);
}

void ZiruDerItem::Close() {
    if (ownsItself_) {
        // No member may be touched after this, hence the return.
        delete this;
        return;
    }
    Unpublish();
}

void ZiruDerItem::SetAutoClose(int mode) {
    ownsItself_ = true;
    Publish();
    int intervalMs = 0;
    if (mode == ZiruDerAutoClose::Short) intervalMs = kShortAutoCloseMs;
    if (mode == ZiruDerAutoClose::Long) intervalMs = kLongAutoCloseMs;
    // Any other mode sets no timer: a card that has none stays until it is closed.
    if (intervalMs == 0) return;
    std::weak_ptr<bool> alive = alive_;
    autoClose_ = std::make_unique<AsyncExec>(
        [this, alive] {
            if (!alive.expired()) delete this;
        },
        intervalMs, true);
}

}  // namespace mdl
