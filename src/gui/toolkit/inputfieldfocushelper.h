#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

namespace mdl {
class ILocalCallChannel;
class ILocalCallManager;
}  // namespace mdl

namespace gui {

// Tells its owner, once per call, the moment a call on this computer first becomes connected,
// so that the owner can give the focus back to its input field. Follows the calls the local
// call manager creates from the helper's construction on; a call that ends unconnected is never
// signalled. GUI thread only.
class InputFieldFocusHelper {
public:
    // Follows the calls of the installed services' local call manager (none while no account
    // is signed in).
    InputFieldFocusHelper();
    explicit InputFieldFocusHelper(mdl::ILocalCallManager* manager);
    ~InputFieldFocusHelper();
    InputFieldFocusHelper(const InputFieldFocusHelper&) = delete;
    InputFieldFocusHelper& operator=(const InputFieldFocusHelper&) = delete;

    boost::signals2::connection Connect(const std::function<void()>& slot);

    // The calls followed and not yet connected nor ended.
    size_t PendingCount() const { return pending_.size(); }

    // One followed call until it is connected or ends.
    class CallHolder : public std::enable_shared_from_this<CallHolder> {
    public:
        using ConnectedSlot = std::function<void(const std::shared_ptr<mdl::ILocalCallChannel>&)>;

        explicit CallHolder(const std::shared_ptr<mdl::ILocalCallChannel>& call);

        boost::signals2::connection ConnectCallConnected(const ConnectedSlot& slot);
        const std::wstring& GetCallId() const { return callId_; }

    private:
        void OnStateChanged();

        std::shared_ptr<boost::signals2::scoped_connection> stateChanged_;
        std::shared_ptr<mdl::ILocalCallChannel> call_;
        boost::signals2::signal<void(const std::shared_ptr<mdl::ILocalCallChannel>&)> connected_;
        std::wstring callId_;
    };

private:
    void OnCallCreated(const std::shared_ptr<mdl::ILocalCallChannel>& call);
    void OnCallConnected(const std::shared_ptr<mdl::ILocalCallChannel>& call);
    void OnCallTerminated(const std::shared_ptr<mdl::ILocalCallChannel>& call);
    void RemoveCallHolder(const std::shared_ptr<mdl::ILocalCallChannel>& call);

    boost::signals2::signal<void()> signal_;
    std::vector<std::pair<boost::signals2::connection, std::shared_ptr<CallHolder>>> pending_;
    std::shared_ptr<boost::signals2::scoped_connection> callCreated_;
    std::shared_ptr<boost::signals2::scoped_connection> callTerminated_;
};

}  // namespace gui
