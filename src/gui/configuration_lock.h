// One configurator per configuration: a lock file in the open configuration's folder, stale once its holder is gone.
#pragma once

#include <QString>

#include <filesystem>
#include <memory>

class QLockFile;
class QWidget;

namespace cfx {
class MessageCatalogue;
}

namespace cfx::gui {

// Hidden, so neither Open Configuration nor anything that lists the configuration's files shows it.
inline constexpr const char* kConfigurationLockName = ".cfx4051.lock";

class ConfigurationLock {
public:
    ConfigurationLock();
    ~ConfigurationLock();

    // True when the configuration in `folder` may be opened: its lock is held now, or another configurator holds
    // it and the user chose to open it anyway (then none is held). False keeps the lock held before.
    bool take(QWidget* parent, const MessageCatalogue& c, const std::filesystem::path& folder);

private:
    std::unique_ptr<QLockFile> m_lock;
    std::filesystem::path m_folder;
};

} // namespace cfx::gui
