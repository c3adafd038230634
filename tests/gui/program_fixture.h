// A started program in a fresh folder, with configuration folders made before start.
#pragma once

#include "app/app_state.h"
#include "support/temp_dir.h"

#include <initializer_list>
#include <optional>
#include <string>

namespace cfx::test {

class Program {
public:
    // `open`, when given, is opened after start as Open Configuration would.
    explicit Program(std::initializer_list<const char*> configurations = {}, const char* open = nullptr)
    {
        for (const char* name : configurations)
            std::filesystem::create_directories(folder / "PROJECTS" / name / "bin");
        m_state.emplace(folder.path());
        if (open)
            m_state->openConfiguration(open);
    }

    AppState& state() { return *m_state; }

    TempDir folder;

private:
    std::optional<AppState> m_state;
};

} // namespace cfx::test
