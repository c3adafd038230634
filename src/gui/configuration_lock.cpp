// One configurator per configuration: a lock file in the open configuration's folder, stale once its holder is gone.
#include "gui/configuration_lock.h"

#include "gui/catalogue_text.h"
#include "gui/message_box.h"

#include <QLockFile>

#include <system_error>

namespace cfx::gui {

ConfigurationLock::ConfigurationLock() = default;
ConfigurationLock::~ConfigurationLock() = default;

bool ConfigurationLock::take(QWidget* parent, const MessageCatalogue& c, const std::filesystem::path& folder)
{
    if (m_lock && folder == m_folder)
        return true;
    const std::filesystem::path path = folder / kConfigurationLockName;
    const QString name = QString::fromStdString(folder.filename().string());
    const QString shown = QString::fromStdString(path.string());
    std::error_code ec;
    const auto entry = std::filesystem::symlink_status(path, ec);
    if (std::filesystem::is_symlink(entry) && !std::filesystem::exists(path, ec))
        std::filesystem::remove(path, ec); // a link to nothing holds no lock, and no lock could be made through it
    else if (std::filesystem::exists(entry) && !std::filesystem::is_regular_file(path, ec)) {
        // A folder or the like is no holder's: asking whether to open "anyway" would name no one, for ever.
        if (!askWarningYesNo(parent, catalogueText(c, 2077).arg(name, shown)))
            return false;
        m_lock.reset();
        m_folder = folder;
        return true;
    }
    auto lock = std::make_unique<QLockFile>(QString::fromStdString(path.string()));
    lock->setStaleLockTime(0); // stale only when its holder is gone, however long a configuration stays open
    if (!lock->tryLock(0)) {
        if (lock->error() == QLockFile::LockFailedError) {
            qint64 pid = 0;
            QString host = QStringLiteral("?");
            QString application;
            const QString question = lock->getLockInfo(&pid, &host, &application)
                                         ? catalogueText(c, 2069).arg(name).arg(pid).arg(host)
                                         : catalogueText(c, 2078).arg(name, shown);
            if (!askWarningYesNo(parent, question))
                return false;
        }
        lock.reset(); // opened anyway, or a folder where no lock can be made (read-only): none held
    }
    m_lock = std::move(lock);
    m_folder = folder;
    return true;
}

} // namespace cfx::gui
