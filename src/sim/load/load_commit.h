// What a committed load does to the simulated converter: the bank files must read back as one configuration and
// its image must run before the files become the stored set; otherwise the converter keeps what it held.
#pragma once

#include "common/result.h"
#include "sim/load/boot_receiver.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

namespace cfx::sim {

// The six files a store takes at most, with room for what its owner keeps beside them.
inline constexpr std::uint64_t kMaxStoreSize = 16u << 20;

// The folder a store's set is replaced in: a symbolic link leads to its target, which must be a folder.
Result<std::filesystem::path> resolveStore(const std::filesystem::path& store);

// The simulator's private folder beside its store, ".NAME.run" (0700): the copies of the sets its images run from
// and net-snmp's state of each run, which hold pass phrases. One simulator at a time holds it; taking it removes
// whatever earlier runs of the store left there (a simulator killed cannot clean up after itself).
class RunFolder {
public:
    static Result<RunFolder> claim(const std::filesystem::path& store);
    RunFolder(RunFolder&& other) noexcept;
    RunFolder& operator=(RunFolder&&) = delete;
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
    ~RunFolder();

    const std::filesystem::path& path() const { return m_path; }

private:
    RunFolder(std::filesystem::path path, int lock) : m_path(std::move(path)), m_lock(lock) {}

    std::filesystem::path m_path;
    int m_lock = -1; // held with flock while the simulator runs
};

struct LoadTarget {
    std::filesystem::path store; // the converter's files, replaced as one set
    std::filesystem::path work;  // where sets are staged and run from (a RunFolder)
    // Runs the image of `folder` in place of the running one (which goes on when the new one cannot run). Empty:
    // the converter only stores.
    std::function<Status(const std::filesystem::path& folder)> runImage;
    // The folder the running image was started from; empty when none runs.
    std::function<std::filesystem::path()> runningFolder;
    std::function<void()> stopImage;
};

// The converter's answer is what then runs: a refused load leaves the configuration it had running, or says what
// runs instead when that one cannot run again.
Status commitLoad(const std::vector<LoadedFile>& files, const LoadTarget& target);

// Starts the image of the set the store holds from a copy of its own, so that what runs never changes behind the
// simulator's back and can always run again when a load is refused.
Status runStoredSet(const LoadTarget& target);

} // namespace cfx::sim
