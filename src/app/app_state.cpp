// The application-wide state the main window owns and every window reads.
#include "app/app_state.h"

#include "common/atomic_file.h"
#include "common/text.h"

namespace fs = std::filesystem;

namespace cfx {

AppState::AppState(const fs::path& programFolder, const fs::path& installFolder)
    : m_programFolder(programFolder), m_installFolder(installFolder.empty() ? programFolder : installFolder),
      m_masterFolder(programFolder / "MASTER"), m_projectsFolder(programFolder / "PROJECTS"),
      m_languageFolder(programFolder / "LANGUAGE")
{
    std::error_code ec; // a folder that cannot be created shows up where it is used
    for (const auto& folder : {m_masterFolder, m_projectsFolder, m_languageFolder})
        fs::create_directories(folder, ec);

    // The settings come first because the language and the remembered configuration below are
    // taken from them. The damage text stays empty for a file read whole, which saveSettings
    // relies on.
    settings = readSettings(settingsFile(), &m_settingsDamage);
    loadLanguage();
    if (!leavesFolder(settings.projectName) && fs::is_directory(m_projectsFolder / settings.projectName, ec))
        m_configurationFolder = m_projectsFolder / settings.projectName;
    setFiles();
}

void AppState::openConfiguration(const std::string& name)
{
    settings.projectName = name;
    // An empty name needs an explicit empty path: joining it to PROJECTS would give a non-empty
    // folder and isOpen would report true.
    m_configurationFolder = name.empty() ? fs::path{} : m_projectsFolder / name;
    setFiles();
}

void AppState::closeConfiguration()
{
    m_configurationFolder.clear();
    setFiles();
}

Status AppState::saveSettings()
{
    if (!m_settingsDamage.empty()) {
        // The damaged file is set aside before anything overwrites it. If that fails nothing is
        // written and the damage text remains, so the next save tries again.
        if (Status kept = keepDamagedFile(settingsFile()); !kept)
            return kept;
        m_settingsDamage.clear();
    }
    return writeSettings(settingsFile(), settings);
}

void AppState::loadLanguage()
{
    cfx::loadLanguage(catalogue, settings.language, m_languageFolder);
    // Copied after the call, which may have changed the setting to English.
    m_catalogueLanguage = settings.language;
}

} // namespace cfx
