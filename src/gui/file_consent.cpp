// The questions a window asks before it replaces its file: a damaged one, or one changed on disk since it was read.
#include "gui/file_consent.h"

#include "common/atomic_file.h"
#include "gui/catalogue_text.h"
#include "gui/message_box.h"

#include <QTimer>
#include <QWidget>

namespace cfx::gui {

bool filePresent(const std::filesystem::path& file)
{
    // A link that leads nowhere is an error to the core's test, but it is there all the same.
    const auto present = fileIsPresent(file);
    return !present || *present;
}

ReadStamp ReadStamp::of(const std::filesystem::path& file)
{
    ReadStamp stamp;
    if (!filePresent(file))
        return stamp;
    auto bytes = readWholeFile(file);
    stamp.m_state = bytes ? State::Read : State::Unreadable;
    stamp.m_content = bytes ? std::move(*bytes) : std::string(bytes.error());
    return stamp;
}

void reportDamagedFile(QWidget* window, const QString& intro, const std::string& error, const QString& outro)
{
    const QString text = intro + "\n" + QString::fromStdString(error) + "\n\n" + outro;
    QTimer::singleShot(0, window, [window, text] {
        if (window->isVisible())
            showError(window, text);
    });
}

namespace {

bool agreeToReplaceDamagedFile(QWidget* parent, const MessageCatalogue& c, const std::filesystem::path& file)
{
    const QString name = QString::fromStdString(file.filename().string());
    if (!askWarningYesNo(parent, catalogueText(c, 2092).arg(name) + "\n\n" + catalogueText(c, 2093).arg(name)))
        return false;
    if (const Status kept = keepDamagedFile(file); !kept) {
        showError(parent, QString::fromStdString(kept.error()));
        return false;
    }
    return true;
}

} // namespace

bool agreeToSave(QWidget* parent, const MessageCatalogue& c, const std::filesystem::path& file, const ReadStamp& read,
                 bool& damaged)
{
    if (ReadStamp::of(file) != read &&
        !askWarningYesNo(parent, catalogueText(c, 2068).arg(QString::fromStdString(file.filename().string()))))
        return false;
    if (damaged && !agreeToReplaceDamagedFile(parent, c, file))
        return false;
    damaged = false;
    return true;
}

} // namespace cfx::gui
