// The simulated converter's side of the loading protocol: one tool's session at a time, its files collected
// chunk by chunk, staged whole, and handed over together only when the tool commits.
#include "sim/load/boot_receiver.h"

#include <algorithm>
#include <span>

namespace cfx::sim {
namespace {

using AnswerStatus = boot::Status;

// The address of "a.b.c.d:port": a tool on another port of the same host is the same sender.
std::string addressOf(const std::string& peer)
{
    return peer.substr(0, peer.rfind(':'));
}

std::string heldNames()
{
    std::string names;
    for (std::size_t i = 0; i < kHeldFileNames.size(); ++i) {
        if (i > 0)
            names += i + 1 == kHeldFileNames.size() ? " and " : ", ";
        names += kHeldFileNames[i];
    }
    return names;
}

// An empty file still travels as one empty chunk, so its arrival is known.
std::size_t chunksOf(std::uint32_t total)
{
    return std::max<std::size_t>(1, (std::size_t{total} + boot::kChunk - 1) / boot::kChunk);
}

bool sameFile(const LoadedFile& file, const boot::Message& m)
{
    return file.name == m.name && file.startAddress == m.startAddress && file.bytes.size() == m.total;
}

} // namespace

bool isHeldFileName(std::string_view name)
{
    return std::ranges::find(kHeldFileNames, name) != kHeldFileNames.end();
}

std::vector<std::uint8_t> BootReceiver::handle(std::span<const std::uint8_t> datagram, const std::string& peer,
                                               Clock::time_point now)
{
    const auto m = boot::decode(datagram);
    if (!m)
        return boot::encode(boot::Answer{0, 0, 0, AnswerStatus::Refused, "not a datagram of the loading protocol"});
    boot::Answer answer{m->kind, m->session, m->offset, AnswerStatus::Refused, {}};
    const auto reply = [&](AnswerStatus status, std::string reason = {}) {
        answer.status = status;
        answer.reason = std::move(reason);
        return boot::encode(answer);
    };
    expire(now);
    const bool ours = m_session && m_session->id == m->session && m_session->peer == peer;
    if (m_session && !ours) {
        m_session->turnedAway = m_session->turnedAway || addressOf(peer) != addressOf(m_session->peer);
        return reply(AnswerStatus::Busy, "another load is in progress");
    }

    if (m->kind == boot::kOpen) {
        if (!ours) {
            if (m_barred && now < m_barred->until && m_barred->address == addressOf(peer))
                return reply(AnswerStatus::Busy, "the last load from this address was dropped while another tool "
                                                 "waited: try again in a few seconds");
            m_session = Session{};
            m_session->id = m->session;
            m_session->peer = peer;
            m_session->opened = now;
            m_session->lastProgress = now;
        }
        m_closed.reset();
        return reply(AnswerStatus::Accepted);
    }
    if (!ours) {
        if (m_closed && m_closed->id == m->session && m_closed->peer == peer && m_closed->kind == m->kind)
            return m_closed->answer;
        return reply(AnswerStatus::NoSession, "no load is open under this session number");
    }
    Session& s = *m_session;
    const std::size_t before = s.progress;
    switch (m->kind) {
    case boot::kData:
    case boot::kEnd:
        answer = m->kind == boot::kData ? data(s, *m) : end(s, *m);
        // Repeats and refused datagrams do not keep a session alive.
        if (s.progress != before)
            s.lastProgress = now;
        return boot::encode(answer);
    case boot::kCommit:
        answer = commit(s);
        break;
    case boot::kAbort:
        answer.status = AnswerStatus::Accepted;
        break;
    default:
        return reply(AnswerStatus::Refused, "unknown kind of datagram");
    }
    std::vector<std::uint8_t> closing = boot::encode(answer);
    m_closed = Closed{s.id, s.peer, m->kind, closing};
    m_session.reset();
    return closing;
}

boot::Answer BootReceiver::data(Session& s, const boot::Message& m)
{
    boot::Answer a{m.kind, m.session, m.offset, AnswerStatus::Refused, {}};
    // Only what a converter holds is taken: what arrives from the network neither chooses the folder nor adds to
    // the store, and the agent's own state is not among it.
    if (!isHeldFileName(m.name)) {
        a.reason = m.name + " is not a file the converter holds: it takes " + heldNames();
        return a;
    }
    if (m.total > kMaxFileSize) {
        a.reason = m.name + " is larger than the " + std::to_string(kMaxFileSize >> 20) + " MiB a file may have";
        return a;
    }
    const std::size_t expected = std::min<std::size_t>(boot::kChunk, m.total - std::min(m.total, m.offset));
    if (m.offset % boot::kChunk != 0 || m.offset / boot::kChunk >= chunksOf(m.total) || m.data.size() != expected) {
        a.reason = "the chunk does not fit its file";
        return a;
    }
    // A repeat of a chunk of a file already staged changes nothing.
    const auto staged = std::ranges::find_if(s.staged, [&m](const LoadedFile& f) { return sameFile(f, m); });
    if (staged != s.staged.end() && (!s.current || !sameFile(*s.current, m)) &&
        std::ranges::equal(m.data, std::span(staged->bytes).subspan(m.offset, m.data.size()))) {
        a.status = AnswerStatus::Accepted;
        return a;
    }
    if (!s.current || !sameFile(*s.current, m)) {
        std::uint64_t size = m.total;
        for (const LoadedFile& f : s.staged)
            size += f.name == m.name ? 0 : f.bytes.size();
        if (size > kMaxLoadSize) {
            a.reason = "the load is larger than the " + std::to_string(kMaxLoadSize >> 20) + " MiB a load may have";
            return a;
        }
        // One file at a time, as the tool sends them: a new one drops the chunks of one left unfinished.
        s.current = LoadedFile{m.name, m.startAddress, std::vector<std::uint8_t>(m.total, 0)};
        s.arrived.assign(chunksOf(m.total), false);
        s.missing = s.arrived.size();
    }
    const std::size_t chunk = m.offset / boot::kChunk;
    std::ranges::copy(m.data, s.current->bytes.begin() + m.offset);
    if (!s.arrived[chunk]) {
        s.arrived[chunk] = true;
        --s.missing;
        ++s.progress;
    }
    a.status = AnswerStatus::Accepted;
    return a;
}

boot::Answer BootReceiver::end(Session& s, const boot::Message& m)
{
    boot::Answer a{m.kind, m.session, m.offset, AnswerStatus::Accepted, {}};
    if (s.current && sameFile(*s.current, m)) {
        if (s.missing > 0) {
            a.status = AnswerStatus::Incomplete;
            a.reason = std::to_string(s.missing) + " of the " + std::to_string(s.arrived.size()) + " chunks of " +
                       m.name + " did not arrive";
            return a;
        }
        std::erase_if(s.staged, [&m](const LoadedFile& f) { return f.name == m.name; });
        s.staged.push_back(std::move(*s.current));
        s.current.reset();
        s.lastEnded = m.name;
        ++s.progress;
        return a;
    }
    // The tool repeats an end whose answer it missed: the file is staged already.
    if (!s.staged.empty() && s.lastEnded == m.name && sameFile(s.staged.back(), m))
        return a;
    a.status = AnswerStatus::Incomplete;
    a.reason = "no data of " + m.name + " arrived";
    return a;
}

boot::Answer BootReceiver::commit(Session& s)
{
    boot::Answer a{boot::kCommit, s.id, 0, AnswerStatus::NotCommitted, {}};
    if (s.current) {
        a.reason = s.current->name + " was not finished";
        return a;
    }
    if (s.staged.empty()) {
        a.reason = "the load carried no file";
        return a;
    }
    const cfx::Status taken = m_commit(s.staged);
    if (!taken) {
        a.reason = taken.error();
        return a;
    }
    a.status = AnswerStatus::Accepted;
    return a;
}

std::optional<std::string> BootReceiver::expire(Clock::time_point now)
{
    if (!m_session || (now - m_session->opened < kSessionLife && now - m_session->lastProgress < kIdleLimit))
        return std::nullopt;
    // A sender that held the port while another waited gives the others their turn.
    if (m_session->turnedAway)
        m_barred = Barred{addressOf(m_session->peer), now + kSessionLife};
    std::string peer = std::move(m_session->peer);
    m_session.reset();
    return peer;
}

} // namespace cfx::sim
