// The stand-in update tool's work: the job file of a folder carried out against the converter it names.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace cfx {

enum class ReportKind {
    Progress,   // an operation done or failed, or nothing to do
    JobRefused, // the job file is locked, cannot be read or holds a bad value: nothing was done
};

using UpdateReport = std::function<void(const std::string& line, ReportKind kind)>;

// The console report: progress on standard output, a refused job on standard error.
void printReportLine(const std::string& line, ReportKind kind);

// Takes the lock of folder's job file (a job held by another tool or being written is refused), reads
// folder/Ethernet_Update.xml and loads every operation's file into the converter, reporting a line per
// operation (and one for a job that cannot be read or has nothing to do). Returns the tool's exit code: 0 when
// every operation succeeded.
// The result line after the converter refused to commit a load: what its answer says then runs.
std::string afterRefusedCommit(const std::string& reason);

int runUpdateJob(const std::filesystem::path& folder, const UpdateReport& report);

} // namespace cfx
