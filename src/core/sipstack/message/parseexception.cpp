#include "sipstack/message/parseexception.h"

namespace sip {

ParseException::ParseException(const std::string& reason, std::string_view context,
                               std::size_t position)
    : BaseException(std::string(context) + ": " + reason + " at offset " +
                    std::to_string(position)),
      mReason(reason),
      mContext(context),
      mPosition(position) {}

}  // namespace sip
