#pragma once

#include <memory>
#include <set>
#include <string>

#include "sip_manager/bodies/adhocconfparticipant.h"
#include "sipstack/message/contentsbase.h"
#include "sipstack/message/uri.h"

namespace mdl {

// The conference event body "application/conference-info+xml" (RFC 4575) as the ad-hoc
// conference logic reads it: the conference entity, version, user counts, the server's
// recording state and the participants with their endpoints. Only received; read on first
// access. Owned by its SIP message; read on the thread that runs the dialogs.
class AdHocConfEvent : public sip::ContentsBase<AdHocConfEvent> {
public:
    using Users = std::set<AdHocConfParticipant>;

    AdHocConfEvent();
    AdHocConfEvent(const sip::HeaderFieldValue& text, const sip::Mime& type);
    // Reads `other` first (raising its read errors) and copies what it holds.
    AdHocConfEvent(const AdHocConfEvent& other);
    AdHocConfEvent& operator=(const AdHocConfEvent&) = delete;
    ~AdHocConfEvent() override;

    static const sip::Mime& GetStaticType();
    static bool Init();

    // Each reads the body first when needed.
    sip::Uri GetEntity() const;
    int GetVersion() const;
    int GetUserCount() const;
    int GetMaximumUserCount() const;
    const std::wstring& GetRecordingState() const;
    const Users& GetUsers() const;

    // Writes nothing: the program never sends this body.
    std::ostream& encodeParsed(std::ostream& out) const override { return out; }
    void parse(sip::ParseBuffer& pb) override;
    const char* errorContext() const override { return "AdHocConfEvent"; }

    // For the reader.
    void SetEntity(const sip::Uri& entity) { entity_ = entity; }
    void SetVersion(int version) { version_ = version; }
    void SetUserCount(int count) { userCount_ = count; }
    void SetMaximumUserCount(int count) { maximumUserCount_ = count; }
    void SetRecordingState(const std::wstring& state) { recordingState_ = state; }
    // A participant whose entity is already there is dropped.
    void AddUser(const AdHocConfParticipant& user) { users_.insert(user); }

private:
    int version_ = 0;
    sip::Uri entity_;
    int maximumUserCount_ = 0;
    int userCount_ = 0;
    Users users_;
    std::wstring recordingState_;
};

static const bool invokeAdHocConfEventInit = AdHocConfEvent::Init();

}  // namespace mdl
