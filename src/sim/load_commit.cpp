// What a committed load does to the simulated converter: the bank files must read back as one configuration and
// its image must run before the files become the stored set; otherwise the converter keeps what it held.
#include "sim/load_commit.h"

#include "common/atomic_file.h"
#include "common/file_set.h"
#include "compiler/image_reader.h"

#include <algorithm>

namespace cfx::sim {
namespace {

namespace fs = std::filesystem;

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

// A private folder holding the new bank files while their image proves it can run.
class Staging {
public:
    Staging()
    {
        if (auto made = makePrivateFolder(fs::temp_directory_path(), "cfx4051-sim-load-"))
            m_path = std::move(*made);
        else
            m_error = made.error();
    }
    ~Staging()
    {
        std::error_code ec;
        if (!m_path.empty())
            fs::remove_all(m_path, ec);
    }
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;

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

private:
    fs::path m_path;
    std::string m_error;
};

} // namespace

Status commitLoad(const std::vector<LoadedFile>& files, const LoadTarget& target)
{
    BankImages banks;
    const auto carried = banksOf(files, banks);
    if (!carried)
        return Error{carried.error()};
    const bool newImage = *carried && target.runImage;
    const Staging staging;
    if (newImage) {
        if (Status staged = staging.write(banks); !staged)
            return staged;
        if (Status runs = target.runImage(staging.path(), target.store); !runs)
            return Error{"it cannot run this configuration: " + runs.error()};
    }
    std::vector<NamedBytes> set;
    set.reserve(files.size());
    for (const LoadedFile& file : files)
        set.push_back({file.name, textOf(file.bytes)});
    if (Status stored = replaceFileSet(target.store, set, FileMode::Private); !stored) {
        // The store still holds the old set whole: its image runs again.
        if (newImage)
            (void)target.runImage(target.store, target.store);
        return Error{"cannot store the files: " + stored.error()};
    }
    return {};
}

} // namespace cfx::sim
