// A fresh home with a Desktop folder, which the shell-folder lookup then finds.
#include "tests/support/test_desktop.h"

#include <optional>

#include "tests/platform/scoped_env.h"
#include "tests/platform/scratch_folder.h"

namespace support_test {

// Members are destroyed in reverse order, so both environment overrides go before the folder that
// HOME names.
struct TestDesktop::State {
    platform_test::ScratchFolder home;
    std::optional<ScopedEnv> homeEnv;
    std::optional<ScopedEnv> configEnv;
};

TestDesktop::TestDesktop() : state_(std::make_unique<State>()) {
    // Without a scratch folder the path below would be the relative "Desktop", created in the
    // working directory. Folder() returns empty in this case.
    if (state_->home.Path().empty()) return;
    std::filesystem::create_directories(state_->home.Path() / "Desktop");
    state_->homeEnv.emplace("HOME", state_->home.Path().string());
    state_->configEnv.emplace("XDG_CONFIG_HOME", std::nullopt);
}

// Defined here because unique_ptr needs the complete State to delete it.
TestDesktop::~TestDesktop() = default;

std::filesystem::path TestDesktop::Folder() const {
    return state_->home.Path().empty() ? std::filesystem::path() : state_->home.Path() / "Desktop";
}

std::filesystem::path TestDesktop::ShortcutFile(const std::string& name) const {
    return Folder() / (name + ".desktop");
}

std::string TestDesktop::ShortcutText(const std::string& name) const {
    return platform_test::ReadFile(ShortcutFile(name).string());
}

std::vector<std::string> TestDesktop::StartLines(const std::string& program,
                                                 const std::string& arguments,
                                                 const std::string& folder) {
    // The leading newline keeps "Exec=" from matching inside "TryExec=". Program and folder go in
    // unescaped, so they must hold nothing that the entry would escape.
    return {"\nExec=wine \"" + program + "\" " + arguments + "\n", "\nPath=" + folder + "\n"};
}

}  // namespace support_test
