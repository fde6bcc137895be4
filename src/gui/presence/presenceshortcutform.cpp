/*
 * Turns the editor's form into a shortcut and tells whether the form differs from the stored one.
 * The comparison builds a shortcut just as saving does and compares the results, so whatever
 * building drops or defaults is treated the same way in both.
 */
#include "presence/presenceshortcutform.h"

#include "engine/presence/shortcut.h"

namespace gui {

std::shared_ptr<mdl::presence::IShortcut> BuildShortcutFromForm(
    const PresenceShortcutForm& form, const mdl::presence::IShortcut* stored) {
    using namespace mdl::presence;
    std::shared_ptr<IShortcut> shortcut = Shortcut::Create();
    shortcut->SetName(form.name);
    if (form.activityId) shortcut->SetActivityId(*form.activityId);
    // Choice 1 stores true and 2 stores false; without a selection the new shortcut keeps its
    // initial value.
    if (form.hasAvailability && form.availability) shortcut->SetAvailable(*form.availability == 1);
    if (form.duration) {
        shortcut->SetDurationType(form.duration->kind);
        shortcut->SetDurationMinutes(form.duration->minutes);
    }
    if (form.hasDiversion) {
        const ShortcutDiversionMode mode = form.diversion.value_or(DIVERSION_DEFAULT);
        shortcut->SetDiversionMode(mode);
        // A number typed under another mode is dropped: "123" with DIVERSION_DEFAULT stores an
        // empty number.
        shortcut->SetDiversionNumber(mode == DIVERSION_OVERRIDE ? form.number : L"");
    }
    if (form.imageId) shortcut->SetImageId(*form.imageId);
    if (stored != nullptr) {
        shortcut->SetId(stored->GetId());
        shortcut->SetOrder(stored->GetOrder());
    }
    return shortcut;
}

bool IsFormUnchanged(const PresenceShortcutForm& form, const mdl::presence::IShortcut* stored) {
    if (stored == nullptr) return true;
    const auto built = BuildShortcutFromForm(form, stored);
    if (built->GetName() != stored->GetName() || built->GetActivityId() != stored->GetActivityId())
        return false;
    if (form.hasAvailability && built->IsAvailable() != stored->IsAvailable()) return false;
    if (built->GetDurationType() != stored->GetDurationType()) return false;
    // Minutes count only for MINUTES; under NO_END_TIME, 0 against a stored 30 is no change.
    if (built->GetDurationType() == mdl::presence::MINUTES &&
        built->GetDurationMinutes() != stored->GetDurationMinutes())
        return false;
    // A missing selection counts as a change, since building turns it into DIVERSION_DEFAULT,
    // which could equal the stored mode.
    if (form.hasDiversion &&
        (!form.diversion || built->GetDiversionMode() != stored->GetDiversionMode() ||
         built->GetDiversionNumber() != stored->GetDiversionNumber()))
        return false;
    return built->GetImageId() == stored->GetImageId();
}

}  // namespace gui
