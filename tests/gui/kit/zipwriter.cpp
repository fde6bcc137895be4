#include "kit/zipwriter.h"

#include <fstream>
#include <stdexcept>

namespace guitest {

namespace {

std::uint32_t Crc32(const std::string& data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void Put16(std::string& out, std::uint32_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void Put32(std::string& out, std::uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

}  // namespace

void ZipWriter::AddFile(const std::string& name, const std::string& content) { Add(name, content); }

void ZipWriter::AddFolder(const std::string& name) { Add(name, std::string()); }

// Local file header (APPNOTE 4.3.7), stored method, sizes known up front.
void ZipWriter::Add(const std::string& name, const std::string& content) {
    Entry entry{name, content, Crc32(content), static_cast<std::uint32_t>(body_.size())};
    Put32(body_, 0x04034b50);
    Put16(body_, 20);    // version needed
    Put16(body_, 0);     // flags
    Put16(body_, 0);     // stored
    Put16(body_, 0);     // time
    Put16(body_, 0x21);  // date 1980-01-01
    Put32(body_, entry.crc);
    Put32(body_, static_cast<std::uint32_t>(content.size()));
    Put32(body_, static_cast<std::uint32_t>(content.size()));
    Put16(body_, static_cast<std::uint32_t>(name.size()));
    Put16(body_, 0);
    body_ += name;
    body_ += content;
    entries_.push_back(std::move(entry));
}

// Central directory (APPNOTE 4.3.12) and its end record (4.3.16).
void ZipWriter::Save(const std::filesystem::path& path) const {
    std::string out = body_;
    const auto directoryStart = static_cast<std::uint32_t>(out.size());
    for (const Entry& entry : entries_) {
        const bool folder = !entry.name.empty() && entry.name.back() == '/';
        Put32(out, 0x02014b50);
        Put16(out, 0x031E);  // made by: Unix
        Put16(out, 20);
        Put16(out, 0);
        Put16(out, 0);
        Put16(out, 0);
        Put16(out, 0x21);
        Put32(out, entry.crc);
        Put32(out, static_cast<std::uint32_t>(entry.content.size()));
        Put32(out, static_cast<std::uint32_t>(entry.content.size()));
        Put16(out, static_cast<std::uint32_t>(entry.name.size()));
        Put16(out, 0);
        Put16(out, 0);
        Put16(out, 0);
        Put16(out, 0);
        Put32(out, folder ? 0x41ED0010u : 0x81A40000u);  // Unix mode in the high half
        Put32(out, entry.offset);
        out += entry.name;
    }
    const auto directorySize = static_cast<std::uint32_t>(out.size()) - directoryStart;
    Put32(out, 0x06054b50);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, static_cast<std::uint32_t>(entries_.size()));
    Put16(out, static_cast<std::uint32_t>(entries_.size()));
    Put32(out, directorySize);
    Put32(out, directoryStart);
    Put16(out, 0);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) throw std::runtime_error("cannot write " + path.string());
    file << out;
}

}  // namespace guitest
