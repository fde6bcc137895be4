/*
 * Presents the sound settings to local pages in two ways. FillDevices and FillInfo write the
 * current state into a tree the caller supplies, reading it afresh on each call. Start connects to
 * the settings' signals, and from then on each change runs through Publish, which builds a small
 * tree and sends it with PublishTree.
 */
#include "engine/webapi/systemservices.h"

#include <string>

#include "engine/media/isoundsettings.h"
#include "engine/webapi/jsonflag.h"
#include "engine/webapi/publishtree.h"
#include "orliskutils/textconversion.h"
#include "platform/audio/sounddevices.h"

namespace sdk::rest {

namespace {

using Tree = boost::property_tree::wptree;

// Gives an array of id and name pairs; with no devices the node stays empty, without children.
Tree DeviceArray(const wave::DeviceList& devices) {
    Tree list;
    for (const auto& [index, name] : devices) {
        Tree device;
        device.put(L"id", std::to_wstring(index));
        device.put(L"name", name);
        list.push_back({L"", device});
    }
    return list;
}

}  // namespace

// An empty source is replaced by the platform's enumeration, so the members can be called without
// a check.
SystemServices::SystemServices(mdl::ISoundSettings& sound,
                               mdl::notifchannel::INotificationChannelManager& channels,
                               DeviceSource inputs, DeviceSource outputs)
    : sound_(sound),
      channels_(channels),
      inputs_(inputs ? std::move(inputs) : DeviceSource(wave::GetInputDevices)),
      outputs_(outputs ? std::move(outputs) : DeviceSource(wave::GetOutputDevices)) {}

// Each slot captures this. The scoped connections are the last member and so are destroyed first,
// which ends the callbacks before the other members go. A second call would add a second set of
// connections and publish each change twice.
void SystemServices::Start() {
    connections_.push_back(sound_.ConnectSpeakerVolumeChanged([this](int volume) {
        Publish("speakerVolumeChanged", L"volume", std::to_wstring(volume));
    }));
    connections_.push_back(
        sound_.ConnectSoundDevicesChanged([this] { Publish("soundDevicesChanged", nullptr, {}); }));
    connections_.push_back(sound_.ConnectMicMuteChanged(
        [this](bool muted) { Publish("micStateChanged", L"micIsMute", JsonFlag(muted)); }));
    connections_.push_back(sound_.ConnectSpeakerMuteChanged([this](bool muted) {
        Publish("speakerMuteStateChanged", L"speakerIsMute", JsonFlag(muted));
    }));
    connections_.push_back(sound_.ConnectSoundExistsChanged(
        [this](bool exists) { Publish("onSoundCardExistsChanged", L"exists", JsonFlag(exists)); }));
}

void SystemServices::FillDevices(Tree& tree) const {
    tree.add_child(L"inputDevices", DeviceArray(inputs_()));
    tree.add_child(L"outputDevices", DeviceArray(outputs_()));
}

// The mute flags are written as "1" and "0" here, while the events carry "true" and "false" for
// the same keys; a page reading both must know both forms.
void SystemServices::FillInfo(Tree& tree) const {
    const auto ids = sound_.GetSoundDeviceIndices();
    const auto names = sound_.GetSoundDeviceNames();
    tree.put(L"speakerIsMute", sound_.GetSpeakerMute() ? L"1" : L"0");
    tree.put(L"micIsMute", sound_.GetMicMute() ? L"1" : L"0");
    tree.put(L"volume", std::to_wstring(sound_.GetSpeakerVolume()));
    tree.put(L"profile", std::to_wstring(sound_.GetAudioProfile()));
    tree.put(L"inputId", std::to_wstring(ids.input));
    tree.put(L"outputId", std::to_wstring(ids.output));
    tree.put(L"ringerId", std::to_wstring(ids.ringer));
    tree.put(L"inputName", names.input);
    tree.put(L"outputName", names.output);
    tree.put(L"ringerName", names.ringer);
}

void SystemServices::Publish(const char* eventType, const wchar_t* key, const std::wstring& value) {
    Tree tree;
    tree.put(L"eventType", orlisk::ToWideString(eventType));
    // A null key leaves an event with nothing but its type, as for soundDevicesChanged, where
    // pages have to ask for the new list themselves.
    if (key) tree.put(key, value);
    PublishTree(channels_, eventType, tree);
}

}  // namespace sdk::rest
