#pragma once

#include <cstddef>
#include <memory>
#include <utility>

#include <boost/signals2/signal.hpp>

namespace orlisk {

// A boost.signals2 signal that is made when its first slot connects. An object with many
// signals of which most are never heard (a call's session, channel and proxy have some fifty;
// a call that only rings is heard on a few) then builds only those it uses: an emission before
// any connection reaches nobody and costs nothing. Connects and emits like the signal it holds.
// The first connection is not guarded against a second thread: the owner connects on its own
// loop.
template <class Signature>
class LazySignal;

// Only signals without a result: an emission without listeners has none to give.
template <class... Params>
class LazySignal<void(Params...)> {
public:
    using signal_type = boost::signals2::signal<void(Params...)>;
    using slot_type = typename signal_type::slot_type;

    LazySignal() = default;
    LazySignal(const LazySignal&) = delete;
    LazySignal& operator=(const LazySignal&) = delete;

    boost::signals2::connection connect(
        const slot_type& slot,
        boost::signals2::connect_position position = boost::signals2::at_back) {
        if (!signal_) signal_ = std::make_unique<signal_type>();
        return signal_->connect(slot, position);
    }

    // The parameters as the signal declares them, so that an argument may be a braced list.
    void operator()(Params... args) const {
        if (signal_) (*signal_)(std::forward<Params>(args)...);
    }

    bool empty() const { return !signal_ || signal_->empty(); }
    std::size_t num_slots() const { return signal_ ? signal_->num_slots() : 0; }

private:
    std::unique_ptr<signal_type> signal_;
};

}  // namespace orlisk
