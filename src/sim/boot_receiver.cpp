// The simulated converter's side of the loading protocol: the file the update tool loads, collected chunk by chunk
// and handed over whole when its end arrives.
#include "sim/boot_receiver.h"

#include "common/atomic_file.h"
#include "sim/boot_protocol.h"

#include <algorithm>

namespace cfx::sim {
namespace {

constexpr std::uint8_t kAccepted = 0;
constexpr std::uint8_t kRefused = 1;

// Only a plain file name is taken: what arrives from the network never chooses the folder.
bool isPlainFileName(const std::string& name)
{
    const std::filesystem::path path(name);
    return !name.empty() && name != "." && name != ".." && name.find('\0') == std::string::npos &&
           path.filename() == path;
}

} // namespace

std::vector<std::uint8_t> BootReceiver::handle(std::span<const std::uint8_t> datagram)
{
    const auto m = boot::decode(datagram);
    if (!m)
        return boot::acknowledge(0, 0, kRefused);
    const auto answer = [&m](std::uint8_t status) { return boot::acknowledge(m->kind, m->offset, status); };
    if ((m->kind != boot::kData && m->kind != boot::kEnd) || !isPlainFileName(m->name) || m->total > kMaxFileSize)
        return answer(kRefused);
    // Another file, or the same one announced with another size, starts over.
    if (m->name != m_name || m->total != m_bytes.size()) {
        m_name = m->name;
        m_bytes.assign(m->total, 0);
    }
    if (m->kind == boot::kData) {
        if (m->offset > m->total || m->data.size() > m->total - m->offset)
            return answer(kRefused);
        std::ranges::copy(m->data, m_bytes.begin() + m->offset);
        return answer(kAccepted);
    }
    const bool stored =
        m_store(m_name, std::string_view(reinterpret_cast<const char*>(m_bytes.data()), m_bytes.size()));
    m_name.clear();
    m_bytes.clear();
    return answer(stored ? kAccepted : kRefused);
}

BootReceiver::Store storeInFolder(std::filesystem::path folder)
{
    return [folder = std::move(folder)](const std::string& name, std::string_view bytes) {
        return writeFileAtomic(folder / name, bytes, FileMode::Private).ok();
    };
}

} // namespace cfx::sim
