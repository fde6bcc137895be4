#pragma once

#include <boost/signals2/signal.hpp>

#include "toolkit/pairedtextctrlbase.h"

// The three signals of a paired text half, kept out of its header.
struct wxPairedTextCtrlBase::Signals {
    boost::signals2::signal<void()> clicked;
    boost::signals2::signal<void()> highlight;
    boost::signals2::signal<void()> normal;
};
