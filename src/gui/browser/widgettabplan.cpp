/*
 * Derives the set of web tabs from the settings and from whether the local server runs.
 */
#include "browser/widgettabplan.h"

#include "engine/core/iremotesettings.h"

namespace gui {

WidgetTabPlan WidgetTabPlan::For(const mdl::IRemoteSettings& settings, bool localServer) {
    // With the local server up, "collaboration" alone gives both tabs and "kolvexCollaboration"
    // alone only Kolvex; an outside Kolvex address removes Chats but not Kolvex.
    const bool collaboration = settings.IsFeatureEnabled(L"collaboration");
    return WidgetTabPlan{
        .chats = !UsesExternalKolvexUrl(settings) && localServer && collaboration,
        .kolvex =
            localServer && (settings.IsFeatureEnabled(L"kolvexCollaboration") || collaboration),
        .widgets = settings.GetWidgets()};
}

bool WidgetTabPlan::UsesExternalKolvexUrl(const mdl::IRemoteSettings& settings) {
    const std::wstring address = settings.GetKolvexUrl();
    return address.starts_with(L"http://") || address.starts_with(L"https://");
}

}  // namespace gui
