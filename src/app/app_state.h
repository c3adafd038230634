// The application-wide state the main window owns and every window reads.
#pragma once

#include "app/message_catalogue.h"
#include "app/projects.h"
#include "app/settings.h"

#include <filesystem>
#include <string>

namespace cfx {

class AppState {
public:
    // Program start: creates MASTER, PROJECTS and LANGUAGE, reads the settings, loads the texts
    // and reopens the remembered configuration when its folder still exists. The install folder holds the
    // programs; it is the program folder unless the copy is installed system-wide.
    explicit AppState(const std::filesystem::path& programFolder, const std::filesystem::path& installFolder = {});

    const std::filesystem::path& programFolder() const { return m_programFolder; }
    const std::filesystem::path& installFolder() const { return m_installFolder; }
    const std::filesystem::path& masterFolder() const { return m_masterFolder; }
    const std::filesystem::path& projectsFolder() const { return m_projectsFolder; }
    const std::filesystem::path& languageFolder() const { return m_languageFolder; }
    std::filesystem::path settingsFile() const { return m_programFolder / "Vendrix.xml"; }

    // Open exactly when the configuration folder is set; the name alone never opens one.
    bool isOpen() const { return !m_configurationFolder.empty(); }
    const std::string& configurationName() const { return settings.projectName; }
    const std::filesystem::path& configurationFolder() const { return m_configurationFolder; }
    const ProjectFiles& files() const { return m_files; }

    // Takes PROJECTS/name as the open configuration; an empty name leaves none open.
    void openConfiguration(const std::string& name);
    // Leaves none open; the name stays remembered for the next start.
    void closeConfiguration();

    // Load_Language with the language in use.
    void loadLanguage();
    // The language the catalogue was last loaded in, after the fall-back to English: the language of the
    // texts on screen, also while Software Options keeps the stored setting unchanged until OK.
    const std::string& catalogueLanguage() const { return m_catalogueLanguage; }

    // Save_Setting. A settings file that was damaged at start is kept as Vendrix.xml.damaged first.
    Status saveSettings();

    Settings settings;
    MessageCatalogue catalogue;

private:
    void setFiles() { m_files = projectFilesOf(m_configurationFolder); }

    std::filesystem::path m_programFolder;
    std::filesystem::path m_installFolder;
    std::filesystem::path m_masterFolder;
    std::filesystem::path m_projectsFolder;
    std::filesystem::path m_languageFolder;
    std::filesystem::path m_configurationFolder;
    ProjectFiles m_files;
    std::string m_settingsDamage; // why Vendrix.xml could not be read whole at start
    std::string m_catalogueLanguage;
};

} // namespace cfx
