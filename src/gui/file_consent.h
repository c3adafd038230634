// The questions a window asks before it replaces its file: a damaged one, or one changed on disk since it was read.
#pragma once

#include <QString>

#include <filesystem>
#include <string>

class QWidget;

namespace cfx {
class MessageCatalogue;
}

namespace cfx::gui {

// Anything at the path, a dangling or looping link included: only a truly absent file means "none".
bool filePresent(const std::filesystem::path& file);

// What a window read of its file, taken before it reads, so its OK can tell whether the file changed on disk since.
class ReadStamp {
public:
    static ReadStamp of(const std::filesystem::path& file);
    bool operator==(const ReadStamp&) const = default;

private:
    enum class State { Absent, Read, Unreadable };
    State m_state = State::Absent;
    std::string m_content; // the bytes read, or why they could not be
};

// Once the window shows what could be read: the intro text, the reader's error and how the window goes on.
void reportDamagedFile(QWidget* window, const QString& intro, const std::string& error, const QString& outro);

// Before a window's OK replaces its file: true when the file is as the window read it, or the user agrees to
// overwrite what changed on disk since; and, for a file that was damaged, when the user agrees to replace it (it is
// kept beside it as NAME.damaged first, and `damaged` is cleared).
bool agreeToSave(QWidget* parent, const MessageCatalogue& c, const std::filesystem::path& file, const ReadStamp& read,
                 bool& damaged);

} // namespace cfx::gui
