#include "lumbrix/numberbuttonhandler.h"

#include "lumbrix/commandbar.h"

namespace lumbrix {

NumberButtonHandler::NumberButtonHandler(CommandBarButton* button, CommandBar& bar)
    : ButtonHandler(button, [&bar](const std::wstring& tag, const std::wstring& caption) {
          bar.PlaceCall(tag, caption);
      }) {}

}  // namespace lumbrix
