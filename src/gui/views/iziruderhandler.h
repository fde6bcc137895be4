#pragma once

namespace gui {

// What a main view holds of the poster of its status cards: only its lifetime.
class IZiruDerHandler {
public:
    virtual ~IZiruDerHandler() = default;
};

}  // namespace gui
