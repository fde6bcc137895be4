/*
 * Finds a program's crash reports by file name, deletes the old and surplus ones, and offers the
 * newest to the caller once. Prune and TakeNewReport each start from a fresh List of the folder;
 * what has been offered is remembered only in the file that SeenFile names.
 */
#include "platform/crashreportfolder.h"

#include <algorithm>
#include <fstream>
#include <system_error>

CrashReportFolder::CrashReportFolder(std::filesystem::path folder, std::string programName)
    : folder_(std::move(folder)), programName_(std::move(programName)) {}

std::vector<CrashReportFolder::Report> CrashReportFolder::List() const {
    std::vector<Report> reports;
    std::error_code error;
    const std::string prefix = programName_ + "_";
    // With the error code, a missing folder gives an empty list instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
        const std::string name = entry.path().filename().string();
        // The underscore in the prefix keeps program "mail" from taking the reports of "mailer".
        if (!name.starts_with(prefix) || !name.ends_with(".txt")) continue;
        std::error_code statError;
        if (!entry.is_regular_file(statError)) continue;
        const auto written = entry.last_write_time(statError);
        // A file that vanishes before its time can be read is left out.
        if (!statError) reports.push_back({entry.path(), written});
    }
    std::sort(reports.begin(), reports.end(),
              [](const Report& a, const Report& b) { return a.file < b.file; });
    return reports;
}

void CrashReportFolder::Prune(std::filesystem::file_time_type now) const {
    std::vector<Report> young;
    std::error_code error;
    for (const Report& report : List()) {
        if (now - report.written > kMaximumAge)
            std::filesystem::remove(report.file, error);
        else
            young.push_back(report);
    }
    if (young.size() <= kKept) return;
    // List orders by name, but the surplus is chosen by time of writing.
    std::sort(young.begin(), young.end(),
              [](const Report& a, const Report& b) { return a.written < b.written; });
    // With 13 young reports, i runs from 0 to 2 and the three oldest go. Adding kKept rather than
    // subtracting it keeps the unsigned arithmetic from wrapping.
    for (std::size_t i = 0; i + kKept < young.size(); ++i)
        std::filesystem::remove(young[i].file, error);
}

std::optional<std::filesystem::path> CrashReportFolder::TakeNewReport() const {
    const std::vector<Report> reports = List();
    if (reports.empty()) return std::nullopt;
    // Names carry the time of the crash, so the last name is the newest report.
    const std::string newest = reports.back().file.filename().string();
    std::string seen;
    // Before the first report has been offered there is no such file, so seen matches no name and
    // the report counts as new.
    std::ifstream(SeenFile()) >> seen;
    if (seen == newest) return std::nullopt;
    // Written before the caller gets the path, so the report is not offered again whatever the
    // caller does with it.
    std::ofstream(SeenFile(), std::ios::trunc) << newest << "\n";
    return reports.back().file;
}

std::filesystem::path CrashReportFolder::SeenFile() const {
    // The ending differs from ".txt", so List passes over this file and Prune never deletes it.
    return folder_ / (programName_ + ".seen");
}
