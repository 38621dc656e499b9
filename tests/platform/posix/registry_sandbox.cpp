// The store file lies under XDG_CONFIG_HOME, which a started helper inherits.
#include "tests/platform/registry_sandbox.h"

#include <optional>

#include "tests/platform/scoped_env.h"
#include "tests/platform/scratch_folder.h"

namespace platform_test {

struct RegistrySandbox::State {
    ScratchFolder config;
    ScopedEnv xdg{"XDG_CONFIG_HOME", config.Path().string()};
};

RegistrySandbox::RegistrySandbox() : state_(std::make_unique<State>()) {}
RegistrySandbox::~RegistrySandbox() = default;

bool RegistrySandbox::Ready() const {
    return !state_->config.Path().empty();
}

void JoinParentRegistrySandbox() {}

}  // namespace platform_test
