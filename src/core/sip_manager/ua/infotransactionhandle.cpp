#include "sip_manager/ua/infotransactionhandle.h"

namespace mdl {

InfoTransactionHandle::InfoTransactionHandle(std::uint32_t cseq, bool recording)
    : cseq_(cseq), recording_(recording) {}

InfoTransactionHandle::~InfoTransactionHandle() = default;

}  // namespace mdl
