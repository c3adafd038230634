// One configurator per configuration: a lock file in the open configuration's folder, stale once its holder is gone.
#include "gui/configuration_lock.h"

#include "gui/catalogue_text.h"
#include "gui/message_box.h"

#include <QLockFile>

namespace cfx::gui {

ConfigurationLock::ConfigurationLock() = default;
ConfigurationLock::~ConfigurationLock() = default;

bool ConfigurationLock::take(QWidget* parent, const MessageCatalogue& c, const std::filesystem::path& folder)
{
    if (m_lock && folder == m_folder)
        return true;
    auto lock = std::make_unique<QLockFile>(QString::fromStdString((folder / kConfigurationLockName).string()));
    lock->setStaleLockTime(0); // stale only when its holder is gone, however long a configuration stays open
    if (!lock->tryLock(0)) {
        if (lock->error() == QLockFile::LockFailedError) {
            qint64 pid = 0;
            QString host = QStringLiteral("?");
            QString application;
            lock->getLockInfo(&pid, &host, &application);
            const QString name = QString::fromStdString(folder.filename().string());
            if (!askWarningYesNo(parent, catalogueText(c, 2069).arg(name).arg(pid).arg(host)))
                return false;
        }
        lock.reset(); // opened anyway, or a folder where no lock can be made (read-only): none held
    }
    m_lock = std::move(lock);
    m_folder = folder;
    return true;
}

} // namespace cfx::gui
