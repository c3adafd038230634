// What a committed load does to the simulated converter: the bank files must read back as one configuration and
// its image must run before the files become the stored set; otherwise the converter keeps what it held.
#include "sim/load/load_commit.h"

#include "boot/boot_protocol.h"
#include "common/atomic_file.h"
#include "common/file_set.h"
#include "compiler/image_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <unistd.h>

namespace cfx::sim {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSetPrefix = "set-";
constexpr const char* kLockName = "lock";

std::string_view textOf(const std::vector<std::uint8_t>& bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The bank files of a load: none, or all four reading back as one configuration.
Result<bool> banksOf(const std::vector<LoadedFile>& files, BankImages& banks)
{
    const auto slots = bankFileBytes(banks);
    std::string missing;
    int present = 0;
    for (std::size_t i = 0; i < kBankFileNames.size(); ++i) {
        const auto file = std::ranges::find(files, std::string(kBankFileNames[i]), &LoadedFile::name);
        if (file == files.end()) {
            missing += std::string(missing.empty() ? "" : ", ") + kBankFileNames[i];
            continue;
        }
        *slots[i] = file->bytes;
        ++present;
    }
    if (present == 0)
        return false;
    if (!missing.empty())
        return Error{"the load carries only some of the bank files (" + missing + " missing)"};
    if (const auto image = readConfigurationImage(banks); !image)
        return Error{"the bank files are not one configuration's whole set: " + image.error()};
    return true;
}

// What the store would hold after the load: the load, and every entry of the store it does not replace.
std::uint64_t storeSizeAfter(const fs::path& store, const std::vector<LoadedFile>& files)
{
    std::uint64_t size = 0;
    for (const LoadedFile& file : files)
        size += file.bytes.size();
    std::error_code ec;
    for (fs::recursive_directory_iterator it(store, ec), end; !ec && it != end; it.increment(ec)) {
        if (it.depth() == 0 &&
            std::ranges::find(files, it->path().filename().string(), &LoadedFile::name) != files.end()) {
            it.disable_recursion_pending();
            continue;
        }
        std::error_code sized;
        if (it->is_regular_file(sized))
            size += it->file_size(sized);
    }
    return size;
}

// A private folder of the run folder holding a set of bank files, removed unless kept.
class SetCopy {
public:
    explicit SetCopy(const fs::path& work)
    {
        if (auto made = makePrivateFolder(work, kSetPrefix))
            m_path = std::move(*made);
        else
            m_error = made.error();
    }
    ~SetCopy()
    {
        std::error_code ec;
        if (!m_path.empty())
            fs::remove_all(m_path, ec);
    }
    SetCopy(const SetCopy&) = delete;
    SetCopy& operator=(const SetCopy&) = delete;

    Status write(const BankImages& banks) const
    {
        if (m_path.empty())
            return Error{"cannot stage the load: " + m_error};
        const auto bytes = bankFileBytes(banks);
        for (std::size_t i = 0; i < kBankFileNames.size(); ++i)
            if (Status written = writeFileAtomic(m_path / kBankFileNames[i], textOf(*bytes[i]), FileMode::Private);
                !written)
                return written;
        return {};
    }
    const fs::path& path() const { return m_path; }
    // The image runs from it now: it stays.
    void keep() { m_path.clear(); }

private:
    fs::path m_path;
    std::string m_error;
};

// A copy the image no longer runs from goes; a folder of the user's (--image) stays.
void dropCopy(const fs::path& folder, const fs::path& work)
{
    std::error_code ec;
    if (!folder.empty() && folder.parent_path() == work && folder.filename().string().starts_with(kSetPrefix))
        fs::remove_all(folder, ec);
}

// Everything of the run folder but its lock, which stays: another start may be opening it now.
void removeAllBut(const fs::path& folder, const char* kept)
{
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename() != kept) {
            std::error_code removed;
            fs::remove_all(it->path(), removed);
        }
}

} // namespace

Result<fs::path> resolveStore(const fs::path& store)
{
    std::error_code ec;
    fs::path real = fs::canonical(store, ec);
    if (ec)
        return Error{"the store " + store.string() + " cannot be followed: " + ec.message()};
    if (!fs::is_directory(real, ec))
        return Error{"the store " + store.string() + " is not a folder"};
    return real;
}

Result<RunFolder> RunFolder::claim(const fs::path& store)
{
    const fs::path path = store.parent_path() / ("." + store.filename().string() + ".run");
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(path, ec))) {
        fs::remove(path, ec); // a file or link in its place is not ours to follow
        if (!fs::create_directory(path, ec) && ec)
            return Error{"cannot create " + path.string() + ": " + ec.message()};
    }
    fs::permissions(path, fs::perms::owner_all, ec);
    if (ec)
        return Error{"cannot make " + path.string() + " private: " + ec.message()};
    const int lock = ::open((path / kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0)
        return Error{"cannot open " + (path / kLockName).string() + ": " + std::strerror(errno)};
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(lock);
        return Error{error == EWOULDBLOCK ? "another simulator runs with the store " + store.string()
                                          : "cannot lock " + (path / kLockName).string() + ": " + std::strerror(error)};
    }
    // What is left is from earlier runs, now gone.
    removeAllBut(path, kLockName);
    return RunFolder(path, lock);
}

RunFolder::RunFolder(RunFolder&& other) noexcept : m_path(std::move(other.m_path)), m_lock(other.m_lock)
{
    other.m_lock = -1;
}

RunFolder::~RunFolder()
{
    if (m_lock < 0)
        return;
    removeAllBut(m_path, kLockName);
    ::close(m_lock);
}

Status commitLoad(const std::vector<LoadedFile>& files, const LoadTarget& target)
{
    BankImages banks;
    const auto carried = banksOf(files, banks);
    if (!carried)
        return Error{carried.error()};
    if (const std::uint64_t size = storeSizeAfter(target.store, files); size > kMaxStoreSize)
        return Error{"the store would hold " + std::to_string(size) + " bytes, above the " +
                     std::to_string(kMaxStoreSize >> 20) + " MiB it may hold"};
    const bool newImage = *carried && target.runImage;
    std::optional<SetCopy> copy;
    const fs::path previous = newImage ? target.runningFolder() : fs::path();
    if (newImage) {
        copy.emplace(target.work);
        if (Status staged = copy->write(banks); !staged)
            return staged;
        if (Status runs = target.runImage(copy->path()); !runs)
            return Error{"it cannot run this configuration: " + runs.error()};
    }
    std::vector<NamedBytes> set;
    set.reserve(files.size());
    for (const LoadedFile& file : files)
        set.push_back({file.name, textOf(file.bytes)});
    if (Status stored = replaceFileSet(target.store, set, FileMode::Private); !stored) {
        const std::string why = "cannot store the files: " + stored.error();
        if (!newImage)
            return Error{why};
        // What the converter had runs again from its own copy, whatever became of the store.
        if (previous.empty()) {
            target.stopImage();
            return Error{why};
        }
        const Status again = target.runImage(previous);
        if (again)
            return Error{why};
        if (target.runningFolder() != copy->path())
            return Error{why + "; the configuration it had cannot run again (" + again.error() +
                         "): " + std::string(boot::kNothingRuns)};
        copy->keep();
        dropCopy(previous, target.work);
        return Error{why + "; the configuration it had cannot run again (" + again.error() +
                     "): " + std::string(boot::kLoadRunsUnstored)};
    }
    if (newImage) {
        copy->keep();
        dropCopy(previous, target.work);
    }
    return {};
}

Status runStoredSet(const LoadTarget& target)
{
    SetCopy copy(target.work);
    if (copy.path().empty())
        return Error{"cannot copy the stored set to run it"};
    for (const char* name : kBankFileNames) {
        std::error_code ec;
        fs::copy_file(target.store / name, copy.path() / name, ec);
        if (ec)
            return Error{"cannot copy " + (target.store / name).string() + ": " + ec.message()};
    }
    const fs::path previous = target.runningFolder();
    if (Status runs = target.runImage(copy.path()); !runs)
        return runs;
    copy.keep();
    dropCopy(previous, target.work);
    return {};
}

} // namespace cfx::sim
