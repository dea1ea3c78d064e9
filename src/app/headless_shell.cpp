// The desktop layer of a build without one: the program cannot open its
// window and says so (start-up then ends with status 101).

#include "app/shell_factory.hpp"

namespace rara::app {
namespace {

class HeadlessShellFactory final : public ShellFactory {
 public:
  void build_context() override {}
  Result<PlatformShell> build_application() override {
    return fail("this build has no desktop layer, so no window can be opened");
  }
};

}  // namespace

std::unique_ptr<ShellFactory> make_shell_factory() {
  return std::make_unique<HeadlessShellFactory>();
}

}  // namespace rara::app
