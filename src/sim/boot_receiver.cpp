// The simulated converter's side of the loading protocol: one tool's session at a time, its files collected
// chunk by chunk, staged whole, and handed over together only when the tool commits.
#include "sim/boot_receiver.h"

#include <algorithm>
#include <filesystem>
#include <span>

namespace cfx::sim {
namespace {

using AnswerStatus = boot::Status;

// Only a plain file name is taken: what arrives from the network never chooses the folder.
bool isPlainFileName(const std::string& name)
{
    // A path with a folder differs from its own last component: "a/b" gives "b". The names "." and
    // ".." would pass that comparison, so they are excluded by hand.
    const std::filesystem::path path(name);
    return !name.empty() && name != "." && name != ".." && name.find('\0') == std::string::npos &&
           path.filename() == path;
}

// An empty file still travels as one empty chunk, so its arrival is known.
std::size_t chunksOf(std::uint32_t total)
{
    // Rounds up: 1024 bytes make one chunk, 1025 make two. Widening before the addition keeps a
    // total near the 32-bit limit from wrapping.
    return std::max<std::size_t>(1, (std::size_t{total} + boot::kChunk - 1) / boot::kChunk);
}

// Identity is name, start address and size, never content. A chunk that changes any of them counts
// as belonging to another file.
bool sameFile(const LoadedFile& file, const boot::Message& m)
{
    return file.name == m.name && file.startAddress == m.startAddress && file.bytes.size() == m.total;
}

} // namespace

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
    // Must come before the ownership test, or a silent tool's session would keep answering Busy to
    // others.
    expire(now);
    // Number and peer must both match. The same tool opening under a new number is therefore Busy
    // until its earlier session closes or expires.
    const bool ours = m_session && m_session->id == m->session && m_session->peer == peer;
    if (m_session && !ours)
        return reply(AnswerStatus::Busy, "another load, from " + m_session->peer + ", is in progress");

    if (m->kind == boot::kOpen) {
        // A repeated open keeps the session with the files it has collected; only a first open
        // creates an empty one.
        if (!ours)
            m_session = Session{m->session, peer, now, {}, {}, {}, 0, {}};
        m_session->lastHeard = now;
        // Forgets the previous closing answer, so a reused session number cannot be answered with
        // the result of an older load.
        m_closed.reset();
        return reply(AnswerStatus::Accepted);
    }
    if (!ours) {
        // Replays the stored bytes, so a repeated commit does not run m_commit again. The kind
        // must match too: an abort after a commit gets NoSession.
        if (m_closed && m_closed->id == m->session && m_closed->peer == peer && m_closed->kind == m->kind)
            return m_closed->answer;
        return reply(AnswerStatus::NoSession, "no load is open under this session number");
    }
    Session& s = *m_session;
    s.lastHeard = now;
    switch (m->kind) {
    case boot::kData:
        answer = data(s, *m);
        return boot::encode(answer);
    case boot::kEnd:
        answer = end(s, *m);
        return boot::encode(answer);
    case boot::kCommit:
        // A commit closes the session whatever its result. After NotCommitted the staged files are
        // gone and the tool has to open a new load.
        answer = commit(s);
        break;
    case boot::kAbort:
        answer.status = AnswerStatus::Accepted;
        break;
    default:
        return reply(AnswerStatus::Refused, "unknown kind of datagram");
    }
    std::vector<std::uint8_t> closing = boot::encode(answer);
    // Copies id and peer before the reset below, because s refers into m_session.
    m_closed = Closed{s.id, s.peer, m->kind, closing};
    m_session.reset();
    return closing;
}

boot::Answer BootReceiver::data(Session& s, const boot::Message& m)
{
    boot::Answer a{m.kind, m.session, m.offset, AnswerStatus::Refused, {}};
    // The size is checked before anything is allocated, since the buffer below takes its length
    // from the datagram.
    if (!isPlainFileName(m.name) || m.total > kMaxFileSize) {
        a.reason = "not a plain file name, or a file above the size limit";
        return a;
    }
    // With a total of 2500, offset 0 expects 1024 bytes and offset 2048 expects 452. The inner min
    // makes an offset past the end expect 0 instead of wrapping.
    const std::size_t expected = std::min<std::size_t>(boot::kChunk, m.total - std::min(m.total, m.offset));
    // The index test catches what the size test cannot: for a total of 1024, an empty chunk at
    // offset 1024 has the expected size but lies outside the file.
    if (m.offset % boot::kChunk != 0 || m.offset / boot::kChunk >= chunksOf(m.total) || m.data.size() != expected) {
        a.reason = "the chunk does not fit its file";
        return a;
    }
    // A repeat of a chunk of a file already staged changes nothing.
    const auto staged = std::ranges::find_if(s.staged, [&m](const LoadedFile& f) { return sameFile(f, m); });
    // Without this, a late repeat would become a new unfinished file and block the commit.
    // Different bytes fall through and start the file afresh, while the staged copy stays until
    // the new one ends.
    if (staged != s.staged.end() && (!s.current || !sameFile(*s.current, m)) &&
        std::ranges::equal(m.data, std::span(staged->bytes).subspan(m.offset, m.data.size()))) {
        a.status = AnswerStatus::Accepted;
        return a;
    }
    if (!s.current || !sameFile(*s.current, m)) {
        // A name already staged takes no extra place, because its end replaces the older copy.
        const bool known = std::ranges::any_of(s.staged, [&m](const LoadedFile& f) { return f.name == m.name; });
        if (!known && s.staged.size() >= kMaxFiles) {
            a.reason = "a load takes at most " + std::to_string(kMaxFiles) + " files";
            return a;
        }
        // One file at a time, as the tool sends them: a new one drops the chunks of one left unfinished.
        s.current = LoadedFile{m.name, m.startAddress, std::vector<std::uint8_t>(m.total, 0)};
        s.arrived.assign(chunksOf(m.total), false);
        s.missing = s.arrived.size();
    }
    const std::size_t chunk = m.offset / boot::kChunk;
    std::ranges::copy(m.data, s.current->bytes.begin() + m.offset);
    // A repeated chunk is copied again but counted once, so missing reaches zero only when every
    // chunk has arrived.
    if (!s.arrived[chunk]) {
        s.arrived[chunk] = true;
        --s.missing;
    }
    a.status = AnswerStatus::Accepted;
    return a;
}

boot::Answer BootReceiver::end(Session& s, const boot::Message& m)
{
    boot::Answer a{m.kind, m.session, m.offset, AnswerStatus::Accepted, {}};
    if (s.current && sameFile(*s.current, m)) {
        // The current file is kept, so the tool can send the absent chunks and then repeat the
        // end.
        if (s.missing > 0) {
            a.status = AnswerStatus::Incomplete;
            a.reason = std::to_string(s.missing) + " of the " + std::to_string(s.arrived.size()) + " chunks of " +
                       m.name + " did not arrive";
            return a;
        }
        // Removing an older copy first leaves one staged file per name, in the order in which they
        // ended.
        std::erase_if(s.staged, [&m](const LoadedFile& f) { return f.name == m.name; });
        s.staged.push_back(std::move(*s.current));
        // Moving the file out leaves the optional engaged; without the reset, commit would take it
        // for an unfinished file.
        s.current.reset();
        s.lastEnded = m.name;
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
    // One unfinished file refuses the whole load, even when others are staged, so m_commit sees
    // only complete files.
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
    // Silence of exactly kIdleLimit already counts as expired.
    if (!m_session || now - m_session->lastHeard < kIdleLimit)
        return std::nullopt;
    // The peer is taken out before the reset destroys the session that holds it.
    std::string peer = std::move(m_session->peer);
    m_session.reset();
    return peer;
}

} // namespace cfx::sim
