/*
 * Runs one ticketed GET for an item and turns its outcome into a completion signal. Start checks
 * ticket and address, then wires the request's callbacks; for media items OnData appends each
 * chunk to a part file, and OnCompleted has Store hand that file to the cache. Finish signals and
 * then clears the state, while FailLater postpones it by a loop turn. Slots belong in place before
 * Start, since a completion is not repeated for late ones.
 */
#include "engine/history/historyitemdatafetcher.h"

#include <filesystem>
#include <string_view>

#include "engine/core/isettingsmanager.h"
#include "engine/core/ivcardcache.h"
#include "engine/history/partfile.h"
#include "engine/http/httprequest.h"
#include "engine/http/ihttpaccount.h"
#include "engine/http/isserverorigin.h"
#include "engine/http/urlmasking.h"
#include "engine/rest/iuserticketmanager.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/urlescape.h"
#include "orliskutils/urlquery.h"
#include "platform/asyncexec.h"

namespace mdl {

namespace {

orlisk::LogChannel g_channel(L"history");

using commhist::HistoryItem;

}  // namespace

HistoryItemDataFetcher::HistoryItemDataFetcher(IHttpAccount& account, IUserTicketManager& tickets,
                                               IVcardCache& cache, ItemPtr item)
    : account_(account), tickets_(tickets), cache_(cache), item_(std::move(item)) {}

HistoryItemDataFetcher::~HistoryItemDataFetcher() = default;

boost::signals2::connection HistoryItemDataFetcher::Connect(CompletionSlot slot) {
    return completed_.connect(std::move(slot));
}

bool HistoryItemDataFetcher::Start() {
    if (request_ || pendingFailure_) return false;
    // Looked up before the address is checked: without a ticket, even an address that would be
    // refused gives plain false.
    const std::wstring ticket = tickets_.GetTicket(kCommunicationLogArea);
    if (ticket.empty()) {
        ORLISK_LOG(g_channel, orlisk::sev::info)
            << "media of item " << item_->itemId << " not fetched: no ticket";
        return false;
    }
    // Server origins are https only.
    if (!IsServerOrigin(account_, item_->url)) {
        ORLISK_LOG(g_channel, orlisk::sev::warning)
            << "media of item " << item_->itemId
            << " not fetched: not on the server's https origin: " << MaskUrlSecrets(item_->url);
        FailLater(kRefusedAddressCode);
        return true;
    }
    orlisk::UrlQuery address(item_->url);
    address.AddParameter(L"t", orlisk::UrlEscape(ticket, true));
    auto request = std::make_unique<HttpRequest<StoreMemPolicy>>(account_.GetHttpManager(),
                                                                 address.ToString());
    request->ConnectOnSuccess([this](long status) { OnCompleted(status); });
    request->ConnectOnFailure([this](int code, long status) { Finish(code, status); });
    if (item_->IsMedia()) {
        const int cap = account_.GetSettingsManager()->GetInt(kMaxBytesKey, kDefaultMaxBytes);
        // A setting of zero or below means the default of 104857600 bytes; it is tested before the
        // cast, since -1 would become a huge unsigned cap.
        maxBytes_ = static_cast<std::uint64_t>(cap > 0 ? cap : kDefaultMaxBytes);
        const std::filesystem::path target(item_->itemType == HistoryItem::FAX
                                               ? cache_.GetFaxPath(item_->itemId)
                                               : cache_.GetVoicemailPath(item_->itemId));
        part_ = std::make_unique<PartFile>(target.parent_path());
        request->ConnectOnData([this](const std::vector<char>& chunk) { OnData(chunk); });
    }
    request_ = std::move(request);
    request_->Get();
    return true;
}

void HistoryItemDataFetcher::OnData(const std::vector<char>& chunk) {
    if (pendingFailure_) return;
    // Tested before writing, and reaching the cap exactly is allowed: with a cap of 100 and 90
    // bytes held, a chunk of 10 passes and one of 11 ends the download.
    if (part_->Size() + chunk.size() > maxBytes_) {
        ORLISK_LOG(g_channel, orlisk::sev::warning)
            << "media of item " << item_->itemId << " passed " << maxBytes_ << " bytes; dropped";
        part_->Discard();
        FailLater(kTooLargeCode);
        return;
    }
    // A write the disk refuses breaks the file; the completion then reports it.
    part_->Write(std::string_view(chunk.data(), chunk.size()));
}

void HistoryItemDataFetcher::OnCompleted(long status) {
    // A completion that arrives while a failure waits must not replace its code, such as 23 for a
    // body past the cap.
    if (pendingFailure_) return;
    if (status != 200) {
        Finish(0, status);
        return;
    }
    // The condition groups as "not media, or stored": other items have no part file and keep
    // status 200, while media that could not be stored gives -1.
    Finish(0, !item_->IsMedia() || Store() ? status : -1);
}

bool HistoryItemDataFetcher::Store() {
    const std::filesystem::path download = part_->Release();
    if (download.empty()) return false;
    const bool stored = item_->itemType == HistoryItem::FAX
                            ? cache_.StoreFaxFile(item_->itemId, download)
                            : cache_.StoreVoicemailFile(item_->itemId, download);
    if (!stored) {
        ORLISK_LOG(g_channel, orlisk::sev::warning)
            << "media of item " << item_->itemId << " could not be cached";
    }
    return stored;
}

void HistoryItemDataFetcher::FailLater(int transferCode) {
    // Until it runs, the held object also serves as a flag that makes Start refuse and the data
    // and completion handlers return at once.
    pendingFailure_ =
        std::make_unique<AsyncExec>([this, transferCode] { Finish(transferCode, 0); }, 0, true);
}

void HistoryItemDataFetcher::Finish(int transferCode, long status) {
    // The signal's slots may drop the last other reference.
    const auto self = shared_from_this();
    // Signalled while the members are still set, so a slot that calls Start gets false; once they
    // are cleared below, the fetcher can be started again.
    completed_(self, transferCode, status);
    request_.reset();
    part_.reset();
    pendingFailure_.reset();
}

}  // namespace mdl
