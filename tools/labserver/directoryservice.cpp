#include "directoryservice.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

#include "crypto.h"

namespace labserver {
namespace {

// Twenty-five given names, a fifth of them starting "An", so that typing "a", "an", "ann",
// "anna" narrows a large directory step by step.
constexpr std::array<std::string_view, 25> kGivenNames = {
    "Anna",   "Annika", "Anders", "Anton", "Annabel", "Alice", "Axel", "Agnes", "Albin",
    "Alma",   "Bo",     "Britt",  "Carl",  "Cecilia", "David", "Elin", "Erik",  "Frida",
    "Gustav", "Hanna",  "Ivar",   "Johan", "Karin",   "Lars",  "Maja"};
// Family names are a stem and an ending: 20 x 20 of them.
constexpr std::array<std::string_view, 20> kStems = {
    "Berg", "Lind",  "Ek",   "Holm", "Strand", "Sjö", "Dahl",  "Lund", "Norr", "Sund",
    "Ahl",  "Ander", "Fors", "Hag",  "Wester", "Öst", "Björk", "Gran", "Sand", "Nyl"};
constexpr std::array<std::string_view, 20> kEndings = {
    "",     "berg",  "ström", "gren", "qvist", "man", "by",  "dal", "fors", "lund",
    "sson", "ander", "blad",  "borg", "holm",  "vik", "ing", "näs", "torp", "åker"};

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `text` at `at` begins with `lowerQuery`, ASCII letter case aside (other bytes, such as
// UTF-8 letters beyond ASCII, must be equal).
bool BeginsAt(const std::string& text, std::size_t at, const std::string& lowerQuery) {
    if (text.size() - at < lowerQuery.size()) return false;
    for (std::size_t i = 0; i < lowerQuery.size(); ++i) {
        if (AsciiLower(text[at + i]) != lowerQuery[i]) return false;
    }
    return true;
}

bool NameMatches(const std::string& name, const std::string& lowerQuery) {
    for (std::size_t at = 0; at < name.size(); ++at) {
        const bool wordStart = at == 0 || name[at - 1] == ' ' || name[at - 1] == '-';
        if (wordStart && BeginsAt(name, at, lowerQuery)) return true;
    }
    return false;
}

}  // namespace

DirectoryService::DirectoryService(const Seed& seed, std::string adminToken)
    : adminToken_(std::move(adminToken)) {
    for (const SeedUser& user : seed.users) {
        entries_.push_back({user.userId, user.displayName.empty() ? user.userId : user.displayName,
                            user.extension});
    }
    seeded_ = entries_.size();
}

void DirectoryService::AddRoutes(Router& router) {
    router.Add("POST", "/_admin/directory/generate",
               [this](const HttpRequest& request, const std::smatch&) {
                   if (!ConstantTimeEquals(request.Header("x-lab-admin-token"), adminToken_)) {
                       return HttpResponse::Text(403, "admin token required\n");
                   }
                   const std::string count = request.QueryValue("count");
                   if (count.empty() || count.size() > 6 ||
                       !std::all_of(count.begin(), count.end(),
                                    [](char c) { return c >= '0' && c <= '9'; }) ||
                       std::stoul(count) > kMaxGenerated) {
                       return HttpResponse::Text(400, "count must be 0 to 100000\n");
                   }
                   return HttpResponse::Text(200, std::to_string(Generate(std::stoul(count))));
               });
}

std::vector<DirectoryService::Entry> DirectoryService::Search(const std::string& query) const {
    std::string lower;
    for (char c : query) lower += AsciiLower(c);
    std::vector<Entry> matches;
    if (lower.empty()) return matches;
    std::lock_guard lock(mutex_);
    for (const Entry& entry : entries_) {
        if (NameMatches(entry.displayName, lower) || BeginsAt(entry.userId, 0, lower) ||
            BeginsAt(entry.extension, 0, lower)) {
            matches.push_back(entry);
            if (matches.size() == kMaxMatches) break;
        }
    }
    return matches;
}

std::vector<DirectoryService::Entry> DirectoryService::ColleaguesOf(
    const std::string& userId) const {
    std::lock_guard lock(mutex_);
    std::vector<Entry> colleagues;
    for (std::size_t i = 0; i < seeded_; ++i) {
        if (entries_[i].userId != userId) colleagues.push_back(entries_[i]);
    }
    return colleagues;
}

std::size_t DirectoryService::Generate(std::size_t count) {
    std::lock_guard lock(mutex_);
    entries_.reserve(entries_.size() + count);
    for (std::size_t i = 0; i < count; ++i) entries_.push_back(Generated(generated_++));
    return entries_.size();
}

std::size_t DirectoryService::Size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

DirectoryService::Entry DirectoryService::Generated(std::size_t index) {
    char id[16];
    std::snprintf(id, sizeof id, "dir-%05zu", index);
    // Neighbouring entries differ in every part, so any prefix spreads over the directory.
    const std::string_view given = kGivenNames[index % kGivenNames.size()];
    const std::string_view stem = kStems[(index / kGivenNames.size()) % kStems.size()];
    const std::string_view ending =
        kEndings[(index / (kGivenNames.size() * kStems.size())) % kEndings.size()];
    return {id, std::string(given) + " " + std::string(stem) + std::string(ending),
            std::to_string(200000 + index)};
}

}  // namespace labserver
